/*
 * Passes a proposed edit to the field's keystroke script and works out the resulting text, leaving
 * the caller to apply it.
 */
#include "forms_ui/QorKeystroke.h"

#include "forms/QorTextBasedField.h"

size_t QorUtf16Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes are skipped, so each character is counted once, at its lead byte.
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

QorKeystroke QorRunKeystroke(QorTextBasedField& field, const std::string& current, mira::ui::TextRange range,
                             const std::string& replacement) {
  const std::string_view text(current);
  // The range is in UTF-8 bytes, the script's selection in UTF-16 units. In "é😀", location 2 and
  // length 4 give 1 and 3. A location past the end makes substr throw.
  const size_t selStart = QorUtf16Length(text.substr(0, range.location));
  const size_t selEnd = selStart + QorUtf16Length(text.substr(range.location, range.length));
  zq::String out;
  QorKeystroke k;
  k.accepted = field.onTextWillChange(QorZqString(current), QorZqString(replacement), int(selStart), int(selEnd), out);
  // A null result counts as empty text, so it turns an insertion into a plain deletion of the
  // range.
  const std::string scripted = out.isNull() ? std::string() : std::string(out.view());
  k.modified = scripted != replacement;
  k.change = k.modified ? scripted : replacement;
  // Filled in even when the script refuses the edit, so accepted must be checked first.
  k.proposed = current;
  k.proposed.replace(range.location, range.length, k.change);
  return k;
}
