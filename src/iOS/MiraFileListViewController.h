// The one list controller behind every file list: it asks a folder-contents provider for the
// entries of one folder, sorts them (folders first, each group in the user's collation order),
// divides long lists into collation sections with a section index, filters them with a search bar
// and its own results table, hands rows to the file-list cells and opens an entry on a tap.
// Subclasses configure it only through the hooks below and may override single table answers.
//
// The editing half (edit mode with multiple selection, the swipe-edit row bookkeeping, the
// name-checked add-folder and rename prompts, delete, duplicate and the single-file operations)
// lives in MiraFileListViewControllerEditing.cpp; the banner strip above the list, the progress
// overlay and pull to refresh in MiraFileListViewControllerBanner.cpp. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "platform/uikit/SearchDisplayController.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/MiraFileInfo.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

namespace mira::platform {
class IndexedCollation;
}
namespace mira::ui {
class LayoutConstraint;
class TableViewController;
}
class MiraBaseNavigationItem;
class MiraBaseNavigationItemStack;
class MiraDeleteMenu;
class MiraMoveOrDuplicateFilesMenu;
class MiraBaseUITableViewController;

// The file lists' optional edit operations; the menus call them on a list.
class MiraFileListEditControllerDelegate {
 public:
  virtual ~MiraFileListEditControllerDelegate() = default;
  virtual void deleteFiles(const MiraFileInfoArray&) {}
  virtual void renameFile(mira::platform::Ref<MiraFileInfo>, const std::string& /*newFileName*/,
                          std::function<void()> /*completion*/) {}
  virtual void moveFiles(const MiraFileInfoArray&) {}
  virtual void moveSelectedFiles(const MiraFileInfoArray&, const std::string& /*toFolderWithAssetID*/) {}
};

// NSArray(MiraFileListViewController): the number of sections that hold at least one entry.
size_t countOfNonEmptySubArrays(const std::vector<MiraFileInfoArray>& sections);

class MiraFileListViewController : public MiraBaseUIViewController,
                                   public mira::ui::TableViewDataSource,
                                   public mira::ui::TableViewDelegate,
                                   public mira::ui::SearchDisplayDelegate,
                                   public mira::ui::SearchBarDelegate,
                                   public MiraFolderContentsProviderDelegate,
                                   public MiraFileListEditControllerDelegate,
                                   public MiraProgressCancelRequestProtocol {
 public:
  using Sections = std::vector<MiraFileInfoArray>;
  // How a list makes (and starts) the provider of its folder.
  using ContentsProviderClass = std::function<mira::platform::Ref<MiraFolderContentsProviderBase>(
      mira::platform::Ref<MiraFolder>, MiraFolderContentsProviderDelegate*)>;
  template <class P>
  static ContentsProviderClass providerClass() {
    return [](mira::platform::Ref<MiraFolder> folder, MiraFolderContentsProviderDelegate* delegate) {
      return mira::platform::Ref<MiraFolderContentsProviderBase>(
          MiraFolderContentsProviderBase::initWithFolder<P>(std::move(folder), delegate));
    };
  }

  // initWithFolder:tableViewStyle:
  MiraFileListViewController(mira::platform::Ref<MiraFolder> folder, mira::ui::TableViewStyle style);
  ~MiraFileListViewController() override;

  // --- hooks (the base answers in the comments) ---
  // Required: the provider class of the list.
  virtual ContentsProviderClass contentsProviderClass() const;
  virtual bool wantsIndex() const { return false; }
  virtual bool wantsSearch() const { return false; }
  virtual bool wantsEditMode() const { return false; }
  virtual bool wantsInitialSelection() const { return false; }
  virtual int intialSelectionIndex() const { return 0; }
  virtual bool wantsScrollToTopOnContentsChange() const { return false; }
  // The text shown when the provider delivers nothing (none).
  virtual std::optional<std::string> emptyListText() const { return std::nullopt; }
  virtual bool wantsToggleButton() const { return false; }
  // The browsing item's Tests button, which presents the test menu.
  virtual bool wantsTestButton() const { return false; }
  virtual bool wantsSeamLinkMarketingBanner() const { return false; }
  // Required for lists whose provider can fail.
  void folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase* provider,
                                          const mira::platform::Error& error) override;

  // --- contents ---
  virtual void reloadFileList();
  void folderContentsProvider(MiraFolderContentsProviderBase* provider, const MiraFileInfoArray& contents) override;
  MiraFileInfoArray sortedFileList(const MiraFileInfoArray& list) const;
  Sections indexedFileListFromFlatList(const MiraFileInfoArray& list) const;
  int minFilesToShowIndex() const;
  int minSectionsToShowIndex() const;
  MiraFileInfoArray tableViewArrayForSection(mira::ui::TableView& tableView, int section) const;
  mira::platform::Ref<MiraFileInfo> tableViewFileInfoForIndexPath(mira::ui::TableView& tableView,
                                                                   mira::ui::IndexPath indexPath) const;
  mira::platform::Ref<MiraFileInfo> fileInfoForCell(mira::ui::TableViewCell* cell);
  void insertObjectAtIndex(mira::platform::Ref<MiraFileInfo> object, size_t index);
  void removeObjectAtIndex(size_t index);
  void insertObjectAtIndexPath(mira::platform::Ref<MiraFileInfo> object, mira::ui::IndexPath indexPath);
  void removeObjectAtIndexPath(mira::ui::IndexPath indexPath, bool removeSectionIfEmpty);
  void updateSelectionAfterReload();
  void pushNavigationItem(MiraBaseNavigationItem* item);
  void popNavigationItem(MiraBaseNavigationItem* item);
  void setUpSearchDisplayController();

  // --- properties ---
  MiraFolder* folder() const { return folder_.get(); }
  void setFolder(mira::platform::Ref<MiraFolder> folder) { folder_ = std::move(folder); }
  const Sections& fileList() const { return fileList_; }
  void setFileList(Sections list) { fileList_ = std::move(list); }
  MiraBaseUITableViewController* tableViewController() const { return tableViewController_.get(); }
  mira::ui::TableView* tableView() const;
  // The screen's stack of navigation items; the base has none.
  virtual MiraBaseNavigationItemStack* navigationItemStack() const { return nullptr; }
  const std::string& folderName() const { return folderName_; }
  void setFolderName(std::string name) { folderName_ = std::move(name); }
  const mira::platform::IndexedCollation& currentLocalizedIndexedCollation() const { return *collation_; }
  const std::vector<std::string>& collationSectionTitles() const;
  MiraFolderContentsProviderBase* contentsProvider() const { return contentsProvider_.get(); }
  bool showingIndex() const { return showingIndex_; }
  mira::ui::SearchDisplayController* searchController() const { return searchController_.get(); }
  bool reloadDeferredUntilEndSearch() const { return reloadDeferredUntilEndSearch_; }
  mira::ui::View* bannerContainerView() const { return bannerContainerView_.get(); }
  mira::ui::View* tableContainerView() const { return tableContainerView_.get(); }
  mira::ui::LayoutConstraint* bannerContainerViewHeightConstraint() const { return bannerHeight_.get(); }
  mira::ui::LayoutConstraint* bannerContainerViewHeightConstraintZero() const { return bannerHeightZero_.get(); }
  // The banner strip: collapsing installs the zero height; restoring puts the banner's height back.
  void collapseBanner();
  void restoreBanner(bool layout);
  // The rows stay where they are on screen when the strip above them closes or opens: the table's
  // content moves by what the table moved, with a gap above the content where nothing is scrolled
  // away to take the strip's place. `containerTopBefore` is the table's top before the change.
  void keepRowsInPlace(double containerTopBefore);
  // The gap above the content that keepRowsInPlace left (0 when none).
  double rowsGap() const { return rowsGap_; }

  // --- view life cycle ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // --- table answers (main table and search results table) ---
  int numberOfSectionsInTableView(mira::ui::TableView& tableView) override;
  int numberOfRowsInSection(mira::ui::TableView& tableView, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                     mira::ui::IndexPath indexPath) override;
  std::optional<std::string> titleForHeaderInSection(mira::ui::TableView& tableView, int section) override;
  std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(mira::ui::TableView& tableView) override;
  int sectionForSectionIndexTitle(mira::ui::TableView& tableView, const std::string& title, int index) override;
  double heightForRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  void didDeselectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  // The gap left above the rows closes as far as the content scrolls over it, and stays closed.
  void scrollViewDidScroll(mira::ui::ScrollView* scrollView) override;
  bool canEditRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  void commitEditingStyle(mira::ui::TableView& tableView, mira::ui::TableViewCellEditingStyle style,
                          mira::ui::IndexPath indexPath) override;
  // Whether the list implements its own willSelect / didSelect (the initial selection calls them).
  virtual bool implementsWillSelectRow() const { return false; }
  virtual bool implementsDidSelectRow() const { return false; }

  // --- search display ---
  void willBeginSearch(mira::ui::SearchDisplayController&) override;
  void willEndSearch(mira::ui::SearchDisplayController&) override;
  void didEndSearch(mira::ui::SearchDisplayController&) override;
  void willShowSearchResultsTableView(mira::ui::SearchDisplayController&, mira::ui::TableView&) override;
  void willHideSearchResultsTableView(mira::ui::SearchDisplayController&, mira::ui::TableView&) override;

  // --- edit mode (MiraFileListViewControllerEditing.cpp) ---
  virtual void enterEditMode();
  virtual void exitEditMode();
  void exitEditModeInternal();
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  void endEditSession();
  std::optional<MiraFileInfoArray> selectedFileInfoArray();
  static std::string titleForSelectedFiles(size_t count);
  void singleFileSelected(mira::ui::TableViewCell* cell);
  void singleFileUnselected(mira::ui::TableViewCell* cell);
  bool shouldAllowSwipeEditingOnCell(mira::ui::TableViewCell* cell);
  mira::ui::TableViewCell* selectedSingleFileEditCell() const { return selectedSingleFileEditCell_.lock().get(); }
  virtual bool canAddFolder() { return true; }
  virtual bool canRenameFile() { return true; }
  virtual bool canDeleteFiles() { return true; }
  bool canPerformServicesOnFiles();
  bool canDuplicateFiles();
  bool canMoveFiles();

  void addFolder();
  // Required for lists that can add folders: makes the folder `name` in the shown folder.
  virtual void addFolder(const std::string& name);
  void renameFile();
  void renameFile(mira::platform::Ref<MiraFileInfo> entry, const std::string& newFileName,
                  std::function<void()> completion) override;
  void deleteFile();
  void deleteFiles(const MiraFileInfoArray& entries) override;
  static void duplicateFiles(const MiraFileInfoArray& entries);
  // Opens the local folder chooser for the entries; the chooser moves them.
  void moveFiles(const MiraFileInfoArray& entries) override;
  // The edit toolbar's menus, presented from the tapped button's view at (half its width, 0) when
  // rows are selected; each is kept until the next menu of its kind.
  void servicesMenuWithView(mira::ui::View* view);
  void moveOrDuplicateMenuWithView(mira::ui::View* view);
  void presentDeleteFilesMenuInView(mira::ui::View* view);
  MiraDeleteMenu* deleteMenu() const { return deleteMenu_.get(); }
  // The services menu of the last presentation (a MiraServicesMenu).
  mira::platform::Object* servicesMenu() const { return servicesMenu_.get(); }
  MiraMoveOrDuplicateFilesMenu* moveOrDuplicateFilesMenu() const { return moveOrDuplicateFilesMenu_.get(); }
  void exportFile();
  void convertToPDFFile();
  void mailFile();
  // The name checks of the prompts: nullopt when the name passes, else the error to show.
  std::optional<mira::platform::Error> errorForNewFolderName(const std::string& name) const;
  std::optional<mira::platform::Error> errorForNewName(const MiraFileInfo& entry, std::string& newName) const;
  static mira::platform::Error inputValidationError(const std::string& titleKey, const std::string& message);

  // --- banner, overlay, pull to refresh (MiraFileListViewControllerBanner.cpp) ---
  void updateMarketingBanner();
  void setBannerView(mira::platform::Ref<mira::ui::View> banner);
  mira::ui::View* bannerView() const { return bannerView_.get(); }
  void showProgressController();
  void dismissProgressController();
  MiraProgressViewController* progressController() const { return progressController_.get(); }
  bool wantsPullToRefresh() const { return wantsPullToRefresh_; }
  void setWantsPullToRefresh(bool wants);
  void setupPullToRefresh();
  virtual void userRefresh();

 protected:
  // The cell of an entry (folders and files), configured as every list shows it.
  mira::platform::Ref<mira::ui::TableViewCell> cellForFileInfo(mira::ui::TableView& tableView,
                                                               mira::platform::Ref<MiraFileInfo> info);

 private:
  void showEmptyListText(bool empty);
  void registerBannerObservers();
  void removeBannerObservers();
  void editSelectionChanged(mira::ui::TableView& tableView);
  bool searchActive() const;
  double searchResultsInset() const;
  void showRenamePrompt(mira::platform::Ref<MiraFileInfo> entry);
  void showAddFolderPrompt(const std::string& folderPath);
  mira::platform::Ref<MiraFileInfo> swipeRowEntry();

  mira::platform::Ref<MiraFolder> folder_;
  Sections fileList_;
  mira::platform::Ref<MiraBaseUITableViewController> tableViewController_;
  std::string folderName_;
  std::unique_ptr<mira::platform::IndexedCollation> collation_;
  mira::platform::Ref<MiraFolderContentsProviderBase> contentsProvider_;
  bool showingIndex_ = false;
  mira::platform::Ref<mira::ui::SearchBar> searchBar_;
  mira::platform::Ref<mira::ui::SearchDisplayController> searchController_;
  bool reloadDeferredUntilEndSearch_ = false;
  mira::platform::Ref<mira::ui::View> bannerContainerView_, tableContainerView_;
  mira::platform::Ref<mira::ui::LayoutConstraint> bannerHeight_, bannerHeightZero_;
  bool bannerCollapsed_ = false;
  double rowsGap_ = 0;
  mira::platform::Ref<mira::ui::View> bannerView_;
  bool wantsPullToRefresh_ = false;
  mira::platform::Ref<MiraProgressViewController> progressController_;
  std::vector<mira::platform::Ref<mira::platform::Object>> bannerObservers_;
  std::vector<mira::platform::Ref<mira::platform::Object>> cellObservers_;
  std::vector<mira::platform::Ref<mira::platform::Object>> editObservers_;
  mira::platform::Weak<mira::ui::TableViewCell> selectedSingleFileEditCell_;
  bool editing_ = false;
  mira::platform::Ref<MiraDeleteMenu> deleteMenu_;
  mira::platform::Ref<mira::platform::Object> servicesMenu_;
  mira::platform::Ref<MiraMoveOrDuplicateFilesMenu> moveOrDuplicateFilesMenu_;
};
