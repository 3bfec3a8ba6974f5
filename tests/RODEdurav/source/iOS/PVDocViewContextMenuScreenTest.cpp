// What a person sees of a menu over the page, in both device profiles, on the real page scroll
// view: a test menu anchored at a point of a word and one anchored at the word's rectangle, before
// and after the page moves (a drag, a wheel scroll) and zooms (Control and the wheel). The menu
// follows as the derived menus do, showing itself again at its page-space anchor at the end of
// the move, so it stands by the same word each time.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"
#include "SelectionSceneFixture.h"
#include "ToolkitNames.h"
#include "platform/uikit/Touch.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"

namespace talvoreader::testing {
namespace {

// "charlie" on the words page: its middle, and its box in page space.
constexpr double kWordX = 250, kWordY = 708;
constexpr zq::RealRect kWordBox{222, 696, 296, 722};

// A menu of two items anchored at a point or at a page rectangle, shown again at its anchor at the
// end of a pan, a scroll or a zoom.
class AnchoredMenu : public PVDocViewContextMenu {
 public:
  explicit AnchoredMenu(MiraWeakDocController controller) : PVDocViewContextMenu(std::move(controller)) {
    MenuItems items;
    addMenuItem(items, "Note", "note:");
    addMenuItem(items, "Mark", "mark:");
    setMenuItems(std::move(items));
  }
  bool showAtPoint(double x, double y) {
    box.reset();
    follow();
    const zq::RealPoint g = docViewManager()->pagePointToGalley({x, y}, 0);
    return showContextualMenuAtLocation({zq::clampToInt32(g.x), zq::clampToInt32(g.y)}, 0);
  }
  bool showAtBox(const zq::RealRect& pageBox) {
    box = pageBox;
    follow();
    return showBox();
  }
  void handlePanEnd() override {
    PVDocViewContextMenu::handlePanEnd();
    if (!docViewManager()) return;
    const zq::IntegralPoint at = location();
    const int32_t page = pageNum();
    dismissContextualMenu();
    follow();
    if (box) showBox();
    else showContextualMenuAtLocation(at, page);
  }
  std::optional<zq::RealRect> box;

 private:
  void follow() {
    if (observing()) return;
    using C = MiraPanAndZoomScrollViewConstants;
    for (const std::string& name : {C::notificationPanEnd(), C::notificationScrollDidEnd()})
      observe(name, [](PVDocViewContextMenu& menu) { menu.handlePanEnd(); });
  }
  bool showBox() {
    QorDocViewManager* m = docViewManager();
    const zq::RealPoint a = m->pagePointToView({box->x1, box->y1}, 0);
    const zq::RealPoint b = m->pagePointToView({box->x2, box->y2}, 0);
    return showContextualMenuAtRect({zq::clampToInt32(std::min(a.x, b.x)), zq::clampToInt32(std::min(a.y, b.y)),
                                     zq::clampToInt32(std::max(a.x, b.x)), zq::clampToInt32(std::max(a.y, b.y))},
                                    0);
  }
};

class PVDocViewContextMenuScreenTest : public SelectionSceneFixture {
 protected:
  void TearDown() override {
    if (menu) menu->dismissContextualMenu();
    menu = nullptr;
    SelectionSceneFixture::TearDown();
  }
  void open(const Profile& p) {
    profile = p.name;
    openScene(p.profile, 0);
    sel->setDocViewController(controller.get());
    sel->addHandler(new PageScrollHost(pages.get()));
    menu = make<AnchoredMenu>(MiraWeakDocController(controller.get()));
  }
  // The shared menu's bar in window points, once the page is drawn and the bar has faded in.
  Rect shown() {
    paint();
    advance(500);
    EXPECT_TRUE(mira::ui::MenuController::sharedMenuController().isMenuVisible());
    return mira::ui::MenuController::sharedMenuController().menuFrame();
  }
  // Control and the wheel zoom in about the word; once the wheel rests the menu is by the word.
  void zoomIn() {
    const double zoom = sel->getZoomLevel();
    driver->wheel(word(), {0, -3}, mira::ui::KeyModifierControl);
    advance(1000);
    const Rect zoomed = shown();
    EXPECT_GT(sel->getZoomLevel(), zoom * 1.2);
    expectBeside(zoomed);
    check(std::string("context-") + (menu->box ? "rect" : "point") + "-zoomed-" + profile);
  }
  // The word's middle in window points, through the page scroll view's content (galley pixels over
  // the screen scale) where the menu's view lies too.
  Point word() {
    const double s = zqdev::mainScreenScale();
    const zq::RealPoint g = sel->pagePointToGalley({kWordX, kWordY}, 0);
    return pages->convertPointToView({g.x / s, g.y / s}, nullptr);
  }
  // The bar stands over or under the word, centred on it unless a window edge holds it back.
  void expectBeside(const Rect& bar) {
    const Point w = word();
    EXPECT_TRUE(bar.origin.y + bar.size.height <= w.y || bar.origin.y >= w.y) << bar.origin.y << " vs " << w.y;
    EXPECT_LE(bar.origin.x, w.x);
    EXPECT_GE(bar.origin.x + bar.size.width, w.x);
  }

  Ref<AnchoredMenu> menu;
  std::string profile;
};

TEST_F(PVDocViewContextMenuScreenTest, APointAnchorFollowsADragAndAZoom) {
  for (const Profile& p : kProfiles) {
    SCOPED_TRACE(p.name);
    open(p);
    ASSERT_TRUE(menu->showAtPoint(kWordX, kWordY));
    const Rect before = shown();
    expectBeside(before);
    check(std::string("context-point-") + p.name);

    zoomIn();

    // The page dragged down by a finger: at the end of the drag the menu is by the word again.
    const Point from{screen.size.width / 2, screen.size.height * 0.5};
    shown();
    const double wordBefore = word().y;
    driver->drag(from, {from.x, from.y + 60}, 600);
    const Rect panned = shown();
    ASSERT_GT(word().y, wordBefore + 20) << "the page did not move";
    expectBeside(panned);
    check(std::string("context-point-panned-") + p.name);
    menu->dismissContextualMenu();
    menu = nullptr;
    closeScene();
  }
}

TEST_F(PVDocViewContextMenuScreenTest, ARectangleAnchorFollowsAWheelScrollAndAZoom) {
  for (const Profile& p : kProfiles) {
    SCOPED_TRACE(p.name);
    open(p);
    ASSERT_TRUE(menu->showAtBox(kWordBox));
    const Rect before = shown();
    expectBeside(before);
    check(std::string("context-rect-") + p.name);

    zoomIn();

    // One wheel notch back towards the top moves the page; once the wheel rests the menu is by the
    // word again.
    shown();
    const double wordBefore = word().y;
    driver->wheel({screen.size.width / 2, screen.size.height / 2}, {0, -1});
    advance(1000);
    const Rect scrolled = shown();
    ASSERT_GT(word().y, wordBefore + 20) << "the page did not move";
    expectBeside(scrolled);
    check(std::string("context-rect-scrolled-") + p.name);
    menu->dismissContextualMenu();
    menu = nullptr;
    closeScene();
  }
}

}  // namespace
}  // namespace talvoreader::testing
