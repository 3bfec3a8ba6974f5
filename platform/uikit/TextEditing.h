// What the text field and the text view share: ranges of the text in UTF-8 bytes, always on
// character boundaries, the value types of the keyboard kept for the screens, and the placing of
// the input accessory and input views on the simulated keyboard band.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uikit/Touch.h"
#include "platform/uikit/View.h"

namespace mira::ui {

// A run of the text: `location` and `length` in UTF-8 bytes.
struct TextRange {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
  bool operator==(const TextRange&) const = default;
};

enum class KeyboardType : uint8_t {
  Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad
};
enum class ReturnKeyType : uint8_t { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocapitalizationType : uint8_t { None, Words, Sentences, AllCharacters };

namespace textediting {

// The character boundary before `i` (0 at the start).
size_t PreviousBoundary(std::string_view s, size_t i);
// `i` moved back onto a character boundary within the text.
size_t Boundary(std::string_view s, size_t i);
// `r` clamped to the text with both ends on boundaries.
TextRange Clamp(std::string_view s, TextRange r);
// Text typed from outside: invalid UTF-8 and control characters other than newline and tab dropped.
std::string Sanitize(std::string_view s, bool keepNewlines);

// The character boundary after `i` (the end at the end).
size_t NextBoundary(std::string_view s, size_t i);
// The start of the word at or before `i`, and the end of the word at or after it (a word: letters,
// digits and the characters beyond ASCII), as Ctrl+Left and Ctrl+Right move.
size_t PreviousWordStart(std::string_view s, size_t i);
size_t NextWordEnd(std::string_view s, size_t i);

// A selection with the end the keys move (the caret) and the end that stays (the anchor).
struct Selection {
  size_t anchor = 0, caret = 0;
  TextRange range() const { return caret < anchor ? TextRange{caret, anchor - caret} : TextRange{anchor, caret - anchor}; }
};
// The selection after a caret key as desktop text fields take them: Left and Right by a character
// (with a selection and no Shift, to its edge), with Control by a word; Home and End to the start
// and end of the line (`multiline`: of the line between newlines, else of the text); with Shift the
// anchor stays and the selection grows or shrinks. Nothing when the key or its modifiers move no
// caret.
std::optional<Selection> MoveCaret(std::string_view text, Selection selection, const KeyPress& key, bool multiline);

// Shows the accessory view above the keyboard band and the input view over the band, in the window
// of `owner`; nullptr views are taken away.
// They follow the window when the screen turns.
class InputViews {
 public:
  InputViews() = default;
  InputViews(const InputViews&) = delete;
  InputViews& operator=(const InputViews&) = delete;
  ~InputViews();

  void show(View* owner, View* accessory, View* input);
  void hide();

 private:
  // Puts the views at the bottom of their window, over and above the keyboard band.
  void place();

  Ref<View> accessory_, input_;
  Ref<platform::Object> turnToken_;
};

}  // namespace textediting
}  // namespace mira::ui
