// What the library's screens use of the cloud browser until the cloud screens are built: the row of
// a cloud file or folder (`MiraCobaltfenFileInfo`), the listing notification, and the provider of a
// cloud folder's contents (`MiraCobaltfenFolderContents`), which lists nothing here and whose
// listing operations the folder chooser replaces.
#pragma once

#include <optional>
#include <string>

#include "Services/SVCobaltfenFileMetadata.h"
#include "reader_ios_src/MiraFileInfo.h"
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

struct MiraCobaltfenFileInfoConstants {
  // Posted after every cloud folder listing attempt.
  static std::string notificationCobaltfenFolderListGenerated() {
    return "MiraCobaltfenFileInfoConstantsnotificationCobaltfenFolderListGenerated";
  }
};

class MiraCobaltfenFileInfo : public MiraFileInfo {
 public:
  static mira::platform::Ref<MiraCobaltfenFileInfo> initWithMetadata(
      mira::platform::Ref<SVCobaltfenFileMetadata> metadata, std::optional<mira::platform::Date> displayDate,
      const std::string& filepath, std::optional<std::string> parentNameOverride, bool isMutable, bool isRecentFileInfo);

  // A file opens through the services manager (its cached copy, or a download first), with the
  // parent-name override as the back button's title. Listing a folder comes with the cloud list; a
  // folder's tap opens nothing yet.
  void selectWithDestination(mira::ui::NavigationController* destination) override;
  mira::platform::Ref<mira::platform::Image> icon() const override { return icon_; }
  std::string name() const override { return metadata_->name(); }
  std::string displayName() const override;
  std::string path() const override { return path_; }
  std::optional<mira::platform::Date> displayDate() const override { return displayDate_; }
  uint32_t size() const override;
  bool isDirectory() const override { return metadata_->isFolder(); }
  std::string searchableText() const override { return metadata_->name(); }
  bool isRecentFileInfo() const override { return isRecentFileInfo_; }

  SVCobaltfenFileMetadata* metadata() const { return metadata_.get(); }
  const std::optional<std::string>& parentNameOverride() const { return parentNameOverride_; }
  bool isMutable() const { return isMutable_; }

 protected:
  // Subclasses (the transfer-queue entries) set the fields themselves.
  mira::platform::Ref<SVCobaltfenFileMetadata> metadata_;
  std::optional<mira::platform::Date> displayDate_;
  std::string path_;
  mira::platform::Ref<mira::platform::Image> icon_;
  std::optional<std::string> parentNameOverride_;
  bool isMutable_ = false;
  bool isRecentFileInfo_ = false;
};

class MiraCobaltfenFolderContents : public MiraFolderContentsProviderBase, public MiraFolderContentsProvider {
 public:
  // Reports a cached listing; answers whether one was reported.
  virtual bool generateFileListFromCache() { return false; }
  // No cloud client: an empty folder.
  void generateFileList() override { fileListGenerated({}); }
  std::string folderName() const override;
};
