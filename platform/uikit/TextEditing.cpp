/*
 * Moves through UTF-8 text by byte offsets, cleans incoming text, turns caret keys into
 * selections, and places a field's accessory and input views at the bottom of its window. The text
 * functions keep no state and build on Boundary(), which brings an offset into the text and back
 * to the start of a character. InputViews holds its views and an orientation observer from show()
 * until hide(); place() lays the views out at show() and again after a turn.
 */
#include "platform/uikit/TextEditing.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Window.h"

namespace mira::ui::textediting {

namespace {
bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

size_t Boundary(std::string_view s, size_t i) {
  i = std::min(i, s.size());
  while (i > 0 && i < s.size() && Continuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

size_t PreviousBoundary(std::string_view s, size_t i) {
  i = Boundary(s, i);
  if (i == 0) return 0;
  // Steps off the boundary first, then back over continuation bytes: in "é" (2 bytes) offset 2
  // goes to 1, then to 0.
  --i;
  while (i > 0 && Continuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

size_t NextBoundary(std::string_view s, size_t i) {
  i = Boundary(s, i);
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && Continuation(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

namespace {
// The 0x80 test counts each byte of a multi-byte character as part of a word; isalnum() needs the
// unsigned value.
bool WordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u);
}
}  // namespace

// Skips separators, then the word itself: in "one two" offset 7 gives 4, and 4 gives 0.
size_t PreviousWordStart(std::string_view s, size_t i) {
  i = Boundary(s, i);
  while (i > 0 && !WordByte(s[i - 1])) --i;
  while (i > 0 && WordByte(s[i - 1])) --i;
  return Boundary(s, i);
}

size_t NextWordEnd(std::string_view s, size_t i) {
  i = Boundary(s, i);
  while (i < s.size() && !WordByte(s[i])) ++i;
  while (i < s.size() && WordByte(s[i])) ++i;
  return Boundary(s, i);
}

std::optional<Selection> MoveCaret(std::string_view text, Selection selection, const KeyPress& key, bool multiline) {
  if (key.modifiers & ~(KeyModifierShift | KeyModifierControl)) return std::nullopt;
  const bool extend = key.shift(), byWord = key.control();
  const TextRange range = selection.range();
  const size_t caret = Boundary(text, selection.caret);
  size_t to = caret;
  switch (key.key) {
    case Key::Left:
      if (!extend && !byWord && range.length > 0) to = range.location;
      else to = byWord ? PreviousWordStart(text, caret) : PreviousBoundary(text, caret);
      break;
    case Key::Right:
      if (!extend && !byWord && range.length > 0) to = range.end();
      else to = byWord ? NextWordEnd(text, caret) : NextBoundary(text, caret);
      break;
    case Key::Home:
      if (byWord || !multiline) {
        to = 0;
      } else {
        // The search starts before the caret, so a newline right at the caret ends this line: in
        // "ab\ncd" offset 4 gives 3 and offset 2 gives 0. At caret 0 the subtraction would wrap.
        const size_t nl = caret == 0 ? std::string_view::npos : text.rfind('\n', caret - 1);
        to = nl == std::string_view::npos ? 0 : nl + 1;
      }
      break;
    case Key::End:
      if (byWord || !multiline) {
        to = text.size();
      } else {
        const size_t nl = text.find('\n', caret);
        to = nl == std::string_view::npos ? text.size() : nl;
      }
      break;
    default: return std::nullopt;
  }
  if (extend) return Selection{Boundary(text, selection.anchor), to};
  return Selection{to, to};
}

TextRange Clamp(std::string_view s, TextRange r) {
  const size_t a = Boundary(s, r.location);
  // A length beyond the text means up to its end, tested before the addition could wrap. In
  // "héllo" the range {2, 1} begins inside the é and becomes {1, 2}.
  const size_t end = r.length > s.size() ? s.size() : Boundary(s, std::max(a, std::min(s.size(), r.location + r.length)));
  return {a, std::max(a, end) - a};
}

std::string Sanitize(std::string_view s, bool keepNewlines) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) ok = ok && Continuation(static_cast<unsigned char>(s[i + k]));
    // Only the lead byte is dropped, so what follows is read afresh: the bytes C3 41 lose C3 and
    // keep the A.
    if (!ok) {
      ++i;
      continue;
    }
    if (n == 1 && (c < 0x20 || c == 0x7F) && !(c == '\t' || (keepNewlines && c == '\n'))) {
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

InputViews::~InputViews() { hide(); }

void InputViews::show(View* owner, View* accessory, View* input) {
  hide();
  Window* w = owner ? owner->window() : nullptr;
  if (!w) return;
  if (input) {
    input_ = Ref<View>(input);
    w->addSubview(input);
  }
  if (accessory) {
    accessory_ = Ref<View>(accessory);
    w->addSubview(accessory);
  }
  // place() takes the band height from this same Keyboard, so the views are reported before it
  // runs.
  Keyboard::shared().setInputViews(this, accessory_ ? accessory_->frame().size.height : 0, input_ != nullptr);
  place();
  // The observer captures this, so it must be removed before the object goes; the destructor does
  // that through hide().
  if (input_ || accessory_)
    turnToken_ = platform::NotificationCenter::defaultCenter().addObserverForName(
        platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
        [this](const platform::Notification&) { place(); });
}

void InputViews::place() {
  View* shown = input_ ? input_.get() : accessory_.get();
  Window* w = shown ? shown->window() : nullptr;
  if (!w) return;
  // The input view's band (none with a hardware keyboard and no input view) at the bottom, the
  // accessory on it.
  const double band = Keyboard::shared().inputBandHeight();
  const double width = w->bounds().size.width;
  if (input_) input_->setFrame(Rect::make(0, w->bounds().maxY() - band, width, band));
  if (accessory_) {
    // In a window 800 high with a band of 216 and an accessory of 44, the input view starts at 584
    // and the accessory at 540.
    const double h = accessory_->frame().size.height;
    accessory_->setFrame(Rect::make(0, w->bounds().maxY() - band - h, width, h));
  }
}

void InputViews::hide() {
  Keyboard::shared().clearInputViews(this);
  if (turnToken_) platform::NotificationCenter::defaultCenter().removeObserver(turnToken_.get());
  turnToken_ = nullptr;
  if (accessory_) accessory_->removeFromSuperview();
  if (input_) input_->removeFromSuperview();
  accessory_ = nullptr;
  input_ = nullptr;
}

}  // namespace mira::ui::textediting
