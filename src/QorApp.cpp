#include "talvoreader/QorApp.h"

#include <atomic>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorExtractionFolder.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/PDFProvider.h"
#include "velloria/dct/JPGStream.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/jbig2/JBIG2DataBlockStream.h"
#include "velloria/runtime/WrapGlobal.h"
#include "zq/Devices.h"

namespace talvoreader {

namespace {
std::atomic<QorApp*> gApp{nullptr};
std::atomic<bool> gRegistered{false};
}  // namespace

QorApp::QorApp() {
  kz4::wrap_global_base::initialize_all();
  // The engine interface layer starts once per process: a second application object is our bug.
  if (zq::initialize()) MIRA_CONSISTENCY_FAILURE();
  zq::setClientInfo("product", "talvoreader");
  zq::setClientInfo("jpeg", "80");
  zqdev::registerLocalDeviceProvider();
  zqdev::mountRemovableVolumes();
  vellodoc::registerPDFProvider();
  // Pages show their JPEG, JBIG2 and JPEG 2000 images.
  velloria::pdf::render::InstallDCTDecodeFilter();
  velloria::data_io::InstallJBIG2DecodeFilter();
  velloria::pdf::render::InstallJPXDecodeFilter();
  // Files extracted for documents of a run that ended without closing them.
  extraction::removeStaleFolders();
  QorThreadManager::initThreadManager();
  QorThreadManager::startBackgroundThread();
}

QorApp::~QorApp() {
  // A password prompt still open at the end is never answered: its document thread, waiting on it,
  // hears it cancelled, or the stop below would wait for that thread for ever.
  QorStandardSecurityCallback::cancelWaitingRequests();
  QorThreadManager::stopBackgroundThread();
  kz4::wrap_global_base::release_all();
  {
    std::lock_guard<std::mutex> g(permissionLock_);
    permissions_.clear();
  }
  // Get after this is a consistency stop rather than a dangling object; Register stays spent.
  QorApp* self = this;
  gApp.compare_exchange_strong(self, nullptr);
}

void QorApp::Register(QorApp* app) {
  if (!app || gRegistered.exchange(true)) MIRA_CONSISTENCY_FAILURE();
  gApp.store(app, std::memory_order_release);
}

QorApp& QorApp::Get() {
  QorApp* app = gApp.load(std::memory_order_acquire);
  if (!app) MIRA_CONSISTENCY_FAILURE();
  return *app;
}

QorApp* QorApp::GetIfRegistered() { return gApp.load(std::memory_order_acquire); }

bool QorApp::isAttachmentDoc(const std::string& path) {
  std::string folder = Get().getAttachmentsDirectory();
  if (folder.empty()) MIRA_CONSISTENCY_FAILURE();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (path.compare(0, folder.size(), folder) != 0) return false;
  // The folder itself or a path below it: "/a/attachments-old/x.pdf" is not inside "/a/attachments".
  return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

bool QorApp::isOperationAllowedForPath(const std::string& path, int object, int operation) {
  if (object < 0 || object > 3 || operation < 0 || operation > 7) return false;
  switch (object) {
    case 0:
      if (operation < 2 || operation > 5) return false;
      break;
    case 1:
      if (operation > 2 || !isFeatureSupported(0)) return false;
      break;
    case 2:
      if ((operation != 1 && operation != 6) || !isFeatureSupported(1)) return false;
      break;
    default:
      return false;
  }
  const bool copyOrPrint = operation >= 3 && operation <= 5;
  if (isAttachmentDoc(path) && !copyOrPrint) return false;
  if (isReadOnlyPath(path) && !copyOrPrint) return false;
  return true;
}

void QorApp::IntializePermissionInfo(QorDocument* document) {
  if (!document || QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  removePermissionInfo(document);
  PermissionEntry entry{document, {}};
  for (int object = 0; object < kPermissionObjects; ++object) {
    for (int operation = 0; operation < kPermissionOperations; ++operation) {
      bool cell = isOperationAllowedForPath(document->getFilePath(), object, operation);
      if (cell) cell = document->getEnginePermission(object, operation) == 1;
      entry.permissions[object][operation] = cell;
    }
  }
  std::lock_guard<std::mutex> g(permissionLock_);
  permissions_.push_back(entry);
}

bool QorApp::isOperationPermitted(QorDocument* document, int object, int operation, bool requireEditable) {
  if (!document || object < 0 || object > 3 || operation < 0 || operation > 7) return false;
  bool found = false;
  PermissionTable table{};
  {
    std::lock_guard<std::mutex> g(permissionLock_);
    for (const auto& e : permissions_) {
      if (e.document == document) {
        table = e.permissions;  // a copy: the entry may be replaced once the lock is given back
        found = true;
        break;
      }
    }
  }
  if (!found) return false;
  if (requireEditable && (operation <= 2 || operation == 6) && !isDocumentEditable(document)) return false;
  if (object >= kPermissionObjects || operation >= kPermissionOperations) return false;
  return table[object][operation];
}

void QorApp::removePermissionInfo(QorDocument* document) {
  std::lock_guard<std::mutex> g(permissionLock_);
  permissions_.remove_if([document](const PermissionEntry& e) { return e.document == document; });
}

void QorApp::displayErrorDialog(QorDocument* document, int errorStringId, bool asToast, const zq::String& detail) {
  QorThreadManager::postToUIThread(
      QorRunnableSmartPtr(new QorDisplayErrorDialogRunnable(document, errorStringId, asToast, detail)));
}

}  // namespace talvoreader
