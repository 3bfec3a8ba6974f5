// Touches and events. A Touch is one finger from the moment it comes down until it lifts or is
// cancelled; its location is kept in window coordinates. An Event is what a window delivers at one
// moment: the touches that changed (and every touch down), typed text, or a system event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// A key a person presses on a keyboard. A character key (a letter, a digit, '+', '-', '=') carries
// its character in lower case; the others are named. Modifiers are KeyModifier bits.
enum class Key : uint8_t { Character, Return, Escape, Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End, Space,
                           Delete, Backspace };
enum KeyModifier : unsigned { KeyModifierShift = 1u << 0, KeyModifierControl = 1u << 1 };

struct KeyPress {
  Key key = Key::Character;
  char character = 0;
  unsigned modifiers = 0;
  bool shift() const { return (modifiers & KeyModifierShift) != 0; }
  bool control() const { return (modifiers & KeyModifierControl) != 0; }
  bool is(Key k, unsigned mods = 0) const { return key == k && modifiers == mods; }
  bool isControl(char c) const { return key == Key::Character && character == c && modifiers == KeyModifierControl; }
  // "ctrl+shift+PageDown", "Return", "ctrl+f", "ctrl+plus": modifiers `ctrl+` and `shift+` before one
  // of the names Return (or Enter), Escape, Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End,
  // Space, Delete, Backspace, plus, minus, or a single letter or digit. Nothing for another name.
  static std::optional<KeyPress> fromName(std::string_view name);
};

// A turn of a mouse wheel (or a touchpad's two-finger scroll) with the pointer at `location`.
// `notches` are wheel notches, fractions for a precise wheel: positive y towards the end of the
// content (the wheel turned towards the person), positive x towards its right. With Shift the turn
// scrolls sideways; with Control it zooms about the pointer (a turn away zooms in).
struct WheelInput {
  Point location;  // window coordinates
  Point notches;
  unsigned modifiers = 0;
  // The distance one notch scrolls: three lines.
  static constexpr double kPointsPerNotch = 48;
  // The zoom factor of one notch with Control.
  static constexpr double kZoomPerNotch = 1.1;
};

class Event {
 public:
  enum class Type : uint8_t { Touches, Text, System, Key, Wheel };

  // Touch input for one moment; several fingers may change at once.
  static Event touches(std::vector<TouchInput> inputs, double timestamp);
  static Event text(std::string text, double timestamp);
  static Event system(SystemEvent e, double timestamp);
  static Event key(KeyPress key, double timestamp);
  static Event wheel(WheelInput wheel, double timestamp);

  Type type() const { return type_; }
  double timestamp() const { return timestamp_; }
  const std::vector<TouchInput>& inputs() const { return inputs_; }
  const std::string& typedText() const { return text_; }
  SystemEvent systemEvent() const { return system_; }
  const KeyPress& keyPress() const { return key_; }
  const WheelInput& wheelInput() const { return wheel_; }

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
  KeyPress key_;
  WheelInput wheel_;
  TouchSet all_;
};

}  // namespace mira::ui
