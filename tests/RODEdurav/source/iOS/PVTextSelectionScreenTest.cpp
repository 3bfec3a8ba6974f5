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
#include "SelectionSceneFixture.h"
#include "TextSelectionFixture.h"
#include "ToolkitNames.h"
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
#include "talvoreader/QorThreadManager.h"

namespace talvoreader::testing {
namespace {

constexpr double kLine = 708, kBravo = 175, kCharlie = 250, kDelta = 320;

using PVTextSelectionScreenTest = SelectionSceneFixture;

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

    // Finger on the end handle's knob, moved as far as takes the handle's line to the end of
    // "charlie" (the knob hangs below the line: the drag moves the line by the finger's way), held
    // there.
    const Rect icon = end->iconView()->frame(), pole = end->grabberPoleView()->frame();
    const Point from = end->convertPointToView({icon.origin.x + icon.size.width / 2, icon.origin.y + icon.size.height / 2},
                                               nullptr);
    const Point line = end->convertPointToView({pole.midX(), pole.midY()}, nullptr);
    const Point target = windowPoint(kCharlie + 28, kLine);
    const Point to{target.x + from.x - line.x, target.y + from.y - line.y};
    // The loupe is cut from the page as it shows at the finger's last move: the steps before it
    // have been taken and painted, and the document thread holds the last step's own selection
    // update until the loupe is cut (the page's painters would otherwise race the cut).
    driver->send({{0, mira::ui::TouchPhase::Began, from}});
    for (int i = 1; i <= 10; ++i) {
      driver->wait(mira::platform::TestDriver::kFrameMs);
      if (i == 10) {
        settle();
        paint();
        QorThreadManager::pauseBackgroundThread();
      }
      driver->send({{0, mira::ui::TouchPhase::Moved, {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10}}});
    }
    QorThreadManager::resumeBackgroundThread();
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
