// The services manager's half of saving and of the Outbox's transfers: queueing updates and
// uploads, sending update entries over their cloud assets, and handing failures to the entries.
#include <memory>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/QorMKFLServicesManager.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/foundation/FileManager.h"
#include "strings/LocalizedString.h"

using mira::platform::Error;
using mira::platform::Object;
using mira::platform::Ref;
using mira::platform::Value;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {

void SavingToast(const char* key) {
  auto toast = MiraToast::initWithText(talvoreader::QorGetLocalizedString(key));
  toast->show();
}

// The store's refusal of a request that names no asset: the entry ends failed instead of staying
// in progress for ever.
Error SavingMissingAssetError() {
  // The info nests as error, then code: {"error": {"code": "MissingParameter"}}, sent along with
  // status 400. The same error ends an entry whose file lies outside the root and one whose name
  // is not found there.
  Value::Dictionary code;
  code["code"] = Value(std::string("MissingParameter"));
  Value::Dictionary info;
  info["error"] = Value(code);
  return sv::ServicesError(400, Value(info));
}

// "/a/b.pdf" gives "b.pdf"; a path without a slash comes back whole, and one that ends in a slash
// gives an empty name.
std::string SavingLastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b.pdf" gives "/a", without a trailing slash, which is the form putAssetWithFileInfo compares
// with the root folder. Both "b.pdf" and "/b.pdf" give an empty text.
std::string SavingFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void QorServicesManager::saveFileToCobaltfenWithPath(const std::string& path, const std::optional<std::string>& assetID,
                                                     int lastViewedPage,
                                                     const std::optional<std::string>& userBookmarksJSONString) {
  // A cloud document always has its asset; an update without one could never be sent.
  if (!assetID || assetID->empty()) return;
  const bool isShared = SVCobaltfenCacheManager::shared().isSharedAssetWithAssetID(*assetID);
  // This only queues the update, and the toast below appears before anything is sent. Missing
  // bookmarks are queued as "[]", an empty JSON list, so the entry carries valid JSON in either
  // case.
  QorServicesOutbox::shared().queueUpdate(path, *assetID, lastViewedPage, userBookmarksJSONString.value_or("[]"),
                                          isShared);
  SavingToast("IDS_CLOUD_FILE_UPDATING");
}

// Works in three stages, written here from last to first: the service gate and the system folders,
// then the search for the asset when the entry has none, then the sending. Each stage hands its
// errors to `failed`, so the entry hears of them in one place.
void QorServicesManager::putAssetWithFileInfo(QorServicesQueuedTransfer& fileInfo) {
  // The entry stays alive until its transfer has reported.
  auto keep = std::make_shared<Ref<Object>>(&fileInfo.transferObject());
  // The plain pointer is valid only while `keep` holds the transfer object, so a closure that uses
  // `entry` has to capture `keep` as well.
  QorServicesQueuedTransfer* entry = &fileInfo;
  auto failed = [keep, entry](const Error& error) { QorServicesManager::shared().saveFailedForFileInfo(*entry, error); };
  auto send = [keep, entry, failed](const std::string& assetID) {
    SVCobaltfenFileMetadata& metadata = entry->transferMetadata();
    const std::string oldPath = entry->transferPath();
    QorServicesManager::shared().putAsset(
        assetID, oldPath, metadata.lastPageNum(), metadata.userBookmarksJSONString().value_or("[]"),
        [keep, entry, assetID, oldPath](const std::optional<std::string>& renamedTo) {
          // The store may answer with another name than the one sent. For "/r/a.pdf" and the
          // answer "a 2.pdf", the Outbox path becomes "/r/a 2.pdf". A missing, empty or equal name
          // changes nothing.
          if (renamedTo && !renamedTo->empty() && *renamedTo != SavingLastComponent(oldPath)) {
            const std::string newPath = Paths::stringByReplacingLastPathComponentWithComponent(oldPath, *renamedTo);
            SVCobaltfenCacheManager::shared().duplicateFileWithAssetID(assetID, *renamedTo);
            // The new path comes first and the old one second. The path is corrected before the
            // entry is reported as successful below.
            QorServicesOutbox::shared().updateFilepathForOldFilepath(newPath, oldPath);
          }
          QorServicesOutbox::shared().successfulTransferForFile(*entry);
        },
        failed);
  };
  auto withAsset = [keep, entry, failed, send] {
    SVCobaltfenFileMetadata& metadata = entry->transferMetadata();
    if (!metadata.assetID().empty()) return send(metadata.assetID());
    const std::string path = entry->transferPath();
    const std::string root = SVServices::pathToCobaltfenRootFolder();
    // Only the root folder is listed below, so a file in a subfolder could match a namesake that
    // is another document. Such an entry fails instead.
    if (SavingFolder(path) != root) return failed(SavingMissingAssetError());
    QorServicesManager& self = QorServicesManager::shared();
    // The dereference of rootID() relies on the gate at the end of this method, which runs
    // `withAsset` only when the id is known or the system folders have been fetched.
    self.listFolder(
        *self.rootID(), root, self.EtagForPath(root),
        [keep, entry, failed, send, path](const std::optional<std::vector<Ref<SVCobaltfenFileMetadata>>>& members,
                                          const std::optional<std::string>&) {
          const std::string name = SavingLastComponent(path);
          if (members) {
            for (const auto& member : *members) {
              // The name has to match exactly, including case, and the first member that has an id
              // wins.
              if (!member || member->name() != name || member->assetID().empty()) continue;
              // The id is put on the entry and committed before the sending starts, so what the
              // search found does not depend on how the transfer ends.
              entry->setTransferAssetID(member->assetID());
              QorServicesOutbox::shared().commit();
              return send(member->assetID());
            }
          }
          // No cloud file of that name (or an unchanged listing without members): nothing can be sent.
          failed(SavingMissingAssetError());
        },
        failed);
  };
  SVServicesAuthManager::shared().executeForService(
      0,
      [keep, failed, withAsset] {
        QorServicesManager& self = QorServicesManager::shared();
        if (self.rootID()) return withAsset();
        self.getSystemFoldersWithSuccess([withAsset](const Value&) { withAsset(); }, failed);
      },
      failed);
}

void QorServicesManager::saveFailedForFileInfo(QorServicesQueuedTransfer& fileInfo, const Error& error) {
  // Dequeuing below may drop the queue's reference to the entry, and this one keeps it alive until
  // the method returns. The entry learns of the error first; only a promotion failure also removes
  // it from the Outbox.
  Ref<Object> keep(&fileInfo.transferObject());
  fileInfo.saveFailedWithError(error);
  if (error.domain == SVServicesConstants::servicesErrorDomain() &&
      error.code == SVServicesConstants::servicesErrorCode_promotionFailure())
    QorServicesOutbox::shared().dequeueFile(fileInfo);
}

void QorServicesManager::uploadFailedWithFileInfo(QorServicesQueuedTransfer& fileInfo, const Error& error) {
  Ref<Object> keep(&fileInfo.transferObject());
  fileInfo.uploadFailedWithError(error);
}

void QorServicesManager::queueNonModalUploads(const std::vector<std::string>& paths, const Completion& completion) {
  for (const std::string& path : paths) {
    // Folders and paths that no longer exist are passed over without an error.
    bool isDirectory = false;
    if (mira::platform::FileManager::fileExists(path, &isDirectory) && !isDirectory)
      QorServicesOutbox::shared().queueUpload(path);
  }
  // The wording follows the number of paths given, not the number queued. The completion then
  // means that the files are queued, not that they are uploaded.
  SavingToast(paths.size() < 2 ? "IDS_CLOUD_FILE_UPDATING" : "IDS_CLOUD_FILES_UPDATING");
  if (completion) completion();
}

void QorServicesManager::initiateNonModalUploadWorkflowForFiles(const std::vector<std::string>& paths,
                                                                const Completion& completion) {
  // The manager lives as long as the process.
  auto queue = [this, paths](Completion done) { queueNonModalUploads(paths, done); };
  // When the gate fails, the handler gets a block that queues the same paths but carries no
  // completion.
  SVServicesAuthManager::shared().executeForService(0, [queue, completion] { queue(completion); },
        [queue](const Error& error) { handleUploadGateFailure(error, [queue] { queue(nullptr); }); });
}

void QorServicesManager::startConversionForFileInfo(QorServicesQueuedTransfer& fileInfo) {
  qorMKFLServicesManager().startConversionForFileInfo(&fileInfo.transferObject());
}

void QorServicesManager::finishInterruptedConversionForFileInfo(QorServicesQueuedTransfer& fileInfo) {
  qorMKFLServicesManager().finishInterruptedConversionForFileInfo(&fileInfo.transferObject());
}
