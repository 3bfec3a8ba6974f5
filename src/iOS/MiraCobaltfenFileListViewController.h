// The cloud file list: one folder of the cloud store in the file browser's right pane, over the
// generic file list. It lists through MiraCobaltfenFolderContents (the cached listing at once, the
// store's answer after), reloads each time it comes into view and on a pull while the network is
// reachable, empties itself and leads to the sign-in after an authentication failure, returns to
// the cloud root on sign-out, and carries out the list's edit operations on the store one item at a
// time under a progress overlay that a tap inside its box cancels (MiraCobaltfenFileListEditing.cpp).
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraModalProgressHUD.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/MiraFileListViewController.h"

#define MIRACOBALTFENFILELISTVIEWCONTROLLERCONSTANTS_CONSTANTS(X) X(size, progressHUDSize, 228, 0)
BB_DECLARE_CONSTANTS(MiraCobaltfenFileListViewControllerConstants, MIRACOBALTFENFILELISTVIEWCONTROLLERCONSTANTS_CONSTANTS);

class MiraCobaltfenFileListViewController : public MiraFileListViewController {
 public:
  // The cloud root: the root record (placeholder id) over the local cloud root folder.
  static mira::platform::Ref<MiraFolder> rootFolder();
  MiraCobaltfenFileListViewController(mira::platform::Ref<MiraFolder> folder, mira::ui::TableViewStyle style);
  ~MiraCobaltfenFileListViewController() override;

  // --- answers to the base ---
  ContentsProviderClass contentsProviderClass() const override;
  bool wantsIndex() const override { return true; }
  bool wantsSearch() const override { return true; }
  bool wantsEditMode() const override { return true; }
  bool canAddFolder() override { return true; }
  bool canRenameFile() override { return true; }
  bool canDeleteFiles() override { return true; }
  bool wantsSeamLinkMarketingBanner() const override { return true; }
  // Only on a phone, and only for the cloud root.
  bool wantsToggleButton() const override;
  std::optional<std::string> emptyListText() const override;
  MiraBaseNavigationItemStack* navigationItemStack() const override { return navigationItemStack_.get(); }

  // --- life cycle ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void enterEditMode() override;
  void exitEditMode() override;
  // A network-state change whose object is a reachability monitor.
  void updateRefreshStatus(const mira::platform::Notification& notification);
  void userRefresh() override { reloadFileList(); }

  // --- loading ---
  // One reload at a time: a reload asked while one has reported nothing is ignored.
  void reloadFileList() override;
  void folderContentsProvider(MiraFolderContentsProviderBase* provider, const MiraFileInfoArray& contents) override;
  void folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase* provider,
                                          const mira::platform::Error& error) override;
  void folderListGenerated();
  void signOut();

  // --- table ---
  bool canEditRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  bool implementsDidSelectRow() const override { return true; }
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                     mira::ui::IndexPath indexPath) override;

  // --- progress overlay ---
  void showHUDWithText(const std::string& text);
  void hideHud();
  // A tap on the overlay: inside its box it cancels the running operation and reloads.
  void hudWasCanceled(mira::platform::Point pointInSuperview);
  void editCompleted();
  MiraModalProgressHUD* hud() const { return hud_.get(); }

  // --- edit operations on the store (MiraCobaltfenFileListEditing.cpp) ---
  void deleteFiles(const MiraFileInfoArray& entries) override;
  void renameFile(mira::platform::Ref<MiraFileInfo> entry, const std::string& newFileName,
                  std::function<void()> completion) override;
  using MiraFileListViewController::addFolder;
  void addFolder(const std::string& name) override;
  using MiraFileListViewController::renameFile;
  void moveFiles(const MiraFileInfoArray& entries) override;
  void moveSelectedFiles(const MiraFileInfoArray& entries, const std::string& toFolderWithAssetID) override;

  bool loadRequestQueued() const { return loadRequestQueued_; }
  bool editingRequestQueued() const { return editingRequestQueued_; }
  bool suppressEmptyListText() const { return suppressEmptyListText_; }

 private:
  void deleteFirstFile(const MiraFileInfoArray& entries);
  void checkForCompletionOfDelete(const MiraFileInfoArray& entries);
  void showDeleteFailure(const MiraFileInfoArray& entries, const std::string& text);
  void moveFirstFile(const MiraFileInfoArray& entries, const std::string& folderAssetID);
  void checkForCompletionOfMove(const MiraFileInfoArray& entries, const std::string& folderAssetID);
  void showMoveFailure(const MiraFileInfoArray& entries, const std::string& folderAssetID, const std::string& text);
  void renameSucceeded(MiraCobaltfenFileInfo& item, const std::string& newFileName, const std::function<void()>& completion);
  void renameFailed(MiraCobaltfenFileInfo& item, const std::string& newFileName, const mira::platform::Error& error);
  void showSignIn(const mira::platform::Error& error);

  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<MiraModalProgressHUD> hud_;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
  bool loadRequestQueued_ = false;
  bool editingRequestQueued_ = false;
  bool suppressEmptyListText_ = false;
};
