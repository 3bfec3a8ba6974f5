#include "Services/QorServicesManager.h"

#include <algorithm>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/QorMKFLServicesManager.h"
#include "Services/QorServicesAuthManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"

SVServicesAuthManager& SVServicesAuthManager::shared() { return QorServicesAuthManager::shared(); }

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

bool QorServicesManager::shouldContainOutbox() const { return !QorServicesOutbox::shared().isEmpty(); }
