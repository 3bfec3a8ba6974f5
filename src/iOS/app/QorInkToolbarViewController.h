// The ink toolbar of the document screen: while freehand drawing runs, the document view
// controller's navigation item shows the ink navigation item (titled with the pencil-tool
// instruction) with Cancel, Done, Undo and Redo; pop gives the document's own items back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RODEdurav/source/iOS/PVInkToolbarViewController.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/BarButtonItem.h"

namespace mira::ui {
class ViewController;
}

namespace talvoreader {

class QorInkToolbarViewController;

// The ink navigation item: Cancel on the left; Done, Redo and Undo on the right. Undo and Redo
// start disabled.
class MiraInkNavigationItem : public mira::ui::NavigationItem {
 public:
  MiraInkNavigationItem(std::string title, QorInkToolbarViewController* toolbar);
  void setUndoButtonEnabled(bool enabled) { undoItem->enabled = enabled; }
  void setRedoButtonEnabled(bool enabled) { redoItem->enabled = enabled; }

  mira::platform::Ref<mira::ui::BarButtonItem> cancelItem, doneItem, undoItem, redoItem;
};

class QorInkToolbarViewController : public PVInkToolbarViewController {
 public:
  // The item is titled `title` (the pencil-tool instruction).
  QorInkToolbarViewController(mira::ui::ViewController* docViewController, QorDocViewManager* docViewManager,
                              std::string title);
  ~QorInkToolbarViewController() override;

  void push() override;
  void pop() override;
  void setUndoButtonEnabled(bool enabled) override { item_->setUndoButtonEnabled(enabled); }
  void setRedoButtonEnabled(bool enabled) override { item_->setRedoButtonEnabled(enabled); }

  MiraInkNavigationItem* navigationItem() const { return item_.get(); }

 private:
  mira::platform::Weak<mira::ui::ViewController> docViewController_;
  mira::platform::Ref<MiraInkNavigationItem> item_;
  // The document's own navigation item contents while the ink item is shown.
  struct Saved {
    std::string title;
    std::vector<mira::platform::Ref<mira::ui::BarButtonItem>> left, right;
  };
  std::unique_ptr<Saved> saved_;
};

// The createInkToolbarController hook: the toolbar of the document view controller showing the
// manager; null when that controller is not a view controller.
std::unique_ptr<PVInkToolbarViewController> createInkToolbarController(QorDocViewManager* docViewManager);

}  // namespace talvoreader
