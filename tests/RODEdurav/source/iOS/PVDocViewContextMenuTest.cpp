#include "ContextMenuScene.h"
#include "DocControllerSupport.h"
#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "TextSelectionFixture.h"
#include "ToolkitNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"

namespace talvoreader::testing {
namespace {

using mira::ui::MenuController;

// A menu performing "highlight:" only, as a derived menu does.
class HighlightMenu : public PVDocViewContextMenu {
 public:
  using PVDocViewContextMenu::PVDocViewContextMenu;
  bool canPerformAction(const std::string& action, mira::platform::Object*) const override {
    return action == "highlight:";
  }
};

class PVDocViewContextMenuTest : public ContextMenuScene<HighlightMenu> {
 protected:
  void open(int rotate = 0) {
    openSelection(WordsPdf(rotate));
    attachMenu();
    PVContextMenu::MenuItems items;
    PVContextMenu::addMenuItem(items, "Highlight", "highlight:");
    PVContextMenu::addMenuItem(items, "Define", "define:");
    menu->setMenuItems(items);
  }
  static double scale() { return zqdev::mainScreenScale(); }
  std::vector<std::string> shownTitles() const {
    std::vector<std::string> out;
    for (const auto& i : MenuController::sharedMenuController().visibleItems()) out.push_back(i->title);
    return out;
  }
  // The menu view's frame expected for a page point shown on `page`.
  Rect frameAt(QorPageNum page, double x, double y) const {
    const zq::RealPoint g = sel->pagePointToGalley({x, y}, page);
    return Rect::make(zq::clampToInt32(g.x) / scale(), zq::clampToInt32(g.y) / scale(), 1, 1);
  }

};

TEST_F(PVDocViewContextMenuTest, APointOnScreenIsShownOnTheNextPassAtItsPageSpot) {
  open();
  const QorSize screen = sel->getScreenSize();
  const QorPoint offset = sel->getScrollOffset();
  struct Case {
    int32_t x, y;
    bool accepted;
  };
  // The edges are included; one pixel beyond is off screen.
  for (const Case& c : {Case{offset.x + screen.width, offset.y + screen.height, true},
                        Case{offset.x + screen.width + 1, offset.y + 10, false},
                        Case{offset.x + 10, offset.y + screen.height + 1, false}, Case{offset.x, offset.y, true}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    menu->dismissContextualMenu();
    settle();
    EXPECT_EQ(menu->showContextualMenuAtLocation({c.x, c.y}, 0), c.accepted);
    EXPECT_EQ(menu->visible(), c.accepted);
    EXPECT_EQ(menu->location().x, c.x);
    EXPECT_EQ(menu->superview(), nullptr);  // nothing before the next pass
    settle();
    EXPECT_EQ(menu->superview() == scroll.get(), c.accepted);
    EXPECT_EQ(MenuController::sharedMenuController().isMenuVisible(), c.accepted);
  }

  // Shown: first responder, over its page spot, with only the items it performs.
  const QorPoint p = at(0, 300, 500);
  ASSERT_TRUE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
  EXPECT_EQ(menu->pageNum(), 0);
  settle();
  EXPECT_TRUE(menu->isFirstResponder());
  const zq::RealPoint page = sel->galleyPointToPage({double(p.x), double(p.y)}, 0);
  EXPECT_EQ(menu->locationInDocSpace().x, zq::clampToInt32(page.x));
  EXPECT_EQ(menu->locationInDocSpace().y, zq::clampToInt32(page.y));
  const Rect f = menu->frame();
  const Rect want = frameAt(0, menu->locationInDocSpace().x, menu->locationInDocSpace().y);
  EXPECT_NEAR(f.origin.x, want.origin.x, 1e-9);
  EXPECT_NEAR(f.origin.y, want.origin.y, 1e-9);
  EXPECT_EQ(f.size.width, 1);
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Highlight"}));
}

TEST_F(PVDocViewContextMenuTest, ADismissalBeforeTheNextPassCancelsTheShow) {
  open();
  const QorPoint p = at(0, 300, 500);
  ASSERT_TRUE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
  menu->dismissContextualMenu();
  settle();
  EXPECT_FALSE(menu->visible());
  EXPECT_EQ(menu->superview(), nullptr);
  EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
}

TEST_F(PVDocViewContextMenuTest, AZoomBeforeTheShowStillPointsAtTheSamePageSpot) {
  open();
  const QorPoint p = at(0, 300, 500);
  ASSERT_TRUE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
  sel->setZoomAndScrollOffset(2.0, 0, 0);
  settle();
  const Rect want = frameAt(0, menu->locationInDocSpace().x, menu->locationInDocSpace().y);
  EXPECT_NEAR(menu->frame().origin.x, want.origin.x, 1e-9);
  EXPECT_NEAR(menu->frame().origin.y, want.origin.y, 1e-9);
  // The anchor refreshed at the end of a pan follows the zoom too.
  const QorPoint before = {menu->location().x, menu->location().y};
  menu->handlePanEnd();
  EXPECT_GT(menu->location().x, before.x);
  EXPECT_EQ(menu->location().x, zq::clampToInt32(sel->pagePointToGalley(
                                    {double(menu->locationInDocSpace().x), double(menu->locationInDocSpace().y)}, 0)
                                                                    .x));
}

TEST_F(PVDocViewContextMenuTest, ARectangleAnchorIsClippedAndNormalizedOnEveryRotation) {
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    open(rotate);
    const QorSize screen = sel->getScreenSize();
    // Off screen on each side: refused, nothing scheduled.
    for (const zq::IntegralRect& off :
         {zq::IntegralRect{screen.width, 10, screen.width + 50, 40}, zq::IntegralRect{-50, 10, 0, 40},
          zq::IntegralRect{10, screen.height, 40, screen.height + 9}, zq::IntegralRect{10, -9, 40, 0}}) {
      EXPECT_FALSE(menu->showContextualMenuAtRect(off, 0));
      EXPECT_FALSE(menu->visible());
      settle();
      EXPECT_EQ(menu->superview(), nullptr);
    }
    // Reaching past the top-left corner: clipped to the screen, shown over a normalized rectangle.
    ASSERT_TRUE(menu->showContextualMenuAtRect({-40, -40, 100, 60}, 0));
    EXPECT_EQ(menu->pageNum(), 0);
    settle();
    ASSERT_EQ(menu->superview(), scroll.get());
    const Rect f = menu->frame();
    EXPECT_GT(f.size.width, 0);
    EXPECT_GT(f.size.height, 0);
    // The clipped corners (0, 0) and (100, 60) in galley points, within a pixel of truncation.
    QorPoint a{0, 0}, b{100, 60};
    sel->viewToGalleyPoint(a);
    sel->viewToGalleyPoint(b);
    EXPECT_NEAR(f.origin.x, a.x / scale(), 2 / scale());
    EXPECT_NEAR(f.origin.y, a.y / scale(), 2 / scale());
    EXPECT_NEAR(f.origin.x + f.size.width, b.x / scale(), 2 / scale());
    EXPECT_NEAR(f.origin.y + f.size.height, b.y / scale(), 2 / scale());
    const zq::IntegralRect r = menu->rectInScrollSpace({10, 20, 200, 300});
    EXPECT_LE(r.left, r.right);
    EXPECT_LE(r.top, r.bottom);
    menu->dismissContextualMenu();
  }
}

TEST_F(PVDocViewContextMenuTest, PlacementPrefersAboveThenBelowThenTheScreenCentre) {
  open();
  const QorSize s = sel->getScreenSize();
  const int32_t W = s.width, H = s.height;
  auto galley = [&](int32_t x, int32_t y) {
    QorPoint p{x, y};
    sel->viewToGalleyPoint(p);
    return p;
  };
  struct Case {
    const char* name;
    zq::IntegralRect rect;
    int32_t arrow;
    QorPoint point;  // view coordinates of the expected point
  };
  const Case cases[] = {
      {"room above: the middle of the top edge", {100, 200, 200, 260}, 2, {150, 200}},
      {"near the top: below", {100, 10, 200, 60}, 1, {150, 60}},
      // Just below the screen (not clipped): the middle of the top edge lies off screen beside it,
      // a quarter does not.
      {"left quarter above", {W - 100, H + 10, W + 300, H + 40}, 2, {W, H + 10}},
      {"right quarter above", {-300, H + 10, 100, H + 40}, 2, {0, H + 10}},
      {"larger than the screen: its centre", {-100, -100, W + 100, H + 100}, 2, {W / 2, H / 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zq::IntegralPoint out{-7, -7};
    EXPECT_EQ(PVDocViewContextMenu::calculateContextMenuLocation(c.rect, &out, sel.get()), c.arrow);
    const QorPoint want = galley(c.point.x, c.point.y);
    EXPECT_EQ(out.x, want.x);
    EXPECT_EQ(out.y, want.y);
  }
  // Wholly off screen: 0, the out point untouched.
  zq::IntegralPoint out{-7, -7};
  EXPECT_EQ(PVDocViewContextMenu::calculateContextMenuLocation({W + 10, 10, W + 50, 50}, &out, sel.get()), 0);
  EXPECT_EQ(out.x, -7);
  EXPECT_EQ(out.y, -7);
}

TEST_F(PVDocViewContextMenuTest, ATouchEndingOnTheInvisibleViewRemovesIt) {
  open();
  const QorPoint p = at(0, 300, 500);
  ASSERT_TRUE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
  settle();
  ASSERT_EQ(menu->superview(), scroll.get());
  menu->touchesEnded({}, mira::ui::Event::touches({}, 0));
  EXPECT_EQ(menu->superview(), nullptr);
}

// The document view can go while a menu stands over it (a pan-end or turn notice may still come):
// the shows refuse, the anchor stays as it was, and a shown menu is put away.
TEST_F(PVDocViewContextMenuTest, WithoutAManagerNothingIsShownAndTheAnchorStays) {
  open();
  const QorPoint p = at(0, 300, 500);
  for (const char* hook : {"pan end", "turn"}) {
    SCOPED_TRACE(hook);
    controller->manager = sel.get();
    ASSERT_TRUE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
    settle();
    ASSERT_EQ(menu->superview(), scroll.get());
    const zq::IntegralPoint before = menu->location();
    controller->manager = nullptr;
    menu->updateLocation();
    EXPECT_EQ(menu->location().x, before.x);
    EXPECT_EQ(menu->location().y, before.y);
    const zq::IntegralRect r = menu->rectInScrollSpace({10, 20, 200, 300});
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);
    if (std::string(hook) == "pan end") menu->handlePanEnd();
    else menu->handleOrientationChange();
    EXPECT_FALSE(menu->visible());
    EXPECT_EQ(menu->superview(), nullptr);
    EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
    EXPECT_FALSE(menu->showContextualMenuAtLocation({p.x, p.y}, 0));
    EXPECT_FALSE(menu->showContextualMenuAtRect({10, 10, 50, 50}, 0));
    settle();
    EXPECT_EQ(menu->superview(), nullptr);
  }
}

// Two menus on the one shared edit menu: the later one owns it. Putting the earlier one away leaves
// the later one shown with its items; each answers for its own actions only.
TEST_F(PVDocViewContextMenuTest, DismissingAnEarlierMenuLeavesTheLaterOneShown) {
  open();
  auto make_menu = [&](const char* title, const char* action) {
    auto m = make<PVDocViewContextMenu>(MiraWeakDocController(controller.get()));
    PVContextMenu::MenuItems items;
    PVContextMenu::addMenuItem(items, title, action);
    m->setMenuItems(items);
    return m;
  };
  auto first = make_menu("Underline", "underline:");
  auto second = make_menu("Strike", "strike:");
  const QorPoint a = at(0, 200, 500), b = at(0, 300, 400);
  ASSERT_TRUE(first->showContextualMenuAtLocation({a.x, a.y}, 0));
  settle();
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Underline"}));
  ASSERT_TRUE(second->showContextualMenuAtLocation({b.x, b.y}, 0));
  settle();
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Strike"}));

  first->dismissContextualMenu();
  EXPECT_FALSE(first->visible());
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_TRUE(MenuController::sharedMenuController().isMenuVisible());
  EXPECT_TRUE(second->visible());
  EXPECT_EQ(second->superview(), scroll.get());
  EXPECT_EQ(MenuController::sharedMenuController().targetView(), second.get());
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Strike"}));

  struct Ask {
    PVContextMenu* menu;
    const char* action;
    bool performs;
  };
  for (const Ask& q : {Ask{first.get(), "underline:", true}, Ask{first.get(), "strike:", false},
                       Ask{second.get(), "strike:", true}, Ask{second.get(), "underline:", false},
                       Ask{second.get(), "copy:", false}}) {
    SCOPED_TRACE(q.action);
    EXPECT_EQ(q.menu->canPerformAction(q.action, nullptr), q.performs);
  }

  second->dismissContextualMenu();
  EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
}

// Follows the page as the derived menus do: observes the end of a pan and shows itself again at
// its anchor.
class FollowingMenu : public PVDocViewContextMenu {
 public:
  using PVDocViewContextMenu::PVDocViewContextMenu;
  bool showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page) override {
    if (!observing()) {
      observe(MiraPanAndZoomScrollViewConstants::notificationPanEnd(),
              [](PVDocViewContextMenu& menu) { menu.handlePanEnd(); });
    }
    return PVDocViewContextMenu::showContextualMenuAtLocation(location, page);
  }
  void handlePanEnd() override {
    ++panEnds;
    PVDocViewContextMenu::handlePanEnd();
    if (!docViewManager()) return;
    const zq::IntegralPoint at = location();
    const int32_t page = pageNum();
    dismissContextualMenu();
    showContextualMenuAtLocation(at, page);
  }
  int panEnds = 0;
};

void PostPanEnd() {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraPanAndZoomScrollViewConstants::notificationPanEnd());
}

TEST_F(PVDocViewContextMenuTest, AfterAPanTheMenuStandsBesideTheSamePagePoint) {
  open();
  sel->setZoomAndScrollOffset(2.0, 0, 0);
  settle();
  auto follower = make<FollowingMenu>(MiraWeakDocController(controller.get()));
  follower->setMenuItems(menu->menuItems());
  const QorPoint p = at(0, 300, 500);
  ASSERT_TRUE(follower->showContextualMenuAtLocation({p.x, p.y}, 0));
  settle();
  const zq::IntegralPoint anchor = follower->locationInDocSpace();
  sel->setZoomAndScrollOffset(2.0, 120, 150);
  PostPanEnd();
  settle();
  EXPECT_EQ(follower->panEnds, 1);
  ASSERT_TRUE(follower->visible());
  ASSERT_EQ(follower->superview(), scroll.get());
  EXPECT_EQ(follower->locationInDocSpace().x, anchor.x);
  EXPECT_EQ(follower->locationInDocSpace().y, anchor.y);
  // The menu view over the anchor's galley pixel, within a pixel.
  const zq::RealPoint g = sel->pagePointToGalley({double(anchor.x), double(anchor.y)}, 0);
  EXPECT_NEAR(follower->frame().origin.x * scale(), g.x, 1);
  EXPECT_NEAR(follower->frame().origin.y * scale(), g.y, 1);
  EXPECT_EQ(follower->location().x, zq::clampToInt32(g.x));
  EXPECT_EQ(follower->location().y, zq::clampToInt32(g.y));
  EXPECT_TRUE(MenuController::sharedMenuController().isMenuVisible());

  // Dismissed, it no longer hears the page.
  follower->dismissContextualMenu();
  PostPanEnd();
  settle();
  EXPECT_EQ(follower->panEnds, 1);
  EXPECT_EQ(follower->superview(), nullptr);
}

// A menu let go is gone at once: its pending show and its observations go with it, and the
// document view's notices after it reach nothing.
TEST_F(PVDocViewContextMenuTest, AMenuLetGoTakesItsPendingShowAndObservationsWithIt) {
  open();
  const QorPoint p = at(0, 300, 500);
  {
    auto pending = make<FollowingMenu>(MiraWeakDocController(controller.get()));
    pending->setMenuItems(menu->menuItems());
    ASSERT_TRUE(pending->showContextualMenuAtLocation({p.x, p.y}, 0));
    mira::platform::Weak<FollowingMenu> weak(pending.get());
    pending = nullptr;
    EXPECT_FALSE(weak.lock());
  }
  settle();
  EXPECT_TRUE(std::none_of(scroll->subviews().begin(), scroll->subviews().end(),
                           [](const auto& v) { return dynamic_cast<FollowingMenu*>(v.get()) != nullptr; }));
  EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
  PostPanEnd();
  settle();

  // Shown, then taken off by a touch on its view and let go: a later notice reaches nothing.
  auto shown = make<FollowingMenu>(MiraWeakDocController(controller.get()));
  shown->setMenuItems(menu->menuItems());
  ASSERT_TRUE(shown->showContextualMenuAtLocation({p.x, p.y}, 0));
  settle();
  shown->touchesEnded({}, mira::ui::Event::touches({}, 0));
  mira::platform::Weak<FollowingMenu> weak(shown.get());
  shown = nullptr;
  EXPECT_FALSE(weak.lock());
  PostPanEnd();
  settle();

  // A pan end after the document view went: the menu is put away, not shown again.
  auto orphan = make<FollowingMenu>(MiraWeakDocController(controller.get()));
  orphan->setMenuItems(menu->menuItems());
  ASSERT_TRUE(orphan->showContextualMenuAtLocation({p.x, p.y}, 0));
  settle();
  controller->manager = nullptr;
  closeSelection();
  PostPanEnd();
  settle();
  EXPECT_EQ(orphan->panEnds, 1);
  EXPECT_FALSE(orphan->visible());
  EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
}

// The plain menu attaches to the view it is given, on a later turn of the main queue.
TEST_F(PVDocViewContextMenuTest, ThePlainMenuShowsInItsHostViewOnALaterTurn) {
  open();
  menu->showContextualMenuFromRect(Rect::make(20, 30, 40, 10), host.get());
  EXPECT_EQ(menu->hostView(), host.get());
  EXPECT_EQ(menu->superview(), nullptr);
  settle();
  // The base attach of the document-view menu goes to the page scroll view; the frame is the one
  // asked for.
  EXPECT_EQ(menu->frame(), Rect::make(20, 30, 40, 10));
  EXPECT_TRUE(MenuController::sharedMenuController().isMenuVisible());
}

}  // namespace
}  // namespace talvoreader::testing
