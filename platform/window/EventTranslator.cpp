#include "platform/window/EventTranslator.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"

namespace mira::window {

using ui::TouchInput;
using ui::TouchPhase;

namespace {
constexpr double kPinchSpan = 100;      // points between the two pinching fingers at scale 1
constexpr double kPinchPerPoint = 150;  // points of vertical Ctrl+drag for a factor of e
constexpr double kWheelStep = 40;       // points scrolled per notch
constexpr double kWheelZoom = 1.1;      // zoom per notch with Ctrl
constexpr int kSteps = 4;               // moves in a synthesised stroke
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
  if (pinching_) send(pinchFingers(std::exp((dragStart_.y - p.y) / kPinchPerPoint), TouchPhase::Ended));
  else send({{0, TouchPhase::Ended, p}});
  pinching_ = false;
}

void EventTranslator::wheel(Point pointer, double dx, double dy, bool ctrl) {
  if (mouseDown_ || (dx == 0 && dy == 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
  if (ctrl) {
    pinchCentre_ = pointer;
    const double target = std::pow(kWheelZoom, std::clamp(dy, -10.0, 10.0));
    send(pinchFingers(1, TouchPhase::Began));
    for (int i = 1; i <= kSteps; ++i) send(pinchFingers(1 + (target - 1) * i / kSteps, TouchPhase::Moved));
    send(pinchFingers(target, TouchPhase::Ended));
    return;
  }
  const Point to{pointer.x + std::clamp(dx, -10.0, 10.0) * kWheelStep, pointer.y + std::clamp(dy, -10.0, 10.0) * kWheelStep};
  send({{0, TouchPhase::Began, pointer}});
  for (int i = 1; i <= kSteps; ++i)
    send({{0, TouchPhase::Moved, {pointer.x + (to.x - pointer.x) * i / kSteps, pointer.y + (to.y - pointer.y) * i / kSteps}}});
  send({{0, TouchPhase::Ended, to}});
}

void EventTranslator::fingerDown(int64_t id, Point p) {
  if (fingers_.count(id) || fingers_.size() >= 10) return;
  const int f = nextFinger_++;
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
  fingers_.erase(it);
  send({{f, TouchPhase::Ended, p}});
}

bool EventTranslator::controlKey(char key) {
  const double now = platform::Clock::shared().now();
  switch (key) {
    case 'r':
      portrait_ = !portrait_;
      window_.sendEvent(ui::Event::system(portrait_ ? ui::SystemEvent::RotatePortrait : ui::SystemEvent::RotateLandscape, now));
      return true;
    case 'm': window_.sendEvent(ui::Event::system(ui::SystemEvent::MemoryWarning, now)); return true;
    case 's':
      if (onScreenshot) onScreenshot();
      return true;
    default: return false;
  }
}

void EventTranslator::text(const std::string& typed) {
  window_.sendEvent(ui::Event::text(typed, platform::Clock::shared().now()));
}

void EventTranslator::backspace() { text("\b"); }

}  // namespace mira::window
