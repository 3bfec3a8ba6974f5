// The sources pane: the left pane of the file browser, a grouped list of the library's root items in
// three sections (Documents, the cloud store, Recents and, while the outbox queue holds files, the
// Outbox; Image to PDF; the account and Help). Selecting an item makes its screen the right pane
// through the application delegate. The pane records the items the user taps and the turns of the
// file browser (analytics), keeps its selection across reloads and turns, and lists or drops the
// Outbox as the queue fills and empties. Its row counts always follow the list it shows, so a
// reload or a turn never names a row the table does not have. Main thread only.
#pragma once

#include <optional>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraBaseSourceRootFileInfo.h"
#include "reader_ios_src/MiraFileListViewController.h"

#define MIRASOURCESLISTVIEWCONTROLLER_CONSTANTS(X) \
  X(float, headerHeight, 0.000000001f)             \
  X(float, footerHeight, 14.0f)                    \
  X(float, imageToPDFSectionHeaderHeight, 14.0f)   \
  X(color, backgroundColor, 0.886, 0.886, 0.886, 1.0)
BB_DECLARE_CONSTANTS(MiraSourcesListViewControllerConstants, MIRASOURCESLISTVIEWCONTROLLER_CONSTANTS);

// The fixed root items, in three sections, delivered at once.
class MiraRootFoldersContents : public MiraFolderContentsProviderBase, public MiraFolderContentsProvider {
 public:
  void generateFileList() override;
  std::string folderName() const override;
  // The sections of the last listing (the flat delivery holds them in order).
  const std::vector<MiraFileInfoArray>& sections() const { return sections_; }

 private:
  std::vector<MiraFileInfoArray> sections_;
};

class MiraSourcesListViewController : public MiraFileListViewController {
 public:
  // initWithFolder:tableViewStyle: (no folder, grouped).
  MiraSourcesListViewController(mira::platform::Ref<MiraFolder> folder, mira::ui::TableViewStyle style);
  ~MiraSourcesListViewController() override;

  // --- hooks ---
  ContentsProviderClass contentsProviderClass() const override;
  bool wantsInitialSelection() const override { return true; }
  int intialSelectionIndex() const override { return 0; }
  MiraBaseNavigationItemStack* navigationItemStack() const override { return navigationItemStack_.get(); }
  void folderContentsProvider(MiraFolderContentsProviderBase* provider, const MiraFileInfoArray& contents) override;

  // --- table ---
  int numberOfSectionsInTableView(mira::ui::TableView& tableView) override;
  int numberOfRowsInSection(mira::ui::TableView& tableView, int section) override;
  double heightForRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  double heightForHeaderInSection(mira::ui::TableView& tableView, int section) override;
  double heightForFooterInSection(mira::ui::TableView& tableView, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                     mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  bool implementsDidSelectRow() const override { return true; }

  // --- operations ---
  void selectDocuments();
  void selectCobaltfen();
  // Selects the Outbox when it is listed; otherwise nothing changes.
  void selectOutbox();
  void selectHelp();
  // A selection made by code: shown as a tap shows it, recorded as none. The row must exist.
  void selectIndexPath(mira::ui::IndexPath indexPath);
  // The selected item's label; empty while nothing is selected.
  std::string activeFileBrowserDestination();
  void insertItemIfAbsent(uint32_t item);
  void removeItemIfPresent(uint32_t item);
  // The item's place when it is listed.
  std::optional<mira::ui::IndexPath> containsItem(uint32_t item);
  void insertObjectToLeftPaneAtIndexPath(mira::platform::Ref<MiraBaseSourceRootFileInfo> object, mira::ui::IndexPath indexPath);
  void removeObjectFromLeftPaneAtIndexPath(mira::ui::IndexPath indexPath, std::optional<mira::ui::IndexPath> newSelectedPath);

  // --- orientation analytics ---
  void applicationDidBecomeActive();
  void applicationDidEnterBackground();
  void didChangeOrientation(const mira::platform::Notification& notification);
  void addOrientationChangeNotificationForAnalytics();
  void removeOrientationChangeNotificationForAnalytics();

  // --- view life cycle ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void willAnimateRotationToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration) override;

  // --- properties ---
  uint32_t lastSelectedItem() const { return lastSelectedItem_; }
  bool logAnalyticsForSelection() const { return logAnalyticsForSelection_; }
  bool orientationChangeNotificationAddedForAnalytics() const { return orientationObserver_ != nullptr; }
  mira::ui::View* outboxCellStatusView() const { return outboxCellStatusView_.get(); }

 private:
  // The root item at a row of the pane's table (nullptr for a row without one).
  MiraBaseSourceRootFileInfo* itemAt(mira::ui::IndexPath indexPath);
  void reselectLastItem();
  // The section 2 header depends on the table's height: a table laid out anew reloads.
  void reloadIfHeightChanged();
  void reloadKeepingSelection();

  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<mira::ui::View> outboxCellStatusView_;
  bool logAnalyticsForSelection_ = true;
  uint32_t lastSelectedItem_ = MiraSourceItemNone;
  double measuredHeight_ = -1;
  mira::platform::Ref<mira::platform::Object> orientationObserver_;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
};
