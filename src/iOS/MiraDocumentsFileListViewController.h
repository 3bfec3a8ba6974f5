// The list of one local folder inside Documents (the Documents folder itself and every subfolder
// pushed from it): the generic file list with the local provider, a folder watcher that lists again
// on every change made by anyone, swipe actions on every row, new folders created here (the watcher
// brings in their rows), the left-pane toggle on the phone's Documents root only, and the browsing
// and edit navigation items. Moving goes through the local folder chooser, as in the generic list.
#pragma once

#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/MiraFolderWatcher.h"

class MiraDocumentsFileListViewController : public MiraFileListViewController, public MiraFolderWatcherDelegate {
 public:
  static mira::platform::Ref<MiraFolder> rootFolder();
  MiraDocumentsFileListViewController(mira::platform::Ref<MiraFolder> folder, mira::ui::TableViewStyle style);

  ContentsProviderClass contentsProviderClass() const override;
  bool wantsEditMode() const override { return true; }
  bool wantsIndex() const override { return true; }
  bool wantsSearch() const override { return true; }
  bool wantsToggleButton() const override;
  bool wantsTestButton() const override { return true; }
  std::optional<std::string> emptyListText() const override;
  bool wantsSeamLinkMarketingBanner() const override { return true; }
  MiraBaseNavigationItemStack* navigationItemStack() const override { return navigationItemStack_.get(); }
  using MiraFileListViewController::addFolder;
  void addFolder(const std::string& name) override;
  void folderContentChanged() override { reloadFileList(); }

  void viewDidLoad() override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                     mira::ui::IndexPath indexPath) override;
  bool canEditRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  bool implementsDidSelectRow() const override { return true; }

  MiraFolderWatcher* folderWatcher() const { return folderWatcher_.get(); }

 private:
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<MiraFolderWatcher> folderWatcher_;
};
