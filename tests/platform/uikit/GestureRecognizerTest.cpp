/*
 * Sends synthetic touches through a window on the virtual clock and checks how gesture recognizers
 * compete with each other, with a scroll view and with the touched view. The view's touch methods
 * and the recognizers' actions write into one shared log, so a single comparison shows both who
 * got a touch and in what order. Time matters as much as movement: long presses begin and double
 * taps give up only when the driver waits. Delegates let a test refuse touches, refuse to begin or
 * allow two gestures at once.
 */
#include "platform/uikit/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Window.h"
#include "VirtualClockTest.h"

namespace mira::ui {
namespace {

using platform::make;
using platform::TestDriver;
using Log = std::vector<std::string>;

// A view that writes its touch methods into a log.
class LoggingView : public View {
 public:
  // Keeps a reference to the log, so the log must outlive the view.
  LoggingView(const Rect& frame, Log& log) : View(frame), log_(log) {}
  void touchesBegan(const TouchSet&, const Event&) override { log_.push_back("view:began"); }
  void touchesMoved(const TouchSet&, const Event&) override {
    // Consecutive moves become one entry, so the expected logs do not depend on how many steps the
    // driver splits a drag into.
    if (log_.empty() || log_.back() != "view:moved") log_.push_back("view:moved");
  }
  void touchesEnded(const TouchSet&, const Event&) override { log_.push_back("view:ended"); }
  void touchesCancelled(const TouchSet&, const Event&) override { log_.push_back("view:cancelled"); }

 private:
  Log& log_;
};

// Logs "name:state", folding repeated "changed" actions into one.
GestureRecognizer::Action Logger(Log& log, std::string name) {
  // The log is captured by reference, but the name by value, since the parameter is gone by the
  // time the action runs.
  return [&log, name](GestureRecognizer* r) {
    const std::string entry = name + ":" + ToString(r->state());
    // Folds only when the last entry is the same; a "changed" that follows another recognizer's or
    // the view's entry is written again.
    if (r->state() == GestureRecognizerState::Changed && !log.empty() && log.back() == entry) return;
    log.push_back(entry);
  };
}

// Accepts touches and lets gestures begin unless a test replaces a function, but refuses
// simultaneous recognition until the flag is set.
struct Delegate : GestureRecognizerDelegate {
  std::function<bool(GestureRecognizer*)> shouldBegin = [](GestureRecognizer*) { return true; };
  std::function<bool(Touch*)> shouldReceive = [](Touch*) { return true; };
  bool simultaneous = false;
  bool gestureRecognizerShouldBegin(GestureRecognizer* r) override { return shouldBegin(r); }
  bool shouldReceiveTouch(GestureRecognizer*, Touch* t) override { return shouldReceive(t); }
  bool shouldRecognizeSimultaneouslyWith(GestureRecognizer*, GestureRecognizer*) override { return simultaneous; }
};

class GestureTest : public ui_test::VirtualClockTest<> {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    // The log is emptied because one test calls SetUp again on the same fixture object.
    log.clear();
    window = make<Window>(Rect::make(0, 0, 400, 300));
    window->makeKeyAndVisible();
    view = make<LoggingView>(Rect::make(0, 0, 400, 300), log);
    window->addSubview(view.get());
  }
  void TearDown() override {
    // Lets go of the window and the view before the base class tears down its clock.
    window = nullptr;
    view = nullptr;
    VirtualClockTest::TearDown();
  }
  // The page view's set: a single tap waiting for the double tap, both delaying touches, a long
  // press and a drag.
  void addPageGestures() {
    auto single = make<TapGestureRecognizer>(nullptr, Logger(log, "tap"));
    auto dbl = make<TapGestureRecognizer>(nullptr, Logger(log, "double"));
    dbl->numberOfTapsRequired = 2;
    // The single tap is held until the double tap has failed; otherwise the first tap of a double
    // tap would fire it.
    single->requireGestureRecognizerToFail(dbl.get());
    // With the delay the view does not hear of a touch while a tap is still possible, which is why
    // the expected logs for taps hold no view entries.
    dbl->delaysTouchesBegan = single->delaysTouchesBegan = true;
    auto press = make<LongPressGestureRecognizer>(nullptr, Logger(log, "press"));
    auto drag = make<PanGestureRecognizer>(nullptr, Logger(log, "drag"));
    // The local references end with this method; the view keeps the recognizers alive from here
    // on.
    for (GestureRecognizer* r : std::initializer_list<GestureRecognizer*>{single.get(), dbl.get(), press.get(), drag.get()})
      view->addGestureRecognizer(r);
  }

  // Declared before the window and the view, so it is destroyed after them and the view's
  // reference stays valid.
  Log log;
  Ref<Window> window;
  Ref<LoggingView> view;
};

TEST_F(GestureTest, PageGesturesReportInTheExpectedOrder) {
  struct Case {
    const char* name;
    std::function<void(TestDriver&)> run;
    Log expected;
  };
  const std::vector<Case> cases = {
      // The single tap fires only once the double tap has run out of time; the view never sees the
      // touches the taps held back and then took.
      {"tap", [](TestDriver& d) { d.tap({100, 100}); d.wait(400); }, {"tap:ended"}},
      {"double tap", [](TestDriver& d) { d.doubleTap({100, 100}); d.wait(400); }, {"double:ended"}},
      {"long press", [](TestDriver& d) { d.longPress({100, 100}, 800); d.wait(400); },
       {"press:began", "press:ended"}},
      {"drag", [](TestDriver& d) { d.drag({100, 100}, {200, 150}); d.wait(400); },
       {"drag:began", "drag:changed", "drag:ended"}},
      {"press then move", [](TestDriver& d) {
         d.send({{0, TouchPhase::Began, {50, 50}}});
         // Long enough for the press to begin before the finger moves, so the move is reported as
         // a change of the press and the drag does not start.
         d.wait(600);
         d.send({{0, TouchPhase::Moved, {80, 50}}});
         d.send({{0, TouchPhase::Ended, {80, 50}}});
         d.wait(400);
       },
       {"press:began", "press:changed", "press:ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, so each case first takes that state down and then
    // builds a fresh window and log.
    TearDown();
    SetUp();
    addPageGestures();
    TestDriver driver(*window);
    c.run(driver);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFailOnTheClock) {
  addPageGestures();
  TestDriver d(*window);
  d.tap({100, 100});
  EXPECT_TRUE(log.empty());
  // The tap has been recognized as such, but must stay silent while a second one could still come;
  // the interval runs out between 300 and 400 ms.
  d.wait(300);  // still inside the double-tap interval
  EXPECT_TRUE(log.empty());
  d.wait(100);
  EXPECT_EQ(log, (Log{"tap:ended"}));
}

TEST_F(GestureTest, RefusalsLeaveTouchesToOthers) {
  Delegate refuse;
  refuse.shouldBegin = [](GestureRecognizer*) { return false; };
  Delegate ignore;
  int asked = 0;
  // Counts the questions as well as refusing, to show how often the delegate is asked.
  ignore.shouldReceive = [&](Touch*) { ++asked; return false; };

  // A plain recognizer that never takes a touch, and a drag that refuses to begin inside a scroll
  // view: the scroll view's own pan moves the content.
  auto scroll = make<ScrollView>(Rect::make(0, 0, 400, 300));
  scroll->setContentSize({400, 1000});
  auto page = make<LoggingView>(Rect::make(0, 0, 400, 1000), log);
  scroll->addSubview(page.get());
  // The scroll view covers the fixture's own view, so the "view:" entries below come from the
  // page, which shares the log.
  window->addSubview(scroll.get());
  auto any = make<GestureRecognizer>(nullptr, Logger(log, "any"));
  any->delegate = &ignore;
  auto drag = make<PanGestureRecognizer>(nullptr, Logger(log, "drag"));
  drag->delegate = &refuse;
  page->addGestureRecognizer(any.get());
  page->addGestureRecognizer(drag.get());

  TestDriver d(*window);
  d.drag({200, 250}, {200, 150});
  // Asked once for the touch, not again for each move.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(any->state(), GestureRecognizerState::Possible);
  // The page gets the touch until the scroll view's pan begins and takes it away. Neither "any"
  // nor "drag" may leave an entry.
  EXPECT_EQ(log, (Log{"view:began", "view:moved", "view:cancelled"}));
  EXPECT_GT(scroll->contentOffset().y, 80);

  // Allowed, the page's drag wins over the scroll view's pan.
  log.clear();
  drag->delegate = nullptr;
  // The first drag has already scrolled the content, so the check is against this offset and not
  // against zero.
  const Point before = scroll->contentOffset();
  d.drag({200, 250}, {200, 150});
  EXPECT_EQ(scroll->contentOffset(), before);
  EXPECT_EQ(log.front(), "view:began");
  EXPECT_EQ(log.back(), "drag:ended");
}

TEST_F(GestureTest, SimultaneousRecognitionAndCancellingTouches) {
  Delegate both;
  auto pan = make<PanGestureRecognizer>(nullptr, Logger(log, "pan"));
  auto press = make<LongPressGestureRecognizer>(nullptr, Logger(log, "press"));
  // Wide enough that the 40-point move cannot count against the press.
  press->allowableMovement = 1000;
  // The pan leaves the view's touches alone, so the "view:cancelled" in the first log can only
  // come from the press.
  pan->cancelsTouchesInView = false;
  view->addGestureRecognizer(pan.get());
  view->addGestureRecognizer(press.get());
  TestDriver d(*window);
  // Without the delegate the long press, recognized first, keeps the pan from beginning.
  d.send({{0, TouchPhase::Began, {50, 50}}});
  d.wait(600);
  d.send({{0, TouchPhase::Moved, {90, 50}}});
  d.send({{0, TouchPhase::Ended, {90, 50}}});
  d.settle();
  EXPECT_EQ(log, (Log{"view:began", "view:cancelled", "press:began", "press:changed", "press:ended"}));

  log.clear();
  // Only the pan has a delegate; its consent is enough for both gestures to run together.
  pan->delegate = &both;
  both.simultaneous = true;
  // Now neither gesture cancels touches, so the view follows the touch to its end.
  press->cancelsTouchesInView = false;
  d.send({{0, TouchPhase::Began, {50, 50}}});
  d.wait(600);
  d.send({{0, TouchPhase::Moved, {90, 50}}});
  d.send({{0, TouchPhase::Ended, {90, 50}}});
  d.settle();
  // For one move the gesture actions come before the view's touchesMoved, and the same holds for
  // the lift.
  EXPECT_EQ(log, (Log{"view:began", "press:began", "press:changed", "pan:began", "view:moved", "pan:ended",
                      "press:ended", "view:ended"}));
}

TEST_F(GestureTest, SwipeAndPinchReportTheirValues) {
  auto swipe = make<SwipeGestureRecognizer>(nullptr, Logger(log, "swipe"));
  swipe->direction = SwipeDirectionLeft;
  double scale = 0;
  // Stores the scale at every action, so after the pinch it holds the final value, then passes the
  // recognizer on to an ordinary logging action.
  auto pinch = make<PinchGestureRecognizer>(nullptr, [&](GestureRecognizer* r) {
    scale = static_cast<PinchGestureRecognizer*>(r)->scale();
    Logger(log, "pinch")(r);
  });
  view->addGestureRecognizer(swipe.get());
  view->addGestureRecognizer(pinch.get());
  TestDriver d(*window);
  // Moves 150 points left and 5 down; the slight slant must still count as a left swipe.
  d.flick({300, 100}, {150, 105});
  EXPECT_EQ(log, (Log{"view:began", "view:moved", "view:cancelled", "swipe:ended"}));
  log.clear();
  d.flick({100, 100}, {250, 100});  // the wrong way
  // No gesture took the touch, so the view gets its normal end instead of a cancel.
  EXPECT_EQ(log, (Log{"view:began", "view:moved", "view:ended"}));
  log.clear();
  d.pinch({200, 150}, 2);
  EXPECT_NEAR(scale, 2, 1e-9);
  EXPECT_EQ(log.back(), "pinch:ended");
}

TEST_F(GestureTest, DisablingCancelsAGestureAndEnablingRestoresIt) {
  auto pan = make<PanGestureRecognizer>(nullptr, Logger(log, "pan"));
  view->addGestureRecognizer(pan.get());
  TestDriver d(*window);
  pan->setEnabled(false);  // idle: nothing to stop
  pan->setEnabled(true);
  d.send({{0, TouchPhase::Began, {50, 50}}});
  d.wait(20);
  d.send({{0, TouchPhase::Moved, {90, 50}}});
  // The pan has begun, so disabling it must report a cancel; the move and the lift that follow add
  // nothing to the log.
  pan->setEnabled(false);
  d.send({{0, TouchPhase::Moved, {120, 50}}});
  d.send({{0, TouchPhase::Ended, {120, 50}}});
  d.settle();
  EXPECT_EQ(log, (Log{"view:began", "view:cancelled", "pan:began", "pan:cancelled"}));
  // After the cancel the state is back at Possible, ready for a new gesture once the recognizer is
  // enabled.
  EXPECT_EQ(pan->state(), GestureRecognizerState::Possible);
  log.clear();
  pan->setEnabled(true);
  d.drag({50, 50}, {150, 50});
  EXPECT_EQ(log, (Log{"view:began", "view:moved", "view:cancelled", "pan:began", "pan:changed", "pan:ended"}));
  // A recognizer taken off its view mid-gesture stops.
  log.clear();
  d.send({{0, TouchPhase::Began, {50, 50}}});
  d.wait(20);
  d.send({{0, TouchPhase::Moved, {90, 50}}});
  // Removal acts like disabling: the running pan reports its cancel, and the lift no longer
  // reaches it.
  view->removeGestureRecognizer(pan.get());
  d.send({{0, TouchPhase::Ended, {90, 50}}});
  d.settle();
  EXPECT_EQ(log, (Log{"view:began", "view:cancelled", "pan:began", "pan:cancelled"}));
  EXPECT_EQ(pan->view(), nullptr);
}

TEST_F(GestureTest, TapCountsAndTouchLocations) {
  std::vector<unsigned> counts;
  std::vector<Point> points;
  class Counting : public View {
   public:
    using View::View;
    std::function<void(Touch*)> fn;
    // fn must be set before the first touch, as calling an empty std::function throws.
    void touchesBegan(const TouchSet& t, const Event&) override { fn(t.front()); }
  };
  auto inner = make<Counting>(Rect::make(100, 50, 100, 100));
  inner->fn = [&](Touch* t) {
    counts.push_back(t->tapCount());
    points.push_back(t->locationInView(t->view()));
  };
  // Placed over the fixture's view, so touches inside its frame go to it.
  window->addSubview(inner.get());
  TestDriver d(*window);
  d.tap({120, 60});
  d.wait(100);
  // 100 ms later and about two points away still counts as the second tap of a series; after the
  // 1000 ms wait below the count starts again at 1.
  d.tap({122, 61});
  d.wait(1000);
  d.tap({120, 60});
  EXPECT_EQ(counts, (std::vector<unsigned>{1, 2, 1}));
  // Window point (120, 60) less the view's origin (100, 50) gives (20, 10).
  EXPECT_EQ(points.front(), (Point{20, 10}));
}

}  // namespace
}  // namespace mira::ui
