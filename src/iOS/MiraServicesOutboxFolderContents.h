// The Outbox list: the contents provider that hands over the Outbox's entries in queue order, the
// screen of the left pane's Outbox item that lists them (one row per entry, following its entry),
// and its navigation item with the button that clears finished entries. Every reload runs the
// Outbox's next waiting entry first; the list reloads whenever the queue changes. A row that is not
// running can be swiped: waiting or failed-for-now entries are cancelled, finished ones cleared.
// Pull-to-refresh is there exactly while entries wait and none runs. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

class MiraServicesOutboxFolderContents : public MiraFolderContentsProviderBase, public MiraFolderContentsProvider {
 public:
  void generateFileList() override;
  // The text of "IDS_OUTBOX_LABEL".
  std::string folderName() const override;
};

class MiraServicesOutboxFileListViewController : public MiraFileListViewController {
 public:
  // Not a file-system folder: the Outbox folder of the temporary directory.
  static mira::platform::Ref<MiraFolder> rootFolder();
  MiraServicesOutboxFileListViewController(mira::platform::Ref<MiraFolder> folder, mira::ui::TableViewStyle style);
  ~MiraServicesOutboxFileListViewController() override;

  ContentsProviderClass contentsProviderClass() const override;
  bool wantsIndex() const override { return false; }
  bool wantsSearch() const override { return false; }
  // On phones only.
  bool wantsToggleButton() const override;
  std::optional<std::string> emptyListText() const override;
  MiraBaseNavigationItemStack* navigationItemStack() const override { return navigationItemStack_.get(); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void retry();
  // The Outbox runs (an entry waiting for its turn starts), then the list reloads.
  void reloadFileList() override;

  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                     mira::ui::IndexPath indexPath) override;
  double heightForRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  bool canEditRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  std::string titleForDeleteConfirmationButtonForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                mira::ui::IndexPath indexPath) override;
  void commitEditingStyle(mira::ui::TableView& tableView, mira::ui::TableViewCellEditingStyle style,
                          mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;

 private:
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
};

class MiraServicesOutboxNavigationItem : public MiraBaseNavigationItem {
 public:
  static constexpr const char* kClearAction = "clear:";

  explicit MiraServicesOutboxNavigationItem(MiraServicesOutboxFileListViewController* list);
  ~MiraServicesOutboxNavigationItem() override;

  // The list (a controller of another kind is a consistency stop).
  MiraServicesOutboxFileListViewController* fileListViewController() const;
  // Pull-to-refresh while entries wait and none runs; clear while entries have finished.
  void resetNavigationBarButtons();
  // Removes the completed and failed entries.
  void clear(mira::platform::Object* sender);
  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  void retry();
  // Every entry gets a fresh budget of automatic retries, and the queue runs again.
  void applicationDidBecomeActive();

  MiraBaseUIBarButtonItem* clearButton() const { return clearButton_.get(); }

 private:
  mira::platform::Ref<MiraBaseUIBarButtonItem> clearButton_;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
};
