/*
 * Turns the portfolio browser's requests into runnables for the document's background thread,
 * while the current folder path and the attachment answer are kept on this side. Requests return
 * at once, except that the constructor and the first attachment query block until the background
 * thread has answered. The manager registers itself with its document and holds a two-way link
 * with its view handler; the destructor undoes both.
 */
#include "talvoreader/QorPortfolioViewManager.h"

#include "RODEdurav/source/QorPortfolioRunnables.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

QorPortfolioViewManager::QorPortfolioViewManager(QorDocument* document)
    : document_(document), docID_(document->getDocID()) {
  document_->setPortfolioViewManager(this);
  int32_t securityType = 0;
  // The lambda writes to a local through a reference, which works only because this call waits for
  // it. The type stays 0 unless the document is loaded and has a renderer client.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document_, [&securityType, document] {
    if (document->getLoadState() == kLoadStateLoaded && document->getRendererClient())
      securityType = document->getSecurityHandlerType();
  });
  securityHandlerType_ = securityType;
}

QorPortfolioViewManager::~QorPortfolioViewManager() {
  // A closed document may already be gone: its UI-thread runnables are dropped anyway.
  if (QorDocument::isDocumentOpen(docID_) && document_->getPortfolioViewManager() == this)
    document_->setPortfolioViewManager(nullptr);
  // Both links are cut before the delete, so neither side points at the other while the handler is
  // destroyed.
  if (QorPortfolioViewHandler* handler = viewHandler_) {
    handler->manager_ = nullptr;
    viewHandler_ = nullptr;
    delete handler;
  }
}

void QorPortfolioViewManager::setViewHandler(QorPortfolioViewHandler* handler) {
  // A replaced handler is only detached, not deleted; the destructor deletes just the one held at
  // that time.
  if (viewHandler_ && viewHandler_ != handler) viewHandler_->manager_ = nullptr;
  viewHandler_ = handler;
  if (handler) handler->manager_ = this;
}

void QorPortfolioViewManager::setPortfolioDownloadDir(const zq::String& folder) {
  QorThreadManager::postToBackgroundThread(new QorPortfolioSetPortfolioDownloadDirRunnable(document_, folder));
}

// From "/a/b", "c" gives "/a/b/c", ".." gives "/a" and "/x" replaces the whole path. On a false
// return, next is left untouched.
bool QorPortfolioViewManager::nextDirectory(const std::string& current, std::string_view folder, std::string* next) {
  if (folder.empty()) return false;
  if (folder.front() == '/') {
    *next = std::string(folder);
    return true;
  }
  // Without its trailing slashes the root becomes empty, so "c" gives "/c" and not "//c", and ".."
  // stays at "/".
  std::string path = current;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (folder == "..") {
    const size_t slash = path.find_last_of('/');
    *next = (slash == std::string::npos || slash == 0) ? "/" : path.substr(0, slash);
    return true;
  }
  // A relative name is one folder of the current one: a name that reaches further is refused.
  if (folder.find('/') != std::string_view::npos) return false;
  *next = path + "/" + std::string(folder);
  return true;
}

bool QorPortfolioViewManager::changeDirectory(const zq::String& folder) {
  if (folder.isNull()) return false;
  std::string next;
  // A refused name neither changes the path nor posts anything. The document receives the name as
  // given, not the resolved path.
  if (!nextDirectory(currentDirectory_, folder.view(), &next)) return false;
  currentDirectory_ = std::move(next);
  QorThreadManager::postToBackgroundThread(new QorPortfolioChangeDirectoryRunnable(document_, folder));
  return true;
}

void QorPortfolioViewManager::getEntriesInDirectory() {
  QorThreadManager::postToBackgroundThread(new QorPortfolioGetEntriesInDirectoryRunnable(document_));
}

void QorPortfolioViewManager::getDefaultAttachmentEntry() {
  QorThreadManager::postToBackgroundThread(new QorPortfolioGetDefaultAttachmentEntryRunnable(document_));
}

void QorPortfolioViewManager::openFile(const zq::String& entry) {
  QorThreadManager::postToBackgroundThread(new QorPortfolioOpenFileRunnable(document_, entry));
}

void QorPortfolioViewManager::cancelOpenFile() {
  QorThreadManager::cancelMessages(document_, kRunnableTypePortfolioOpenFile, true);
}

bool QorPortfolioViewManager::hasAttachments() {
  // 0 is not asked yet, 1 is yes and 2 is no; later calls answer from the stored state without
  // waiting.
  if (hasAttachmentsState_ == 0) {
    QorRunnableSmartPtr ask(new QorHasAttachmentsRunnable(document_));
    QorThreadManager::postToBackgroundThreadAndWait(ask);
    hasAttachmentsState_ = static_cast<QorHasAttachmentsRunnable*>(ask.get())->result ? 1 : 2;
  }
  return hasAttachmentsState_ == 1;
}

}  // namespace talvoreader
