/*
 * Builds, archives, restores and compares the entries of the outbox queue and turns transfer
 * errors into the text a user sees. An entry starts from a path or from an archive; both ways
 * leave it with an icon and an error reason, so later code can show them without checks. When a
 * transfer fails, the handler first picks the reason from the error's domain and code, then
 * reports to the queue manager. Comparison is directional: the receiver is the entry being looked
 * for and the argument is the one already listed.
 */
#include "reader_ios_src/QorServicesOutboxQueueFileInfo.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "Services/SVBookmarkUtils.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/graphics/Image.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"

using mira::platform::Data;
using mira::platform::Error;
using mira::platform::Image;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Object;
using mira::platform::Ref;
using K = QorServicesOutboxQueueFileInfoConstants;

BB_DEFINE_CONSTANTS_CLASS(QorServicesOutboxQueueFileInfoConstants)
#define BB_CONSTANTS_CLASS QorServicesOutboxQueueFileInfoConstants
QOR_SERVICES_OUTBOX_QUEUE_FILE_INFO_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// The name replaces the token in the localized text, so a translation may put it anywhere in the
// sentence.
std::string WithFileName(const char* key, const std::string& name) {
  return talvoreader::ReplaceStringToken(Text(key), "$FILE_NAME$", name);
}

// The icon stored in an archive, when it is a small PNG or JPEG: the width and height in a PNG's
// header are read before anything is decoded.
Ref<Image> StoredIcon(const Data& data) {
  const std::vector<uint8_t>& bytes = data.bytes();
  // The size limit comes first, so an oversized blob is refused before its content is looked at. A
  // null result is not an error: the decoder then chooses an icon itself.
  if (bytes.empty() || bytes.size() > QorServicesOutboxQueueFileInfo::kMaxIconBytes) return nullptr;
  static const uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Only the PNG signature passes. The 24 bytes are the signature (8), the chunk length (4), the
  // type "IHDR" (4), the width (4) and the height (4), so the reads at 16 and 20 below stay inside
  // the data.
  if (bytes.size() < 24 || !std::equal(kPNG, kPNG + 8, bytes.begin()) || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR"))
    return nullptr;
  // PNG stores numbers with the high byte first: 00 00 01 00 gives 256. The casts keep the shift
  // by 24 in unsigned arithmetic.
  auto be32 = [&](size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
  };
  const uint32_t width = be32(16), height = be32(20);
  // A small file can declare a huge picture, so the sides are limited before decoding allocates
  // memory for them.
  if (width == 0 || height == 0 || width > QorServicesOutboxQueueFileInfo::kMaxIconSide ||
      height > QorServicesOutboxQueueFileInfo::kMaxIconSide)
    return nullptr;
  return Image::fromPNGData(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace

// Depends on the transfer type and, for anything but exports and creations, on the name, so it can
// be called only after both are set.
std::string QorServicesOutboxQueueFileInfo::defaultErrorReason() const {
  if (fileTransferType() == kExport) return Text("IDS_EXPORT_FAILED_ERROR");
  if (fileTransferType() == kCreate) return Text("IDS_CREATE_FAILED_ERROR");
  return WithFileName("IDS_CLOUD_FILE_UPDATE_ERROR", name());
}

Ref<QorServicesOutboxQueueFileInfo> QorServicesOutboxQueueFileInfo::initWithPath(
    const std::string& path, const std::optional<std::string>& assetID, int32_t fileTransferType,
    int32_t lastViewedPage, const std::string& userBookmarksJSONString, bool isShared) {
  auto entry = mira::platform::make<QorServicesOutboxQueueFileInfo>();
  // This comes first because the icon and the default error reason below are derived from the name
  // and type it sets.
  entry->setUpWithPath(path, assetID, fileTransferType, lastViewedPage, userBookmarksJSONString, isShared);
  entry->icon_ = MiraFileInfoUtils::fileBrowserImageForFileWithName(entry->name());
  entry->fileConversionIntermediateState_ = 0;
  entry->fileTransferErrorReason_ = entry->defaultErrorReason();
  return entry;
}

Ref<QorServicesOutboxQueueFileInfo> QorServicesOutboxQueueFileInfo::initWithPath(
    const std::string& path, const std::optional<std::string>& assetID, int32_t fileTransferType,
    const std::optional<std::string>& exportFormat, const std::optional<std::string>& exportLanguage) {
  // A conversion has no reading position or bookmarks to send, so it passes -1, the empty bookmark
  // string and false for isShared. Format and language are added afterwards because the general
  // form does not take them.
  auto entry = initWithPath(path, assetID, fileTransferType, -1, SVBookmarkUtils::shared().emptyUserBookmarkString(), false);
  entry->exportFormat_ = exportFormat;
  entry->exportLanguage_ = exportLanguage;
  return entry;
}

// Must run before an outbox archive is read. The two extra entry names and the extra metadata name
// are aliases, so archives written under them decode to the present classes.
void QorServicesOutboxQueueFileInfo::registerForKeyedUnarchiving() {
  SVCobaltfenFileMetadata::registerForKeyedUnarchiving();
  KeyedUnarchiver::registerClass(kClassName, [](KeyedUnarchiver& coder) { return initWithCoder(coder); });
  KeyedUnarchiver::setClassForClassName(kClassName, "MiraCobaltfenOutboxFileInfo");
  KeyedUnarchiver::setClassForClassName(kClassName, "MiraServicesOutboxFileInfo");
  KeyedUnarchiver::setClassForClassName("SVCobaltfenFileMetadata", "QorCobaltfenFileMetadata");
}

Ref<Object> QorServicesOutboxQueueFileInfo::initWithCoder(KeyedUnarchiver& coder) {
  auto entry = mira::platform::make<QorServicesOutboxQueueFileInfo>();
  // An entry whose base part cannot be decoded is given up as a whole; the fields below are
  // optional and fall back one by one.
  if (!entry->decodeBase(coder)) return nullptr;
  if (auto data = coder.decodeDataForKey(K::iconData())) entry->icon_ = StoredIcon(*data);
  if (!entry->icon_) {
    // Reads metadata_ without a check, so a successful decodeBase has to leave it set.
    entry->icon_ = entry->metadata_->isFolder() ? UIImage_BuildingBlocks::imageNamed("m_folder")
                                                : MiraFileInfoUtils::fileBrowserImageForFileWithName(entry->name());
  }
  if (auto reason = coder.decodeStringForKey(K::fileTransferErrorReason())) {
    entry->fileTransferErrorReason_ = *reason;
  } else {
    // An archive without a reason gets the update text, whatever the entry's transfer type is.
    entry->fileTransferErrorReason_ = WithFileName("IDS_CLOUD_FILE_UPDATE_ERROR", entry->name());
  }
  entry->fileConversionIntermediateState_ = coder.decodeInt32ForKey(K::fileConversionIntermediateState()).value_or(0);
  if (auto v = coder.decodeStringForKey(K::exportFormat())) entry->exportFormat_ = *v;
  if (auto v = coder.decodeStringForKey(K::exportLanguage())) entry->exportLanguage_ = *v;
  if (auto v = coder.decodeStringForKey(K::convertedFileName())) entry->convertedFilename_ = *v;
  if (auto v = coder.decodeDateForKey(K::timestamp())) entry->timestamp_ = *v;
  // Absent means false, which matches the encoder: it writes this key only when the flag is true.
  entry->uploadAttemptStarted_ = coder.decodeBoolForKey(K::uploadAttemptStarted()).value_or(false);
  return entry;
}

void QorServicesOutboxQueueFileInfo::encodeWithCoder(KeyedArchiver& coder) const {
  QorServicesQueueFileInfo::encodeWithCoder(coder);
  if (icon_) {
    const std::vector<uint8_t> png = icon_->pngData();
    // Uses the same byte limit as the reader, so an icon that would be refused on decoding is not
    // written. The entry loses nothing else, since a missing icon is chosen again from the name or
    // the folder flag.
    if (!png.empty() && png.size() <= kMaxIconBytes) coder.encodeData(Data(png), K::iconData());
  }
  coder.encodeInt32(fileConversionIntermediateState_, K::fileConversionIntermediateState());
  coder.encodeString(fileTransferErrorReason_, K::fileTransferErrorReason());
  // Unset options write no key, which keeps "not set" distinct from an empty string after
  // decoding.
  if (exportFormat_) coder.encodeString(*exportFormat_, K::exportFormat());
  if (exportLanguage_) coder.encodeString(*exportLanguage_, K::exportLanguage());
  if (convertedFilename_) coder.encodeString(*convertedFilename_, K::convertedFileName());
  if (timestamp_) coder.encodeDate(*timestamp_, K::timestamp());
  if (uploadAttemptStarted_) coder.encodeBool(true, K::uploadAttemptStarted());
}

// Each test reads the receiver as a request: a path, format or language it leaves unset accepts
// any value in the listed entry. Swapping the two sides can therefore change the answer.
bool QorServicesOutboxQueueFileInfo::isEqual(const Object* other) const {
  // Stands in for null and for objects of other classes, so the comparisons below need no null
  // checks; its type and status of -1 lie outside the real values. It is built once and kept.
  static const Ref<QorServicesOutboxQueueFileInfo> kNoProperties = [] {
    auto none = mira::platform::make<QorServicesOutboxQueueFileInfo>();
    none->setMetadata(nullptr);
    none->setFileTransferType(-1);
    none->setFileTransferStatus(-1);
    return none;
  }();
  const auto* listed = dynamic_cast<const QorServicesOutboxQueueFileInfo*>(other);
  if (!listed) listed = kNoProperties.get();
  if (!QorServicesQueueFileInfo::isEqual(listed)) return false;
  if (!path_.empty() && listed->path_ != path_) return false;
  const bool sameType = listed->fileTransferType() == fileTransferType();
  // A requested update matches a listed upload, but a requested upload does not match a listed
  // update.
  const bool updateOverUpload = fileTransferType() == kUpdate && listed->fileTransferType() == kUpload;
  // A listed creation in state 2 or 3 matches a request of any transfer type; in state 0 it
  // matches only another creation.
  const bool finishedCreate = listed->fileTransferType() == kCreate &&
                              (listed->fileConversionIntermediateState_ == 2 || listed->fileConversionIntermediateState_ == 3);
  if (!sameType && !updateOverUpload && !finishedCreate) return false;
  // An entry being transferred is never a match, even when all else agrees.
  if (listed->fileTransferStatus() == kInProgress) return false;
  if (exportFormat_ && listed->exportFormat_ != exportFormat_) return false;
  if (exportLanguage_) return listed->exportLanguage_ == exportLanguage_;
  return true;
}

void QorServicesOutboxQueueFileInfo::selectWithDestination(mira::ui::NavigationController*) {
  // Only the three failure states respond, by showing the stored reason; for any other status the
  // selection does nothing.
  const int32_t status = fileTransferStatus();
  // Opening the completed transfer's cloud file comes with the cloud document screens.
  if (status == kFailed || status == kNetworkFailure || status == kNetworkFailureWhileFinishing)
    QorAlertView::showAlertWithTitle("", fileTransferErrorReason_);
}

void QorServicesOutboxQueueFileInfo::saveFailedWithError(const Error& error) {
  // The extra reference keeps this entry alive until the method returns, even if the queue manager
  // drops its own on the way.
  Ref<QorServicesOutboxQueueFileInfo> keep(this);
  if (error.domain == SVServicesConstants::servicesErrorDomain()) {
    const std::optional<std::string> code = sv::StoreErrorCode(error);
    if (error.code == 401) {
      // The reason stays.
    } else if (error.code == 403) {
      // A 403 has two texts: the quota one needs a matching store code, and a missing or different
      // code gives the forbidden one.
      const bool quota = code && (*code == SVServicesConstants::errorCodeStorageLimitExceeded() ||
                                  *code == SVServicesConstants::errorCodeQuotaExceeded());
      fileTransferErrorReason_ = Text(quota ? "IDS_CLOUD_FILE_UPDATE_ERROR_QUOTA_EXCEEDED" : "IDS_CLOUD_FILE_UPDATE_ERROR_FORBIDDEN");
    } else if (error.code == 404) {
      // The store no longer has the document: the changed copy is kept in Documents before the
      // stale cloud copy is forgotten, and one toast says both.
      std::string text = WithFileName("IDS_CLOUD_FILE_UPDATE_ERROR_FILE_NOT_FOUND", metadata_->name());
      const std::string assetID = metadata_->assetID();
      // The second sentence is added only when a copy was really kept. The stored error reason is
      // left alone in this case, because the toast carries the message.
      if (auto kept = QorServicesOutboxQueueManager::shared().keepUnsentChangesForAssetID(assetID, false))
        text.append(" ").append(WithFileName("IDS_UNSENT_CLOUD_CHANGES_KEPT", metadata_->name()));
      MiraToast::initWithText(text)->show();
      if (!assetID.empty()) QorCobaltfenCacheManager::shared().removeFromCacheFileWithAssetID(assetID, true);
    } else {
      fileTransferErrorReason_ = sv::WithServerAnswer(WithFileName("IDS_CLOUD_FILE_UPDATE_ERROR", name()), error);
    }
  }
  // Runs for every error, after the reason is settled. An error of another domain skips the block
  // above and arrives here with the reason the entry already had.
  QorServicesOutboxQueueManager::shared().transferFailedForFile(this, error);
}

void QorServicesOutboxQueueFileInfo::uploadFailedWithError(const Error& error) {
  Ref<QorServicesOutboxQueueFileInfo> keep(this);
  if (error.domain == SVServicesConstants::servicesErrorDomain()) {
    // The store's own reason for its code, else the general text with the server's answer.
    const std::optional<std::string> code = sv::StoreErrorCode(error);
    // No code, or a code without a text of its own, leaves the reason empty and leads to the
    // general upload text.
    const std::optional<std::string> reason = code ? QorServicesManager::errorReasonFromCode(*code) : std::nullopt;
    fileTransferErrorReason_ = reason ? *reason : sv::WithServerAnswer(Text("IDS_CLOUD_UPLOAD_ERROR"), error);
  }
  QorServicesOutboxQueueManager::shared().transferFailedForFile(this, error);
}
