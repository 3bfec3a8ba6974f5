// Turns a person's mouse, wheel, finger and keyboard input into the events a window takes, so a
// person drives the same touches, gestures, wheel turns, keys and text as a script does:
//   the mouse is finger 0; Ctrl+drag pinches about the point where the drag began (up zooms in);
//   the wheel is a wheel event at the pointer (Shift: sideways, Ctrl: zoom), in notches;
//   touch-screen fingers are further fingers; Ctrl+R turns the screen, Ctrl+M sends a memory
//   warning, Ctrl+S asks for a screenshot; other keys are key events; typed text goes to the first
//   responder.
// Points are window coordinates (the caller divides out the pixel scale).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/uikit/Window.h"

namespace mira::window {

using ui::Point;

class EventTranslator {
 public:
  explicit EventTranslator(ui::Window& window) : window_(window) {}

  void mouseDown(Point p, bool ctrl);
  void mouseMove(Point p);
  void mouseUp(Point p);
  // Notches of the wheel, fractions for a precise wheel (`right` towards the right, `away` away from
  // the person, which scrolls up); `modifiers` are KeyModifier bits.
  void wheel(Point pointer, double right, double away, unsigned modifiers);
  void fingerDown(int64_t id, Point p);
  void fingerMove(int64_t id, Point p);
  void fingerUp(int64_t id, Point p);
  // A key with Ctrl held: 'r', 'm' or 's'. Answers whether it was one of them.
  bool controlKey(char key);
  void key(const ui::KeyPress& key);
  void text(const std::string& typed);

  std::function<void()> onScreenshot;
  bool portrait() const { return portrait_; }

 private:
  void send(std::vector<ui::TouchInput> inputs);
  std::vector<ui::TouchInput> pinchFingers(double scale, ui::TouchPhase phase) const;

  ui::Window& window_;
  bool mouseDown_ = false, pinching_ = false, portrait_ = false;
  Point pinchCentre_, dragStart_;
  std::map<int64_t, int> fingers_;
  int nextFinger_ = 10;
};

}  // namespace mira::window
