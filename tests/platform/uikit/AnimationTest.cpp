/*
 * Drives view animations on a virtual clock and compares the model value on the view, which
 * changes at once, with the layer's presentation, which moves with time. The fixture puts the
 * shared clock on virtual time before a test, so an animation stands still until the test advances
 * it. Animation and completion blocks capture the test's locals by reference; completions record
 * their calls in a counter, a flag or a vector of strings, which the test then compares. Linear
 * curves are used where an intermediate value is checked, so that it can be worked out by hand.
 */
#include "platform/uikit/Animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;

class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::shared().useVirtualTime(); }
  // Runs ten virtual seconds before going back to real time. That is longer than the animations
  // started here, so one left half way ends on the virtual clock and does not reach into the next
  // test.
  void TearDown() override {
    Clock::shared().advance(10000);
    Clock::shared().useRealTime();
  }
  // Takes milliseconds, while animateWithDuration takes seconds: advance(250) is a quarter of a
  // 1.0 animation.
  static void advance(double ms) { Clock::shared().advance(ms); }
};

TEST_F(AnimationTest, ModelChangesAtOncePresentationFollowsTheClock) {
  auto v = make<View>(Rect::make(0, 0, 100, 100));
  bool finished = false;
  int calls = 0;
  View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear, [&] {
    v->setAlpha(0);
    v->setCenter({150, 50});
  }, [&](bool f) { finished = f, ++calls; });
  EXPECT_EQ(v->alpha(), 0);
  EXPECT_EQ(v->center(), (Point{150, 50}));
  EXPECT_EQ(v->layer()->presentation().opacity, 1);
  // A quarter of the way: opacity is 1 - 0.25 = 0.75, and the centre, which started at x 50, is at
  // 50 + 0.25 * 100 = 75.
  advance(250);
  EXPECT_NEAR(v->layer()->presentation().opacity, 0.75, 1e-9);
  EXPECT_NEAR(v->layer()->presentation().position.x, 75, 1e-9);
  EXPECT_EQ(calls, 0);
  advance(750);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(finished);
  // Once ended, the animation is gone from the layer and the presentation equals the model value
  // exactly, so no tolerance is needed.
  EXPECT_FALSE(v->layer()->hasAnimations());
  EXPECT_EQ(v->layer()->presentation().opacity, 0);
}

TEST_F(AnimationTest, CompletionsComeInEndOrderAndInterruptionReportsUnfinished) {
  auto a = make<View>(Rect::make(0, 0, 10, 10));
  auto b = make<View>(Rect::make(0, 0, 10, 10));
  std::vector<std::string> order;
  View::animateWithDuration(0.5, [&] { a->setAlpha(0.5); }, [&](bool f) { order.push_back(std::string("a:") + (f ? "1" : "0")); });
  View::animateWithDuration(0.2, [&] { b->setAlpha(0.5); }, [&](bool f) { order.push_back(std::string("b:") + (f ? "1" : "0")); });
  // Duration 0.3 after a delay of 0.1, so this ends at 400 ms, between the other two at 200 and
  // 500.
  View::animateWithDuration(0.3, 0.1, 0, [&] { b->setCenter({1, 1}); },
                            [&](bool f) { order.push_back(std::string("c:") + (f ? "1" : "0")); });
  // One step past all three ends must still deliver the completions by end time, not in the order
  // in which the animations were started.
  advance(600);
  EXPECT_EQ(order, (std::vector<std::string>{"b:1", "c:1", "a:1"}));

  // A new animation of the same property interrupts the old one.
  order.clear();
  View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear, [&] { a->setAlpha(1); },
                            [&](bool f) { order.push_back(std::string("first:") + (f ? "1" : "0")); });
  advance(500);
  // Half way from the 0.5 left by the first animation to 1.
  EXPECT_NEAR(a->layer()->presentation().opacity, 0.75, 1e-9);
  // Without BeginFromCurrentState the start would be the model value, which is already 1; with it
  // the fade starts from the 0.75 on screen.
  View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear | AnimationOptionBeginFromCurrentState,
                            [&] { a->setAlpha(0); },
                            [&](bool f) { order.push_back(std::string("second:") + (f ? "1" : "0")); });
  EXPECT_NEAR(a->layer()->presentation().opacity, 0.75, 1e-9);  // from where it stood
  // Moves no time, but lets the interrupted animation's completion run.
  advance(0);
  EXPECT_EQ(order, (std::vector<std::string>{"first:0"}));
  advance(500);
  // Half way from 0.75 to 0, hence 0.375.
  EXPECT_NEAR(a->layer()->presentation().opacity, 0.375, 1e-9);
  // A change without animation stops it as well.
  a->setAlpha(0.2);
  advance(0);
  EXPECT_EQ(order, (std::vector<std::string>{"first:0", "second:0"}));
  EXPECT_EQ(a->layer()->presentation().opacity, 0.2);
}

// A block that changes a property twice (a scroll view's size by a layout pass, then its offset)
// animates it from the value before the block to the last one.
TEST_F(AnimationTest, APropertySetTwiceInOneBlockStartsFromItsValueBeforeTheBlock) {
  auto v = make<View>(Rect::make(0, 0, 100, 100));
  int calls = 0;
  View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear, [&] {
    v->setBounds(Rect::make(0, 0, 100, 200));
    v->setBounds(Rect::make(0, -40, 100, 200));
  }, [&](bool) { ++calls; });
  // Half way from the bounds before the block: height (100 + 200) / 2 = 150 and y (0 - 40) / 2 =
  // -20. Starting from the first setBounds would show a height of 200 here.
  advance(500);
  const Rect seen = v->layer()->presentation().bounds;
  EXPECT_NEAR(seen.size.height, 150, 1e-9);
  EXPECT_NEAR(seen.origin.y, -20, 1e-9);
  advance(500);
  EXPECT_EQ(v->layer()->presentation().bounds, Rect::make(0, -40, 100, 200));
  // The replaced first change must neither complete the block early nor add a second call.
  EXPECT_EQ(calls, 1);
}

TEST_F(AnimationTest, ZeroDurationAndEmptyBlocksCompleteOnTheNextTurn) {
  auto v = make<View>(Rect::make(0, 0, 10, 10));
  std::vector<std::string> order;
  View::animateWithDuration(0, [&] { v->setAlpha(0.5); }, [&](bool f) { order.push_back(f ? "zero" : "zero-unfinished"); });
  View::animateWithDuration(0.4, [&] {}, [&](bool f) { order.push_back(f ? "empty" : "empty-unfinished"); });
  EXPECT_TRUE(order.empty());  // never inside the call
  // With a duration of zero the presentation takes the new value inside the call, and only the
  // completion is left for later.
  EXPECT_EQ(v->layer()->presentation().opacity, 0.5);
  EXPECT_FALSE(v->layer()->hasAnimations());
  // The empty block asked for 0.4 seconds, but it changed nothing, so its completion does not wait
  // for them.
  advance(0);
  EXPECT_EQ(order, (std::vector<std::string>{"zero", "empty"}));
}

TEST_F(AnimationTest, TheKeyboardCurveAndDelays) {
  auto v = make<View>(Rect::make(0, 0, 10, 10));
  // The curve is carried in the options from bit 16 upwards.
  View::animateWithDuration(1.0, 0, kKeyboardAnimationCurve << 16, [&] { v->setCenter({100, 0}); }, nullptr);
  // The keyboard curve starts fast: past a linear ramp early, arriving gently.
  advance(100);
  // The centre starts at x 5, so a linear ramp would be at 5 + 0.1 * 95 = 14.5 by now.
  const double early = v->layer()->presentation().position.x;
  EXPECT_GT(early, 20);
  advance(800);
  const double late = v->layer()->presentation().position.x;
  EXPECT_GT(late, 97);
  EXPECT_LT(late, 100);
  advance(100);
  EXPECT_EQ(v->layer()->presentation().position.x, 100);

  // During a delay the presentation holds the old value.
  View::animateWithDuration(0.5, 0.5, AnimationOptionCurveLinear, [&] { v->setCenter({0, 0}); }, nullptr);
  advance(400);
  EXPECT_EQ(v->layer()->presentation().position.x, 100);
  // 750 ms in all: 500 of delay and half of the 500 ms run, so x is half way from 100 to 0.
  advance(350);
  EXPECT_NEAR(v->layer()->presentation().position.x, 50, 1e-9);
}

TEST_F(AnimationTest, ASpringSettlesWithinItsDuration) {
  // Full damping must not pass the target, even with a starting velocity; weaker damping must.
  struct Case {
    double damping, velocity;
    bool overshoots;
  } cases[] = {{1.0, 0, false}, {1.0, 2, false}, {0.5, 0, true}, {0.2, 5, true}};
  for (const Case& c : cases) {
    auto v = make<View>(Rect::make(0, 0, 10, 10));
    bool done = false, finished = false;
    View::animateWithDuration(0.5, 0, c.damping, c.velocity, 0, [&] { v->setCenter({100, 0}); },
                              [&](bool f) { done = true, finished = f; });
    double peak = 0;
    // Samples up to 480 ms of the 500, so the last 20 ms can show the exact landing and the
    // completion.
    for (int ms = 0; ms < 480; ms += 10) {
      advance(10);
      peak = std::max(peak, v->layer()->presentation().position.x);
    }
    EXPECT_NEAR(v->layer()->presentation().position.x, 100, 1.0) << c.damping;
    // Half a point of slack keeps rounding from counting as an overshoot.
    EXPECT_EQ(peak > 100.5, c.overshoots) << c.damping << " peak " << peak;
    advance(20);
    EXPECT_TRUE(done && finished);
    EXPECT_EQ(v->layer()->presentation().position.x, 100);
  }
}

TEST_F(AnimationTest, AnimatingViewsTakeTouchesOnlyWhenAllowed) {
  auto w = make<Window>(Rect::make(0, 0, 100, 100));
  auto v = make<View>(Rect::make(0, 0, 100, 100));
  w->addSubview(v.get());
  View::animateWithDuration(1.0, [&] { v->setAlpha(0.5); });
  // The animating view is passed over, so the touch falls through to the window behind it.
  EXPECT_EQ(w->hitTest({50, 50}), w.get());
  advance(1000);
  EXPECT_EQ(w->hitTest({50, 50}), v.get());
  View::animateWithDuration(1.0, 0, AnimationOptionAllowUserInteraction, [&] { v->setAlpha(1); }, nullptr);
  EXPECT_EQ(w->hitTest({50, 50}), v.get());
}

TEST_F(AnimationTest, LayoutInsideABlockAnimatesConstraintChanges) {
  auto root = make<View>(Rect::make(0, 0, 200, 100));
  auto box = make<View>(Rect::make(0, 0, 50, 50));
  root->addSubview(box.get());
  root->layoutIfNeeded();
  View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear, [&] { box->setFrame(Rect::make(100, 0, 50, 50)); }, nullptr);
  advance(500);
  // The position is the centre, not the origin: it goes from 25 to 125, so half way is 75.
  EXPECT_NEAR(box->layer()->presentation().position.x, 75, 1e-9);
}

TEST_F(AnimationTest, TransitionsCompleteAfterTheirDuration) {
  auto v = make<View>(Rect::make(0, 0, 10, 10));
  v->setBackgroundColor(Color::redColor());
  bool done = false;
  View::transitionWithView(v.get(), 0.3, AnimationOptionTransitionCrossDissolve,
                           [&] { v->setBackgroundColor(Color::blueColor()); }, [&](bool f) { done = f; });
  EXPECT_EQ(v->backgroundColor(), Color::blueColor());
  // The model colour is already blue; the layer holds the transition until the duration has
  // passed.
  ASSERT_TRUE(v->layer()->transition);
  advance(150);
  // Half way: the old red over the new blue at half strength.
  const auto mid = v->snapshot()->pixelAt(5, 5);
  EXPECT_NEAR(mid.r, 128, 2);
  EXPECT_NEAR(mid.b, 127, 2);
  advance(150);
  EXPECT_TRUE(done);
  EXPECT_FALSE(v->layer()->transition);
  EXPECT_EQ(v->snapshot()->pixelAt(5, 5).b, 255);
}

}  // namespace
}  // namespace mira::ui
