/*
 * Turns a store record or a local directory path into a row of the cloud browser and passes the
 * user's actions on it to the services managers. The initialisers fill the fields; for a file
 * record, updateIcon then picks the picture and, for a PDF, subscribes to thumbnail updates until
 * the destructor unsubscribes. Opening a file goes through QorServicesManager, while delete,
 * rename and move go through SVServicesManager with the record's asset ID and folder flag. These
 * requests do not write to the row, so it keeps its old name after a rename.
 */
#include "reader_ios_src/MiraCobaltfenFileInfo.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraCobaltfenFileListViewController.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraFolder.h"

using mira::platform::Ref;

BB_DEFINE_CONSTANTS_CLASS(MiraCobaltfenFileInfoConstants)
#define BB_CONSTANTS_CLASS MiraCobaltfenFileInfoConstants
MIRACOBALTFENFILEINFOCONSTANTS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

Ref<MiraCobaltfenFileInfo> MiraCobaltfenFileInfo::initWithMetadata(Ref<SVCobaltfenFileMetadata> metadata,
                                                                   std::optional<mira::platform::Date> displayDate,
                                                                   const std::string& filepath,
                                                                   std::optional<std::string> parentNameOverride,
                                                                   bool isMutable, bool isRecentFileInfo) {
  auto info = mira::platform::make<MiraCobaltfenFileInfo>();
  // The accessors read metadata_ without a null check, so a missing record is replaced by one
  // built from empty values.
  if (!metadata) metadata = SVCobaltfenFileMetadata::initWithAssetID({}, {}, {}, {}, 0, false, -1, {}, false);
  info->metadata_ = std::move(metadata);
  info->displayDate_ = displayDate;
  info->path_ = filepath;
  if (info->metadata_->isFolder()) {
    info->icon_ = UIImage_BuildingBlocks::imageNamed("m_folder");
  } else {
    // updateIcon chooses the icon from path_ and therefore has to run after path_ is set.
    info->updateIcon();
  }
  info->parentNameOverride_ = std::move(parentNameOverride);
  info->isMutable_ = isMutable;
  info->isRecentFileInfo_ = isRecentFileInfo;
  return info;
}

Ref<MiraCobaltfenFileInfo> MiraCobaltfenFileInfo::initWithMetadata(Ref<SVCobaltfenFileMetadata> metadata,
                                                                   std::optional<mira::platform::Date> displayDate,
                                                                   const std::string& filepath,
                                                                   std::optional<std::string> parentNameOverride) {
  return initWithMetadata(std::move(metadata), displayDate, filepath, std::move(parentNameOverride), true, false);
}

Ref<MiraCobaltfenFileInfo> MiraCobaltfenFileInfo::initWithDirectoryPath(const std::string& path) {
  return initWithDirectoryPath(path, UIImage_BuildingBlocks::imageNamed("m_folder"));
}

Ref<MiraCobaltfenFileInfo> MiraCobaltfenFileInfo::initWithDirectoryPath(const std::string& path,
                                                                        Ref<mira::platform::Image> icon) {
  auto info = mira::platform::make<MiraCobaltfenFileInfo>();
  // No thumbnail observer is registered on this route, so the given icon stays until setIcon or
  // updateIconWithThumbnail is called.
  info->metadata_ = SVCobaltfenFileMetadata::initWithDirectoryPath(path);
  info->icon_ = std::move(icon);
  info->path_ = path;
  info->isMutable_ = true;
  return info;
}

MiraCobaltfenFileInfo::~MiraCobaltfenFileInfo() {
  if (thumbnailObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(thumbnailObserver_.get());
}

std::string MiraCobaltfenFileInfo::displayName() const {
  const std::string& name = metadata_->name();
  // Cuts at the last dot: "report.final.pdf" has it at index 12 and shows as "report.final". A
  // name such as ".profile", whose last dot is at index 0, would become empty and is kept whole,
  // as are names without a dot and folder names such as "v1.2".
  const size_t dot = name.rfind('.');
  if (metadata_->isFolder() || dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// --- icon ---

void MiraCobaltfenFileInfo::setIcon(Ref<mira::platform::Image> icon) {
  // Observers of "icon" are told before and after the assignment, so a later change of the picture
  // has to come through here rather than write icon_ directly.
  willChangeValueForKey("icon");
  icon_ = std::move(icon);
  didChangeValueForKey("icon");
}

void MiraCobaltfenFileInfo::updateIconWithThumbnail() {
  Ref<mira::platform::Image> image;
  FileOpenUtils& utils = *FileOpenUtils::shared();
  if (utils.isPDFFile(path_)) {
    if (const auto png = utils.pngThumnailForPath(path_)) image = mira::platform::Image::fromPNGData(png->bytes());
  }
  // Reached for files that are not PDFs and also for a PDF without a stored thumbnail, so the row
  // shows its kind's icon until a thumbnail arrives.
  if (!image) image = MiraFileInfoUtils::fileBrowserImageForFileWithName(path_);
  setIcon(std::move(image));
}

void MiraCobaltfenFileInfo::updateIcon() {
  updateIconWithThumbnail();
  // The token doubles as the mark that the row has subscribed, so a second call refreshes the icon
  // without adding another observer.
  if (!FileOpenUtils::shared()->isPDFFile(path_) || thumbnailObserver_) return;
  // The notification center keeps the block; a strong reference in it would keep the row alive,
  // and the destructor that removes the observer would not run.
  mira::platform::Weak<MiraCobaltfenFileInfo> weak(this);
  thumbnailObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      FileOpenUtilsConstants::notificationThumbnailForFileBrowserUpdated(), nullptr,
      [weak](const mira::platform::Notification& n) {
        auto self = weak.lock();
        if (!self) return;
        const std::string* named = n.userInfo[FileOpenUtilsConstants::thumbnailForFileBrowserUpdatedFilename()].asString();
        // The notification is not addressed to one row, so the file name is compared with the
        // row's own path; a missing or non-text name matches nothing.
        if (named && *named == self->path_) self->updateIconWithThumbnail();
      });
}

// --- opening ---

void MiraCobaltfenFileInfo::selectWithDestination(mira::ui::NavigationController* destination) {
  if (metadata_->isFolder()) {
    if (!destination) return;
    auto list = mira::platform::make<MiraCobaltfenFileListViewController>(MiraFolder::folderWithMetadata(metadata_, path_),
                                                                          mira::ui::TableViewStyle::Plain);
    destination->pushViewController(list.get(), true);
    return;
  }
  QorServicesManager::shared().openCobaltfenFileWithMetadata(metadata_, parentNameOverride_.value_or(std::string()), nullptr,
                                                             nullptr);
}

// --- the store's operations ---

void MiraCobaltfenFileInfo::deleteWithSuccess(Success success, Failure failure) {
  SVServicesManager::shared().deleteAsset(metadata_->assetID(), metadata_->isFolder(), std::move(success), std::move(failure));
}

void MiraCobaltfenFileInfo::renameWithFilename(const std::string& filename, Success success, Failure failure) {
  // The manager answers with an optional string that is not needed here, so the wrapper drops it
  // and calls success, which may be empty.
  SVServicesManager::shared().putMetadataWithKey(
      SVCobaltfenFileMetadata::nameKey(), metadata_->assetID(), metadata_->isFolder(), mira::platform::Value(filename), false,
      [success = std::move(success)](const std::optional<std::string>&) {
        if (success) success();
      },
      std::move(failure));
}

void MiraCobaltfenFileInfo::moveToFolderWithAssetID(const std::string& folderAssetID, Success success, Failure failure) {
  SVServicesManager::shared().moveAssetID(
      metadata_->assetID(), folderAssetID, metadata_->isFolder(), false,
      [success = std::move(success)](const std::optional<std::string>&) {
        if (success) success();
      },
      std::move(failure));
}
