// The recents screen: the documents opened last, local and cloud, newest first, from the
// recent-files store. It re-reads the store whenever a folder holding a listed local file changes
// (one folder watcher per such folder, shared by its files and released with its last one), asks the
// cloud service for its recent files whenever the screen comes into view or the application returns
// to the foreground on it, and offers pull to refresh while the network is reachable. Rows open
// with the recents title as their back title. Main thread only.
#pragma once

#include <map>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/MiraFolderWatcher.h"

#define MIRARECENTFILES_CONSTANTS(X) X(float, emptyTextAugmentationSize, 16.0f)
BB_DECLARE_CONSTANTS(MiraRecentFilesConstants, MIRARECENTFILES_CONSTANTS);

// The store's records as list entries: local files and cloud files, marked as recents entries and
// dated by their last access.
class MiraRecentFilesContents : public MiraFolderContentsProviderBase, public MiraFolderContentsProvider {
 public:
  void generateFileList() override;
  std::string folderName() const override;
};

class MiraRecentFileListNavigationItem : public MiraBaseNavigationItem {
 public:
  explicit MiraRecentFileListNavigationItem(mira::ui::ViewController* controller);
};

class MiraRecentFileListViewController : public MiraFileListViewController, public MiraFolderWatcherDelegate {
 public:
  // Not a file-system folder: the recents title.
  static mira::platform::Ref<MiraFolder> rootFolder();
  MiraRecentFileListViewController(mira::platform::Ref<MiraFolder> folder, mira::ui::TableViewStyle style);
  ~MiraRecentFileListViewController() override;

  ContentsProviderClass contentsProviderClass() const override;
  bool wantsSearch() const override { return true; }
  bool wantsSeamLinkMarketingBanner() const override { return true; }
  bool wantsScrollToTopOnContentsChange() const override { return true; }
  std::optional<std::string> emptyListText() const override;
  MiraBaseNavigationItemStack* navigationItemStack() const override { return navigationItemStack_.get(); }

  void reloadFileList() override;
  void userRefresh() override { refreshFileList(); }
  void folderContentsProvider(MiraFolderContentsProviderBase* provider, const MiraFileInfoArray& contents) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  bool implementsDidSelectRow() const override { return true; }

  // A watched folder changed: the list again, then the watchers for it.
  void folderContentChanged() override;
  // One watcher per folder of a listed local file; a watcher still needed keeps running.
  void updateWatcher();
  // The local list and the watchers, then the cloud's recent files.
  void refreshFileList();

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void applicationWillEnterForeground();

  const std::map<std::string, mira::platform::Ref<MiraFolderWatcher>>& folderWatcherDictionary() const {
    return folderWatcherDictionary_;
  }
  MiraBaseNavigationItem* defaultNavigationItem() const { return defaultNavigationItem_.get(); }

 private:
  void removeObservers();

  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<MiraRecentFileListNavigationItem> defaultNavigationItem_;
  std::map<std::string, mira::platform::Ref<MiraFolderWatcher>> folderWatcherDictionary_;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
};
