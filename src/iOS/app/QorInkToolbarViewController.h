// Ink mode of the document screen: while freehand drawing runs, the ink navigation item takes the
// document toolbar's place with Cancel on the left and Save, Redo and Undo on the right, and holds
// the bars in. The ink handler makes the controller, pushes it, enables Undo and Redo as paths are
// drawn and undone, and pops and deletes it when the drawing ends. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "RODEdurav/source/iOS/PVInkToolbarViewController.h"
#include "app/MiraDocumentViewControllerReader.h"

namespace talvoreader {

class QorInkToolbarViewController;

// Undo and Redo start disabled; Save and Cancel are always enabled. On a phone the item has no
// title.
class MiraInkNavigationItem : public MiraBaseNavigationItem, public MiraUINavigationItemSuppressProtocol {
 public:
  static constexpr const char* kDone = "done:";
  static constexpr const char* kCancel = "cancel:";
  static constexpr const char* kUndo = "undo:";
  static constexpr const char* kRedo = "redo:";

  // initWithTitle:toolbarController:
  MiraInkNavigationItem(const std::string& title, QorInkToolbarViewController* toolbarController);

  // Each reaches the toolbar controller; nothing once the controller is gone.
  void done(mira::platform::Object* sender);
  void cancel(mira::platform::Object* sender);
  void undo(mira::platform::Object* sender);
  void redo(mira::platform::Object* sender);
  // Shown at once on the bar.
  void setUndoButtonEnabled(bool enabled) { undoButton_->setEnabled(enabled); }
  void setRedoButtonEnabled(bool enabled) { redoButton_->setEnabled(enabled); }
  bool undoButtonEnabled() const { return undoButton_->enabled; }
  bool redoButtonEnabled() const { return redoButton_->enabled; }

  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  bool fadeSuppressed() const override { return true; }

  QorInkToolbarViewController* toolbarController() const { return toolbarController_; }
  // Cleared by the controller when it goes.
  void setToolbarController(QorInkToolbarViewController* controller) { toolbarController_ = controller; }
  MiraBaseUIBarButtonItem* undoButton() const { return undoButton_.get(); }
  MiraBaseUIBarButtonItem* redoButton() const { return redoButton_.get(); }
  MiraBaseUIBarButtonItem* saveButton() const { return saveButton_.get(); }
  MiraBaseUIBarButtonItem* cancelButton() const { return cancelButton_.get(); }

 private:
  QorInkToolbarViewController* toolbarController_;
  mira::platform::Ref<MiraBaseUIBarButtonItem> undoButton_, redoButton_, saveButton_, cancelButton_;
};

class QorInkToolbarViewController : public PVInkToolbarViewController {
 public:
  // The item is made at once, titled with the pencil-tool instruction.
  QorInkToolbarViewController(mira::ui::ViewController* docViewController, QorDocViewManager* docViewManager);
  ~QorInkToolbarViewController() override;

  void push() override;
  // Removes the item; it stays with the controller.
  void pop() override;
  void setUndoButtonEnabled(bool enabled) override { item_->setUndoButtonEnabled(enabled); }
  void setRedoButtonEnabled(bool enabled) override { item_->setRedoButtonEnabled(enabled); }

  MiraInkNavigationItem* navigationItem() const { return item_.get(); }

 private:
  // The view controller as the reader's document view controller: anything else is fatal. Null once
  // the screen has gone.
  MiraDocumentViewControllerReader* reader() const;

  mira::platform::Weak<mira::ui::ViewController> docViewController_;
  mira::platform::Ref<MiraInkNavigationItem> item_;
};

// The createInkToolbarController hook: the toolbar of the document view controller showing the
// manager; null without a manager or a view controller.
std::unique_ptr<PVInkToolbarViewController> createInkToolbarController(QorDocViewManager* docViewManager);

}  // namespace talvoreader
