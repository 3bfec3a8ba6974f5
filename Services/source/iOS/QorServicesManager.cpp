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
  if (qsfDocumentsStreamingEnabledState() == Disabled) QorServicesStreaming::shared().clearQueue();
}

void QorServicesManager::setQsfAutoUploadAllowed(bool allowed) {
  SVServicesManager::setQsfAutoUploadAllowed(allowed);
  // The facade may have declined YES: the stored flag decides.
  if (BBPrefs::shared().get_qsfAutoUploadAllowed()) QorServicesStreaming::shared().executePendingQueue();
}

mira::platform::Object* sharedServicesManagerInstance() { return &QorServicesManager::shared(); }

void QorServicesManager::initiateUploadWorkflowForOpenedFile(const std::string&, const std::optional<std::string>&,
                                                             mira::platform::Object*, int, const std::optional<std::string>&,
                                                             const Completion&,
                                                             const std::function<void(const mira::platform::Error&)>& failure) {
  if (failure)
    failure(mira::platform::Error{SVServicesConstants::servicesNetworkErrorDomain(),
                                  SVServicesConstants::servicesErrorCode_networkAuthenticationFailure(), {}});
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

bool QorServicesManager::shouldContainOutbox() const { return !QorServicesOutbox::shared().isEmpty(); }
