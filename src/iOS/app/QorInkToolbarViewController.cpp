#include "app/QorInkToolbarViewController.h"

#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "strings/QorString.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/ViewController.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

namespace {
constexpr int32_t kInstructionToastStyle = 1;
}

MiraInkNavigationItem::MiraInkNavigationItem(std::string title, QorInkToolbarViewController* toolbar)
    : NavigationItem(std::move(title)) {
  cancelItem = mira::platform::make<mira::ui::BarButtonItem>(mira::ui::BarButtonSystemItem::Cancel, [toolbar](mira::ui::BarButtonItem&) {
    MiraToast::dismissActiveToastsOfStyle(kInstructionToastStyle);
    toolbar->cancel();
  });
  doneItem = mira::platform::make<mira::ui::BarButtonItem>(mira::ui::BarButtonSystemItem::Done, [toolbar](mira::ui::BarButtonItem&) {
    MiraToast::dismissActiveToastsOfStyle(kInstructionToastStyle);
    toolbar->done();
  });
  undoItem = mira::platform::make<mira::ui::BarButtonItem>(QorString::IDS_UNDO_STR(),
                                                           [toolbar](mira::ui::BarButtonItem&) { toolbar->undo(); });
  redoItem = mira::platform::make<mira::ui::BarButtonItem>(QorString::IDS_REDO_STR(),
                                                           [toolbar](mira::ui::BarButtonItem&) { toolbar->redo(); });
  undoItem->enabled = false;
  redoItem->enabled = false;
  leftBarButtonItems = {cancelItem};
  rightBarButtonItems = {doneItem, redoItem, undoItem};
}

QorInkToolbarViewController::QorInkToolbarViewController(mira::ui::ViewController* docViewController,
                                                         QorDocViewManager* docViewManager, std::string title)
    : PVInkToolbarViewController(docViewManager),
      docViewController_(docViewController),
      item_(mira::platform::make<MiraInkNavigationItem>(std::move(title), this)) {}

QorInkToolbarViewController::~QorInkToolbarViewController() {
  if (saved_) pop();
}

void QorInkToolbarViewController::push() {
  auto controller = docViewController_.lock();
  if (!controller) MIRA_CONSISTENCY_FAILURE();
  mira::ui::NavigationItem* shown = controller->navigationItem();
  if (!saved_) saved_ = std::make_unique<Saved>(Saved{shown->title, shown->leftBarButtonItems, shown->rightBarButtonItems});
  shown->title = item_->title;
  shown->leftBarButtonItems = item_->leftBarButtonItems;
  shown->rightBarButtonItems = item_->rightBarButtonItems;
}

void QorInkToolbarViewController::pop() {
  if (!saved_) return;
  if (auto controller = docViewController_.lock()) {
    mira::ui::NavigationItem* shown = controller->navigationItem();
    shown->title = saved_->title;
    shown->leftBarButtonItems = saved_->left;
    shown->rightBarButtonItems = saved_->right;
  }
  saved_.reset();
}

std::unique_ptr<PVInkToolbarViewController> createInkToolbarController(QorDocViewManager* docViewManager) {
  if (!docViewManager) return nullptr;
  auto controller = docViewManager->getDocViewController();
  auto* viewController = dynamic_cast<mira::ui::ViewController*>(controller.get());
  if (!viewController) return nullptr;
  return std::make_unique<QorInkToolbarViewController>(viewController, docViewManager,
                                                       PVInkCommentHandlerIOS::getPencilToolInstruction());
}

}  // namespace talvoreader
