// The rows of the cloud browser: `MiraCobaltfenFileInfo`, one cloud file or folder wrapping its
// store record, and `MiraCobaltfenFolderContents`, the provider of one cloud folder's rows (the
// cached listing at once, then the store's answer to a listing with the stored ETag).
//
// A cloud item never changes the store by itself: deleting, renaming and moving are requests to the
// services manager whose blocks run on the main thread, and the list reloads afterwards. Names from
// the store are local paths only through SVServices' safe-name reduction, so no listed name leads
// outside the cloud root. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "reader_ios_src/MiraFileInfo.h"
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

// notificationCobaltfenFolderListGenerated: posted (no object, no user info) after every answer
// to a cloud folder listing.
#define MIRACOBALTFENFILEINFOCONSTANTS_CONSTANTS(X) X(notification, notificationCobaltfenFolderListGenerated)
BB_DECLARE_CONSTANTS(MiraCobaltfenFileInfoConstants, MIRACOBALTFENFILEINFOCONSTANTS_CONSTANTS);

class MiraCobaltfenFileInfo : public QorMutableFileInfo {
 public:
  // The designated initialiser; a file's icon is its thumbnail or its kind's icon, and follows the
  // thumbnail's updates.
  static mira::platform::Ref<MiraCobaltfenFileInfo> initWithMetadata(
      mira::platform::Ref<SVCobaltfenFileMetadata> metadata, std::optional<mira::platform::Date> displayDate,
      const std::string& filepath, std::optional<std::string> parentNameOverride, bool isMutable, bool isRecentFileInfo);
  // A listed item: mutable, not a recent-file item.
  static mira::platform::Ref<MiraCobaltfenFileInfo> initWithMetadata(
      mira::platform::Ref<SVCobaltfenFileMetadata> metadata, std::optional<mira::platform::Date> displayDate,
      const std::string& filepath, std::optional<std::string> parentNameOverride);
  static mira::platform::Ref<MiraCobaltfenFileInfo> initWithDirectoryPath(const std::string& path);
  static mira::platform::Ref<MiraCobaltfenFileInfo> initWithDirectoryPath(const std::string& path,
                                                                          mira::platform::Ref<mira::platform::Image> icon);
  ~MiraCobaltfenFileInfo() override;

  // A folder pushes its cloud list onto `destination`; a file opens through the services manager
  // (its cached copy, or a download first) with the parent-name override as the back button's title.
  void selectWithDestination(mira::ui::NavigationController* destination) override;
  mira::platform::Ref<mira::platform::Image> icon() const override { return icon_; }
  std::string name() const override { return metadata_->name(); }
  std::string displayName() const override;
  std::string path() const override { return path_; }
  std::optional<mira::platform::Date> displayDate() const override { return displayDate_; }
  // The record's size modulo 2^32 (the protocol's width).
  uint32_t size() const override { return static_cast<uint32_t>(metadata_->size()); }
  bool isDirectory() const override { return metadata_->isFolder(); }
  std::string searchableText() const override { return metadata_->name(); }
  bool isRecentFileInfo() const override { return isRecentFileInfo_; }

  // --- capabilities: fixed for every cloud item; the store judges names ---
  bool canExport() const override { return false; }
  bool canMakeFolio() const override { return false; }
  bool canUpload() const override { return false; }
  bool canDelete() const override { return isMutable_; }
  bool canRename() const override { return true; }
  bool canDuplicate() const override { return false; }
  bool canMove() const override { return isMutable_ && !metadata_->isFolder(); }
  bool canMoveToPath(const std::string&) const override { return false; }
  bool filenameHasValidCharacters(const std::optional<std::string>&) const override { return true; }
  bool filenameIsValidLength(const std::string&) const override { return true; }
  bool filenameExists(const std::string&) const override { return false; }
  // The local, synchronous operations do nothing.
  bool duplicate() override { return false; }
  bool moveToPath(const std::string&) override { return false; }

  // --- the store's operations (blocks on the main thread; the item itself does not change) ---
  void deleteWithSuccess(Success success, Failure failure) override;
  // The new name goes to the store as it is, without automatic renaming.
  void renameWithFilename(const std::string& filename, Success success, Failure failure) override;
  void moveToFolderWithAssetID(const std::string& folderAssetID, Success success, Failure failure);

  SVCobaltfenFileMetadata* metadata() const { return metadata_.get(); }
  const std::optional<std::string>& parentNameOverride() const { return parentNameOverride_; }
  bool isMutable() const { return isMutable_; }
  // The icon, key-value observable under "icon".
  void setIcon(mira::platform::Ref<mira::platform::Image> icon);
  void updateIconWithThumbnail();

 protected:
  // Subclasses (the transfer-queue entries) set the fields themselves.
  mira::platform::Ref<SVCobaltfenFileMetadata> metadata_;
  std::optional<mira::platform::Date> displayDate_;
  std::string path_;
  mira::platform::Ref<mira::platform::Image> icon_;
  std::optional<std::string> parentNameOverride_;
  bool isMutable_ = false;
  bool isRecentFileInfo_ = false;

 private:
  void updateIcon();
  mira::platform::Ref<mira::platform::Object> thumbnailObserver_;
};

class MiraCobaltfenFolderContents : public MiraFolderContentsProviderBase, public MiraFolderContentsProvider {
 public:
  // A listing file larger than this is not read.
  static constexpr uint64_t kMaximumListingFileSize = 16u << 20;

  // Reports the folder's cached listing; answers whether one was reported. A listing file that does
  // not read as a dictionary, or whose "members" is not a list, counts as none; members that are not
  // dictionaries, or that name no local path, are skipped.
  virtual bool generateFileListFromCache();
  // The cached listing when its ETag was not reported through this folder object yet, then the
  // store's answer (none when nothing changed), announced with the listing notification.
  void generateFileList() override;
  std::string folderName() const override;

 protected:
  // Which members become rows (every one here; the folder chooser keeps folders).
  virtual bool listsMember(const SVCobaltfenFileMetadata&) const { return true; }

 private:
  MiraFileInfoArray rowsForMembers(const std::vector<mira::platform::Ref<SVCobaltfenFileMetadata>>& members) const;
};
