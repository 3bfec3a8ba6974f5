/*
 * Plays a person's input into one window by sending events stamped with the shared clock and
 * moving that clock forward between them. Each gesture sends a Began, its moves and an Ended for
 * the same finger numbers, with waits in between to give it its timing. Gestures and single events
 * alike end by settling the clock, so the next call starts from there. The clock is shared, so
 * waiting here moves time for all its users.
 */
#include "platform/testing/TestDriver.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"

namespace mira::platform {

using ui::Point;
using ui::TouchInput;
using ui::TouchPhase;

namespace {
Point Lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
}  // namespace

void TestDriver::send(std::vector<TouchInput> inputs) {
  window_.sendEvent(ui::Event::touches(std::move(inputs), Clock::shared().now()));
}

void TestDriver::wait(double ms) {
  // Whole frames, then the rest, so timers see the same steps as a person's run.
  while (ms > kFrameMs) {
    Clock::shared().advance(kFrameMs);
    ms -= kFrameMs;
  }
  if (ms > 0) Clock::shared().advance(ms);
}

void TestDriver::settle() { Clock::shared().settle(); }

namespace {

// The first view under `view` (itself included, depth first) that shows and is labelled `label`.
const ui::View* FindLabelled(const ui::View& view, const std::string& label, int depth = 0) {
  // A hidden or nearly transparent view rules out everything beneath it too, whatever the labels
  // there. The depth limit bounds the recursion.
  if (depth > 256 || view.isHidden() || view.alpha() <= 0.01) return nullptr;
  if (view.accessibilityLabel == label) return &view;
  for (const auto& sub : view.subviews())
    if (const ui::View* found = FindLabelled(*sub, label, depth + 1)) return found;
  return nullptr;
}

}  // namespace

std::optional<ui::Point> TestDriver::centreOfLabel(const std::string& label) const {
  std::vector<ui::Window*> windows = ui::Window::windows();
  // The driver's own window may be absent from the list. It is then put at the start, and since
  // the search runs from the end, it is looked at last.
  if (std::find(windows.begin(), windows.end(), &window_) == windows.end()) windows.insert(windows.begin(), &window_);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const ui::View* found = FindLabelled(**it, label);
    if (!found) continue;
    const Rect r = found->convertRectToView(found->bounds(), nullptr);
    return Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  }
  return std::nullopt;
}

void TestDriver::tap(Point p) {
  send({{0, TouchPhase::Began, p}});
  wait(50);
  send({{0, TouchPhase::Ended, p}});
  settle();
}

void TestDriver::doubleTap(Point p) {
  tap(p);
  wait(100);
  tap(p);
}

void TestDriver::longPress(Point p, double ms) {
  send({{0, TouchPhase::Began, p}});
  wait(ms);
  send({{0, TouchPhase::Ended, p}});
  settle();
}

void TestDriver::drag(Point from, Point to, double ms) {
  send({{0, TouchPhase::Began, from}});
  // At least one step, so a drag of 0 ms still sends a move to the end point and never divides by
  // zero. Rounding up keeps each step within one frame: 2.5 frames make three steps.
  const int steps = std::max(1, int(std::ceil(ms / kFrameMs)));
  for (int i = 1; i <= steps; ++i) {
    wait(ms / steps);
    send({{0, TouchPhase::Moved, Lerp(from, to, double(i) / steps)}});
  }
  // The finger rests before it lifts, which sets a drag apart from a flick, where the lift follows
  // the last move at once.
  wait(150);
  send({{0, TouchPhase::Ended, to}});
  settle();
}

void TestDriver::path(const std::vector<Point>& points, double ms) {
  if (points.empty()) return;
  send({{0, TouchPhase::Began, points.front()}});
  // Each stretch gets the same time whatever its length: three points over 500 ms take 250 ms
  // each. With a single point the loop does not run, so the zero is never divided by.
  const size_t moves = points.size() - 1;
  for (size_t i = 1; i < points.size(); ++i) {
    wait(ms / double(moves));
    send({{0, TouchPhase::Moved, points[i]}});
  }
  send({{0, TouchPhase::Ended, points.back()}});
  settle();
}

void TestDriver::flick(Point from, Point to) {
  send({{0, TouchPhase::Began, from}});
  const int steps = 6;
  for (int i = 1; i <= steps; ++i) {
    // Six moves over 100 ms in all, with no rest before the lift, so the finger is still moving
    // when it leaves.
    wait(100.0 / steps);
    send({{0, TouchPhase::Moved, Lerp(from, to, double(i) / steps)}});
  }
  send({{0, TouchPhase::Ended, to}});
  settle();
}

void TestDriver::pinch(Point c, double scale, double ms) {
  // The fingers start further apart when closing in, which leaves them room: a scale of 0.5 goes
  // from 200 to 100, a scale of 2 from 100 to 200.
  const double d0 = scale < 1 ? 200 : 100;
  auto fingers = [&](double d, TouchPhase phase) {
    // Both fingers travel in one event, level with each other and equally far from `c`, so the
    // midpoint stays put throughout.
    return std::vector<TouchInput>{{0, phase, {c.x - d / 2, c.y}}, {1, phase, {c.x + d / 2, c.y}}};
  };
  send(fingers(d0, TouchPhase::Began));
  const int steps = std::max(1, int(std::ceil(ms / kFrameMs)));
  for (int i = 1; i <= steps; ++i) {
    wait(ms / steps);
    send(fingers(d0 + (d0 * scale - d0) * double(i) / steps, TouchPhase::Moved));
  }
  wait(150);
  send(fingers(d0 * scale, TouchPhase::Ended));
  settle();
}

void TestDriver::type(const std::string& text) {
  // The whole text goes in as a single event, not as one event per character.
  window_.sendEvent(ui::Event::text(text, Clock::shared().now()));
  settle();
}

void TestDriver::key(const ui::KeyPress& key) {
  window_.sendEvent(ui::Event::key(key, Clock::shared().now()));
  settle();
}

void TestDriver::wheel(Point p, Point notches, unsigned modifiers) {
  window_.sendEvent(ui::Event::wheel({p, notches, modifiers}, Clock::shared().now()));
  settle();
}

// The common route for rotation, memory and foreground changes; each is sent as an event to the
// window and settled before returning.
void TestDriver::system(ui::SystemEvent e) {
  window_.sendEvent(ui::Event::system(e, Clock::shared().now()));
  settle();
}

void TestDriver::rotate(bool portrait) { system(portrait ? ui::SystemEvent::RotatePortrait : ui::SystemEvent::RotateLandscape); }
void TestDriver::memoryWarning() { system(ui::SystemEvent::MemoryWarning); }
void TestDriver::background() { system(ui::SystemEvent::Background); }
void TestDriver::foreground() { system(ui::SystemEvent::Foreground); }

}  // namespace mira::platform
