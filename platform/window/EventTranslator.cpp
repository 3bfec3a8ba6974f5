/*
 * Holds the state that joins separate presses, moves and releases into touch sequences, and sends
 * the window each result stamped with the shared clock's time. The mouse press chooses between one
 * finger and a pinch, and that choice holds until release, whatever Ctrl does meanwhile.
 * Touch-screen fingers are tracked apart from the mouse, so both can be down together.
 */
#include "platform/window/EventTranslator.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"

namespace mira::window {

using ui::TouchInput;
using ui::TouchPhase;

namespace {
constexpr double kPinchSpan = 100;      // points between the two pinching fingers at scale 1
// Dragging up 150 points gives a scale of e, about 2.72, so the fingers move from 100 to about 272
// points apart.
constexpr double kPinchPerPoint = 150;  // points of vertical Ctrl+drag for a factor of e
}  // namespace

void EventTranslator::send(std::vector<TouchInput> inputs) {
  window_.sendEvent(ui::Event::touches(std::move(inputs), platform::Clock::shared().now()));
}

std::vector<TouchInput> EventTranslator::pinchFingers(double scale, TouchPhase phase) const {
  const double d = kPinchSpan * scale / 2;
  return {{0, phase, {pinchCentre_.x - d, pinchCentre_.y}}, {1, phase, {pinchCentre_.x + d, pinchCentre_.y}}};
}

void EventTranslator::mouseDown(Point p, bool ctrl) {
  if (mouseDown_) return;
  mouseDown_ = true;
  pinching_ = ctrl;
  if (ctrl) {
    pinchCentre_ = dragStart_ = p;
    send(pinchFingers(1, TouchPhase::Began));
  } else {
    send({{0, TouchPhase::Began, p}});
  }
}

void EventTranslator::mouseMove(Point p) {
  if (!mouseDown_) return;
  if (pinching_) send(pinchFingers(std::exp((dragStart_.y - p.y) / kPinchPerPoint), TouchPhase::Moved));
  else send({{0, TouchPhase::Moved, p}});
}

void EventTranslator::mouseUp(Point p) {
  if (!mouseDown_) return;
  mouseDown_ = false;
  // The scale is worked out afresh from the release point, so it doesn't depend on an earlier
  // move.
  if (pinching_) send(pinchFingers(std::exp((dragStart_.y - p.y) / kPinchPerPoint), TouchPhase::Ended));
  else send({{0, TouchPhase::Ended, p}});
  pinching_ = false;
}

void EventTranslator::wheel(Point pointer, double right, double away, unsigned modifiers) {
  // `away` changes sign below: one notch away is sent as y = -1.
  if (mouseDown_ || (right == 0 && away == 0) || !std::isfinite(right) || !std::isfinite(away)) return;
  window_.sendEvent(ui::Event::wheel({pointer, {right, -away}, modifiers}, platform::Clock::shared().now()));
}

void EventTranslator::fingerDown(int64_t id, Point p) {
  // An eleventh finger gets no entry, so its later moves and release send nothing.
  if (fingers_.count(id) || fingers_.size() >= 10) return;
  const int f = nextFinger_++;
  // Numbers restart at 10, clear of 0 and 1, which the mouse and pinch use.
  if (nextFinger_ > 1000000) nextFinger_ = 10;
  fingers_[id] = f;
  send({{f, TouchPhase::Began, p}});
}

void EventTranslator::fingerMove(int64_t id, Point p) {
  auto it = fingers_.find(id);
  if (it != fingers_.end()) send({{it->second, TouchPhase::Moved, p}});
}

void EventTranslator::fingerUp(int64_t id, Point p) {
  auto it = fingers_.find(id);
  if (it == fingers_.end()) return;
  const int f = it->second;
  // The number is copied out first because erasing invalidates the iterator.
  fingers_.erase(it);
  send({{f, TouchPhase::Ended, p}});
}

bool EventTranslator::controlKey(char key) {
  const double now = platform::Clock::shared().now();
  switch (key) {
    case 'r':
      // `portrait_` starts false, so the first turn sends RotatePortrait.
      portrait_ = !portrait_;
      window_.sendEvent(ui::Event::system(portrait_ ? ui::SystemEvent::RotatePortrait : ui::SystemEvent::RotateLandscape, now));
      return true;
    case 'm': window_.sendEvent(ui::Event::system(ui::SystemEvent::MemoryWarning, now)); return true;
    case 's':
      // The key counts as handled even with no callback set.
      if (onScreenshot) onScreenshot();
      return true;
    default: return false;
  }
}

void EventTranslator::text(const std::string& typed) {
  window_.sendEvent(ui::Event::text(typed, platform::Clock::shared().now()));
}

void EventTranslator::key(const ui::KeyPress& key) {
  window_.sendEvent(ui::Event::key(key, platform::Clock::shared().now()));
}

}  // namespace mira::window
