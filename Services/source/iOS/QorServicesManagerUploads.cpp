// What the manager does around uploads besides the Outbox's own entries: the gate failures of
// uploads the user started, automatic uploads with their copy queue, the cache and recents after an
// upload, the promotion events, and the conversions handed to the conversion manager.
#include <filesystem>
#include <stdexcept>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorMKFLServicesManager.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HTTPSessionManager.h"
#include "strings/LocalizedString.h"

using mira::platform::Date;
using mira::platform::Error;
using mira::platform::Value;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

std::optional<Date> ParsedDate(const Value::Dictionary& d, const std::string& key) {
  auto it = d.find(key);
  const std::string* text = it == d.end() ? nullptr : it->second.asString();
  if (!text || text->empty()) return std::nullopt;
  try {
    return NSDate_BuildingBlocks::dateWithUTCDateString(*text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// The file browser's Outbox.
constexpr uint32_t kOutboxDestination = 2;

void ShowOutbox() {
  if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser())
    browser->selectFileBrowserDestination(kOutboxDestination, false);
}

}  // namespace

// ---- gate failures ----

void QorServicesManager::handleUploadGateFailure(const Error& error, Completion afterSignIn) {
  const bool offline = (error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
                        error.code == SVServicesConstants::servicesErrorCode_networkFailure()) ||
                       error.domain == mira::net::kURLErrorDomain;
  if (offline) {
    QorAlertView::showAlertWithTitle(Text("IDS_CLOUD_UPLOAD_ERROR_TITLE"), Text("IDS_CLOUD_OFFLINE"));
    return;
  }
  if (error.code == SVServicesConstants::servicesErrorCode_authenticationFailure() ||
      error.code == SVServicesConstants::servicesErrorCode_networkAuthenticationFailure()) {
    // The sign-in page comes only for the network domain's failures; others end here.
    SVServicesAuthManager::shared().handleAuthFailure(error, 0, std::move(afterSignIn), nullptr);
    return;
  }
  QorAlertView::showAlertWithTitle(Text("IDS_CLOUD_UPLOAD_ERROR_TITLE"), Text("IDS_CLOUD_UPLOAD_ERROR"));
}

// ---- automatic uploads ----

void QorServicesManager::initiateAutoUploadWorkflowForFile(const std::string& path, int lastPageNum,
                                                           const std::optional<std::string>& userBookmarksJSONString,
                                                           const Completion& completion) {
  std::error_code ec;
  if (SVServicesAuthManager::shared().isSignedIn() && qsfDocumentsStreamingEnabledState() == Enabled &&
      std::filesystem::is_regular_file(path, ec)) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool isDirty = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0;
    QorServicesStreaming::shared().queueAutoUpload(path, lastPageNum, userBookmarksJSONString, isDirty);
  }
  if (completion) completion();
}

mira::platform::SerialQueue& QorServicesManager::autoUploadFileCopyDispatchQueue() {
  // Process-wide, like the manager: never destroyed.
  static auto* queue = new mira::platform::SerialQueue("QorServicesAutoUploadCopyFileDispatchQueue");
  return *queue;
}

void QorServicesManager::copyFileOnAutoUploadQueue(const std::string& from, const std::string& to,
                                                   std::function<void(bool copied)> completion) {
  autoUploadFileCopyDispatchQueue().async([from, to, completion = std::move(completion)] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(to);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // Written beside the target and renamed into place: a reader never sees half a copy.
    std::string stagingName = target.filename().string();
    stagingName.insert(0, 1, '.');
    stagingName.append(".copying");
    const fs::path staging = target.parent_path() / stagingName;
    ec.clear();
    bool copied = fs::copy_file(from, staging, fs::copy_options::overwrite_existing, ec) && !ec;
    if (copied) {
      fs::rename(staging, target, ec);
      copied = !ec;
    }
    if (!copied) fs::remove(staging, ec);
    mira::platform::MainQueue::async([completion, copied] {
      if (completion) completion(copied);
    });
  });
}

// ---- after an upload ----

void QorServicesManager::updateCacheAndRecentsAfterUploadForAssetID(const std::string& assetID,
                                                                    const std::string& newFilePath,
                                                                    const std::string& oldFilePath,
                                                                    const std::optional<Date>& modifiedDate,
                                                                    bool isRooted, uint64_t fileSize,
                                                                    const Completion& completion) {
  auto record = [assetID, newFilePath, oldFilePath, isRooted, fileSize, completion](const std::optional<Date>& date,
                                                                                     const std::optional<Date>& lastAccess) {
    if (SVServicesAuthManager::shared().isSignedIn()) {
      const std::string name = std::filesystem::path(newFilePath).filename().string();
      SVCobaltfenCacheManager::shared().addFileToCacheWithFilename(name, assetID, date, false, false, false, isRooted);
      const LibraryRecords& records = libraryRecords();
      if (records.removeRecentFilesWithPath) records.removeRecentFilesWithPath(oldFilePath);
      if (records.addRecentFile) records.addRecentFile(assetID, name, fileSize, date, lastAccess);
    }
    if (completion) completion();
  };
  getMetadata(
      {SVCobaltfenFileMetadata::modified(), SVCobaltfenFileMetadata::lastAccess()}, {assetID},
      [record, modifiedDate, newFilePath](const Value& results) {
        const Value::Array* list = results.asArray();
        if (!list || list->size() != 1) return record(modifiedDate, std::nullopt);
        static const Value::Dictionary kEmpty;
        const Value::Dictionary* found = list->front().asDictionary();
        const Value::Dictionary& result = found ? *found : kEmpty;
        const std::optional<Date> date = ParsedDate(result, SVCobaltfenFileMetadata::modified());
        const std::optional<Date> lastAccess = ParsedDate(result, SVCobaltfenFileMetadata::lastAccess());
        SVServices::setCloudModifiedDate(date, newFilePath);
        record(date, lastAccess);
      },
      [record, modifiedDate](const Error&) { record(modifiedDate, std::nullopt); });
}

bool QorServicesManager::pathInExtractedAttachmentsFolder(const std::string& path) {
  const auto& folder = libraryRecords().attachmentsFolderPath;
  const std::string attachments = folder ? folder() : std::string();
  if (attachments.empty() || path.empty()) return false;
  return Paths::pathStartsWithPath(path, attachments);
}

void QorServicesManager::trackClass3PromotionSuccess() {
  if (const auto& track = libraryRecords().trackPromotionSuccess) track(3);
}

void QorServicesManager::trackClass1PromotionSuccess() {
  if (const auto& track = libraryRecords().trackPromotionSuccess) track(1);
}

// ---- conversions ----

void QorServicesManager::initiateSendfolioWorkflowForFile(const std::string& path, const std::optional<std::string>& assetID) {
  qorMKFLServicesManager().initiateSendfolioWorkflowForFile(path, assetID, [path] {
    if (!pathInExtractedAttachmentsFolder(path)) ShowOutbox();
  });
}

void QorServicesManager::initiateSendfolioWorkflowForFiles(const std::vector<mira::platform::Ref<mira::platform::Object>>& files,
                                                           const Completion& completion) {
  qorMKFLServicesManager().initiateSendfolioWorkflowForFiles(files, completion);
}

void QorServicesManager::initiateMakefolioWorkflowForFile(const std::string& path,
                                                          const std::optional<std::string>& cobaltFenAssetID,
                                                          bool showToast, bool switchFileBrowserDestination,
                                                          const Completion& completion) {
  qorMKFLServicesManager().initiateMakefolioWorkflowForFile(
      path, cobaltFenAssetID, [path, showToast, switchFileBrowserDestination, completion] {
        if (showToast) MiraToast::initWithText(Text("IDS_CONVERT_SERVICE_STARTED"))->show();
        if (!pathInExtractedAttachmentsFolder(path) && switchFileBrowserDestination) ShowOutbox();
        if (completion) completion();
      });
}

void QorServicesManager::startConversionForFileInfo(mira::platform::Object* fileInfo) {
  qorMKFLServicesManager().startConversionForFileInfo(fileInfo);
}

void QorServicesManager::finishInterruptedConversionForFileInfo(mira::platform::Object* fileInfo) {
  qorMKFLServicesManager().finishInterruptedConversionForFileInfo(fileInfo);
}
