/*
 * Builds queue entries from local files, keeps path and metadata in step, and archives, restores
 * and compares the entries. A new entry takes its date, size and folder flag from the disk and
 * starts as pending. Encoding writes five keys; decoding reads them back, first settling which
 * path is valid now, because metadata rebuilt from the older keys takes its name from that path.
 * The setter replaces null metadata with an empty object, since the other methods dereference it
 * without a check.
 */
#include "reader_ios_src/QorServicesQueueFileInfo.h"

#include "Services/SVBookmarkUtils.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "services_app/QorServices.h"

using mira::platform::Date;
using mira::platform::FileManager;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Ref;
using mira::platform::Value;
using K = QorServicesQueueFileInfoConstants;

BB_DEFINE_CONSTANTS_CLASS(QorServicesQueueFileInfoConstants)
#define BB_CONSTANTS_CLASS QorServicesQueueFileInfoConstants
QOR_SERVICES_QUEUE_FILE_INFO_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// "/a/b.pdf" gives "b.pdf", a path without a slash comes back whole, and one that ends in a slash
// gives an empty name.
std::string LastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Ref<SVCobaltfenFileMetadata> QorServicesQueueFileInfo::metadataForFile(const std::string& path,
                                                                      const std::optional<std::string>& assetID,
                                                                      int32_t lastViewedPage,
                                                                      const std::optional<std::string>& bookmarks,
                                                                      bool isShared) {
  // One look at the disk supplies date, size and folder flag together, so the three describe the
  // same state of the file.
  const auto attributes = FileManager::attributesOfItem(path);
  // A file that is not there has no date (epoch 0; the initialiser would answer now for none).
  return SVCobaltfenFileMetadata::initWithAssetID(
      assetID, K::outBoxPlaceHolderParentID(), LastComponent(path), attributes ? attributes->modificationDate : Date{},
      attributes ? attributes->size : 0, attributes && attributes->type == mira::platform::FileType::Directory,
      lastViewedPage, bookmarks, isShared);
}

// Does not touch the retry count: a new entry has 0 from its member initialiser, and an entry set
// up again keeps the count it had.
void QorServicesQueueFileInfo::setUpWithPath(const std::string& path, const std::optional<std::string>& assetID,
                                             int32_t fileTransferType, int32_t lastViewedPage,
                                             const std::string& userBookmarksJSONString, bool isShared) {
  setMetadata(metadataForFile(path, assetID, lastViewedPage, userBookmarksJSONString, isShared));
  displayDate_ = std::nullopt;
  path_ = path;
  parentNameOverride_ = std::nullopt;
  isMutable_ = true;
  isRecentFileInfo_ = false;
  fileTransferStatus_ = kPending;
  fileTransferType_ = fileTransferType;
}

Ref<QorServicesQueueFileInfo> QorServicesQueueFileInfo::initWithPath(const std::string& path,
                                                                     const std::optional<std::string>& assetID,
                                                                     int32_t fileTransferType, int32_t lastViewedPage,
                                                                     const std::string& userBookmarksJSONString,
                                                                     bool isShared) {
  auto entry = mira::platform::make<QorServicesQueueFileInfo>();
  entry->setUpWithPath(path, assetID, fileTransferType, lastViewedPage, userBookmarksJSONString, isShared);
  return entry;
}

// Null turns into empty metadata with page -1, so code that reads metadata_ afterwards needs no
// null test.
void QorServicesQueueFileInfo::setMetadata(Ref<SVCobaltfenFileMetadata> metadata) {
  if (!metadata) metadata = SVCobaltfenFileMetadata::initWithAssetID({}, {}, {}, Date{}, 0, false, -1, {}, false);
  metadata_ = std::move(metadata);
}

// Makes a new metadata object with the other values copied over, so whoever still holds the former
// object keeps seeing the former id. The reference m stays valid during the copy because the old
// object is released only inside setMetadata.
void QorServicesQueueFileInfo::setTransferAssetID(const std::string& assetID) {
  const SVCobaltfenFileMetadata& m = *metadata_;
  setMetadata(SVCobaltfenFileMetadata::initWithAssetID(assetID, m.parentID(), m.name(), m.modifiedDate(), m.size(),
                                                       m.isFolder(), m.lastPageNum(), m.userBookmarksJSONString(),
                                                       m.isShared()));
}

// Renames the existing metadata object in place, so its other holders see the new name too. The
// plain setPath changes the path alone and leaves the name to its caller.
void QorServicesQueueFileInfo::setTransferPath(const std::string& path) {
  path_ = path;
  metadata_->setName(LastComponent(path));
}

// The display date, the parent name override and the two flags are not stored; decodeBase sets
// them to fixed values instead.
void QorServicesQueueFileInfo::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject(metadata_.get(), K::metadata());
  coder.encodeString(path_, K::path());
  coder.encodeInt32(fileTransferType_, K::fileTransferType());
  coder.encodeInt32(fileTransferStatus_, K::fileTransferStatus());
  coder.encodeInt64(autoRetryAttempts_, K::autoRetryAttempts());
}

bool QorServicesQueueFileInfo::decodeBase(KeyedUnarchiver& coder) {
  displayDate_ = std::nullopt;
  parentNameOverride_ = std::nullopt;
  isMutable_ = false;
  isRecentFileInfo_ = false;
  // The path, moved into this installation's folders when it was stored under an earlier one.
  const std::optional<std::string> stored = coder.decodeStringForKey(K::path());
  // Only an absolute path is usable. A missing, empty or relative one rejects the entry before the
  // path and metadata members change.
  if (!stored || stored->empty() || stored->front() != '/') return false;
  const std::string trimmed = QorServices::trimmedPathFromFullPath(*stored);
  bool isDirectory = false;
  if (trimmed == *stored || FileManager::fileExists(*stored, &isDirectory)) {
    // Outside the moving folders, or still where it was stored.
    path_ = *stored;
  } else if (auto full = QorServices::fullPathFromTrimmedPath(trimmed)) {
    // The file need not exist at the new place; only the folder part has been translated.
    path_ = *full;
  } else {
    // No present folder fits the trimmed path, so the stored one is kept and the entry still
    // loads.
    path_ = *stored;
  }
  // Once this key is present it must hold the right class: a wrong object rejects the entry and
  // does not fall back to the older keys.
  if (coder.containsValueForKey(K::metadata())) {
    auto metadata = mira::platform::cast<SVCobaltfenFileMetadata>(coder.decodeObjectForKey(K::metadata()));
    if (!metadata) return false;
    metadata_ = std::move(metadata);
  } else {
    // An earlier version's three values.
    const std::optional<std::string> assetID = coder.decodeStringForKey("assetID");
    // An absent id is acceptable and leaves the asset without one; a key that is there but holds
    // no string is damage and rejects the entry.
    if (coder.containsValueForKey("assetID") && !assetID) return false;
    std::optional<Value> attributes = coder.decodeValueForKey("fileAttributes");
    Date modified{};
    uint64_t size = 0;
    bool folder = false;
    if (attributes && attributes->asDictionary()) {
      if (const Date* d = (*attributes)["NSFileModificationDate"].asDate()) modified = *d;
      // The upper bound lies just below 2^64 (about 1.845e19), so the conversion from a
      // floating-point number stays in range. Negative, NaN or larger values leave the size at 0.
      if (auto n = (*attributes)["NSFileSize"].numberValue(); n && *n >= 0 && *n < 1.8e19) size = static_cast<uint64_t>(*n);
      if (const std::string* t = (*attributes)["NSFileType"].asString()) folder = *t == "NSFileTypeDirectory";
    }
    const int32_t page = coder.decodeInt32ForKey("lastViewedPagenum").value_or(0);
    metadata_ = SVCobaltfenFileMetadata::initWithAssetID(assetID, K::outBoxPlaceHolderParentID(), LastComponent(path_),
                                                         modified, size, folder, page,
                                                         SVBookmarkUtils::shared().emptyUserBookmarkString(), false);
  }
  // Missing keys read as 0, which means an upload that is pending.
  fileTransferType_ = coder.decodeInt32ForKey(K::fileTransferType()).value_or(0);
  fileTransferStatus_ = coder.decodeInt32ForKey(K::fileTransferStatus()).value_or(0);
  const int64_t attempts = coder.decodeInt64ForKey(K::autoRetryAttempts()).value_or(0);
  // The archive holds 64 bits and the member 32: -1 or 5000000000 becomes 0 and is not cut down to
  // an arbitrary count.
  autoRetryAttempts_ = attempts < 0 || attempts > UINT32_MAX ? 0 : static_cast<uint32_t>(attempts);
  return true;
}

// Not symmetric: an empty id or a pending status on the receiver switches off that test, whatever
// the listed entry holds. A pending entry for asset A thus finds a failed one for A, while a
// failed entry for A does not find a pending one. Paths are not compared.
bool QorServicesQueueFileInfo::isEqual(const mira::platform::Object* other) const {
  const auto* listed = dynamic_cast<const QorServicesQueueFileInfo*>(other);
  if (!listed) return false;
  if (!metadata_->assetID().empty() && listed->metadata_->assetID() != metadata_->assetID()) return false;
  if (fileTransferStatus_ == kPending) return true;
  return listed->fileTransferStatus_ == fileTransferStatus_;
}

void QorServicesQueueFileInfo::saveFailedWithError(const mira::platform::Error&) { MIRA_CONSISTENCY_FAILURE(); }
void QorServicesQueueFileInfo::uploadFailedWithError(const mira::platform::Error&) { MIRA_CONSISTENCY_FAILURE(); }
