#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "TextSelectionFixture.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/Window.h"

namespace talvoreader::testing {
namespace {

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::MenuController;

// Stands for the active page scroll view: keeps the views attached to it in its content.
class ScrollHost : public QorDocViewHandler {
 public:
  explicit ScrollHost(mira::ui::View* content) : content_(content) {}
  void attachPlatformView(mira::ui::View* view) override { content_->addSubview(view); }
  void detachPlatformView(mira::ui::View* view) override { view->removeFromSuperview(); }

 private:
  mira::ui::View* content_;
};

class TestDocController : public mira::platform::Object, public MiraDocControllerProtocol {
 public:
  QorDocViewManager* manager = nullptr;
  bool hasDocLoaderManager() override { return false; }
  QorDocLoaderManager* docLoaderManager() override { return nullptr; }
  bool hasDocViewManager() override { return manager != nullptr; }
  QorDocViewManager* docViewManager() override { return manager; }
};

// A menu performing "highlight:" only, as a derived menu does.
class HighlightMenu : public PVDocViewContextMenu {
 public:
  using PVDocViewContextMenu::PVDocViewContextMenu;
  bool canPerformAction(const std::string& action, mira::platform::Object*) const override {
    return action == "highlight:";
  }
};

class PVDocViewContextMenuTest : public TextSelectionFixture {
 protected:
  void SetUp() override {
    TextSelectionFixture::SetUp();
    window = make<mira::ui::Window>(Rect::make(0, 0, 306, 396));
    window->makeKeyAndVisible();
    window->addSubview(host.get());
    controller = make<TestDocController>();
  }
  void TearDown() override {
    if (menu) menu->dismissContextualMenu();
    menu = nullptr;
    MenuController::sharedMenuController().setMenuVisible(false);
    MenuController::sharedMenuController().menuItems.clear();
    MenuController::sharedMenuController().setArrowDirection(0);
    host->removeFromSuperview();
    window = nullptr;
    TextSelectionFixture::TearDown();
  }
  void open(int rotate = 0) {
    openSelection(WordsPdf(rotate));
    sel->addHandler(new ScrollHost(scroll.get()));
    controller->manager = sel.get();
    menu = make<HighlightMenu>(MiraWeakDocController(controller.get()));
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

  Ref<mira::ui::Window> window;
  Ref<TestDocController> controller;
  Ref<HighlightMenu> menu;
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

TEST_F(PVDocViewContextMenuTest, WithoutAManagerShowsRefuseAndConversionsStop) {
  open();
  controller->manager = nullptr;
  EXPECT_FALSE(menu->showContextualMenuAtLocation({10, 10}, 0));
  EXPECT_FALSE(menu->showContextualMenuAtRect({10, 10, 50, 50}, 0));
  settle();
  EXPECT_EQ(menu->superview(), nullptr);
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long) { throw std::runtime_error("stop"); });
  EXPECT_THROW(menu->updateLocation(), std::runtime_error);
  EXPECT_THROW(menu->rectInScrollSpace({0, 0, 1, 1}), std::runtime_error);
  mira::platform::setConsistencyFailureHandler(previous);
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
