// The scripted event source: taps, long presses, drags, flicks, pinches, typed text, rotation,
// memory warnings, background and foreground, each delivered through Window::sendEvent with the
// clock moved forward frame by frame (1/60 s) in between, so a run on the virtual clock gives the
// same trace every time. Points are in window coordinates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Window.h"

namespace mira::platform {

class TestDriver {
 public:
  static constexpr double kFrameMs = 1000.0 / 60;

  explicit TestDriver(ui::Window& window) : window_(window) {}

  void tap(ui::Point p);
  void doubleTap(ui::Point p);
  void longPress(ui::Point p, double ms = 800);
  // Moves over `ms`, stays still a moment and lifts: no deceleration follows.
  void drag(ui::Point from, ui::Point to, double ms = 500);
  // One finger along the polyline: down at the first point, one move to each later point with the
  // points spread evenly over `ms`, lifted at the last point without pausing.
  void path(const std::vector<ui::Point>& points, double ms = 500);
  // A quick stroke over 100 ms that lifts while moving.
  void flick(ui::Point from, ui::Point to);
  // Two fingers about `centre`, from 100 points apart (200 for a scale below 1) to `scale` times that.
  void pinch(ui::Point centre, double scale, double ms = 500);
  void type(const std::string& text);
  // A key press as the keyboard delivers it.
  void key(const ui::KeyPress& key);
  // A wheel turn of `notches` (see WheelInput) with the pointer at `p`.
  void wheel(ui::Point p, ui::Point notches, unsigned modifiers = 0);
  void rotate(bool portrait);
  void memoryWarning();
  void background();
  void foreground();
  // Moves the clock (settling between frames).
  void wait(double ms);
  void settle();

  // The centre, in window coordinates, of the first visible view whose accessibility label is
  // `label`: the windows front to back, each depth first; nothing when none is.
  std::optional<ui::Point> centreOfLabel(const std::string& label) const;

  // Sends one moment of touch input now.
  void send(std::vector<ui::TouchInput> inputs);

 private:
  void system(ui::SystemEvent e);
  ui::Window& window_;
};

}  // namespace mira::platform
