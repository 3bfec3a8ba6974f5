// The folder choosers for moving files. `MiraFolderBrowserViewController` is the modal container
// (a 600 × 500 point sheet on a tablet, the whole screen on a phone) holding the entries to move;
// while it shows, documents handed over by other applications wait. It answers whether a folder is
// an acceptable destination (any but the one the entries already lie in) and, once a folder is
// picked, closes and starts the sequential mover.
//
// `MiraFolderListViewController` is the local chooser: Documents and every folder below it in
// pre-order, each indented by its depth; tapping a row picks it.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/MiraLocalFolderContentProvider.h"

class MiraFolderBrowserViewController : public MiraBaseUINavigationController {
 public:
  static constexpr double kTabletWidth = 600, kTabletHeight = 500;

  // Presents the chooser from the key window's root controller.
  static void presentBrowserDialogForSelectedFiles(const MiraFileInfoArray& entries,
                                                   MiraFileListViewController* folderListController);
  MiraFolderBrowserViewController(MiraFileInfoArray entries, MiraFileListViewController* folderListController);

  void viewDidLoad() override;
  // Any folder but the parent of a mutable entry.
  bool canMoveToFolder(const std::string& folderPath) const;
  // Closes the chooser; with a path, the entries are moved there once it has closed.
  void folderChosen(const std::optional<std::string>& path);

  // The chooser the root controller presents (a consistency stop when it presents another).
  static bool canMoveToFolderOfPresented(const std::string& folderPath);
  static void dismissWithPath(const std::string& path);
  static void dismiss();

  const MiraFileInfoArray& fileInfoArray() const { return fileInfoArray_; }
  MiraFileListViewController* folderListController() const { return folderListController_.get(); }

 private:
  static MiraFolderBrowserViewController& presented();
  MiraFileInfoArray fileInfoArray_;
  mira::platform::Ref<MiraFileListViewController> folderListController_;
};

// A chooser row: a local folder at its depth below Documents.
class MiraFolderForBrowser : public MiraLocalFileInfo {
 public:
  static mira::platform::Ref<MiraFolderForBrowser> initWithDirectoryPath(const std::string& path, uint32_t level,
                                                                         bool isMutable);
  // Picks the folder, or closes the chooser when the entries already lie in it.
  void selectWithDestination(mira::ui::NavigationController* destination) override;
  // Documents itself is named as the sources pane names it, whatever its folder is called.
  std::string name() const override;
};

// Documents and every visible folder below it, depth first, as chooser rows.
class MiraDirectoryOnlyLocalFolderContentProvider : public MiraLocalFolderContentProvider {
 public:
  void generateFileList() override;
};

class MiraFolderListViewController : public MiraFileListViewController {
 public:
  static mira::platform::Ref<MiraFolder> rootFolder();
  MiraFolderListViewController(mira::platform::Ref<MiraFolder> folder, mira::ui::TableViewStyle style);

  ContentsProviderClass contentsProviderClass() const override;
  MiraBaseNavigationItemStack* navigationItemStack() const override { return navigationItemStack_.get(); }
  void viewDidLoad() override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                     mira::ui::IndexPath indexPath) override;
  void cancel();

 private:
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
};

class MiraFolderListNavigationItem : public MiraBaseNavigationItem {
 public:
  static constexpr const char* kCancelAction = "cancel:";
  explicit MiraFolderListNavigationItem(mira::ui::ViewController* chooser);
  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  MiraFolderListViewController* fileListViewController() const;
};
