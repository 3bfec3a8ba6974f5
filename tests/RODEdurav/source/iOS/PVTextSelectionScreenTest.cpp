// What a person sees of a selection, in both device profiles, on the real page scroll view: the
// word under a long press highlighted with its two handles (lying sideways on a rotated page), and
// the loupe above the finger while the end handle is dragged over the next words, which then are
// selected. The handles hide while the page zooms and come back after. The selection menu beside
// the selection, before and after a pan; Define's reference view in a popover at the selection on a
// tablet and over the whole screen on a phone.
#include <gtest/gtest.h>

#include "../../../src/iOS/RenderViewTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraReferenceLibraryViewController.h"
#include "RODEdurav/source/iOS/PVMagnifierView.h"
#include "RODEdurav/source/iOS/PVTextSelectorIOS.h"
#include "TextSelectionFixture.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Label.h"
#include "strings/LocalizedString.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "reader_ios_src/MiraRenderView.h"

namespace talvoreader::testing {
namespace {

using mira::platform::make;
using mira::platform::Point;
using mira::platform::Ref;
using mira::platform::Rect;

constexpr double kLine = 708, kBravo = 175, kCharlie = 250, kDelta = 320;

// The selection menu as the reader makes it, its titles read from the viewer's resource bundle
// (the fixture's bundle is the application's, for the handles' images).
inline void RegisterSelectionMenuWithViewerStrings() {
  setTextSelectorMenuFactory([](PVTextSelector* selector) -> std::unique_ptr<TextSelectorMenu> {
    auto appBundle = sharedApp().resourceBundle;
    sharedApp().resourceBundle =
        mira::platform::Bundle::bundleWithPath(std::string(MIRA_APP_BUNDLE_DIR) + "/RODEduravResources.bundle");
    auto menu = std::make_unique<TextSelectorMenuIOS>(selector);
    sharedApp().resourceBundle = appBundle;
    return menu;
  });
}

class PVTextSelectionScreenTest : public TextSelectionFixture {
 public:
  void SetUp() override {
    TextSelectionFixture::SetUp();
    QorDocViewManager::setTileManagerFactory(nullptr);
    setTextSelectionViewServices({});
    previousProfile = mira::ui::Screen::mainScreen().profile();
  }
  void TearDown() override {
    mira::ui::MenuController::sharedMenuController().setMenuVisible(false);
    mira::ui::MenuController::sharedMenuController().menuItems.clear();
    setTextSelectorMenuFactory({});
    closeScene();
    mira::ui::Screen::mainScreen().setProfile(previousProfile);
    TextSelectionFixture::TearDown();
  }
  void openScene(const mira::platform::DeviceProfile& profile, int rotate) {
    mira::ui::Screen::mainScreen().setProfile(profile);
    sharedApp().tabletOverride = profile.idiom == mira::platform::UserInterfaceIdiom::Pad ? 1 : 0;
    const double s = zqdev::mainScreenScale();
    screen = mira::ui::Screen::mainScreen().bounds();
    openSelection(WordsPdf(rotate), int32_t(screen.size.width * s), int32_t(screen.size.height * s));
    QorLastViewedPosition p;
    p.viewMode = kViewModeContinuous;
    sel->applyInitialPosition(p);
    controller = make<TestController>(sel.get());
    PVTextSelectionViewServices services;
    services.pagesView = [this](QorDocViewManager*) { return sceneHost.get(); };
    services.activeScrollView = [this](QorDocViewManager*) { return pages.get(); };
    services.controllerView = [this](QorDocViewManager*) { return sceneHost.get(); };
    setTextSelectionViewServices(std::move(services));
    window = make<mira::ui::Window>(screen);
    window->makeKeyAndVisible();
    sceneHost = make<mira::ui::View>(screen);
    sceneHost->setBackgroundColor(mira::platform::Color::white(192.0 / 255));
    window->addSubview(sceneHost.get());
    pages = make<MiraPanAndZoomScrollView>(screen, MiraWeakDocController(controller.get()), -1, Point{0, 0});
    sceneHost->addSubview(pages.get());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
    paint();
  }
  void closeScene() {
    driver.reset();
    if (pages) pages->removeFromSuperview();
    pages = nullptr;
    sceneHost = nullptr;
    window = nullptr;
    advance(5000);
    closeSelection();
    controller = nullptr;
  }
  void paint() {
    advance(5000);
    for (int i = 0; i < 60; ++i) {
      window->layoutIfNeeded();
      settle();
      window->layoutIfNeeded();
      std::vector<Ref<mira::ui::View>> views;
      for (mira::ui::View* v : pages->renderViews()) views.emplace_back(v);
      for (const Ref<mira::ui::View>& v : views) v->displayIfNeeded();
      bool done = true;
      for (mira::ui::View* v : pages->renderViews())
        if (auto* r = dynamic_cast<MiraRenderView*>(v); r && r->paintedState() != 2) done = false;
      if (done) break;
      advance(100);
    }
  }
  // A page point in window coordinates.
  Point windowPoint(double x, double y) {
    const double s = zqdev::mainScreenScale();
    const zq::RealPoint g = sel->pagePointToGalley({x, y}, 0);
    QorPoint v{int32_t(g.x), int32_t(g.y)};
    sel->galleyToViewPoint(v);
    return sceneHost->convertPointToView({v.x / s, v.y / s}, nullptr);
  }
  void check(const std::string& name) {
    window->layoutIfNeeded();
    const Ref<mira::platform::Image> shot = window->snapshot();
    const std::string approved =
        (mira::testkit::SourceDir() / "tests/RODEdurav/source/iOS/approved" / (name + ".png")).string();
    const mira::platform::ScreenshotResult r = mira::platform::CompareWithApproved(*shot, approved);
    EXPECT_TRUE(r.matches) << r.message;
  }

  mira::platform::DeviceProfile previousProfile;
  Rect screen;
  Ref<TestController> controller;
  Ref<mira::ui::Window> window;
  Ref<mira::ui::View> sceneHost;
  Ref<MiraPanAndZoomScrollView> pages;
  std::unique_ptr<mira::platform::TestDriver> driver;
};

struct Profile {
  const char* name;
  mira::platform::DeviceProfile profile;
};
const Profile kProfiles[] = {{"tablet", mira::platform::DeviceProfile::tablet()},
                             {"phone", mira::platform::DeviceProfile::phone()}};

TEST_F(PVTextSelectionScreenTest, SelectionWithHandlesAndTheLoupeOfAHandleDrag) {
  for (const Profile& p : kProfiles) {
    SCOPED_TRACE(p.name);
    openScene(p.profile, 0);
    ASSERT_TRUE(longPress(0, kBravo, kLine));
    paint();
    PVUITextGrabberHandle* end = handle(false);
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->superview(), pages.get());
    EXPECT_EQ(handle(true)->rotation(), 0);
    EXPECT_EQ(end->rotation(), 180);
    check(std::string("selection-") + p.name);

    // Finger on the end handle's knob, moved to the end of "charlie", held there.
    const Rect icon = end->iconView()->frame();
    const Point from = end->convertPointToView({icon.origin.x + icon.size.width / 2, icon.origin.y + icon.size.height / 2},
                                               nullptr);
    const Point to = windowPoint(kCharlie + 28, kLine);
    driver->send({{0, mira::ui::TouchPhase::Began, from}});
    for (int i = 1; i <= 10; ++i) {
      driver->wait(mira::platform::TestDriver::kFrameMs);
      driver->send({{0, mira::ui::TouchPhase::Moved, {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10}}});
    }
    driver->wait(100);
    settle();
    paint();
    ASSERT_NE(end->magnifierView(), nullptr);
    // As tall as the line plus the gap, its lower edge 30 points above the finger.
    const Rect loupe = end->magnifierView()->frame();
    EXPECT_DOUBLE_EQ(loupe.size.height, end->grabberPoleView()->frame().size.height + 20);
    check(std::string("loupe-") + p.name);
    driver->send({{0, mira::ui::TouchPhase::Ended, to}});
    settle();
    EXPECT_EQ(end->magnifierView(), nullptr);
    EXPECT_EQ(selectedText(), "bravo charlie");
    closeScene();
  }
}

TEST_F(PVTextSelectionScreenTest, HandlesLieSidewaysOnARotatedPage) {
  openScene(mira::platform::DeviceProfile::tablet(), 90);
  ASSERT_TRUE(longPress(0, kDelta, kLine));
  paint();
  ASSERT_NE(handle(true), nullptr);
  EXPECT_EQ(handle(true)->rotation() % 180, 90);
  EXPECT_EQ(handle(false)->rotation() % 180, 90);
  EXPECT_FALSE(handle(true)->grabberPoleView()->isVertical);
  check("selection-rotated-tablet");
}

TEST_F(PVTextSelectionScreenTest, HandlesHideWhileThePageZooms) {
  openScene(mira::platform::DeviceProfile::tablet(), 0);
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  paint();
  pages->scrollViewWillBeginZooming(pages.get(), nullptr);
  EXPECT_TRUE(handle(true)->isHidden());
  EXPECT_TRUE(handle(false)->isHidden());
  pages->scrollViewDidEndZooming(pages.get(), nullptr, pages->zoomScale());
  settle();
  EXPECT_FALSE(handle(true)->isHidden());
  EXPECT_FALSE(handle(false)->isHidden());
}

// Keeps the views handed to the document view in the page scroll view's content, as the reader's
// document-view handler does.
class PageScrollHost : public QorDocViewHandler {
 public:
  explicit PageScrollHost(mira::ui::View* content) : content_(content) {}
  void attachPlatformView(mira::ui::View* view) override { content_->addSubview(view); }
  void detachPlatformView(mira::ui::View* view) override { view->removeFromSuperview(); }

 private:
  mira::ui::View* content_;
};

TEST_F(PVTextSelectionScreenTest, TheSelectionMenuBesideTheSelectionBeforeAndAfterAPan) {
  for (const Profile& p : kProfiles) {
    SCOPED_TRACE(p.name);
    RegisterSelectionMenuWithViewerStrings();
    openScene(p.profile, 0);
    sel->setDocViewController(controller.get());
    sel->addHandler(new PageScrollHost(pages.get()));
    ASSERT_TRUE(longPress(0, kBravo, kLine));
    paint();
    auto& menu = mira::ui::MenuController::sharedMenuController();
    ASSERT_TRUE(menu.isMenuVisible());
    advance(500);
    check(std::string("menu-") + p.name);
    // The selected line in window points, from the top of the start handle's pole to the bottom of
    // the end handle's.
    auto line = [&] {
      PVGrabberPole* top = handle(true)->grabberPoleView();
      PVGrabberPole* bottom = handle(false)->grabberPoleView();
      const Rect a = top->convertRectToView(top->bounds(), nullptr);
      const Rect b = bottom->convertRectToView(bottom->bounds(), nullptr);
      return std::pair<double, double>{a.origin.y, b.origin.y + b.size.height};
    };
    // Room above the selection: the menu stands above it.
    const mira::platform::Rect before = menu.menuFrame();
    EXPECT_LE(before.origin.y + before.size.height, line().first);

    // The page pans down; at the end of the pan the menu comes back beside the selection.
    const double s = zqdev::mainScreenScale();
    const QorPoint offset = sel->getScrollOffset();
    pages->setContentOffset({offset.x / s, offset.y / s + 80});
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        MiraPanAndZoomScrollViewConstants::notificationPanEnd());
    paint();
    advance(500);
    ASSERT_TRUE(menu.isMenuVisible());
    // No room above the selection now: the menu stands below it.
    EXPECT_GE(menu.menuFrame().origin.y, line().second);
    check(std::string("menu-panned-") + p.name);
    closeScene();
  }
}

// Define on "bravo": on a tablet the reference view in a popover pointing at the word, on a phone
// over the whole screen. The selection stays under it.
TEST_F(PVTextSelectionScreenTest, DefineShowsTheReferenceViewOverTheSelection) {
  for (const Profile& p : kProfiles) {
    SCOPED_TRACE(p.name);
    RegisterSelectionMenuWithViewerStrings();
    openScene(p.profile, 0);
    // The document's controller is the window's root, its view the scene.
    auto root = make<mira::ui::ViewController>();
    root->setView(sceneHost.get());
    mira::ui::SetRootViewController(*window, root.get());
    sel->setDocViewController(controller.get());
    sel->addHandler(new PageScrollHost(pages.get()));
    ASSERT_TRUE(longPress(0, kBravo, kLine));
    paint();
    auto* holder = dynamic_cast<TextSelectorMenuIOS*>(selector().menu());
    ASSERT_NE(holder, nullptr);
    // Define chosen from the menu, which goes.
    auto& menu = mira::ui::MenuController::sharedMenuController();
    const auto items = menu.visibleItems();
    const auto define = std::find_if(items.begin(), items.end(), [](const auto& i) { return i->action == "define:"; });
    ASSERT_NE(define, items.end());
    menu.performItem(size_t(define - items.begin()));
    paint();
    EXPECT_FALSE(menu.isMenuVisible());
    advance(1000);
    const bool tablet = p.profile.idiom == mira::platform::UserInterfaceIdiom::Pad;
    if (tablet) {
      ASSERT_NE(holder->menu()->popoverController(), nullptr);
      EXPECT_TRUE(holder->menu()->popoverController()->isPopoverVisible());
    } else {
      EXPECT_NE(dynamic_cast<MiraReferenceLibraryViewController*>(root->presentedViewController()), nullptr);
    }
    EXPECT_TRUE(selector().isSelectionShown());
    check(std::string("define-") + p.name);
    MiraBaseUIPopoverController::dismissVisiblePopover();
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    advance(1000);
    mira::ui::SetRootViewController(*window, nullptr);
    closeScene();
  }
}

}  // namespace
}  // namespace talvoreader::testing
