// The split root view on both device profiles: its layout, the slides between file browser and
// document (suppressed, overlapping, with and without animation, the analytics record), the left
// pane's show, hide and toggle with their durations, the slider's bounds, drags (a cancelled one
// included) and taps, the separator, appearance and rotation passed on to the three children, the
// orientation answers, and the hiding of the slider while a file list edits.
#include "app/MiraRootViewController.h"

#include "SplitRootViewTestSupport.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/TestDriver.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"

namespace split_test {
namespace {

using mira::platform::Rect;
using mira::ui::TouchInput;
using mira::ui::TouchPhase;

// The event name is read from the reader's own constants, so the counts below follow the name if
// it changes.
std::string LeftPaneViewed() { return QorAnalyticsReader::shared().constants().get_FILE_BROWSER_LEFT_PANE_VIEWED(); }
// Counts exact matches, so a name that merely contains the text adds nothing.
size_t Count(const std::vector<std::string>& v, const std::string& s) { return std::count(v.begin(), v.end(), s); }

// The duration of the animation running on a view's position, or nullopt when none runs.
std::optional<double> PositionAnimation(mira::ui::View* v) {
  // Looks at the animations attached to the layer at this moment. A caller has to ask directly
  // after the call that starts the slide, before Settle lets it run out.
  for (const auto& a : v->layer()->animations())
    if (a.key == mira::ui::LayerKey::Position) return a.duration;
  return std::nullopt;
}

class RootViewTest : public SplitFixture {};

TEST_P(RootViewTest, LaysOutBothPanesAndTheHiddenDocumentView) {
  const double width = window().bounds().size.width;
  EXPECT_EQ(root->activeView(), 0);
  EXPECT_TRUE(root->documentView()->isHidden());
  EXPECT_FALSE(root->fileBrowserView()->isHidden());
  EXPECT_TRUE(root->fileBrowserLeftPaneVisible() == tablet());
  // One controller lies at the bottom of the document stack even with no document open, so an open
  // document makes the size 2.
  EXPECT_EQ(root->document()->viewControllers().size(), 1u);
  EXPECT_EQ(root->sourcesTableController(), sources.get());
  if (tablet()) {
    EXPECT_EQ(root->leftViewWidth(), 300.0f);
    // The right pane gets what the 300-point left pane leaves of the window, and starts where that
    // pane ends.
    EXPECT_EQ(root->fileBrowserViewRight()->frame(), Rect::make(300, 0, width - 300, window().bounds().size.height));
    EXPECT_EQ(root->fileBrowserSlider(), nullptr);
    EXPECT_FALSE(root->fileBrowserViewLeft()->isHidden());
    // Nothing closes the pane on a tablet; show only unhides it.
    for (auto op : {&MiraRootViewController::hideFileBrowserLeftView, &MiraRootViewController::toggleFileBrowserLeftView}) {
      (root->*op)();
      Settle(500);
      EXPECT_EQ(root->fileBrowserViewRight()->frame().origin.x, 300);
      EXPECT_FALSE(root->fileBrowserViewLeft()->isHidden());
    }
    root->fileBrowserViewLeft()->setHidden(true);
    root->showFileBrowserLeftView();
    EXPECT_FALSE(root->fileBrowserViewLeft()->isHidden());
    EXPECT_EQ(PositionAnimation(root->fileBrowserViewRight()), std::nullopt);
  } else {
    // Installing the first file list closed the pane: right pane and slider together at x = 0.
    EXPECT_EQ(root->leftViewWidth(), 230.0f);
    EXPECT_EQ(root->fileBrowserViewRight()->frame(), Rect::make(0, 0, width, window().bounds().size.height));
    ASSERT_NE(root->fileBrowserSlider(), nullptr);
    // The closed slider is a strip 10 points wide that starts 44 points down. Its height is the
    // window's full height, so its lower end lies 44 points below the window's edge.
    EXPECT_EQ(root->fileBrowserSlider()->frame(), Rect::make(0, 44, 10, window().bounds().size.height));
    EXPECT_TRUE(root->fileBrowserSlider()->exclusiveTouch);
    EXPECT_TRUE(root->fileBrowserViewLeft()->isHidden());
  }
}

TEST_P(RootViewTest, TheSeparatorLiesHalfAPointInOnlyOnScaleOneScreens) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    // Ends the session the fixture has already built, because the scale has to be in the profile
    // before the views are made again.
    TearDown();
    auto profile = *mira::platform::DeviceProfile::fromDescription(GetParam());
    profile.scale = scale;
    // Read before setProfile; afterwards the screen would answer with this test's own profile.
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(profile);
    setUpWithProfile();
    const double w = root->fileBrowserLeft()->view()->bounds().size.width;
    EXPECT_EQ(w, tablet() ? 300 : 230);
    // At scale 1 the line lies at 299.5 on the tablet and 229.5 on the phone; at scale 2 it lies
    // at 300 and 230, the pane's very edge.
    EXPECT_EQ(root->separator()->lineX(), scale == 1.0 ? w - 0.5 : w);
    EXPECT_EQ(root->separator()->lineHeight(), tablet() ? 1024 : 568);
    EXPECT_EQ(root->separator()->superview(), root->fileBrowserLeft()->view());
  }
}

// A caller that waits for a completion waits for ever while transitions are suppressed: the block
// is dropped, not run early.
TEST_P(RootViewTest, SuppressedTransitionsChangeNothingAndNeverComplete) {
  root->suppressTransitions = true;
  const Rect browser = root->fileBrowserView()->frame(), doc = root->documentView()->frame();
  int completions = 0;
  // Four calls in all, both directions with and without animation, share one counter, so a single
  // completion from any of them shows.
  for (bool animated : {false, true}) {
    root->transitionToDocumentWithAnimation(animated, [&] { ++completions; });
    root->transitionToFileBrowserWithAnimation(animated, [&] { ++completions; });
  }
  // Long enough for a slide or a delayed completion to show itself before the frames are compared.
  Settle(1000);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(root->fileBrowserView()->frame(), browser);
  EXPECT_EQ(root->documentView()->frame(), doc);
  EXPECT_TRUE(root->documentView()->isHidden());
  EXPECT_FALSE(root->fileBrowserView()->isHidden());
  EXPECT_FALSE(root->animatingToDocument || root->animatingToFileBrowser);
}

TEST_P(RootViewTest, ANonAnimatedTransitionCompletesBeforeReturningAndRecordsNothing) {
  // Clears what setting up the session may have recorded. It is not cleared again, so the last
  // count of this test covers all four transitions.
  QorAnalyticsReader::shared().clearTracked();
  bool done = false;
  root->transitionToDocumentWithAnimation(false, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(root->activeView(), 1);
  EXPECT_TRUE(root->fileBrowserView()->isHidden());
  // The hidden file browser is parked one window width to the left: at x = -320 in a window 320
  // points wide.
  EXPECT_EQ(root->fileBrowserView()->frame().origin.x, -window().bounds().size.width);
  EXPECT_FALSE(root->animatingToDocument);
  // Reset so that the second transition has to set it by itself.
  done = false;
  root->transitionToFileBrowserWithAnimation(false, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(root->activeView(), 0);
  EXPECT_EQ(root->fileBrowserView()->frame().origin.x, 0);
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), LeftPaneViewed()), 0u);

  // Animated: on a tablet the left pane is in view and recorded once; on a phone it is closed.
  root->transitionToDocumentWithAnimation(true, nullptr);
  Settle(600);
  root->transitionToFileBrowserWithAnimation(true, nullptr);
  // The active view is still the document when the call returns; it changes to the file browser
  // during the 600 ms that follow.
  EXPECT_EQ(root->activeView(), 1);
  Settle(600);
  EXPECT_EQ(root->activeView(), 0);
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), LeftPaneViewed()), tablet() ? 1u : 0u);
}

// The danger is the older slide's last step: if it hid its outgoing side regardless, it would hide
// the view that the newer slide has just brought back.
TEST_P(RootViewTest, OverlappingTransitionsNeverHideWhatTheNewerOneShows) {
  struct Case {
    bool toDocumentFirst;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toDocumentFirst);
    if (!c.toDocumentFirst) {
      // The second case starts from the document, while the first one ended on the file browser,
      // so the starting side is set here without a slide.
      root->transitionToDocumentWithAnimation(false, nullptr);
      ASSERT_EQ(root->activeView(), 1);
    }
    int first = 0, second = 0;
    if (c.toDocumentFirst) {
      root->transitionToDocumentWithAnimation(true, [&] { ++first; });
      // 100 ms falls inside the slide, so the second transition starts while the first is still
      // moving.
      Settle(100);
      root->transitionToFileBrowserWithAnimation(true, [&] { ++second; });
    } else {
      root->transitionToFileBrowserWithAnimation(true, [&] { ++first; });
      Settle(100);
      root->transitionToDocumentWithAnimation(true, [&] { ++second; });
    }
    Settle(1000);
    // The overtaken transition still completes, and exactly once; code waiting on it is neither
    // left hanging nor called twice.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(root->animatingToDocument);
    EXPECT_FALSE(root->animatingToFileBrowser);
    // The newer one's side is showing and in place.
    if (c.toDocumentFirst) {
      EXPECT_FALSE(root->fileBrowserView()->isHidden());
      EXPECT_TRUE(root->documentView()->isHidden());
      EXPECT_EQ(root->fileBrowserView()->frame().origin.x, 0);
    } else {
      EXPECT_FALSE(root->documentView()->isHidden());
      EXPECT_TRUE(root->fileBrowserView()->isHidden());
      EXPECT_EQ(root->documentView()->frame().origin.x, 0);
      // Puts the file browser back, so the test ends on the side where it began.
      root->transitionToFileBrowserWithAnimation(false, nullptr);
    }
  }
}

TEST_P(RootViewTest, APushAndThePopBackSlideAndTellEachSideAfterwards) {
  auto doc = make<LoggedController>("doc", &log, mira::platform::Color::rgba(0.9, 0.9, 0.8));
  // Drops anything noted before the push, so the comparisons below hold the whole log.
  log.clear();
  delegate.goDocument(doc.get(), "Documents", true);
  // The document is told that it will appear and did appear before the clock moves at all; the
  // file browser's two controllers hear nothing yet.
  EXPECT_EQ(log, (Log{"doc willAppear", "doc didAppear"}));
  EXPECT_TRUE(delegate.isDocumentViewOpen());
  // The slide is still running after 250 ms and over by 650 ms, the sum of the two waits.
  Settle(250);
  EXPECT_EQ(log.size(), 2u) << "the file browser stays told it shows until the slide is over";
  Settle(400);
  // Both file browser controllers get the first message before either gets the second, with the
  // left pane's ahead of the right pane's.
  EXPECT_EQ(log, (Log{"doc willAppear", "doc didAppear", "sources willDisappear", "Documents willDisappear",
                      "sources didDisappear", "Documents didDisappear"}));
  log.clear();

  // The pop of the only document answers nothing at once and leaves it on the stack until the
  // slide to the file browser is over.
  EXPECT_EQ(root->document()->popViewControllerAnimated(true), nullptr);
  // Two controllers: the bottom one and the document, which has to stay while its view is still
  // sliding out.
  EXPECT_EQ(root->document()->viewControllers().size(), 2u);
  // The push mirrored: the side coming in is told at once, and the document hears of its
  // disappearance when the slide ends.
  EXPECT_EQ(log, (Log{"sources willAppear", "Documents willAppear", "sources didAppear", "Documents didAppear"}));
  Settle(250);
  EXPECT_EQ(root->document()->viewControllers().size(), 2u);
  Settle(400);
  EXPECT_EQ(log, (Log{"sources willAppear", "Documents willAppear", "sources didAppear", "Documents didAppear",
                      "doc willDisappear", "doc didDisappear"}));
  EXPECT_EQ(root->document()->viewControllers().size(), 1u);
  EXPECT_FALSE(delegate.isDocumentViewOpen());
}

TEST_P(RootViewTest, RotationReachesTheThreeChildrenInOrderHiddenOnesIncluded) {
  auto doc = make<LoggedController>("doc", &log);
  delegate.goDocument(doc.get(), "Documents", false);
  Settle(100);
  // Without a hidden file browser the log below would not show that hidden children are told too.
  ASSERT_TRUE(root->fileBrowserView()->isHidden());
  log.clear();
  // Each device turns away from the orientation that the second RotateTo brings back, so both
  // turns are real changes.
  mira::ui::RotateTo(tablet() ? mira::platform::InterfaceOrientation::Portrait
                              : mira::platform::InterfaceOrientation::LandscapeLeft);
  Settle(1000);
  // The order is left pane, document, right pane, and all three hear that the rotation will happen
  // before the first hears that it did.
  EXPECT_EQ(log, (Log{"sources willRotate", "doc willRotate", "Documents willRotate", "sources didRotate",
                      "doc didRotate", "Documents didRotate"}));
  mira::ui::RotateTo(tablet() ? mira::platform::InterfaceOrientation::LandscapeLeft
                              : mira::platform::InterfaceOrientation::Portrait);
  Settle(1000);
}

TEST_P(RootViewTest, OrientationAnswersComeFromARightPaneThatOverridesThem) {
  // A right pane that leaves the answers to the root: all four orientations.
  EXPECT_TRUE(root->shouldAutorotate());
  // 30 is 2 + 4 + 8 + 16, one bit for each of the four orientations.
  EXPECT_EQ(root->supportedInterfaceOrientations(), 30u);

  // Gives an answer different from the root's 30, so the check below can tell whose answer came
  // back.
  struct PortraitOnly : LoggedController {
    using LoggedController::LoggedController;
    unsigned supportedInterfaceOrientations() const override { return mira::ui::InterfaceOrientationMaskPortrait; }
  };
  auto top = make<PortraitOnly>("portrait", nullptr);
  auto nav = make<MiraBaseUINavigationController>(top.get());
  // With this flag the navigation controller hands the question to its top controller.
  nav->topControllerOverridesSupportedInterfaceOrientations = true;
  delegate.setActiveSourceController(nav.get());
  EXPECT_EQ(root->supportedInterfaceOrientations(), unsigned{mira::ui::InterfaceOrientationMaskPortrait});

  auto plain = make<LoggedController>("plain", nullptr);
  // Here the controller is the active source itself, with no MiraBaseUINavigationController around
  // it, and both questions then stop the program.
  delegate.setActiveSourceController(plain.get());
  // A death test runs its statement in a child process, so this process carries on with the plain
  // controller still active.
  EXPECT_DEATH(root->supportedInterfaceOrientations(), "going to be dead soon");
  EXPECT_DEATH(root->shouldAutorotate(), "going to be dead soon");
  // Puts the ordinary list back in the right pane before the fixture takes the session down.
  delegate.setActiveSourceController(list("Documents"));
}

TEST_P(RootViewTest, MadeFromAnInterfaceFileIsAProgrammingError) {
  EXPECT_DEATH(MiraRootViewController::initWithNibName("Root", ""), "initWithNibName");
}

TEST_P(RootViewTest, TheSliderHidesWhileAFileListEdits) {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.postNotificationName(MiraFileListViewControllerConstants::notificationEditOperationStarted(), nullptr);
  if (tablet()) {
    // There is no slider to hide on a tablet, and the notification must not bring one into being.
    EXPECT_EQ(root->fileBrowserSlider(), nullptr);
    return;
  }
  EXPECT_TRUE(root->fileBrowserSlider()->isHidden());
  // The delegate still opens and closes the pane.
  delegate.showFileBrowserLeftView();
  Settle(500);
  EXPECT_TRUE(root->fileBrowserLeftPaneVisible());
  delegate.hideFileBrowserLeftView();
  Settle(500);
  EXPECT_FALSE(root->fileBrowserLeftPaneVisible());
  center.postNotificationName(MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr);
  // The slider is back as soon as the notification has been posted; no clock time is needed.
  EXPECT_FALSE(root->fileBrowserSlider()->isHidden());
}

// The parameter is both the device description that the profile is made from and the source of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Devices, RootViewTest, ::testing::Values("tablet", "phone"), SplitFixture::DeviceName);

// --- the phone's left pane and slider ---

class PhonePaneTest : public SplitFixture {
 protected:
  mira::ui::View* right() { return root->fileBrowserViewRight(); }
  MiraSliderView* slider() { return root->fileBrowserSlider(); }
  // One drag on the slider through the given x positions (window coordinates), ending as given.
  void drag(const std::vector<double>& xs, TouchPhase end) {
    // The positions must hold at least one x, since the first is where the finger comes down. A
    // drag takes hold only if that x lies on the slider: below 10 with the pane closed, from 230
    // with it open.
    mira::platform::TestDriver driver(window());
    const double y = 300;
    driver.send({TouchInput{0, TouchPhase::Began, {xs.front(), y}}});
    // A frame passes between events, so each position reaches the slider as a movement of its own.
    driver.wait(mira::platform::TestDriver::kFrameMs);
    for (size_t i = 1; i < xs.size(); ++i) {
      driver.send({TouchInput{0, TouchPhase::Moved, {xs[i], y}}});
      driver.wait(mira::platform::TestDriver::kFrameMs);
    }
    // The finger ends at the last position already sent, so the end adds no movement that could
    // change the direction.
    driver.send({TouchInput{0, end, {xs.back(), y}}});
    // Far longer than the pane's slide, so callers see where the drag finally came to rest.
    Settle(1000);
  }
};

TEST_P(PhonePaneTest, MoveSliderToLocationAcceptsOnlyPositionsWithinThePane) {
  // The order of the rows matters, because a refused position leaves the pane where the row before
  // put it. After 230, the value -0.01 still gives 230; a version that clamped would give 0.
  struct Case {
    float x;
    double expected;
  } cases[] = {{-1, 0}, {0, 0}, {115, 115}, {230, 230}, {230.5f, 230}, {231, 230}, {-0.01f, 230}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    root->moveSliderToLocation(c.x);
    EXPECT_EQ(right()->frame().origin.x, c.expected);
    EXPECT_EQ(slider()->frame().origin.x, c.expected);
    // The right pane moves without being narrowed, so its right part goes off the screen.
    EXPECT_EQ(right()->frame().size.width, window().bounds().size.width);
  }
}

TEST_P(PhonePaneTest, ShowingAndHidingFromHalfOpenTakeHalfTheTime) {
  QorAnalyticsReader::shared().clearTracked();
  // 115 is half of the pane's 230 points, so half of the way is left in either direction.
  root->moveSliderToLocation(115);
  root->showFileBrowserLeftView();
  // The time follows the distance left: 115 of 230 points take 0.125 s, hence 0.25 s for the whole
  // way. The -1 makes a missing animation fail the comparison.
  EXPECT_FLOAT_EQ(PositionAnimation(right()).value_or(-1), 0.125);
  Settle(500);
  EXPECT_EQ(right()->frame().origin.x, 230);
  EXPECT_TRUE(root->fileBrowserLeftPaneVisible());
  // The slider covers what remains of the right pane on screen.
  EXPECT_EQ(slider()->frame(), Rect::make(230, 44, window().bounds().size.width - 230, window().bounds().size.height));
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), LeftPaneViewed()), 1u);

  // An open pane shows again at once and is recorded again.
  root->showFileBrowserLeftView();
  // No distance is left, so no animation is started, yet the showing still counts for the
  // analytics.
  EXPECT_EQ(PositionAnimation(right()), std::nullopt);
  Settle(100);
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), LeftPaneViewed()), 2u);

  root->moveSliderToLocation(115);
  root->hideFileBrowserLeftView();
  EXPECT_FLOAT_EQ(PositionAnimation(right()).value_or(-1), 0.125);
  Settle(500);
  EXPECT_EQ(right()->frame().origin.x, 0);
  // Closing shrinks the slider from the whole visible rest of the right pane back to the 10-point
  // strip.
  EXPECT_EQ(slider()->frame(), Rect::make(0, 44, 10, window().bounds().size.height));
  EXPECT_TRUE(root->fileBrowserViewLeft()->isHidden());
}

TEST_P(PhonePaneTest, DragsEndByTheDirectionOfTheirLastMovement) {
  // The first x lies on the slider as it stands at the start: 5 on the closed strip, 240 on the
  // open one.
  struct Case {
    const char* name;
    bool startOpen;
    std::vector<double> xs;
    TouchPhase end;
    bool open;
  } cases[] = {
      {"right then released", false, {5, 40, 90, 140}, TouchPhase::Ended, true},
      {"right then back left", false, {5, 40, 160, 150}, TouchPhase::Ended, false},
      {"last change at the same x", false, {5, 40, 90, 90}, TouchPhase::Ended, false},
      {"from open, a little left", true, {240, 270, 260}, TouchPhase::Ended, false},
      // A drag the system cancels ends like a released one.
      {"right then cancelled", false, {5, 40, 90, 140}, TouchPhase::Cancelled, true},
      {"left then cancelled", true, {240, 200, 180}, TouchPhase::Cancelled, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row sets its own starting state, since the row before may have left the pane open or
    // closed.
    if (c.startOpen) root->showFileBrowserLeftView(); else root->hideFileBrowserLeftView();
    Settle(500);
    drag(c.xs, c.end);
    EXPECT_EQ(right()->frame().origin.x, c.open ? 230 : 0);
    EXPECT_EQ(slider()->frame().origin.x, c.open ? 230 : 0);
    EXPECT_EQ(root->fileBrowserViewLeft()->isHidden(), !c.open);
    EXPECT_EQ(root->fileBrowserLeftPaneVisible(), c.open);
  }
}

TEST_P(PhonePaneTest, ATapOnTheSliderTogglesAndSoDoesTheListsButton) {
  mira::platform::TestDriver driver(window());
  // x = 5 lies on the closed slider's strip from 0 to 10, and y = 300 lies below its top at 44.
  driver.tap({5, 300});
  Settle(500);
  EXPECT_TRUE(root->fileBrowserLeftPaneVisible());
  // The open slider reaches from 230 to the window's right edge, so 280 hits it; with the pane
  // closed the same point would miss the strip.
  driver.tap({280, 300});
  Settle(500);
  EXPECT_FALSE(root->fileBrowserLeftPaneVisible());

  // The file list's toggle button reaches the pane through the delegate.
  auto* bar = static_cast<mira::ui::NavigationController*>(list("Documents"))->navigationBar();
  ASSERT_NE(bar->topItem()->leftBarButtonItem(), nullptr);
  mira::ui::BarButtonItem* toggle = bar->topItem()->leftBarButtonItem();
  // Sends the button's action directly, without a touch, so this checks the path to the pane and
  // not the hit testing.
  toggle->sendAction();
  Settle(500);
  EXPECT_TRUE(root->fileBrowserLeftPaneVisible());
  toggle->sendAction();
  Settle(500);
  EXPECT_FALSE(root->fileBrowserLeftPaneVisible());
}

// Runs on the phone alone, because the tablet has no slider and its pane does not close.
INSTANTIATE_TEST_SUITE_P(Phone, PhonePaneTest, ::testing::Values("phone"), SplitFixture::DeviceName);

}  // namespace
}  // namespace split_test
