/*
 * Shows and hides the edit menu and selection box of the selected comment, and passes drags on to
 * the box. showEditMenu prepares the menu first, then the box, because the box takes its move and
 * resize flags from the menu, and last places the menu from the box's rectangle. Galley rectangles
 * and touch points are in pixels while the box works in points, so coordinates are divided by the
 * screen scale on the way in.
 */
#include "RODEdurav/source/iOS/PVCommentEditHandlerIOS.h"

#include <cmath>
#include <utility>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

namespace {

constexpr int32_t kGrabberWholeBox = 6;
constexpr int32_t kResizeable = 0, kNotResizeable = 2;

QorDocViewManager* docViewManagerOf(PVCommentManager* cm) { return cm ? cm->getDocViewManager() : nullptr; }

mira::platform::Point inPoints(QorPoint p, double scale) { return {p.x / scale, p.y / scale}; }

}  // namespace

PVCommentEditHandlerIOS::~PVCommentEditHandlerIOS() {
  if (menu_) menu_->dismissContextualMenu();
  releaseSelectionView();
  menu_.reset();
  unhideComment();
}

// Both limits are inclusive, and the area is truncated before its check. A 2000 by 1000 pixel
// rectangle at scale 2 is 1000 by 500, or 500,000 points, and needs about 15.3 MiB, so it fits
// when that much is free. Widths are computed as doubles so that the subtraction and the products
// cannot overflow an integer.
bool PVCommentEditHandlerIOS::selectionFits(const QorRect& r, double scale, double freeMiB) {
  const double w = double(r.x1) - r.x0, h = double(r.y1) - r.y0;
  if (!(scale > 0)) return false;
  const double points = std::trunc((w / scale) * (h / scale));
  if (points > kMaxSelectionPoints) return false;
  const double mib = w * h * kSelectionBytesPerPixel / (1024.0 * 1024.0);
  return !(mib > freeMiB);
}

void PVCommentEditHandlerIOS::releaseSelectionView() {
  if (!selection_) return;
  // Clearing the member before detaching means a nested call finds no box and returns, while the
  // local pointer keeps the view alive until the detach is done.
  std::shared_ptr<PVGenericSelectionView> box = std::move(selection_);
  selection_ = nullptr;
  if (QorDocViewManager* vm = docViewManagerOf(getCommentManager())) vm->detachPlatformView(box->view());
}

bool PVCommentEditHandlerIOS::showEditMenu(QorPoint touchPoint, uint32_t operations) {
  const PVCommentUIServices& services = commentUIServices();
  if (menu_) {
    // A leftover box must go before the menu is rebuilt: createSelectionView returns early when
    // one exists, which would keep the old frame and flags.
    releaseSelectionView();
    menu_->dismissContextualMenu();
    menu_->buildMenuItemsWithProperties(operations);
  } else if (services.createEditContextMenu) {
    menu_ = services.createEditContextMenu(operations, this);
  }
  if (!menu_) return false;
  // On failure the menu object is kept but not shown, and the next call rebuilds it.
  if (!createSelectionView()) return false;
  QorRect rect;
  hasMoved(rect);
  QorDocViewManager* vm = docViewManagerOf(getCommentManager());
  const int32_t arrow =
      services.calculateContextMenuLocation ? services.calculateContextMenuLocation(rect, touchPoint, vm) : 0;
  QorApp* app = QorApp::GetIfRegistered();
  if (app && app->isTablet()) {
    menu_->showContextualMenuAtLocation(touchPoint, getPageNum(), arrow);
  } else {
    menu_->showContextualMenuAtRect(rect, getPageNum());
  }
  return true;
}

bool PVCommentEditHandlerIOS::createSelectionView() {
  if (selection_) return true;
  QorRect r;
  getCommentRect(r);
  const double s = zqdev::mainScreenScale();
  if (!selectionFits(r, s, UIDevice_BuildingBlocks::currentFreeMemory())) return false;
  mira::ui::View* content = getViewForMoveResize();
  // A rectangle with no width or height gets no box yet still counts as success, so the menu can
  // appear without one. Otherwise x from 100 to 300 at scale 2 gives a frame starting at 50 and
  // 100 wide.
  if (r.x1 != r.x0 && r.y1 != r.y0 && commentUIServices().createSelectionView) {
    PVSelectionViewParameters p;
    p.frame = {{r.x0 / s, r.y0 / s}, {(double(r.x1) - r.x0) / s, (double(r.y1) - r.y0) / s}};
    p.contentView = content;
    p.handler = this;
    p.docViewManager = docViewManagerOf(getCommentManager());
    p.page = getPageNum();
    p.resizeType = menu_ && menu_->commentResizeable() ? kResizeable : kNotResizeable;
    p.moveable = menu_ && menu_->commentMoveable();
    p.rulersEnabled = false;
    selection_ = commentUIServices().createSelectionView(p);
    if (selection_ && p.docViewManager) p.docViewManager->attachPlatformView(selection_->view());
  }
  return true;
}

void PVCommentEditHandlerIOS::hideEditUI() {
  if (menu_) {
    menu_->dismissContextualMenu();
    menu_.reset();
  }
  releaseSelectionView();
  unhideComment();
}

// Without a box the result is false and rect is left untouched, so callers must initialise it.
bool PVCommentEditHandlerIOS::hasMoved(QorRect& rect) {
  if (!selection_) return false;
  return selection_->hasMoved(rect);
}

QorRect PVCommentEditHandlerIOS::getSelectionRect() {
  QorRect rect;
  if (selection_) selection_->hasMoved(rect);
  return rect;
}

void PVCommentEditHandlerIOS::moveResizeBegan(QorPoint point) {
  if (selection_) selection_->moveResizeBeganWithGrabber(kGrabberWholeBox, inPoints(point, zqdev::mainScreenScale()));
}

void PVCommentEditHandlerIOS::moveResize(QorPoint point) {
  // Hiding keeps the menu object and its observers for the rest of the drag, which dismissing
  // would end.
  if (menu_) menu_->hideContextualMenu();
  if (selection_) selection_->moveResize(inPoints(point, zqdev::mainScreenScale()));
}

void PVCommentEditHandlerIOS::moveResizeEnded() {
  if (selection_) selection_->moveResizeEnded();
}

}  // namespace talvoreader
