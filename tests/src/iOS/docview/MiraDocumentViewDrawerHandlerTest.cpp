// The side drawers of the document view controller, driven by scripted touches on the virtual
// clock: pulls from the edge strip that open or close by distance and speed, drags that never pass
// fully open, the automatic hide and a touch that keeps the drawer open, a drawer beside the pages
// that narrows them, rotation asking for the new width, and no drawer at all.
#include "DocViewTestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraDocumentViewDrawerHandler.h"
#include "reader_ios_src/MiraDocumentViewDrawerHandlerConstants.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Point;
using mira::platform::Size;
using mira::ui::TouchInput;
using mira::ui::TouchPhase;

// The handler sees this one object both as the drawer's view controller and as the delegate that
// answers its questions. The answers are plain fields. The tests set isOverlay, visibleAtStart and
// hidesLater before openWithDrawer, while width may also change later and takes effect at the next
// request for a size.
class DrawerContent : public mira::ui::ViewController, public MiraDocumentViewControllerDrawerController {
 public:
  bool overlay() override { return isOverlay; }
  bool initiallyVisible() override { return visibleAtStart; }
  bool hidesAfterDelay() override { return hidesLater; }
  // Showing, hiding and sliding are not refused here, so a drawer that stays put in a test does so
  // because of distance, speed or timing.
  bool allowedToShow() override { return true; }
  bool allowedToHide() override { return true; }
  bool shouldBeginSlidingGestureAtPoint(Point) override { return true; }
  // Each height asked for is kept in order, so the rotation test can read the latest one. The
  // height is handed back unchanged and only the width is the drawer's own choice.
  Size preferredContentSizeForHeight(double height) override {
    heights.push_back(height);
    return {width, height};
  }
  bool isOverlay = true, visibleAtStart = false, hidesLater = false;
  double width = 300;
  std::vector<double> heights;
};

class MiraDocumentViewDrawerHandlerTest : public DocViewTest {
 protected:
  // Hands the current `drawer` to the new controller and then refreshes `handler`. A test that
  // opens twice must replace `drawer` and set its fields before the second call, and must not keep
  // the earlier handler pointer.
  void openWithDrawer() {
    ASSERT_TRUE(open(WriteFile(dir.path / "one.pdf", MakePdf({{}})), {},
                     [this](CountingDocController& c) { c.leftDrawerController = drawer; }));
    handler = controller->leftDrawerHandler();
    ASSERT_NE(handler, nullptr);
  }
  // The drawer's right edge on screen (0 when closed).
  double openedBy() const {
    // A changed constraint reaches the frame only in a layout pass, so one is forced before the
    // edge is read.
    controller->view()->layoutIfNeeded();
    return handler->containerView()->frame().maxX();
  }
  // A finger down at `from` that moves to x in steps and stays there (not lifted).
  void pullTo(mira::platform::TestDriver& driver, double from, double to) {
    // The touch id stays 0 and y stays 400. Since the finger is left down, the caller must send
    // Ended or Cancelled for touch 0 before the next pull.
    driver.send({TouchInput{0, TouchPhase::Began, {from, 400}}});
    // Twenty equal steps, one frame apart, with the last landing exactly on `to`. From 1 to 451
    // each step is 22.5 points.
    for (int i = 1; i <= 20; ++i) {
      driver.wait(mira::platform::TestDriver::kFrameMs);
      driver.send({TouchInput{0, TouchPhase::Moved, {from + (to - from) * i / 20, 400}}});
    }
  }
  mira::platform::Ref<DrawerContent> drawer = mira::platform::make<DrawerContent>();
  MiraDocumentViewDrawerHandler* handler = nullptr;
};

TEST_F(MiraDocumentViewDrawerHandlerTest, AReleaseOpensPastHalfTheWidthOrWhenFlickedOpen) {
  // Half of the 300 wide drawer is 150, so a slow drag of 160 opens it and one of 140 falls back.
  // A flick of 60 is far short of half and opens by speed alone.
  const struct {
    double distance;
    bool flick;
    bool opens;
  } rows[] = {
      {160, false, true},
      {140, false, false},
      {60, true, true},
  };
  openWithDrawer();
  mira::platform::TestDriver driver(*window);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.distance);
    // An earlier row may have left the drawer open, so each row starts from closed, without
    // animation.
    handler->setDrawerVisible(false, false, nullptr);
    if (row.flick) {
      // The touch starts at x = 1 because the edge strip is only 2 points wide by default.
      driver.flick({1, 400}, {1 + row.distance, 400});
    } else {
      driver.drag({1, 400}, {1 + row.distance, 400});
    }
    // Longer than the 0.5 s hide animation, so the checks below read a drawer at rest.
    driver.wait(1000);
    EXPECT_EQ(handler->isDrawerVisible(), row.opens);
    EXPECT_EQ(openedBy(), row.opens ? 300 : 0);
    EXPECT_EQ(handler->containerView()->isHidden(), !row.opens);
    EXPECT_EQ(handler->dismissalView()->userInteractionEnabled, row.opens);
  }
}

TEST_F(MiraDocumentViewDrawerHandlerTest, ADragNeverMovesTheDrawerPastFullyOpen) {
  openWithDrawer();
  mira::platform::TestDriver driver(*window);
  // The finger travels 450 points over a drawer of 300. It is still down at the checks, so they
  // prove the limit during the drag and not just after release.
  pullTo(driver, 1, 451);
  EXPECT_EQ(handler->insideConstraint()->constant(), 300);
  EXPECT_EQ(openedBy(), 300);
  driver.send({TouchInput{0, TouchPhase::Ended, {451, 400}}});
  driver.wait(1000);
  ASSERT_TRUE(handler->isDrawerVisible());

  // On the open drawer, a drag toward open does not move it; one toward closed does.
  pullTo(driver, 150, 250);
  // Opening from closed is measured on the inside constraint, from 0 up to the width. A drag on
  // the open drawer is measured on the outside constraint, which is 0 when fully open and negative
  // by the distance pulled back.
  EXPECT_EQ(handler->outsideConstraint()->constant(), 0);
  EXPECT_EQ(openedBy(), 300);
  driver.send({TouchInput{0, TouchPhase::Cancelled, {250, 400}}});
  pullTo(driver, 250, 150);
  // From 250 to 150 is 100 points toward closed, which leaves the right edge at 300 - 100 = 200.
  EXPECT_EQ(handler->outsideConstraint()->constant(), -100);
  EXPECT_EQ(openedBy(), 200);
  driver.send({TouchInput{0, TouchPhase::Cancelled, {150, 400}}});
}

TEST_F(MiraDocumentViewDrawerHandlerTest, ADrawerThatHidesLaterClosesAfterThreeSecondsUnlessTouched) {
  drawer->visibleAtStart = true;
  drawer->hidesLater = true;
  openWithDrawer();
  // Shown 100 ms after it was built.
  EXPECT_FALSE(handler->isDrawerVisible());
  advance(100);
  EXPECT_TRUE(handler->isDrawerVisible());
  EXPECT_TRUE(handler->isHideAfterDelayScheduled());
  advance(2800);
  EXPECT_TRUE(handler->isDrawerVisible());
  // The drawer appeared at 100 ms and the delay is 3 s, so hiding starts at 3100 ms. The clock
  // stood at 2900 before this step, and 200 ms plus the animation carries it to the end of the
  // hide.
  advance(200 + MiraDocumentViewDrawerHandlerConstants::hideDrawerAnimationDuration() * 1000);
  EXPECT_FALSE(handler->isDrawerVisible());
  EXPECT_TRUE(handler->containerView()->isHidden());
  close();

  // A touch on the drawer before the delay ends keeps it open.
  drawer = mira::platform::make<DrawerContent>();
  drawer->visibleAtStart = true;
  drawer->hidesLater = true;
  openWithDrawer();
  mira::platform::TestDriver driver(*window);
  // At one second the drawer is already shown and its 3 s delay is still running, so the tap at x
  // = 150 lands on it in time.
  driver.wait(1000);
  driver.tap({150, 500});
  EXPECT_FALSE(handler->isHideAfterDelayScheduled());
  driver.wait(5000);
  EXPECT_TRUE(handler->isDrawerVisible());
}

TEST_F(MiraDocumentViewDrawerHandlerTest, TheDismissalBandClosesTheOpenDrawer) {
  openWithDrawer();
  handler->setDrawerVisible(true, false, nullptr);
  EXPECT_EQ(handler->dismissalView()->frame().minX(), 300);
  EXPECT_EQ(handler->dismissalView()->frame().size.width,
            MiraDocumentViewDrawerHandlerConstants::dismissalViewWidth());
  mira::platform::TestDriver driver(*window);
  // The band is 66 points wide and begins at the drawer's edge, so it covers 300 to 366 and x =
  // 330 is inside it.
  driver.tap({330, 500});
  driver.wait(1000);
  EXPECT_FALSE(handler->isDrawerVisible());
  EXPECT_FALSE(handler->dismissalView()->userInteractionEnabled);
}

TEST_F(MiraDocumentViewDrawerHandlerTest, ADrawerBesideThePagesNarrowsThemWhileOpen) {
  drawer->isOverlay = false;
  drawer->visibleAtStart = true;
  openWithDrawer();
  const double screenWidth = mira::ui::Screen::mainScreen().bounds().size.width;
  // A drawer beside the pages has neither an edge strip nor a dismissal band. It is also visible
  // as soon as the document is open, without the 100 ms wait of an overlay drawer.
  EXPECT_EQ(handler->edgeView(), nullptr);
  EXPECT_EQ(handler->dismissalView(), nullptr);
  EXPECT_TRUE(handler->isDrawerVisible());
  EXPECT_EQ(controller->pagesView()->frame().minX(), 300);
  EXPECT_EQ(controller->pagesView()->frame().size.width, screenWidth - 300);
  bool done = false;
  // Without animation the completion runs before the call returns, which is why `done` can be
  // checked on the next line.
  controller->setDrawerForController(drawer.get(), false, false, [&done] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(controller->pagesView()->frame().minX(), 0);
  EXPECT_EQ(controller->pagesView()->frame().size.width, screenWidth);
}

TEST_F(MiraDocumentViewDrawerHandlerTest, RotationAsksForTheWidthAtTheNewHeight) {
  openWithDrawer();
  // The drawer spans the area between the parent's bars.
  const double portrait = mira::ui::Screen::mainScreen().bounds().size.height - 64 - 44;
  ASSERT_FALSE(drawer->heights.empty());
  EXPECT_EQ(drawer->heights.back(), portrait);
  // Changed before the turn, so a constraint of 250 afterwards proves that the width was asked for
  // again and the earlier 300 was not reused.
  drawer->width = 250;
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::LandscapeLeft, 0);
  settle();
  const double landscape = mira::ui::Screen::mainScreen().bounds().size.height - 64 - 44;
  EXPECT_EQ(drawer->heights.back(), landscape);
  EXPECT_EQ(handler->widthConstraint()->constant(), 250);
  // The screen is shared with other tests, so it is turned back to portrait.
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::Portrait, 0);
  settle();
}

TEST_F(MiraDocumentViewDrawerHandlerTest, TheConstantsTakeOverridesOfTheirOwnKindOnly) {
  auto& defaults = bb::ConstantsDefaults();
  // The key is the class name and the constant's name joined with no separator.
  defaults.setObject("MiraDocumentViewDrawerHandlerConstantsedgeWidth", mira::platform::Value(12.0));
  // A string stands where a number is expected, so it is ignored and the built-in 3.0 stays in
  // force.
  defaults.setObject("MiraDocumentViewDrawerHandlerConstantshideDrawerAfterDelayDuration",
                     mira::platform::Value("soon"));
  EXPECT_EQ(MiraDocumentViewDrawerHandlerConstants::edgeWidth(), 12.0f);
  EXPECT_EQ(MiraDocumentViewDrawerHandlerConstants::hideDrawerAfterDelayDuration(), 3.0);
  // The defaults outlive the test, so both overrides are removed. The getters then return the
  // built-in values again, which shows that they look the override up at each call.
  defaults.removeObjectForKey("MiraDocumentViewDrawerHandlerConstantsedgeWidth");
  defaults.removeObjectForKey("MiraDocumentViewDrawerHandlerConstantshideDrawerAfterDelayDuration");
  EXPECT_EQ(MiraDocumentViewDrawerHandlerConstants::edgeWidth(), 2.0f);
  EXPECT_EQ(MiraDocumentViewDrawerHandlerConstants::dismissalViewWidth(), 66.0f);
  EXPECT_EQ(MiraDocumentViewDrawerHandlerConstants::hideDrawerVelocityThreshold(), 3.0f);
  EXPECT_EQ(MiraDocumentViewDrawerHandlerConstants::hideDrawerAnimationDuration(), 0.5);
}

}  // namespace
}  // namespace talvoreader::testing
