// The touch visualizer over a phone window on the virtual clock: rings that follow their fingers,
// fade in 0.4 s when lifted and are free again, an eleventh finger that shows none, and an
// application that receives every touch exactly as without the visualizer.
#include "app/QTWTouchVisualizer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "app/MiraAppBundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Screen.h"
#include "testkit/Corpus.h"

namespace {

using mira::platform::Clock;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Ref;
using mira::ui::TouchInput;
using mira::ui::TouchPhase;
using Log = std::vector<std::string>;

// Writes every touch it is given: phase, finger and place.
class TouchLogView : public mira::ui::View {
 public:
  // The view fills the 320 by 568 phone window, so a touch anywhere in it reaches the log.
  explicit TouchLogView(Log& log) : View(mira::platform::Rect::make(0, 0, 320, 568)), log_(log) {}
  void touchesBegan(const mira::ui::TouchSet& t, const mira::ui::Event&) override { note("began", t); }
  void touchesMoved(const mira::ui::TouchSet& t, const mira::ui::Event&) override { note("moved", t); }
  void touchesEnded(const mira::ui::TouchSet& t, const mira::ui::Event&) override { note("ended", t); }
  void touchesCancelled(const mira::ui::TouchSet& t, const mira::ui::Event&) override { note("cancelled", t); }

 private:
  // Writes one entry for each touch, not for each event: two fingers in one event give two
  // entries, such as "began 1 80,200" and "began 2 240,360".
  void note(const char* what, const mira::ui::TouchSet& touches) {
    for (const mira::ui::Touch* t : touches) {
      std::ostringstream s;
      s << what << ' ' << t->finger() << ' ' << t->locationInWindow().x << ',' << t->locationInWindow().y;
      log_.push_back(s.str());
    }
  }
  // A reference, so a test can swap the log's contents out and the view goes on writing into the
  // same object.
  Log& log_;
};

class TouchVisualizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription("phone"));
    // Built after the profile is set, so that the window is a phone's.
    screen_.emplace(false);
    logView_ = make<TouchLogView>(log_);
    logView_->setBackgroundColor(mira::platform::Color::rgba(0.85, 0.9, 1, 1));
    screen_->root->view()->addSubview(logView_.get());
  }
  void TearDown() override {
    // The visualizer is reached through static calls and is not owned by the fixture, so it is
    // hidden here, while the application's window still exists.
    QTWTouchVisualizer::hide();
    screen_.reset();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  mira::ui::Window& window() { return *screen_->window; }
  // Finds the ring in use whose centre is exactly at the point, or null. A tag of 0 marks a free
  // ring, which may still lie where its last finger left it. The visualizer has to be showing,
  // since its window is used unchecked.
  static QTWTouchMarkerView* MarkerAt(Point p) {
    for (const auto& v : QTWTouchVisualizer::window()->subviews()) {
      auto* m = dynamic_cast<QTWTouchMarkerView*>(v.get());
      if (m && m->tag != 0 && m->center().x == p.x && m->center().y == p.y) return m;
    }
    return nullptr;
  }
  // Lists the rings in use in the order of the window's subviews, which lets two lists be compared
  // place by place.
  static std::vector<QTWTouchMarkerView*> Following() {
    std::vector<QTWTouchMarkerView*> out;
    for (const auto& v : QTWTouchVisualizer::window()->subviews())
      if (auto* m = dynamic_cast<QTWTouchMarkerView*>(v.get()); m && m->tag != 0) out.push_back(m);
    return out;
  }

  // Two fingers come down, move, one rests while the other moves, both lift.
  void TwoFingers(mira::platform::TestDriver& driver, const std::function<void()>& midTouch = {}) {
    driver.send({{1, TouchPhase::Began, {80, 200}}, {2, TouchPhase::Began, {240, 360}}});
    driver.wait(50);
    driver.send({{1, TouchPhase::Moved, {100, 220}}, {2, TouchPhase::Moved, {220, 340}}});
    driver.wait(50);
    // The resting finger is left out of the event, and its ring has to stay at 220,340.
    driver.send({{1, TouchPhase::Moved, {120, 260}}});
    driver.wait(50);
    if (midTouch) midTouch();
    driver.send({{1, TouchPhase::Ended, {120, 260}}});
    driver.wait(200);
    driver.send({{2, TouchPhase::Ended, {220, 340}}});
    driver.wait(600);
  }

  std::optional<toolkit_test::Screen> screen_;
  Ref<TouchLogView> logView_;
  Log log_;
  mira::platform::DeviceProfile saved_;
};

TEST_F(TouchVisualizerTest, RingsFollowTheirFingersAndFadeWhenLifted) {
  mira::platform::TestDriver driver(window());
  Log without;
  TwoFingers(driver);
  // The run without the visualizer is the yardstick. Swapping also empties the log for the run
  // with it.
  without.swap(log_);

  QTWTouchVisualizer::show();
  QTWVisualizerWindow* vis = QTWTouchVisualizer::window();
  ASSERT_NE(vis, nullptr);
  QTWTouchVisualizer::show();  // shown already: the same window
  EXPECT_EQ(QTWTouchVisualizer::window(), vis);
  EXPECT_EQ(vis->windowLevel, mira::ui::WindowLevelAlert);
  // The window lies above the application's, so it has to let touches through for the application
  // to get them.
  EXPECT_FALSE(vis->userInteractionEnabled);
  EXPECT_EQ(vis->tag, 1);
  EXPECT_EQ(vis->frame(), window().frame());
  EXPECT_TRUE(window().isKeyWindow()) << "the visualizer never becomes the key window";
  // All ten rings exist from the start and are reused, which is why an eleventh finger finds none.
  EXPECT_EQ(vis->subviews().size(), 10u);

  TwoFingers(driver, [&] {
    // A failed ASSERT in this block leaves the block, not the test; TwoFingers then carries on.
    ASSERT_EQ(Following().size(), 2u);
    QTWTouchMarkerView* first = MarkerAt({120, 260});
    QTWTouchMarkerView* second = MarkerAt({220, 340});  // resting where it last moved
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->bounds().size, (mira::platform::Size{30, 30}));
    const auto shot = mira::ui::Window::screenSnapshot();
    const auto r = mira::platform::CompareWithApproved(
        *shot, (mira::testkit::SourceDir() / "tests/src/iOS/app/approved/touch-rings-phone.png").string());
    EXPECT_TRUE(r.matches) << r.message;

    // The first finger lifts: its ring fades over 0.4 s with the ease-out curve; the other stays.
    mira::platform::Weak<QTWTouchMarkerView> fading(first);
    // Sent straight to the window at the clock's present time, so the 200 ms below are counted
    // from the lift.
    window().sendEvent(mira::ui::Event::touches({{1, TouchPhase::Ended, {120, 260}}}, Clock::shared().now()));
    Clock::shared().advance(200);
    // The presentation layer gives the opacity as shown at this moment of the fade. A
    // straight-line fade would stand at 0.5 after 200 of 400 ms.
    const double mid = first->layer()->presentation().opacity;
    EXPECT_GT(mid, 0.0);
    EXPECT_LT(mid, 0.5) << "ease-out: more than half gone at half time";
    EXPECT_EQ(second->layer()->presentation().opacity, 1.0);
    // A fading ring still counts as taken, so it cannot be handed to another finger in the middle
    // of its fade.
    EXPECT_NE(first->tag, 0);
    // 450 ms have now passed since the lift, 50 more than the fade takes.
    Clock::shared().advance(250);
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(first->tag, 0);
    // The opacity is back at full while the ring is hidden, so the next finger does not get an
    // invisible one.
    EXPECT_EQ(first->alpha(), 1.0);
    EXPECT_FALSE(second->isHidden());
    EXPECT_EQ(Following().size(), 1u);
  });
  EXPECT_TRUE(Following().empty());
  EXPECT_EQ(log_, without) << "the application gets every touch as without the visualizer";
}

TEST_F(TouchVisualizerTest, AnEleventhFingerShowsNoRingAndMovesNone) {
  QTWTouchVisualizer::show();
  mira::platform::TestDriver driver(window());
  std::vector<TouchInput> down;
  // The fingers stand 28 points apart, from x = 20 to x = 272, all within the 320-point window and
  // no two at the same place.
  for (int f = 0; f < 10; ++f) down.push_back({f, TouchPhase::Began, {20.0 + 28 * f, 100}});
  driver.send(down);
  ASSERT_EQ(Following().size(), 10u);
  std::vector<Point> before;
  for (QTWTouchMarkerView* m : Following()) before.push_back(m->center());

  driver.send({{10, TouchPhase::Began, {160, 400}}});
  // The move matters as much as the touch down, because a finger without a ring can also pick one
  // up when it moves.
  driver.send({{10, TouchPhase::Moved, {170, 420}}});
  std::vector<Point> after;
  for (QTWTouchMarkerView* m : Following()) after.push_back(m->center());
  // The same centres in the same order: no ring was taken from a finger that had one.
  EXPECT_EQ(after, before);
  EXPECT_EQ(MarkerAt({170, 420}), nullptr);

  // A ring freed by a lifted finger serves the next finger that moves.
  driver.send({{0, TouchPhase::Ended, {20, 100}}});
  // The ring is free only after its 0.4 s fade, so the wait has to be longer than that.
  driver.wait(500);
  // Finger 10 has been down all the time, and this movement alone gets it the freed ring.
  driver.send({{10, TouchPhase::Moved, {180, 440}}});
  EXPECT_NE(MarkerAt({180, 440}), nullptr);
  std::vector<TouchInput> up;
  // Finger 0 is up already, so fingers 1 to 10 are the ten that still hold rings.
  for (int f = 1; f <= 10; ++f) up.push_back({f, TouchPhase::Ended, {0, 0}});
  driver.send(up);
  driver.wait(500);
  EXPECT_TRUE(Following().empty());
}

}  // namespace
