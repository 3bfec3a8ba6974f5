#include "talvoreader/QorDocLoaderManager.h"

#include "talvoreader/QorDocLoaderManagerRunnables.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorErrorMapping.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

// --- Runnables ---

void QorDeleteDocumentRunnable::operator()() {
  delete document_;
  document_ = nullptr;
}

void QorSaveDocumentRunnable::operator()() {
  if (document_->getLoadState() != kLoadStateLoaded) return;
  if (flatten_) (void)document_->flattenPDFInPlace(1);
  const bool modified = document_->isModified();
  result_ = document_->doSave();
  changesNotSaved_ = modified && !result_ && document_->isModified();
}

void QorSwapFilePathRunnable::operator()() {
  // A document that never opened has no engine document to move.
  if (!document_->getRendererClient()) return;
  document_->swapFilePath(path_);
}

// --- QorDocLoaderManager ---

QorDocLoaderManager::QorDocLoaderManager(const zq::String& filePath, const zq::String& cobaltfenAssetID,
                                         uint32_t openOptions)
    : filePath_(std::string(filePath.view())),
      openOptions_(openOptions),
      document_(new QorDocument(std::string(filePath.view()), this)),
      cobaltfenAssetID_(std::string(cobaltfenAssetID.view())) {}

QorDocLoaderManager::~QorDocLoaderManager() {
  // The document goes on the document thread, after whatever it still has queued there.
  QorThreadManager::postToBackgroundThreadAndWait(QorRunnableSmartPtr(new QorDeleteDocumentRunnable(document_)));
  document_ = nullptr;
}

void QorDocLoaderManager::requestOpen() {
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new QorOpenDocumentRunnable(document_)));
}

void QorDocLoaderManager::setDocumentState(DocumentState state) {
  QorDocument* d = document_;
  if (state == d->getState()) return;
  QorDocViewManager* vm = d->getDocumentKind() == kDocumentKindStandard ? d->getDocViewManager() : nullptr;
  if (state == kDocumentStateClosed) {
    QorThreadManager::cancelAllDocumentMessages(d);
    d->setStopPainting(true);
    documentWillClose();
    QorLastViewedPosition position;  // every field 0, view mode 4
    if (vm) {
      vm->docWillClose();
      vm->getLastViewedPosition(position);
    }
    storeLastViewedPosition(position);
    if (vm) vm->clearCaches(1);
    saveDocument(true);
  } else if (state == kDocumentStateInactive) {
    if (vm) vm->releaseOffscreenTiles(false);
    saveDocument(false);
  }
  QorThreadManager::postToBackgroundThreadAndWait(QorRunnableSmartPtr(new QorSetDocumentStateRunnable(d, state)));
}

void QorDocLoaderManager::saveDocument(bool flatten) {
  QorDocument* d = document_;
  if (d->getDocumentKind() != kDocumentKindStandard) return;
  QorDocViewManager* vm = d->getDocViewManager();
  if (!vm) return;
  vm->docWillSave();
  auto* save = new QorSaveDocumentRunnable(d, flatten);
  QorRunnableSmartPtr hold(save);
  QorThreadManager::postToBackgroundThreadAndWait(hold);
  if (save->result()) saved_ = true;
  // The file could not take the changes (no write access, or the write failed): the user hears that
  // they were not saved, every time, and the file keeps its bytes. The toast is of no document: on a
  // close the document is gone before the UI thread shows it.
  if (save->changesNotSaved()) reportError(kQorErrorCantSave, kQorSeverityToast, nullptr, zq::String(""));
  vm->docDidSave();
}

void QorDocLoaderManager::swapFilePath(const zq::String& newPath) {
  QorDocViewManager* vm = document_->getDocViewManager();
  QorLastViewedPosition position;  // every field 0, view mode 4
  if (vm) vm->getLastViewedPosition(position);
  storeLastViewedPosition(position);
  filePath_ = zq::String(std::string(newPath.view()));
  QorThreadManager::postToBackgroundThreadAndWait(
      QorRunnableSmartPtr(new QorSwapFilePathRunnable(document_, std::string(newPath.view()))));
  if (vm) vm->docFilePathChanged();
}

void QorDocLoaderManager::requestDocumentPassword(QorStandardSecurityCallback* callback) {
  passwordRequested_ = true;
  if (openOptions_ & kOpenOptionNoPasswordPrompt) {
    callback->cancelled = true;
    QorThreadManager::notifyBackgroundThread();
    return;
  }
  requestDocumentPasswordFromUser(callback);
}

zq::String QorDocLoaderManager::getFileName() {
  const std::string& path = document_->getFilePath();
  const size_t slash = path.rfind('/');
  return zq::String(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace talvoreader
