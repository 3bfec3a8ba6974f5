// Touches and events. A Touch is one finger from the moment it comes down until it lifts or is
// cancelled; its location is kept in window coordinates. An Event is what a window delivers at one
// moment: the touches that changed (and every touch down), typed text, or a system event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/Responder.h"

namespace mira::ui {

using platform::Point;
class View;
class Window;
class GestureRecognizer;

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Cancelled };

class Touch : public platform::Object {
 public:
  TouchPhase phase() const { return phase_; }
  // Seconds on the clock's time line of the last change.
  double timestamp() const { return timestamp_; }
  // Taps in quick succession at about the same place: 1 for a first tap, 2 for the second, ...
  unsigned tapCount() const { return tapCount_; }
  // The view the touch came down in (hit test), and its window.
  View* view() const { return view_.lock().get(); }
  Window* window() const { return window_; }
  // The identifier the event source gave the finger.
  int finger() const { return finger_; }

  // The location now and before the last move, in `view`'s bounds coordinates (nullptr: window).
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;
  Point locationInWindow() const { return location_; }

  // The recognizers tracking this touch (set by the window).
  const std::vector<platform::Weak<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

 private:
  friend class Window;
  friend class GestureArena;
  TouchPhase phase_ = TouchPhase::Began;
  double timestamp_ = 0;
  unsigned tapCount_ = 1;
  platform::Weak<View> view_;
  Window* window_ = nullptr;
  int finger_ = 0;
  uint64_t serial_ = 0;
  Point location_, previous_;
  std::vector<platform::Weak<GestureRecognizer>> recognizers_;
};

// What an event source hands a window.
struct TouchInput {
  int finger = 0;
  TouchPhase phase = TouchPhase::Began;  // Began, Moved, Ended or Cancelled
  Point location;                        // window coordinates
};

enum class SystemEvent : uint8_t { RotatePortrait, RotateLandscape, MemoryWarning, Background, Foreground };

class Event {
 public:
  enum class Type : uint8_t { Touches, Text, System };

  // Touch input for one moment; several fingers may change at once.
  static Event touches(std::vector<TouchInput> inputs, double timestamp);
  static Event text(std::string text, double timestamp);
  static Event system(SystemEvent e, double timestamp);

  Type type() const { return type_; }
  double timestamp() const { return timestamp_; }
  const std::vector<TouchInput>& inputs() const { return inputs_; }
  const std::string& typedText() const { return text_; }
  SystemEvent systemEvent() const { return system_; }

  // Filled by the window while delivering: every touch down and the touches of one view.
  const TouchSet& allTouches() const { return all_; }
  TouchSet touchesForView(const View* view) const;

 private:
  friend class Window;
  friend class GestureArena;
  Type type_ = Type::Touches;
  double timestamp_ = 0;
  std::vector<TouchInput> inputs_;
  std::string text_;
  SystemEvent system_ = SystemEvent::MemoryWarning;
  TouchSet all_;
};

}  // namespace mira::ui
