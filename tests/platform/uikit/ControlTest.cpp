/*
 * Puts buttons, value controls and an activity indicator in a key window and works them with
 * synthetic touches on the virtual clock. Actions registered on the controls append strings to a
 * local vector, so a test checks which events were sent and in what order. Changes made by code
 * and changes made by touch are kept apart, because only the latter may send value-changed. The
 * last test lays out a whole screen of controls under navigation bars and compares its snapshot
 * with an approved image for each device profile.
 */
#include "VirtualClockTest.h"
#include "platform/uikit/Control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;

class ControlTest : public ui_test::KeyWindowTest<> {
 protected:
  // Gives a point in window coordinates, which the driver's touches use; the null view stands for
  // the window. fx is a fraction of the width, so 0.9 on a 300-point segmented control is 270
  // points in, inside the last of its three segments.
  Point centre(View& v, double fx = 0.5) {
    return v.convertPointToView({v.bounds().size.width * fx, v.bounds().size.height / 2}, nullptr);
  }
};

TEST_F(ControlTest, ButtonStatesAndTouchUpInside) {
  auto b = Button::buttonWithType(ButtonType::System);
  b->setFrame(Rect::make(100, 100, 120, 40));
  b->setTitle("Open", ControlStateNormal);
  b->setTitle("Opening", ControlStateHighlighted);
  b->setTitleColor(Color::redColor(), ControlStateSelected);
  window_->addSubview(b.get());
  std::vector<std::string> events;
  // Reading the title inside the action shows that the highlight is set before touch-down is sent:
  // the log gets "Opening", not "Open".
  b->addTarget(ControlEventTouchDown, [&](Control& c) { events.push_back("down:" + dynamic_cast<Button&>(c).currentTitle()); });
  b->addTarget(ControlEventTouchUpInside, [&](Control&) { events.push_back("upInside"); });
  // The returned ids are kept because removeTarget needs them further down.
  const uint64_t outside = b->addTarget(ControlEventTouchUpOutside, [&](Control&) { events.push_back("upOutside"); });
  // One action serves both events and tells them apart by the highlight, which is already updated
  // when the action runs.
  const uint64_t exits = b->addTarget(ControlEventTouchDragExit | ControlEventTouchDragEnter, [&](Control& c) {
    events.push_back(c.isHighlighted() ? "dragEnter" : "dragExit");
  });

  platform::TestDriver driver(*window_);
  driver.tap(centre(*b));
  EXPECT_EQ(events, (std::vector<std::string>{"down:Opening", "upInside"}));
  EXPECT_FALSE(b->isHighlighted());
  EXPECT_EQ(b->currentTitle(), "Open");
  // Dragging far away lifts outside.
  events.clear();
  driver.drag(centre(*b), {centre(*b).x + 300, centre(*b).y + 300});
  EXPECT_EQ(events, (std::vector<std::string>{"down:Opening", "dragExit", "upOutside"}));
  // Out and back in: one exit, one enter, and the lift is inside.
  events.clear();
  driver.path({centre(*b), {centre(*b).x + 300, centre(*b).y}, centre(*b)});
  EXPECT_EQ(events, (std::vector<std::string>{"down:Opening", "dragExit", "dragEnter", "upInside"}));
  // Touch-down and touch-up-inside stay registered, so the empty log after the next tap is due to
  // the disabled state and not to missing actions.
  b->removeTarget(outside);
  b->removeTarget(exits);
  // Disabled: no actions; per-state lookups fall back to normal.
  events.clear();
  b->setEnabled(false);
  driver.tap(centre(*b));
  EXPECT_TRUE(events.empty());
  // No title was set for the disabled state, so the normal one is returned.
  EXPECT_EQ(b->titleForState(ControlStateDisabled), "Open");
  EXPECT_EQ(b->titleColorForState(ControlStateSelected), Color::redColor());
}

TEST_F(ControlTest, ValueControlsFollowTouchesAndCodeSendsNothing) {
  auto sw = make<Switch>(Rect::make(10, 10, 0, 0));
  auto slider = make<Slider>(Rect::make(10, 60, 228, 30));
  slider->minimumValue = 10;
  slider->maximumValue = 20;
  auto seg = make<SegmentedControl>(std::vector<std::string>{"One", "Two", "Three"});
  seg->setFrame(Rect::make(10, 120, 300, 29));
  seg->setEnabledForSegment(false, 2);
  for (View* v : std::initializer_list<View*>{sw.get(), slider.get(), seg.get()}) window_->addSubview(v);
  std::vector<std::string> changes;
  sw->addTarget(ControlEventValueChanged, [&](Control&) { changes.push_back(sw->isOn() ? "on" : "off"); });
  seg->addTarget(ControlEventValueChanged, [&](Control&) { changes.push_back("seg" + std::to_string(seg->selectedSegmentIndex())); });
  slider->addTarget(ControlEventValueChanged, [&](Control&) { changes.push_back("slider"); });

  // Setters called by code must change the values without sending value-changed.
  sw->setOn(true);
  slider->setValue(15);
  seg->setSelectedSegmentIndex(0);
  EXPECT_TRUE(changes.empty());

  platform::TestDriver driver(*window_);
  // The switch was turned on by code above, so the first tap turns it off.
  driver.tap(centre(*sw));
  driver.tap(centre(*seg, 0.5));
  driver.tap(centre(*seg, 0.9));  // disabled segment
  driver.tap(centre(*seg, 0.5));  // unchanged: nothing sent
  EXPECT_EQ(changes, (std::vector<std::string>{"off", "seg1"}));
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);

  // The drag ends at the window's right edge, past the end of the slider, and the value must stop
  // at the maximum of 20.
  driver.drag(centre(*slider, 0.5), {window_->bounds().size.width, centre(*slider).y});
  EXPECT_EQ(slider->value(), 20);
  // How many changes a drag sends depends on its moves, so only their presence is checked.
  EXPECT_GT(std::count(changes.begin(), changes.end(), "slider"), 0);
  // Out-of-range and non-finite values.
  slider->setValue(-5);
  // -5 is below the minimum and is held at 10.
  EXPECT_EQ(slider->value(), 10);
  slider->setValue(std::nan(""));
  EXPECT_EQ(slider->value(), 10);
  // Index 7 does not exist among three segments, so the selection stays at 1.
  seg->setSelectedSegmentIndex(7);
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
  // Removing the selected segment clears the selection; it does not pass to the segment that moves
  // into its place.
  seg->removeSegmentAtIndex(1);
  EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::kNoSegment);
}

TEST_F(ControlTest, ActivityIndicatorTurnsOnTheClockAndHidesWhenStopped) {
  auto spinner = make<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  EXPECT_TRUE(spinner->isHidden());
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  // The spinner makes twelve steps a second, so three take 250 ms; the extra millisecond keeps
  // rounding from leaving it at the second.
  Clock::shared().advance(1000.0 / 12 * 3 + 1);
  EXPECT_EQ(spinner->phase(), 3);
  spinner->stopAnimating();
  Clock::shared().advance(1000);
  // A further second passes after the stop and the phase must not move.
  EXPECT_EQ(spinner->phase(), 3);
  EXPECT_TRUE(spinner->isHidden());
  // The weak reference shows whether the view is gone once the test's own reference is dropped
  // with the timer still running.
  platform::Weak<ActivityIndicatorView> weak(spinner.get());
  spinner->startAnimating();
  spinner = nullptr;  // the running timer does not keep it
  EXPECT_TRUE(weak.expired());
}

// A screen of bars and controls as a person sees it, in both device profiles.
class ControlScreenTest : public ui_test::SavedProfileTest<::testing::TestWithParam<const char*>> {};

TEST_P(ControlScreenTest, MatchesItsApprovedImage) {
  const std::string device = GetParam();
  // The profile is set before the window is made, as the window gets no frame of its own here.
  Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription(device));
  auto window = make<Window>();
  window->makeKeyAndVisible();
  auto content = make<ViewController>();
  content->setTitle("Settings");
  content->navigationItem()->setRightBarButtonItem(make<BarButtonItem>(BarButtonSystemItem::Done, nullptr));
  content->toolbarItems = {make<BarButtonItem>("Pages", nullptr), BarButtonItem::flexibleSpace(),
                           make<BarButtonItem>("Share", nullptr)};
  auto nav = make<NavigationController>(content.get());
  nav->setToolbarHidden(false, false);
  SetRootViewController(*window, nav.get());
  View* v = content->view();
  auto button = Button::buttonWithType(ButtonType::System);
  button->setTitle("Open Document", ControlStateNormal);
  button->sizeToFit();
  // Keeps the size found by sizeToFit and changes only the origin.
  button->setFrame(Rect{{20, 20}, button->frame().size});
  auto sw = make<Switch>(Rect::make(20, 70, 0, 0));
  sw->setOn(true);
  auto slider = make<Slider>(Rect::make(20, 120, 260, 30));
  slider->setValue(0.4);
  auto seg = make<SegmentedControl>(std::vector<std::string>{"Pages", "Outline", "Notes"});
  seg->setFrame(Rect{{20, 170}, seg->frame().size});
  seg->setSelectedSegmentIndex(1);
  auto progress = make<ProgressView>(Rect::make(20, 220, 260, ProgressView::kHeight));
  progress->setProgress(0.7);
  auto spinner = make<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  spinner->setCenter({40, 260});
  spinner->startAnimating();
  for (View* c : std::initializer_list<View*>{button.get(), sw.get(), slider.get(), seg.get(), progress.get(), spinner.get()})
    v->addSubview(c);
  // The spinner turns on the virtual clock, so a fixed step gives the same phase, and the same
  // picture, in every run.
  Clock::shared().advance(1000);
  Ref<Image> shot = window->snapshot();
  // Each profile has its own picture: controls-tablet.png and controls-phone.png.
  const std::string approved =
      (testkit::SourceDir() / "tests/platform/uikit/approved" / ("controls-" + device + ".png")).string();
  const platform::ScreenshotResult r = platform::CompareWithApproved(*shot, approved);
  EXPECT_TRUE(r.matches) << r.message;
  spinner->stopAnimating();
  // Takes the controller off the window while both exist; locals are released in reverse order, so
  // nav goes before window.
  SetRootViewController(*window, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, ControlScreenTest, ::testing::Values("tablet", "phone"));

}  // namespace
}  // namespace mira::ui
