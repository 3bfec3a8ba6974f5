// The file-list entry of a local file or folder. A PDF entry shows its cached thumbnail and reloads
// it on the thumbnail notification for its own path. Opening a folder pushes a documents list;
// opening a file hands the loading screen (PDF) or the preview (anything else) to the application
// delegate. Delete, rename, duplicate and move go through the safe file operations: a name cannot
// leave its folder, nothing is replaced that the user did not agree to replace, and a process
// killed mid-operation leaves every file whole under a visible name or a hidden temporary one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "reader_ios_src/MiraFileInfo.h"

namespace mira::ui {
class ViewController;
}
class MiraFolder;

class MiraLocalFileInfo : public QorMutableFileInfo {
 public:
  // A file entry: the date given or now; a PDF's icon from its thumbnail, any other file's from the
  // icon table.
  static mira::platform::Ref<MiraLocalFileInfo> initWithFileName(const std::string& fileName, const std::string& path,
                                                                 std::optional<mira::platform::Date> displayDate,
                                                                 uint32_t size, bool isMutable,
                                                                 std::optional<std::string> parentNameOverride,
                                                                 bool isRecentFileInfo);
  // Folder entries ("m_folder" and mutable unless given).
  static mira::platform::Ref<MiraLocalFileInfo> initWithDirectoryPath(const std::string& path,
                                                                      mira::platform::Ref<mira::platform::Image> icon,
                                                                      bool isMutable);
  static mira::platform::Ref<MiraLocalFileInfo> initWithDirectoryPath(const std::string& path);
  static mira::platform::Ref<MiraLocalFileInfo> initWithDirectoryPath(const std::string& path, uint32_t level,
                                                                      bool isMutable);
  ~MiraLocalFileInfo() override;

  // --- MiraFileInfo ---
  void selectWithDestination(mira::ui::NavigationController* destination) override;
  mira::platform::Ref<mira::platform::Image> icon() const override { return icon_; }
  std::string name() const override { return name_; }
  std::string displayName() const override;
  std::string path() const override { return path_; }
  std::optional<mira::platform::Date> displayDate() const override { return displayDate_; }
  uint32_t size() const override { return size_; }
  bool isDirectory() const override { return isDirectory_; }
  std::string searchableText() const override { return name_; }
  bool isRecentFileInfo() const override { return isRecentFileInfo_; }

  // --- QorMutableFileInfo ---
  bool canExport() const override;
  bool canMakeFolio() const override;
  bool canUpload() const override { return !isDirectory_; }
  bool canDelete() const override { return isMutable_; }
  void deleteWithSuccess(Success success, Failure failure) override;
  bool canRename() const override { return isMutable_; }
  void renameWithFilename(const std::string& filename, Success success, Failure failure) override;
  bool duplicate() override;
  bool canDuplicate() const override { return !isDirectory_ && isMutable_; }
  bool canMove() const override { return !isDirectory_ && isMutable_; }
  bool canMoveToPath(const std::string& folderPath) const override;
  bool moveToPath(const std::string& folderPath) override;
  // No "/", NUL or control character; not empty, ".", ".." or beginning with "." (a hidden entry
  // would vanish from every list). A missing name counts as valid.
  bool filenameHasValidCharacters(const std::optional<std::string>& filename) const override;
  // The resulting path at most 1024 characters, the name at most 255 bytes.
  bool filenameIsValidLength(const std::string& filename) const override;
  bool filenameExists(const std::string& filename) const override;

  // The name checks above in one, answering the invalid-name error of the file lists when refused.
  std::optional<mira::platform::Error> errorForNewFilename(const std::string& filename) const;

  // --- properties ---
  uint32_t levelFromRootFolder = 0;
  void setIcon(mira::platform::Ref<mira::platform::Image> icon);
  const std::string& parentName() const { return parentName_; }
  bool isMutable() const { return isMutable_; }
  const std::optional<std::string>& parentNameOverride() const { return parentNameOverride_; }
  void setParentNameOverride(std::optional<std::string> name) { parentNameOverride_ = std::move(name); }

  // The icon from the cached thumbnail, else the icon table's.
  void updateIcon();
  // Thumbnail notification: reloads the icon when it names this entry's path.
  void thumbnailUpdated(const mira::platform::Value& userInfo);

  // The screens that opening leads to, made by the layers that own them (the documents list, the
  // reader's loading screen, the non-PDF preview) and registered at start-up; tests register their
  // own. An entry whose screen is not registered opens nothing.
  struct Destinations {
    std::function<mira::platform::Ref<mira::ui::ViewController>(mira::platform::Ref<MiraFolder> folder)> documentsList;
    std::function<mira::platform::Ref<mira::ui::ViewController>(const std::string& path)> loadingScreen;
    std::function<mira::platform::Ref<mira::ui::ViewController>(const std::string& path)> preview;
  };
  static void setDestinations(Destinations destinations);
  static Destinations registeredDestinations();

 protected:
  MiraLocalFileInfo() = default;
  void setUpFile(const std::string& fileName, const std::string& path, std::optional<mira::platform::Date> displayDate,
                 uint32_t size, bool isMutable, std::optional<std::string> parentNameOverride, bool isRecentFileInfo);
  void setUpDirectory(const std::string& path, mira::platform::Ref<mira::platform::Image> icon, bool isMutable);

 private:
  mira::platform::Ref<mira::platform::Image> icon_;
  std::string name_;
  std::string parentName_;
  std::string path_;
  std::optional<mira::platform::Date> displayDate_;
  uint32_t size_ = 0;
  bool isMutable_ = false;
  bool isDirectory_ = false;
  std::optional<std::string> parentNameOverride_;
  bool isRecentFileInfo_ = false;
  bool observingThumbnails_ = false;
};
