/*
 * Turns touch callbacks into gesture states: finger positions are measured in window coordinates
 * and compared with the device profile's slop, and the outcome goes to setState, which may hold or
 * refuse it. Tap and swipe jump straight to Ended, while long press, pan and pinch pass through
 * Began and Changed. A recognition held by a failure requirement still reads as Possible, so the
 * move handlers of long press, pan, pinch and swipe also test hasPendingState before asking again.
 */
#include "platform/uikit/GestureRecognizers.h"

#include <cmath>

#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"

namespace mira::ui {

using S = GestureRecognizerState;

namespace {
const platform::DeviceProfile& Profile() { return Screen::mainScreen().profile(); }
double Distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
bool InProgress(S s) { return s == S::Began || s == S::Changed; }
// A vector in window coordinates as seen in `view`'s coordinates.
Point VectorInView(Point v, const View* view) {
  if (!view) return v;
  // Converting the origin too and subtracting it removes the view's offset but keeps scale and
  // rotation: if (0,0) maps to (-20,-50) and (30,0) to (10,-50), the vector is (30,0).
  const Point o = view->convertPointFromView({0, 0}, nullptr);
  const Point p = view->convertPointFromView(v, nullptr);
  return {p.x - o.x, p.y - o.y};
}
}  // namespace

// Tap.

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
  // The timer that may be running is the wait for the next tap; left alive, it could fail a double
  // tap while its second touch is still down.
  stopTimer();
  const Point p = touches.front()->locationInWindow();
  if (taps_ == 0 && touchesThisTap_ == 0) tapStart_ = p;
  // Later fingers and taps may land up to four slops from the first finger of the first tap, a
  // wider limit than the single slop a finger may drift once down.
  if (Distance(p, tapStart_) > 4 * Profile().touchSlop) return setState(S::Failed);
  ++touchesThisTap_;
  starts_.push_back({touches.front(), p});
  if (numberOfTouches() > numberOfTouchesRequired) setState(S::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
  const Touch* t = touches.front();
  for (const auto& [touch, start] : starts_)
    if (touch == t && Distance(t->locationInWindow(), start) > Profile().touchSlop) return setState(S::Failed);
}

// A tap counts when its last finger lifts. With two taps required, the first lift makes taps_ 1
// and starts the wait; the second makes it 2 and sets Ended. The finger records are cleared
// between taps, but taps_ lasts until reset.
void TapGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (numberOfTouches() > 0) return;
  if (touchesThisTap_ < numberOfTouchesRequired) return setState(S::Failed);
  touchesThisTap_ = 0;
  starts_.clear();
  if (++taps_ >= numberOfTapsRequired) return setState(S::Ended);
  startTimer(Profile().doubleTapInterval, [this] { setState(S::Failed); });
}

void TapGestureRecognizer::reset() {
  taps_ = 0;
  starts_.clear();
  touchesThisTap_ = 0;
}

// Long press.

LongPressGestureRecognizer::LongPressGestureRecognizer()
    : minimumPressDuration(Profile().longPressDuration), allowableMovement(Profile().touchSlop) {}

LongPressGestureRecognizer::LongPressGestureRecognizer(platform::Object* target, Action action)
    : GestureRecognizer(target, std::move(action)),
      minimumPressDuration(Profile().longPressDuration),
      allowableMovement(Profile().touchSlop) {}

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (state() != S::Possible) return;
  // Taken again for each finger that lands, so the centroid's jump is not mistaken for movement.
  start_ = locationInView(nullptr);
  if (numberOfTouches() > numberOfTouchesRequired) return setState(S::Failed);
  if (numberOfTouches() == numberOfTouchesRequired)
    startTimer(minimumPressDuration, [this] { setState(S::Began); });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  // The movement limit applies only while waiting; once the press is held or has begun, the
  // fingers may wander.
  if (state() == S::Possible && !hasPendingState()) {
    if (Distance(locationInView(nullptr), start_) > allowableMovement) setState(S::Failed);
  } else if (InProgress(state())) {
    setState(S::Changed);
  }
}

// Lifting any one finger ends the press, even if others stay down.
void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (InProgress(state())) setState(S::Ended);
  else if (state() == S::Possible) setState(S::Failed);
}

// Pan.

Point PanGestureRecognizer::centroid() const { return locationInView(nullptr); }

void PanGestureRecognizer::rebase() {
  // The centroid jumps when a finger comes or goes: keep the translation where it was.
  const Point c = centroid();
  // Example along x: with start_ 100 and last_ 130, a second finger moves the centroid to 180;
  // start_ becomes 150 and last_ 180, so the translation is still 30.
  start_ = {c.x - (last_.x - start_.x), c.y - (last_.y - start_.y)};
  last_ = c;
}

void PanGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
  if (numberOfTouches() == 1 && state() == S::Possible) {
    start_ = last_ = centroid();
    samples_.clear();
    samples_.push_back({event.timestamp(), last_});
    return;
  }
  if (numberOfTouches() > maximumNumberOfTouches) {
    if (state() == S::Possible) setState(S::Failed);
    return;
  }
  rebase();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
  last_ = centroid();
  samples_.push_back({event.timestamp(), last_});
  while (samples_.size() > 2 && samples_.back().first - samples_.front().first > 0.1) samples_.pop_front();
  // last_ and samples_ are updated before this test, so a pan held by another recognizer has the
  // current translation and velocity when it is let through. The translation at Began includes the
  // distance that crossed the slop.
  if (state() == S::Possible) {
    if (hasPendingState()) return;
    if (numberOfTouches() >= minimumNumberOfTouches && Distance(last_, start_) > Profile().touchSlop)
      setState(S::Began);
  } else if (InProgress(state())) {
    setState(S::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&, const Event& event) {
  // A finger that stood still before lifting leaves no speed behind.
  samples_.push_back({event.timestamp(), last_});
  while (samples_.size() > 2 && samples_.back().first - samples_.front().first > 0.1) samples_.pop_front();
  // With a minimum of two, lifting one of two fingers ends the pan; the test for zero covers a
  // minimum of 0.
  if (numberOfTouches() == 0 || numberOfTouches() < minimumNumberOfTouches) {
    if (InProgress(state())) setState(S::Ended);
    else if (state() == S::Possible) setState(S::Failed);
    return;
  }
  rebase();
}

void PanGestureRecognizer::reset() {
  samples_.clear();
  start_ = last_ = {};
}

Point PanGestureRecognizer::translationInView(const View* view) const {
  return VectorInView({last_.x - start_.x, last_.y - start_.y}, view);
}

// Inverse of translationInView: it moves start_ so that last_ - start_ equals the given vector in
// the window. Setting {0, 0} makes later reads give only the movement since this call; the
// velocity samples are untouched.
void PanGestureRecognizer::setTranslation(Point t, const View* view) {
  const Point w = view ? Point{view->convertPointToView(t, nullptr).x - view->convertPointToView({0, 0}, nullptr).x,
                               view->convertPointToView(t, nullptr).y - view->convertPointToView({0, 0}, nullptr).y}
                       : t;
  start_ = {last_.x - w.x, last_.y - w.y};
}

// Average speed from the oldest to the newest sample kept: 20 points in 0.05 s gives 400 points
// per second. Fewer than two samples, or no time between them, gives zero instead of a division by
// zero.
Point PanGestureRecognizer::velocityInView(const View* view) const {
  if (samples_.size() < 2) return {};
  const auto& a = samples_.front();
  const auto& b = samples_.back();
  const double dt = b.first - a.first;
  if (dt <= 0) return {};
  return VectorInView({(b.second.x - a.second.x) / dt, (b.second.y - a.second.y) / dt}, view);
}

// Pinch.

double PinchGestureRecognizer::distance() const {
  const TouchSet& t = trackedTouches();
  return t.size() < 2 ? 0 : Distance(t[0]->locationInWindow(), t[1]->locationInWindow());
}

void PinchGestureRecognizer::setScale(double s) {
  // base_ is the finger distance that counts as scale 1. With the fingers 200 apart, setting 2
  // makes it 100, so spreading them to 250 then gives 2.5.
  if (s > 0 && distance() > 0) base_ = distance() / s;
  scale_ = s;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
  if (numberOfTouches() == 2) {
    base_ = distance() / (scale_ > 0 ? scale_ : 1);
    lastTime_ = event.timestamp();
  } else if (numberOfTouches() > 2 && state() == S::Possible) {
    setState(S::Failed);
  }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
  if (numberOfTouches() != 2 || base_ <= 0) return;
  const double d = distance();
  const double s = d / base_;
  const double dt = event.timestamp() - lastTime_;
  if (dt > 0) velocity_ = (s - scale_) / dt;
  lastTime_ = event.timestamp();
  if (state() == S::Possible) {
    if (hasPendingState()) return;
    // base_ * scale_ is the distance at the last known scale, so the threshold is in points of
    // finger travel, not in scale.
    if (std::abs(d - base_ * scale_) > Profile().touchSlop) {
      scale_ = s;
      setState(S::Began);
    }
  } else if (InProgress(state())) {
    scale_ = s;
    setState(S::Changed);
  }
}

// A pinch in progress ends with the first finger lifted; one not yet begun survives until no
// finger is left, so a second finger can come down again.
void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (InProgress(state())) setState(S::Ended);
  else if (state() == S::Possible && numberOfTouches() == 0) setState(S::Failed);
}

void PinchGestureRecognizer::reset() {
  // A zero base_ makes touchesMoved return early until two fingers are down and touchesBegan has
  // measured them.
  base_ = 0;
  scale_ = 1;
  velocity_ = 0;
}

// Swipe.

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (numberOfTouches() > numberOfTouchesRequired) return setState(S::Failed);
  // Each further finger restarts both the origin and the time limit, since startTimer replaces the
  // earlier timer.
  start_ = locationInView(nullptr);
  startTimer(maximumDuration, [this] { setState(S::Failed); });
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  if (state() != S::Possible || hasPendingState()) return;
  const Point p = locationInView(nullptr);
  const double dx = p.x - start_.x, dy = p.y - start_.y;
  // The larger component picks the axis, horizontal on a tie. For dx 60 and dy 20 the swipe is
  // rightward with 60 along and 20 across; across may reach half of along, here 30, or the slop if
  // that is larger. Up to one slop along the axis nothing fails, so a small wobble at the start is
  // harmless.
  const bool horizontal = std::abs(dx) >= std::abs(dy);
  const double along = horizontal ? std::abs(dx) : std::abs(dy);
  const double across = horizontal ? std::abs(dy) : std::abs(dx);
  const unsigned dir = horizontal ? (dx > 0 ? SwipeDirectionRight : SwipeDirectionLeft)
                                  : (dy > 0 ? SwipeDirectionDown : SwipeDirectionUp);
  if (along > Profile().touchSlop && !(direction & dir)) return setState(S::Failed);
  if (across > std::max(Profile().touchSlop, along * 0.5) && along > Profile().touchSlop) return setState(S::Failed);
  if (along >= minimumDistance && numberOfTouches() == numberOfTouchesRequired) setState(S::Ended);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  // A lift before the distance was covered is a failure, but a swipe already held must keep
  // waiting for its answer.
  if (state() == S::Possible && !hasPendingState()) setState(S::Failed);
}

}  // namespace mira::ui
