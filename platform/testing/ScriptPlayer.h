// Plays a line script through the TestDriver, one command per line:
//   tap X Y | double-tap X Y | long-press X Y [MS] | drag X1 Y1 X2 Y2 [MS] | flick X1 Y1 X2 Y2
//   path X1 Y1 X2 Y2 ... [MS] (one finger along the polyline, its points spread over MS) |
//   pinch X Y SCALE [MS] | type TEXT | key NAME | wheel X Y NOTCHES | ctrl+wheel X Y NOTCHES |
//   shift+wheel X Y NOTCHES | rotate portrait|landscape | memory-warning | background | foreground
//   wait MS | settle | screenshot NAME | tap-label TEXT
// `tap-label` taps the centre of the first visible view (front window first, then depth first)
// whose accessibility label is TEXT (the rest of the line); a label found nowhere is an error.
// `key` presses one key as the keyboard does: Return, Escape, Tab, Left, Right, Up, Down, PageUp,
// PageDown, Home, End, Space, Delete, Backspace, plus, minus or a letter or digit, after optional
// `ctrl+` and `shift+` (ctrl+f, shift+Space). `wheel` turns the mouse wheel NOTCHES notches with the
// pointer at X Y (positive: towards the person, down the content; fractions: a precise wheel);
// with ctrl+ it zooms (negative: in), with shift+ it scrolls sideways.
// Points are window coordinates; '#' starts a comment. A script is outside input: the whole script
// is checked before anything runs (unknown commands, missing or extra arguments, numbers that are
// not finite or out of range, points outside the window as rotations leave it, screenshot names
// that are not plain file names), and the first fault is reported with its line number.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Touch.h"

namespace mira::platform {

struct ScriptCommand {
  enum class Kind { Tap, DoubleTap, LongPress, Drag, Flick, Path, Pinch, Type, Key, Wheel, Rotate, MemoryWarning,
                    Background, Foreground, Wait, Settle, Screenshot, TapLabel };
  Kind kind;
  size_t line = 0;
  std::vector<double> numbers;  // points, then the scale, then milliseconds
  std::optional<double> ms;
  std::string text;             // typed text or screenshot name
  bool portrait = false;
  ui::KeyPress key;        // a key press; for a wheel turn, its modifiers
};

struct ScriptError {
  size_t line = 0;
  std::string message;
  // "line N: message"
  std::string describe() const;
};

class ScriptPlayer {
 public:
  static constexpr size_t kMaxScriptBytes = 1 << 20;
  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr double kMaxMilliseconds = 600000;  // ten minutes of clock
  static constexpr double kMaxScale = 20;
  static constexpr double kMaxNotches = 50;

  // Checks a whole script for a window of `windowSize` points. Answers the commands, or the error.
  static std::vector<ScriptCommand> parse(std::string_view script, Size windowSize, std::optional<ScriptError>& error);

  using Screenshot = std::function<bool(const std::string& name)>;
  ScriptPlayer(TestDriver& driver, Screenshot screenshot) : driver_(driver), screenshot_(std::move(screenshot)) {}
  // Runs checked commands; `after` (optional) runs after each one (the window presents a frame).
  // Answers an error when a screenshot cannot be written.
  std::optional<ScriptError> run(const std::vector<ScriptCommand>& commands, const std::function<void()>& after = {});

 private:
  TestDriver& driver_;
  Screenshot screenshot_;
};

}  // namespace mira::platform
