// The cloud folder chooser: the subfolders of one cloud folder at a time, shown in the folder
// browser's navigation stack (`MiraFolderBrowserViewController`). A level shows the folder's cached
// listing first and the service's answer when it comes; tapping a row opens that folder as a further
// level, and Move hands the selected entries and the shown folder to the cloud list.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/MiraFileListViewController.h"

// The folders of a cloud folder: the cached listing, then the service's.
class MiraDirectoryOnlyCobaltfenFolderContentProvider : public MiraCobaltfenFolderContents {
 protected:
  bool listsMember(const SVCobaltfenFileMetadata& member) const override { return member.isFolder(); }
};

class MiraCobaltfenFolderListViewController : public MiraFileListViewController {
 public:
  static mira::platform::Ref<MiraFolder> rootFolder();
  // The only way to make a level; `delegate` (the cloud list) is held weakly and must be a platform
  // object.
  MiraCobaltfenFolderListViewController(mira::platform::Ref<MiraFolder> folder, MiraFileInfoArray fileInfoArray,
                                        MiraFileListEditControllerDelegate* delegate);

  ContentsProviderClass contentsProviderClass() const override;
  MiraBaseNavigationItemStack* navigationItemStack() const override { return navigationItemStack_.get(); }
  std::string folderName() const;
  void viewDidLoad() override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                     mira::ui::IndexPath indexPath) override;
  // Opens the row's folder as a further level of the chooser.
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  void folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase* provider,
                                          const mira::platform::Error& error) override;

  // The level's Move button (the list's own move of entries stays as it is).
  using MiraFileListViewController::moveFiles;
  void moveFiles();
  void cancel();

  const MiraFileInfoArray& selectedFilesArray() const { return selectedFilesArray_; }
  MiraFileListEditControllerDelegate* delegate() const;

 private:
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  MiraFileInfoArray selectedFilesArray_;
  mira::platform::Weak<mira::platform::Object> delegateObject_;
  MiraFileListEditControllerDelegate* delegate_ = nullptr;
};

class MiraCobaltfenFolderListNavigationItem : public MiraBaseNavigationItem {
 public:
  static constexpr const char* kCancelAction = "cancel:";
  static constexpr const char* kMoveFilesAction = "moveFiles:";
  explicit MiraCobaltfenFolderListNavigationItem(mira::ui::ViewController* chooser);
  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  std::optional<mira::platform::Color> barTintColor() const override;
  mira::platform::Color tintColor() const override;
  bool toolbarIsTranslucent() const override { return false; }
  MiraCobaltfenFolderListViewController* fileListViewController() const;
  MiraBaseUIBarButtonItem* moveButton() const { return moveButton_.get(); }

 private:
  mira::platform::Ref<MiraBaseUIBarButtonItem> moveButton_;
};
