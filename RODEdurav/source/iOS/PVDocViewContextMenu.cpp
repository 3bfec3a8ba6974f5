/*
 * Keeps a menu anchored to a spot on a document page while the view around it moves. A show
 * request converts its anchor from galley or view coordinates to page space and schedules the real
 * show, which converts back with the layout of that later moment and gives the base a frame in
 * points. Scheduled shows and observers hold the menu weakly, and both are cancelled on dismissal
 * and on destruction.
 */
#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"

#include <algorithm>
#include <cstdlib>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorDocViewManager.h"

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using talvoreader::QorDocViewManager;
using zq::clampToInt32;
using zq::IntegralPoint;
using zq::IntegralRect;

// The screen bounds are only a starting frame; show() replaces them with the anchor's.
PVDocViewContextMenu::PVDocViewContextMenu(talvoreader::MiraWeakDocController docController)
    : PVContextMenu(mira::ui::Screen::mainScreen().bounds()), docController_(std::move(docController)) {}

PVDocViewContextMenu::~PVDocViewContextMenu() {
  mira::platform::cancelPreviousPerformRequests(this);
  removeObservers();
}

namespace {

// The show on the next pass of the run loop. The request does not keep the menu: a menu let go
// before then is destroyed, which cancels it.
void scheduleShow(PVDocViewContextMenu* menu, const PVDocViewContextMenu::PendingShow& pending) {
  mira::platform::Weak<PVDocViewContextMenu> weak(menu);
  mira::platform::performAfterDelay(
      menu,
      [weak, pending] {
        if (Ref<PVDocViewContextMenu> self = weak.lock()) self->showMenuWithItemsAfterDelay(pending);
      },
      0);
}

}  // namespace

QorDocViewManager* PVDocViewContextMenu::docViewManager() const {
  return talvoreader::MiraDocViewManagerOf(docController_.lock());
}

bool PVDocViewContextMenu::showContextualMenuAtLocation(IntegralPoint location, int32_t page) {
  location_ = location;
  auto controller = docController_.lock();
  QorDocViewManager* manager = talvoreader::MiraDocViewManagerOf(controller);
  if (!manager) return false;
  const zq::RealPoint p = manager->galleyPointToPage({double(location.x), double(location.y)}, page);
  locationInDocSpace_ = {clampToInt32(p.x), clampToInt32(p.y)};
  if (!manager->isGalleyPointOnScreen({location.x, location.y})) {
    // This also stops a show scheduled earlier, because showMenuWithItemsAfterDelay checks
    // visible() first.
    setVisible(false);
    return false;
  }
  pageNum_ = page;
  const double s = zqdev::mainScreenScale();
  // The page-space values travel divided by the screen scale and are multiplied by it again at the
  // show: at scale 2 an x of 301 travels as 150.5 and comes back as 301.
  PendingShow pending{{pointValueKey(), Point{locationInDocSpace_.x / s, locationInDocSpace_.y / s}}};
  scheduleShow(this, pending);
  setVisible(true);
  return true;
}

bool PVDocViewContextMenu::showContextualMenuAtRect(IntegralRect rect, int32_t page) {
  pageNum_ = page;
  auto controller = docController_.lock();
  QorDocViewManager* manager = talvoreader::MiraDocViewManagerOf(controller);
  if (!manager) return false;
  const talvoreader::QorSize screen = manager->getScreenSize();
  // A rectangle that merely touches an edge is a miss: on a screen 800 wide, a left of 800 or a
  // right of 0 is refused.
  const bool accepted = rect.left < screen.width && rect.right > 0 && rect.top < screen.height && rect.bottom > 0;
  if (accepted) {
    // Only the part on screen is anchored: with a width of 800, a rectangle from -50 to 900 is cut
    // to 0 to 800 before the conversion.
    const zq::RealPoint a =
        manager->viewPointToPage({double(std::max(rect.left, 0)), double(std::max(rect.top, 0))}, page);
    const zq::RealPoint b = manager->viewPointToPage(
        {double(std::min(rect.right, screen.width)), double(std::min(rect.bottom, screen.height))}, page);
    const int32_t ax = clampToInt32(a.x), ay = clampToInt32(a.y), bx = clampToInt32(b.x), by = clampToInt32(b.y);
    // The conversion may swap the corners' order on an axis, so they are sorted again. With y
    // values of 700 and 500, y0 is 500 and the height 200, not -200.
    const int32_t x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
    const double s = zqdev::mainScreenScale();
    PendingShow pending{{rectValueKey(), Rect::make(x0 / s, y0 / s, (x1 - x0) / s, (y1 - y0) / s)}};
    scheduleShow(this, pending);
  }
  setVisible(accepted);
  return accepted;
}

void PVDocViewContextMenu::showMenuWithItemsAfterDelay(const PendingShow& pending) {
  if (!visible()) return;
  auto controller = docController_.lock();
  if (!talvoreader::MiraDocViewManagerOf(controller)) return;
  const double s = zqdev::mainScreenScale();
  Rect where;
  // A rectangle takes precedence over a point, and an entry holding the wrong type counts as
  // absent.
  if (auto it = pending.find(rectValueKey()); it != pending.end() && std::holds_alternative<Rect>(it->second)) {
    const Rect r = std::get<Rect>(it->second);
    const int32_t left = clampToInt32(r.origin.x * s), top = clampToInt32(r.origin.y * s);
    const IntegralRect g = rectInScrollSpace(
        {left, top, left + clampToInt32(r.size.width * s), top + clampToInt32(r.size.height * s)});
    where = Rect::make(g.left / s, g.top / s, (g.right - g.left) / s, (g.bottom - g.top) / s);
  } else {
    Point p;
    if (auto pt = pending.find(pointValueKey()); pt != pending.end() && std::holds_alternative<Point>(pt->second))
      p = std::get<Point>(pt->second);
    // A point has no size of its own, so the frame built from it is one point wide and high.
    const zq::RealPoint g = talvoreader::MiraDocViewManagerOf(controller)->pagePointToGalley(
        {double(clampToInt32(p.x * s)), double(clampToInt32(p.y * s))}, pageNum_);
    where = Rect::make(clampToInt32(g.x) / s, clampToInt32(g.y) / s, 1.0, 1.0);
  }
  show(menuItems(), where);
}

IntegralRect PVDocViewContextMenu::rectInScrollSpace(IntegralRect rect) const {
  QorDocViewManager* manager = docViewManager();
  if (!manager) return {};
  const zq::RealPoint a = manager->pagePointToGalley({double(rect.left), double(rect.top)}, pageNum_);
  const zq::RealPoint b = manager->pagePointToGalley({double(rect.right), double(rect.bottom)}, pageNum_);
  const int32_t ax = clampToInt32(a.x), ay = clampToInt32(a.y), bx = clampToInt32(b.x), by = clampToInt32(b.y);
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

void PVDocViewContextMenu::updateLocation() {
  QorDocViewManager* manager = docViewManager();
  if (!manager) return;
  const zq::RealPoint g =
      manager->pagePointToGalley({double(locationInDocSpace_.x), double(locationInDocSpace_.y)}, pageNum_);
  location_ = {clampToInt32(g.x), clampToInt32(g.y)};
}

void PVDocViewContextMenu::handlePanEnd() {
  // The call is virtual, so a derived menu's own dismissal runs; PVDocContextMenu also ends its
  // active state that way.
  if (!docViewManager()) return dismissContextualMenu();
  updateLocation();
}

void PVDocViewContextMenu::handleOrientationChange() {
  if (!docViewManager()) return dismissContextualMenu();
  updateLocation();
}

void PVDocViewContextMenu::dismissContextualMenu() {
  mira::platform::cancelPreviousPerformRequests(this);
  removeObservers();
  // Comes last because it takes the view out of its superview, which may destroy this object; no
  // member is touched afterwards.
  PVContextMenu::dismissContextualMenu();
}

void PVDocViewContextMenu::observe(const std::string& name, std::function<void(PVDocViewContextMenu&)> handler) {
  mira::platform::Weak<PVDocViewContextMenu> weak(this);
  observers_.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      name, nullptr, [weak, handler = std::move(handler)](const mira::platform::Notification&) {
        // The locked reference keeps the menu alive while the handler runs, since the handler may
        // dismiss the menu and so drop the last other reference.
        if (Ref<PVDocViewContextMenu> self = weak.lock()) handler(*self);
      }));
}

void PVDocViewContextMenu::removeObservers() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  for (const auto& token : observers_) center.removeObserver(token.get());
  observers_.clear();
}

// The document view picks the parent here, so the base's hostView() plays no part and need not be
// set.
void PVDocViewContextMenu::attachToView() {
  QorDocViewManager* manager = docViewManager();
  if (!manager) return;
  manager->attachPlatformView(this);
  becomeFirstResponder();
  if (mira::ui::View* parent = superview()) parent->sendSubviewToBack(this);
}

// Tries three x positions above the rectangle, then the same three below it, and last the centre
// of the screen if the rectangle covers it. The first that fits wins, so a place above is
// preferred.
int32_t PVDocViewContextMenu::calculateContextMenuLocation(IntegralRect rect, IntegralPoint* touchPoint,
                                                           QorDocViewManager* manager) {
  const talvoreader::QorSize screen = manager->getScreenSize();
  const int32_t W = screen.width, H = screen.height;
  const IntegralPoint centre{W / 2, H / 2};
  bool centreInside = false;
  // A rectangle that misses the screen stays unclipped and leaves centreInside false, which rules
  // out the last fallback.
  if (rect.left < W && rect.right >= 1 && rect.top < H && rect.bottom >= 1) {
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, W);
    rect.bottom = std::min(rect.bottom, H);
    centreInside = centre.x >= rect.left && centre.x <= rect.right && centre.y >= rect.top && centre.y <= rect.bottom;
  }
  talvoreader::QorRect g{rect.left, rect.top, rect.right, rect.bottom};
  manager->viewToGalleyRect(g);
  // The middle is tried first, then the quarter points: for x from 100 to 500 the candidates are
  // 300, 200 and 400.
  const int32_t mid = g.x0 + (g.x1 - g.x0) / 2;
  const int32_t quarter = (g.x1 - g.x0) / 4;
  const int32_t xs[] = {mid, g.x0 + quarter, g.x1 - quarter};
  for (int32_t x : xs) {
    // The test is made 72 galley pixels beyond the edge, but the point handed back lies on the
    // edge itself: with y0 at 100, the test is at 28 and the answer is 100.
    if (manager->isGalleyPointOnScreen({x, g.y0 - 72})) {
      *touchPoint = {x, g.y0};
      return 2;
    }
  }
  for (int32_t x : xs) {
    if (manager->isGalleyPointOnScreen({x, g.y1 + 72})) {
      *touchPoint = {x, g.y1};
      return 1;
    }
  }
  // Reached when neither edge has room, as with a rectangle that fills the screen.
  if (centreInside) {
    talvoreader::QorPoint c{centre.x, centre.y};
    manager->viewToGalleyPoint(c);
    *touchPoint = {c.x, c.y};
    return 2;
  }
  return 0;
}
