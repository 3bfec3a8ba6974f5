/*
 * Checks when a progress overlay appears, blocks touches and goes away, which touches a popover
 * view takes, and how both look together with a popover. The behaviour tests share a window and
 * move a virtual clock by hand, so grace times and fades are stepped through exactly. The image
 * test runs once per device name, builds its own window under that profile and compares a snapshot
 * with an approved picture.
 */
#include "VirtualClockTest.h"
#include "platform/uikit/ProgressOverlay.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Clock.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;

class ProgressOverlayTest : public ui_test::VirtualClockTest<> {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    window_ = make<Window>(Rect::make(0, 0, 768, 1024));
    window_->makeKeyAndVisible();
  }
  Ref<Window> window_;
};

TEST_F(ProgressOverlayTest, AppearsAfterTheGraceTimeAndSwallowsTouches) {
  auto button = make<Button>(Rect::make(10, 10, 200, 60));
  window_->addSubview(button.get());
  int taps = 0, completions = 0;
  button->addTarget(ControlEventTouchUpInside, [&](Control&) { ++taps; });
  auto overlay = make<ProgressOverlay>(window_.get());
  // In seconds, while the clock advances in milliseconds: 400 stops short of the 500 needed, and
  // the 800 further down goes past it.
  overlay->graceTime = 0.5;
  overlay->completion = [&] { ++completions; };
  // Hidden within the grace time: never seen.
  overlay->show(true);
  Clock::shared().advance(400);
  EXPECT_FALSE(overlay->isShowing());
  overlay->hide(true);
  // Goes well beyond the grace time, to show that hide() cancelled the pending appearance rather
  // than leaving it to fire late.
  Clock::shared().advance(1000);
  EXPECT_FALSE(overlay->isShowing());
  // Completion runs for a hide even though the overlay was never seen.
  EXPECT_EQ(completions, 1);

  overlay->show(true);
  Clock::shared().advance(800);
  EXPECT_TRUE(overlay->isShowing());
  platform::TestDriver driver(*window_);
  // Inside the button, which spans (10, 10) to (210, 70), so the overlay alone keeps the tap from
  // it. The same tap counts once the overlay is gone.
  driver.tap({100, 40});
  EXPECT_EQ(taps, 0);
  overlay->hide(true);
  EXPECT_TRUE(overlay->isShowing());  // fading
  Clock::shared().advance(300);
  EXPECT_FALSE(overlay->isShowing());
  // The same overlay serves a second round, and its completion runs once for each hide.
  EXPECT_EQ(completions, 2);
  driver.tap({100, 40});
  EXPECT_EQ(taps, 1);
}

TEST_F(ProgressOverlayTest, PopoverViewTakesOnlyTheTouchesOnItsBubble) {
  // Fills the window, so a touch that the popover view lets through is counted wherever it lands.
  auto button = make<Button>(Rect::make(0, 0, 768, 1024));
  window_->addSubview(button.get());
  int taps = 0;
  button->addTarget(ControlEventTouchUpInside, [&](Control&) { ++taps; });
  auto bubble = make<PopoverView>("Tap here to add a note");
  bubble->showAtRect(Rect::make(300, 300, 40, 40), window_.get(), PopoverArrowDirectionAny, false);
  EXPECT_EQ(bubble->bubble()->placement().direction, PopoverArrowDirectionUp);
  platform::TestDriver driver(*window_);
  driver.tap({700, 900});
  EXPECT_EQ(taps, 1);
  const Rect f = bubble->bubble()->frame();
  // Halfway across and 5 points above the lower edge, away from the arrow, which is on the upper
  // edge. The count stays at 1 because the bubble keeps this tap.
  driver.tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height - 5});
  EXPECT_EQ(taps, 1);
  bubble->dismiss(true);
  Clock::shared().advance(300);
  EXPECT_FALSE(bubble->isShown());
  // Dismissal also takes the view out of the window, not merely out of sight.
  EXPECT_EQ(bubble->superview(), nullptr);
}

// A popover, a popover view and a progress overlay as a person sees them, in both profiles.
class OverlayScreenTest : public ui_test::SavedProfileTest<::testing::TestWithParam<const char*>> {};

TEST_P(OverlayScreenTest, MatchesItsApprovedImage) {
  const std::string device = GetParam();
  // Set before the window is made, as the window is given no frame and the layout below is taken
  // from its bounds.
  Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription(device));
  auto window = make<Window>();
  window->setBackgroundColor(Color::rgba(0.9, 0.93, 0.97, 1));
  window->makeKeyAndVisible();
  const Size size = window->bounds().size;

  auto content = make<ViewController>();
  content->view()->setBackgroundColor(Color::whiteColor());
  auto label = make<Label>(Rect::make(10, 10, 180, 24));
  label->setText("Bookmarks");
  content->view()->addSubview(label.get());
  auto popover = make<PopoverController>(content.get());
  popover->setPopoverContentSize({200, 120});
  // Placed from the right edge, as the hint's target is from the bottom, so one layout serves both
  // screen sizes.
  auto anchor = make<View>(Rect::make(size.width - 60, 10, 40, 30));
  anchor->setBackgroundColor(Color::rgba(0, 0.48, 1, 1));
  window->addSubview(anchor.get());
  popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), PopoverArrowDirectionUp, false);

  auto hint = make<PopoverView>("Long-press a page to add a note");
  hint->showAtRect(Rect::make(20, size.height - 60, 40, 40), window.get(), PopoverArrowDirectionDown, false);

  auto overlay = make<ProgressOverlay>(window.get());
  overlay->mode = ProgressOverlayMode::Determinate;
  // Set apart from the text: the details line says 12 of 40, which would be 0.3, and neither is
  // worked out from the other.
  overlay->setProgress(0.35);
  overlay->setLabelText("Saving");
  overlay->setDetailsLabelText("Page 12 of 40");
  overlay->show(false);
  // Fixes the stacking for the picture, with the overlay above the window's other subviews.
  window->bringSubviewToFront(overlay.get());
  Clock::shared().advance(1000);

  Ref<Image> shot = window->snapshot();
  const std::string approved =
      (testkit::SourceDir() / "tests/platform/uikit/approved" / ("overlays-" + device + ".png")).string();
  const platform::ScreenshotResult r = platform::CompareWithApproved(*shot, approved);
  // A mismatch does not end the test here, so the popover and the overlay are still closed below.
  EXPECT_TRUE(r.matches) << r.message;
  popover->dismissPopoverAnimated(false);
  overlay->hide(false);
}

// Each name selects both a device profile and an image, as "tablet" does overlays-tablet.png, so a
// new name needs both.
INSTANTIATE_TEST_SUITE_P(Devices, OverlayScreenTest, ::testing::Values("tablet", "phone"));

}  // namespace
}  // namespace mira::ui
