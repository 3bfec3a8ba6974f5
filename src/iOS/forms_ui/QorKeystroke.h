// What the form's text views share: the keystroke filter (an edit of the view's text passes the
// field's keystroke script before it is made) and the field's quadding as a text alignment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/graphics/Text.h"
#include "platform/uikit/TextEditing.h"
#include "zq/Handles.h"

class QorTextBasedField;

// UTF-16 code units of UTF-8 text (the unit of a field's maximum length and the script's
// selection): four-byte sequences are surrogate pairs.
size_t QorUtf16Length(std::string_view text);

// Quadding 1 is centred, 2 right, anything else left.
inline mira::platform::TextAlignment QorTextAlignmentOf(int quadding) {
  return quadding == 1   ? mira::platform::TextAlignment::Center
         : quadding == 2 ? mira::platform::TextAlignment::Right
                         : mira::platform::TextAlignment::Left;
}

inline zq::String QorZqString(std::string_view text) { return zq::String(text.data(), text.size()); }

// What the keystroke script made of replacing `range` of `current` with `replacement`.
struct QorKeystroke {
  bool accepted = false;  // the script let the edit through
  bool modified = false;  // the script changed what is inserted
  std::string change;     // what is inserted: the replacement, or the script's own text
  std::string proposed;   // the text after the edit
};

QorKeystroke QorRunKeystroke(QorTextBasedField& field, const std::string& current, mira::ui::TextRange range,
                             const std::string& replacement);
