#include "Services/QorServicesManager.h"

#include <algorithm>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/QorMKFLServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"

SVServicesAuthManager& SVServicesAuthManager::shared() {
  static auto* manager = new SVServicesAuthManager;
  return *manager;
}

QorServicesManager& QorServicesManager::shared() {
  // Made once, thread-safe; process-wide.
  static auto* manager = new QorServicesManager;
  return *manager;
}

QorServicesManager::QorServicesManager() { setMKFLServicesManager(std::make_unique<QorMKFLServicesManager>()); }

QorMKFLServicesManager& QorServicesManager::qorMKFLServicesManager() {
  auto* manager = dynamic_cast<QorMKFLServicesManager*>(&mkflServicesManager());
  if (!manager) MIRA_CONSISTENCY_FAILURE();
  return *manager;
}

namespace {
QorServicesManager::LibraryRecords& Records() {
  static QorServicesManager::LibraryRecords records;
  return records;
}
}  // namespace

void QorServicesManager::setLibraryRecords(LibraryRecords records) { Records() = std::move(records); }

const QorServicesManager::LibraryRecords& QorServicesManager::libraryRecords() { return Records(); }

void QorServicesManager::setQsfDocumentsStreamingEnabledState(int state) {
  SVServicesManager::setQsfDocumentsStreamingEnabledState(state);
  if (qsfDocumentsStreamingEnabledState() == Disabled) QorServicesQSFQueueManager::shared().clearQueue();
}

void QorServicesManager::setQsfAutoUploadAllowed(bool allowed) {
  SVServicesManager::setQsfAutoUploadAllowed(allowed);
  // The facade may have declined YES: the stored flag decides.
  if (BBPrefs::shared().get_qsfAutoUploadAllowed()) QorServicesQSFQueueManager::shared().executePendingQueue();
}

mira::platform::Object* sharedServicesManagerInstance() { return &QorServicesManager::shared(); }

QorServicesOutboxQueueManager& QorServicesOutboxQueueManager::shared() {
  static auto* manager = new QorServicesOutboxQueueManager;
  return *manager;
}

QorServicesQSFQueueManager& QorServicesQSFQueueManager::shared() {
  static auto* manager = new QorServicesQSFQueueManager;
  return *manager;
}

void QorServicesManager::addFileToRecentFiles(const std::string&, const std::optional<std::string>&,
                                              const Completion& completion) {
  if (completion) completion();
}

void QorServicesManager::initiateUploadWorkflowForOpenedFile(const std::string&, const std::optional<std::string>&,
                                                             mira::platform::Object*, int, const std::optional<std::string>&,
                                                             const Completion&,
                                                             const std::function<void(const mira::platform::Error&)>& failure) {
  if (failure)
    failure(mira::platform::Error{SVServicesConstants::servicesNetworkErrorDomain(),
                                  SVServicesConstants::servicesErrorCode_networkAuthenticationFailure(), {}});
}

void QorServicesManager::refreshQSFList(const Completion& success, const std::function<void(const std::string&)>&) {
  if (success) success();
}

bool QorServicesManager::shouldShowDocumentsStreamUIWithStrictEnforcement(bool, const Completion& triedFetchingStatus) {
  if (triedFetchingStatus) triedFetchingStatus();
  return SVServicesAuthManager::shared().isSignedIn();
}

void QorServicesManager::initiateUploadAndCreatePublicLinkWorkflowForFile(
    const std::string& path, const std::optional<std::string>& cobaltFenAssetID, talvoreader::QorDocLoaderManager*, int,
    const std::optional<std::string>&, PublicLinkSuccess success, PublicLinkFailure failure) {
  if (publicLinkHandler_) return publicLinkHandler_(path, cobaltFenAssetID, std::move(success), std::move(failure));
  QorAlertView::showAlertWithTitle(talvoreader::PVGetLocalizedString("IDS_ERROR_TITLE_STR"),
                                   talvoreader::QorGetLocalizedString("IDS_NETWORK_UNAVAILABLE_ERROR"));
  if (failure)
    failure(mira::platform::Error{SVServicesConstants::servicesNetworkErrorDomain(),
                                  SVServicesConstants::servicesErrorCode_networkFailure(), {}});
}

bool QorServicesManager::shouldContainOutbox() const { return !QorServicesOutboxQueueManager::shared().filesInQueue().empty(); }

namespace {
// The Outbox's item number in the file browser's left pane.
constexpr uint32_t kOutboxItem = 2;
}  // namespace

void QorServicesOutboxQueueManager::queueFile(const std::string& assetID) {
  const bool wasEmpty = files_.empty();
  files_.push_back(assetID);
  if (!wasEmpty) return;
  if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser()) {
    browser->insertFileBrowserItem(kOutboxItem);
  }
}

bool QorServicesOutboxQueueManager::dequeueFileWithAssetID(const std::string& assetID, bool forceRemove) {
  if (hasUnfinishedTransferForAssetID(assetID)) {
    if (!forceRemove) return false;
    setUnfinishedTransfer(false, assetID);
  }
  const auto it = std::find(files_.begin(), files_.end(), assetID);
  if (it == files_.end()) return true;
  files_.erase(it);
  if (!files_.empty() || !SVServicesAuthManager::shared().isSignedIn()) return true;
  if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser()) {
    browser->removeFileBrowserItem(kOutboxItem);
  }
  return true;
}

bool QorServicesOutboxQueueManager::hasUnfinishedTransferForAssetID(const std::string& assetID) const {
  return std::find(unfinished_.begin(), unfinished_.end(), assetID) != unfinished_.end();
}

void QorServicesOutboxQueueManager::setUnfinishedTransfer(bool unfinished, const std::string& assetID) {
  const auto it = std::find(unfinished_.begin(), unfinished_.end(), assetID);
  if (unfinished && it == unfinished_.end()) unfinished_.push_back(assetID);
  if (!unfinished && it != unfinished_.end()) unfinished_.erase(it);
}
