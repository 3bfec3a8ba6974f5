/*
 * Builds the streaming queue's entries, archives and compares them, and passes the failures of
 * their transfers on to the queue. An entry comes from a local document, from a cloud asset or
 * from the stored list; encodeWithCoder writes what initWithCoder reads back. The failure methods
 * hold a reference to their entry, because the queue may drop it from its list while they still
 * run.
 */
#include "reader_ios_src/QorServicesQSFQueueFileInfo.h"

#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "platform/net/HTTPSessionManager.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorServicesQSFQueueManager.h"

using mira::platform::Error;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Object;
using mira::platform::Ref;
using K = QorServicesQSFQueueFileInfoConstants;

BB_DEFINE_CONSTANTS_CLASS(QorServicesQSFQueueFileInfoConstants)
#define BB_CONSTANTS_CLASS QorServicesQSFQueueFileInfoConstants
QOR_SERVICES_QSF_QUEUE_FILE_INFO_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

Ref<QorServicesQSFQueueFileInfo> QorServicesQSFQueueFileInfo::initWithLocalFilePath(
    const std::string& localFilePath, const std::optional<std::string>& assetID, int32_t fileTransferType,
    int32_t lastViewedPage, const std::string& userBookmarksJSONString, bool isShared, bool isDirty) {
  auto entry = mira::platform::make<QorServicesQSFQueueFileInfo>();
  entry->setUpWithPath(localFilePath, assetID, fileTransferType, lastViewedPage, userBookmarksJSONString, isShared);
  // The document's path is kept apart from path(): the queue can later replace path() with the
  // path of the cloud asset, while localFilePath_ goes on naming the document and is what the
  // queue looks its entries up by.
  entry->localFilePath_ = localFilePath;
  entry->isDirty_ = isDirty;
  return entry;
}

Ref<QorServicesQSFQueueFileInfo> QorServicesQSFQueueFileInfo::initWithPath(const std::string& path,
                                                                           const std::optional<std::string>& assetID,
                                                                           int32_t fileTransferType, bool isDirty) {
  auto entry = mira::platform::make<QorServicesQSFQueueFileInfo>();
  entry->setUpWithPath(path, assetID, fileTransferType, -1, std::string(), false);
  entry->isDirty_ = isDirty;
  return entry;
}

void QorServicesQSFQueueFileInfo::registerForKeyedUnarchiving() {
  // The unarchiver has to know both classes before a list is decoded, as an entry carries its
  // metadata with it.
  SVCobaltfenFileMetadata::registerForKeyedUnarchiving();
  KeyedUnarchiver::registerClass(kClassName, [](KeyedUnarchiver& coder) { return initWithCoder(coder); });
}

Ref<Object> QorServicesQSFQueueFileInfo::initWithCoder(KeyedUnarchiver& coder) {
  auto entry = mira::platform::make<QorServicesQSFQueueFileInfo>();
  if (!entry->decodeBase(coder)) return nullptr;
  if (coder.containsValueForKey(K::isDirty())) entry->isDirty_ = coder.decodeBoolForKey(K::isDirty()).value_or(false);
  if (coder.containsValueForKey(K::localFilePath())) {
    auto path = coder.decodeStringForKey(K::localFilePath());
    // Only an absolute path names a local document; anything else is an entry without one.
    if (path && !path->empty() && path->front() == '/') entry->localFilePath_ = *path;
  }
  entry->uploadAttemptStarted_ = coder.decodeBoolForKey(K::uploadAttemptStarted()).value_or(false);
  return entry;
}

void QorServicesQSFQueueFileInfo::encodeWithCoder(KeyedArchiver& coder) const {
  QorServicesQueueFileInfo::encodeWithCoder(coder);
  coder.encodeBool(isDirty_, K::isDirty());
  // With no local path the key is left out, and initWithCoder then leaves the path unset.
  if (localFilePath_) coder.encodeString(*localFilePath_, K::localFilePath());
  coder.encodeBool(uploadAttemptStarted_, K::uploadAttemptStarted());
}

bool QorServicesQSFQueueFileInfo::isEqual(const Object* other) const {
  if (!QorServicesQueueFileInfo::isEqual(other)) return false;
  const auto* listed = dynamic_cast<const QorServicesQSFQueueFileInfo*>(other);
  const std::string otherPath = listed ? listed->path() : std::string();
  const int32_t otherType = listed ? listed->fileTransferType() : kUpload;
  // Different paths tell two entries apart only when both name Cobaltfen files and neither is a
  // class 3 file. Otherwise, or when this entry has no path, the type and the local path decide.
  if (!path().empty() && !SVServices::isCobaltfenClass3File(path()) && !SVServices::isCobaltfenClass3File(otherPath) &&
      SVServices::isCobaltfenFile(path()) && SVServices::isCobaltfenFile(otherPath) && path() != otherPath)
    return false;
  // An update marker therefore never equals the upload of the same document.
  if (fileTransferType() != otherType) return false;
  // Only a local path on this side is compared, so an entry without one can equal an entry that
  // has one, but not the other way round.
  if (localFilePath_ && (!listed || listed->localFilePath_ != localFilePath_)) return false;
  return true;
}

void QorServicesQSFQueueFileInfo::saveFailedWithError(const Error& error) {
  Ref<QorServicesQSFQueueFileInfo> keep(this);
  if (error.domain == SVServicesConstants::servicesErrorDomain() && error.code == 404)
    QorCobaltfenCacheManager::shared().removeFromCacheFileWithAssetID(metadata()->assetID(), true);
  QorServicesQSFQueueManager::shared().transferFailedForFile(this, error);
}

void QorServicesQSFQueueFileInfo::uploadFailedWithError(const Error& error) {
  Ref<QorServicesQSFQueueFileInfo> keep(this);
  // The queue sorts failures by domain and not by code. A 503 left in the services domain would
  // end as kFailed and lose its entry; under the network domain the entry stays listed as
  // kNetworkFailure and a later run takes it up again.
  if ((error.domain == SVServicesConstants::servicesErrorDomain() && error.code == 503) ||
      (error.domain == mira::net::kURLErrorDomain && error.code == -1001)) {
    QorServicesManager::shared().fetchQSFAutoUploadAllowed();
    QorServicesQSFQueueManager::shared().transferFailedForFile(
        this, Error{SVServicesConstants::servicesNetworkErrorDomain(), SVServicesConstants::servicesErrorCode_networkFailure(), {}});
    return;
  }
  QorServicesQSFQueueManager::shared().transferFailedForFile(this, error);
}

void QorServicesQSFQueueFileInfo::putMetadataFailedWithError(const Error& error) {
  Ref<QorServicesQSFQueueFileInfo> keep(this);
  QorServicesQSFQueueManager::shared().transferFailedForFile(this, error);
}
