// The documents list's two navigation items. The browsing item shows the folder's title, an Edit
// button (when the list edits), a Tests button presenting the test menu (on the documents list) and, on the phone's Documents root, the left-pane toggle. The edit
// item, pushed while the list is in edit mode, puts Done in place of the back button and a solid
// toolbar of five buttons (services, add folder, move or duplicate, rename, delete) enabled by the
// table's selection. The edit item is popped once, whether Done or the edit-completed notification
// comes first.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

class MiraFileListViewController;
class MiraDocumentFileEditListNavigationItem;
class MiraTestMenu;

class MiraDocumentFileListNavigationItem : public MiraBaseNavigationItem {
 public:
  MiraDocumentFileListNavigationItem(mira::ui::ViewController* list, std::string title);
  ~MiraDocumentFileListNavigationItem() override;

  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  void edit();
  void done();
  void pushEditNavigationItem();
  void popEditNavigationItem();
  void editOperationCompleted();

  MiraBaseUIBarButtonItem* editButton() const { return editButton_.get(); }
  MiraBaseUIBarButtonItem* testButton() const { return testButton_.get(); }
  // The test menu the Tests button presented last.
  MiraTestMenu* testMenu() const { return testMenu_.get(); }
  MiraDocumentFileEditListNavigationItem* editNavigationItem() const { return editNavigationItem_.get(); }
  bool popped() const { return popped_; }
  // The list (a consistency stop when the controller is another kind).
  virtual MiraFileListViewController* fileListViewController() const;

 private:
  mira::platform::Ref<MiraBaseUIBarButtonItem> editButton_, testButton_;
  mira::platform::Ref<MiraTestMenu> testMenu_;
  mira::platform::Ref<MiraDocumentFileEditListNavigationItem> editNavigationItem_;
  bool popped_ = true;
};

class MiraDocumentFileEditListNavigationItem : public MiraBaseNavigationItem {
 public:
  MiraDocumentFileEditListNavigationItem(std::string title, MiraDocumentFileListNavigationItem* baseNavigationItem);
  ~MiraDocumentFileEditListNavigationItem() override;

  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  // Enables the buttons for the table's selection (a disabled button is hidden from VoiceOver).
  void updateButtonStates();

  mira::platform::Color tintColor() const override;
  std::optional<mira::platform::Color> barTintColor() const override;
  bool toolbarIsTranslucent() const override { return false; }

  MiraBaseUIBarButtonItem* doneButton() const { return doneButton_.get(); }
  MiraBaseUIBarButtonItem* servicesButton() const { return servicesButton_.get(); }
  MiraBaseUIBarButtonItem* addFolderButton() const { return addFolderButton_.get(); }
  MiraBaseUIBarButtonItem* moveOrDuplicateButton() const { return moveOrDuplicateButton_.get(); }
  MiraBaseUIBarButtonItem* renameButton() const { return renameButton_.get(); }
  MiraBaseUIBarButtonItem* deleteButton() const { return deleteButton_.get(); }
  MiraFileListViewController* fileListViewController() const;

 private:
  mira::platform::Weak<MiraDocumentFileListNavigationItem> base_;
  mira::platform::Ref<MiraBaseUIBarButtonItem> doneButton_, servicesButton_, addFolderButton_, moveOrDuplicateButton_,
      renameButton_, deleteButton_;
};
