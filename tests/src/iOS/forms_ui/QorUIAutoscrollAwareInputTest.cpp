// The inputs that stand in for the keyboard, on the virtual clock: on a tablet a presentation waits
// for its field to come on screen (retrying every 0.1 s) and for an animated scroll to end, and a
// turn between upright and on its side shows a shown input again after 0.1 s; on a phone nothing
// of this happens. The keyboard-area container takes the keyboard's size for the device and the
// orientation and keeps its overlay image on top.
#include "forms_ui/QorUIAutoscrollAwareInput.h"

#include "WidgetViewTestSupport.h"
#include "forms_ui/MiraInputViewContainerView.h"
#include "platform/foundation/Application.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"

namespace talvoreader::testing {
namespace {

using mira::platform::DeviceProfile;
using mira::platform::InterfaceOrientation;
using mira::platform::NotificationCenter;

// Replaces showing, hiding and both visibility questions with plain flags, so that the tests
// exercise the base class's waiting and retrying without any real keyboard.
class RecordingInput : public QorUIAutoscrollAwareInput {
 public:
  // Stands for the field being on screen. It starts true, so only a test that clears it has to
  // wait for the field.
  bool targetVisible = true;
  bool shown = false;
  // Tells an input that was shown again from one that was never hidden, which `shown` alone cannot
  // do.
  int presentations = 0;

 protected:
  void presentNow() override { shown = true, ++presentations; }
  // Hides the input and returns the previous state in one step, so the answer is true only if
  // there was something to hide.
  bool dismissNow() override { return std::exchange(shown, false); }
  bool isInputVisible() override { return shown; }
  bool isTargetVisible() override { return targetVisible; }
};

// Starts each test with an upright tablet; the input is made last, once the orientation and the
// profile are in place.
class AutoscrollAwareInputTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    (void)kEnvironment;
    orient(InterfaceOrientation::Portrait);
    mira::ui::Screen::mainScreen().setProfile(DeviceProfile::tablet());
    input = mira::platform::make<RecordingInput>();
  }
  void TearDown() override {
    // Detached before it is released, so that no presentation still waiting is carried out for it
    // later.
    input->detach();
    input = nullptr;
    mira::ui::Screen::mainScreen().setProfile(DeviceProfile::current());
    orient(InterfaceOrientation::LandscapeLeft);
    ReaderClockTest::TearDown();
  }
  static void orient(InterfaceOrientation o) { mira::platform::Application::shared().setStatusBarOrientation(o); }
  static void post(const std::string& name) { NotificationCenter::defaultCenter().postNotificationName(name); }

  Ref<RecordingInput> input;
};

TEST_F(AutoscrollAwareInputTest, APresentationWaitsForItsFieldToComeOnScreen) {
  input->targetVisible = false;
  input->present();
  // The tries at 0.1, 0.2 and 0.3 s find the field off screen. It becomes visible at 0.35 s, but
  // 0.39 s is still before the next try, so nothing shows until the clock passes 0.4 s.
  advance(350);
  EXPECT_FALSE(input->shown);
  input->targetVisible = true;
  advance(40);
  EXPECT_FALSE(input->shown);
  // The retry at 0.4 s finds it.
  advance(20);
  EXPECT_TRUE(input->shown);
}

TEST_F(AutoscrollAwareInputTest, APresentationDuringAnAnimatedScrollWaitsForItsEnd) {
  post(MiraPanAndZoomScrollViewConstants::notificationAnimatedScrollBegin());
  input->present();
  // The field counts as visible and ten retry intervals go by, so only the running scroll can be
  // holding the presentation back.
  advance(1000);
  EXPECT_FALSE(input->shown);
  EXPECT_TRUE(input->presentAfterAnimationEnds());
  post(MiraPanAndZoomScrollViewConstants::notificationAnimatedScrollEnd());
  // The clock is not moved after the end is posted: the input shows within the notification
  // itself, and the waiting flag is cleared.
  EXPECT_TRUE(input->shown);
  EXPECT_FALSE(input->presentAfterAnimationEnds());
}

TEST_F(AutoscrollAwareInputTest, ATurnShowsAShownInputAgainOnATablet) {
  const struct {
    bool phone;
    InterfaceOrientation from, to;
    bool shownBefore;
    bool hiddenAtOnce, shownAfter;
  } rows[] = {
      {false, InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft, true, true, true},
      {false, InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight, true, false, true},
      {false, InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft, false, false, false},
      {true, InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft, true, false, true},
  };
  // Only the first row hides and presents again. The second stays on its side, the third had
  // nothing shown, and the fourth is a phone.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.phone ? "phone " : "tablet ") + std::to_string(int(r.from)) + " to " +
                 std::to_string(int(r.to)));
    mira::ui::Screen::mainScreen().setProfile(r.phone ? DeviceProfile::phone() : DeviceProfile::tablet());
    orient(r.from);
    // The previous row's input is detached so that it does not react to this row's turn, and the
    // new one is made once the starting orientation is set.
    input->detach();
    input = mira::platform::make<RecordingInput>();
    // Set directly instead of through present(), so the input counts as shown without a
    // presentation being counted or scheduled.
    input->shown = r.shownBefore;
    const int before = input->presentations;
    orient(r.to);
    // First row: shown before and hidden at once, so false here and true after the 0.1 s delay.
    // Second row: never hidden, so true both times with no further presentation.
    EXPECT_EQ(input->shown, r.shownBefore && !r.hiddenAtOnce);
    advance(120);
    EXPECT_EQ(input->shown, r.shownAfter);
    EXPECT_EQ(input->presentations - before, r.hiddenAtOnce ? 1 : 0);
  }
}

TEST_F(AutoscrollAwareInputTest, OnAPhoneAndOnceDetachedNothingIsPresented) {
  mira::ui::Screen::mainScreen().setProfile(DeviceProfile::phone());
  // The field is visible and no scroll is running, so the phone profile alone keeps the input
  // away, for several retry intervals.
  input->present();
  advance(500);
  EXPECT_FALSE(input->shown);
  mira::ui::Screen::mainScreen().setProfile(DeviceProfile::tablet());
  input->present();
  // Detached before the clock moves, so the presentation just asked for must be dropped.
  input->detach();
  advance(500);
  EXPECT_FALSE(input->shown);
}

TEST_F(AutoscrollAwareInputTest, TheKeyboardAreaContainerTakesTheKeyboardsSize) {
  const struct {
    DeviceProfile device;
    mira::platform::Size upright, onItsSide;
  } rows[] = {
      {DeviceProfile::phone(), {320, 216}, {480, 162}},
      {DeviceProfile::tablet(), {768, 216}, {1024, 216}},
  };
  // On its side the phone's area becomes wider and lower, 320 by 216 to 480 by 162, while the
  // tablet's only widens, from 768 to 1024.
  for (const auto& r : rows) {
    mira::ui::Screen::mainScreen().setProfile(r.device);
    orient(InterfaceOrientation::Portrait);
    auto portrait = mira::platform::Image::blank(int(r.upright.width), int(r.upright.height));
    auto landscape = mira::platform::Image::blank(int(r.onItsSide.width), int(r.onItsSide.height));
    auto plain = MiraInputViewContainerView::initWithOverlayPortraitImage(nullptr, nullptr);
    auto dressed = MiraInputViewContainerView::initWithOverlayPortraitImage(portrait, landscape);
    // Without images there is no overlay view at all, so callers have to allow for null.
    EXPECT_FALSE(plain->overlayImageView());
    ASSERT_TRUE(dressed->overlayImageView());
    EXPECT_EQ(dressed->frame().size, r.upright);
    EXPECT_EQ(dressed->overlayImageView()->image().get(), portrait.get());
    // The hosted input goes below the overlay.
    auto hosted = mira::platform::make<mira::ui::View>();
    dressed->addSubview(hosted.get());
    // The last subview is drawn on top. A plain addSubview would put the hosted view there, so the
    // container has to keep the overlay last.
    EXPECT_EQ(dressed->subviews().back().get(), dressed->overlayImageView());
    // Setting the orientation is all the test does; the containers must resize and the overlay
    // change its image in response, and the one without an overlay resizes too.
    orient(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(dressed->frame().size, r.onItsSide);
    EXPECT_EQ(plain->frame().size, r.onItsSide);
    EXPECT_EQ(dressed->overlayImageView()->image().get(), landscape.get());
  }
}

}  // namespace
}  // namespace talvoreader::testing
