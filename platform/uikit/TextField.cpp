/*
 * Keeps one line of text with a selection in bytes, edits it from typing, keys, taps and
 * pasteboard actions, and draws it. Typed, deleted, cut and pasted text goes through replace(),
 * which asks the delegate, changes text_ and selection_, then reports; the clear button and
 * setText() have paths of their own. editing_ turns on in becomeFirstResponder() and off in
 * didResignFirstResponder(), and gates typing, deletion and the caret. Drawing and tap placement
 * share textArea() and scrollOffset(), so they agree on where the text starts.
 */
#include "platform/uikit/TextField.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Touch.h"

namespace mira::ui {

namespace {
constexpr double kClearButtonSize = 19;
const Color kPlaceholderGray = Color::rgba(0.78, 0.78, 0.8, 1);
}  // namespace

TextField::TextField() = default;
TextField::TextField(const Rect& frame) : Control(frame) {}
TextField::~TextField() { inputViews_.hide(); }

void TextField::setText(std::string text) {
  // Newlines are dropped, not turned into spaces: "a\nb" becomes "ab". The caret position is
  // therefore taken from the cleaned text.
  text_ = textediting::Sanitize(text, false);
  selection_ = {text_.size(), 0};
  setNeedsDisplay();
}

void TextField::setPlaceholderColor(std::optional<Color> color) {
  placeholderColor_ = color;
  setNeedsDisplay();
}

void TextField::wipeText() {
  // Growing to the capacity needs no new buffer and brings the bytes past the current end into
  // reach, where a longer earlier text may have lain.
  text_.resize(text_.capacity());
  // Writes through a volatile pointer may not be optimised away, as plain writes just before
  // clear() could be.
  volatile char* p = text_.data();
  for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  text_.clear();
  selection_ = TextRange{0, 0};
  setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay();
}
// A null font is allowed: font() then answers the system font of 17 points, which is why measuring
// and drawing put font() into a copy of style_.
void TextField::setFont(Ref<platform::Font> font) {
  style_.font = std::move(font);
  setNeedsDisplay();
}
void TextField::setTextColor(const Color& c) {
  style_.color = c;
  setNeedsDisplay();
}
void TextField::setTextAlignment(platform::TextAlignment a) {
  style_.alignment = a;
  setNeedsDisplay();
}
void TextField::setSecureTextEntry(bool secure) {
  style_.secure = secure;
  setNeedsDisplay();
}
void TextField::setBorderStyle(TextBorderStyle s) {
  borderStyle_ = s;
  setNeedsDisplay();
}
void TextField::setClearButtonMode(TextFieldViewMode m) {
  clearButtonMode_ = m;
  setNeedsDisplay();
}

// Takes any range and clamps it to whole characters. It also forgets which end the keys were
// moving, so keyDown() sets caretAtStart_ after calling this.
void TextField::setSelectedRange(TextRange r) {
  selection_ = textediting::Clamp(text_, r);
  caretAtStart_ = false;
  setNeedsDisplay();
}

bool TextField::showsClearButton() const {
  if (text_.empty()) return false;
  switch (clearButtonMode_) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    case TextFieldViewMode::Always: return true;
  }
  return false;
}

Rect TextField::textRectForBounds(const Rect& b) const {
  const double inset = borderStyle_ == TextBorderStyle::None ? 0 : 7;
  double w = b.size.width - 2 * inset;
  // The button's 19 points and a margin of 6 come off the right: a RoundedRect field 200 wide
  // leaves 200 - 14 - 25 = 161 for the text.
  if (showsClearButton()) w -= kClearButtonSize + 6;
  return Rect::make(b.minX() + inset, b.minY(), std::max(0.0, w), b.size.height);
}

Rect TextField::editingRectForBounds(const Rect& b) const { return textRectForBounds(b); }

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
  return Rect::make(b.maxX() - kClearButtonSize - 6, b.midY() - kClearButtonSize / 2, kClearButtonSize, kClearButtonSize);
}

double TextField::scrollOffset() const {
  if (!editing_) return 0;
  const Rect area = textArea();
  platform::TextStyle st = style_;
  st.font = font();
  const double tw = platform::measureText(text_, st).width;
  // The 2 is the caret's width. Returning here when the text fits also keeps the upper limit of
  // the clamp below above zero.
  if (tw + 2 <= area.size.width) return 0;
  // Text longer than the field scrolls so that the caret stays in view.
  const double caret = platform::caretRectForText(text_, st, 0, selection_.end()).minX();
  // Puts the caret at the right edge where the text's ends allow it: with an area of 100 and text
  // of 150, a caret at 120 gives 22, at 150 gives 52 and at 50 gives 0.
  return std::clamp(caret + 2 - area.size.width, 0.0, tw + 2 - area.size.width);
}

Rect TextField::caretRectForPosition(size_t position) const {
  const Rect area = textArea();
  platform::TextStyle st = style_;
  st.font = font();
  const double tw = platform::measureText(text_, st).width;
  double x0 = area.minX() - scrollOffset();
  // Only spare room shifts the start: text 40 wide centred in 100 begins 30 in, and text wider
  // than the area is not shifted.
  if (st.alignment == platform::TextAlignment::Center) x0 += std::max(0.0, (area.size.width - tw) / 2);
  if (st.alignment == platform::TextAlignment::Right) x0 += std::max(0.0, area.size.width - tw);
  const Rect c = platform::caretRectForText(text_, st, 0, position);
  const double lh = c.size.height > 0 ? c.size.height : font()->lineHeight();
  const double y0 = area.minY() + (area.size.height - lh) / 2;
  return Rect::make(x0 + c.minX(), y0, 2, lh);
}

Size TextField::sizeThatFits(Size) const {
  platform::TextStyle st = style_;
  st.font = font();
  // An empty field is sized by its placeholder, and the proposed size is ignored. A border adds 14
  // to the width, 7 for each side as in textRectForBounds().
  const Size s = platform::measureText(text_.empty() ? placeholder_ : text_, st);
  const double inset = borderStyle_ == TextBorderStyle::None ? 0 : 14;
  return {s.width + inset, std::max(s.height, font()->lineHeight()) + (inset ? 10 : 0)};
}

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // Delegate and event handlers may drop the last outside reference, so the field holds itself
  // until the end.
  Ref<TextField> keep(this);
  if (delegate && !delegate->shouldBeginEditing(*this)) return false;
  // Editing starts only after the base class agrees, so a refusal here does not reach
  // clearsOnBeginEditing and the text stays.
  if (!Control::becomeFirstResponder()) return false;
  editing_ = true;
  if (clearsOnBeginEditing) setText("");
  selection_ = {text_.size(), 0};
  setNeedsDisplay();
  if (delegate) delegate->didBeginEditing(*this);
  platform::NotificationCenter::defaultCenter().postNotificationName(kTextDidBeginEditingNotification, this);
  sendActionsForControlEvents(ControlEventEditingDidBegin);
  inputViews_.show(this, inputAccessoryView.get(), inputView.get());
  return true;
}

bool TextField::canResignFirstResponder() const {
  return !delegate || !editing_ || delegate->shouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didResignFirstResponder() {
  if (!editing_) return;
  Ref<TextField> keep(this);
  // Cleared before the callbacks run, so a nested call returns at the top and the end is reported
  // once.
  editing_ = false;
  inputViews_.hide();
  setNeedsDisplay();
  if (delegate) delegate->didEndEditing(*this);
  platform::NotificationCenter::defaultCenter().postNotificationName(kTextDidEndEditingNotification, this);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
}

bool TextField::replace(TextRange range, const std::string& replacement) {
  range = textediting::Clamp(text_, range);
  Ref<TextField> keep(this);
  if (delegate && !delegate->shouldChangeCharactersInRange(*this, range, replacement)) return false;
  // The delegate may have changed the text itself (a rewrite); the range is checked again.
  range = textediting::Clamp(text_, range);
  text_.replace(range.location, range.length, replacement);
  // The caret lands behind the replacement: in "abcd", {1, 2} replaced by "X" gives "aXd" with the
  // caret at 2.
  selection_ = {range.location + replacement.size(), 0};
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEventEditingChanged);
  platform::NotificationCenter::defaultCenter().postNotificationName(kTextDidChangeNotification, this);
  return true;
}

void TextField::insertText(const std::string& typed) {
  if (!editing_) return;
  const std::string text = textediting::Sanitize(typed, true);
  size_t start = 0;
  // Pieces between newlines go in order: "ab\ncd" inserts "ab", asks shouldReturn, then inserts
  // "cd" if the field is still editing. A trailing newline leaves an empty last run, which is
  // skipped.
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    const std::string run = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!run.empty()) replace(selection_, run);
    if (nl == std::string::npos) break;
    Ref<TextField> keep(this);
    if (!delegate || delegate->shouldReturn(*this)) sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    if (!editing_) break;  // the return ended editing
    start = nl + 1;
  }
}

void TextField::deleteBackward() {
  if (!editing_) return;
  TextRange r = selection_;
  if (r.length == 0) {
    if (r.location == 0) return;
    // Goes back a whole character, so deleting after "é" removes both its bytes in one edit.
    const size_t prev = textediting::PreviousBoundary(text_, r.location);
    r = {prev, r.location - prev};
  }
  replace(r, "");
}

void TextField::endTracking(Point p, bool inside) {
  if (!inside || !isEnabled()) return;
  // Tested before focus, so the button also works in a field that is not being edited; editing
  // then begins after the clearing. A refusal by shouldClear ends the tap.
  if (showsClearButton() && clearButtonRectForBounds(bounds()).containsPoint(p)) {
    Ref<TextField> keep(this);
    if (delegate && !delegate->shouldClear(*this)) return;
    // The clear button replaces the whole text as one user edit.
    text_.clear();
    selection_ = {};
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
    platform::NotificationCenter::defaultCenter().postNotificationName(kTextDidChangeNotification, this);
    if (!editing_) becomeFirstResponder();
    return;
  }
  if (!isFirstResponder()) {
    becomeFirstResponder();
    return;
  }
  const Rect area = textArea();
  const Rect c0 = caretRectForPosition(0);
  platform::TextStyle st = style_;
  st.font = font();
  // The caret position of byte 0 already carries alignment and scroll, so subtracting it gives the
  // distance into the text: with c0 at -15, a tap at 60 is 75 in. The fixed y makes the tap's
  // height irrelevant.
  const size_t i = platform::characterIndexAtPoint(text_, st, 0, {p.x - c0.minX(), c0.size.height / 2});
  (void)area;
  setSelectedRange({i, 0});
}

void TextField::drawRect(const Rect&) {
  platform::GraphicsContext* ctx = platform::GraphicsContext::current();
  if (!ctx) return;
  const Rect b = bounds();
  switch (borderStyle_) {
    case TextBorderStyle::None: break;
    case TextBorderStyle::Line:
    case TextBorderStyle::Bezel:
      ctx->setStrokeColor(Color::darkGrayColor());
      ctx->setLineWidth(1);
      ctx->strokeRect(Rect::make(0.5, 0.5, b.size.width - 1, b.size.height - 1));
      break;
    case TextBorderStyle::RoundedRect: {
      platform::GraphicsContextScope scope(*ctx);
      auto path = platform::BezierPath::bezierPathWithRoundedRect(Rect::make(0.5, 0.5, b.size.width - 1, b.size.height - 1), 5);
      ctx->setFillColor(Color::whiteColor());
      path.fill();
      ctx->setStrokeColor(Color::rgba(0.8, 0.8, 0.8, 1));
      path.stroke();
      break;
    }
  }
  const Rect area = textArea();
  platform::TextStyle st = style_;
  st.font = font();
  const std::string& shown = text_.empty() ? placeholder_ : text_;
  if (text_.empty()) {
    st.color = placeholderColor_ ? *placeholderColor_ : kPlaceholderGray;
    st.secure = false;
  }
  if (!shown.empty()) {
    const double lh = font()->lineHeight();
    const double scroll = text_.empty() ? 0 : scrollOffset();
    ctx->saveGState();
    ctx->clipToRect(area);
    // Moving the left edge out by the scroll and widening by as much keeps the right edge in
    // place; the clip hides what slid out on the left.
    const Rect r = Rect::make(area.minX() - scroll, area.minY() + (area.size.height - lh) / 2, area.size.width + scroll, lh + 2);
    platform::drawText(*ctx, shown, r, st);
    ctx->restoreGState();
  }
  if (editing_) {
    ctx->setFillColor(tintColor());
    if (selection_.length > 0) {
      const Rect a = caretRectForPosition(selection_.location), e = caretRectForPosition(selection_.end());
      // Painted after the text, so it has to be translucent for the text to show through.
      ctx->setFillColor(tintColor().withAlphaComponent(0.25));
      ctx->fillRect(Rect::make(a.minX(), a.minY(), e.minX() - a.minX(), a.size.height));
    } else {
      ctx->fillRect(caretRect());
    }
  }
  if (showsClearButton()) {
    const Rect c = clearButtonRectForBounds(b);
    ctx->setFillColor(Color::rgba(0.56, 0.56, 0.58, 1));
    ctx->fillEllipseInRect(c);
    platform::GraphicsContextScope scope(*ctx);
    platform::BezierPath x;
    x.moveToPoint({c.minX() + 6, c.minY() + 6});
    x.addLineToPoint({c.maxX() - 6, c.maxY() - 6});
    x.moveToPoint({c.maxX() - 6, c.minY() + 6});
    x.addLineToPoint({c.minX() + 6, c.maxY() - 6});
    x.lineWidth = 1.5;
    ctx->setStrokeColor(Color::whiteColor());
    x.stroke();
  }
}

bool TextField::canPerformAction(const std::string& action, platform::Object* sender) const {
  if (!editing_) return Control::canPerformAction(action, sender);
  if (action == "selectAll:") return !text_.empty();
  if (action == "copy:" || action == "cut:") return selection_.length > 0 && !style_.secure;
  if (action == "paste:") return platform::Pasteboard::generalPasteboard()->string().has_value();
  return Control::canPerformAction(action, sender);
}

// Repeats the selection and secure tests of canPerformAction() and does not rely on callers having
// asked. A copy or cut that fails them goes on to Control.
void TextField::performAction(const std::string& action, platform::Object* sender) {
  if (!editing_) return Control::performAction(action, sender);
  Ref<TextField> keep(this);
  if (action == "selectAll:") {
    setSelectedRange({0, text_.size()});
  } else if ((action == "copy:" || action == "cut:") && selection_.length > 0 && !style_.secure) {
    platform::Pasteboard::generalPasteboard()->setString(text_.substr(selection_.location, selection_.length));
    if (action == "cut:") replace(selection_, "");
  } else if (action == "paste:") {
    // Pasted lines join into the one line of the field.
    if (auto text = platform::Pasteboard::generalPasteboard()->string()) replace(selection_, textediting::Sanitize(*text, false));
  } else {
    Control::performAction(action, sender);
  }
}

}  // namespace mira::ui

namespace mira::ui {

namespace {
// The text fields of the tree under `v` that can take typing, in the tree's order.
void CollectFields(View* v, std::vector<TextField*>& out) {
  // A hidden or non-interactive view takes its whole subtree out, while a disabled field is only
  // left out itself.
  if (!v || v->isHidden() || !v->userInteractionEnabled) return;
  if (auto* f = dynamic_cast<TextField*>(v); f && f->isEnabled()) out.push_back(f);
  for (const Ref<View>& sub : v->subviews()) CollectFields(sub.get(), out);
}
}  // namespace

bool TextField::keyDown(const KeyPress& key) {
  if (!editing_) return Control::keyDown(key);
  const size_t caret = selection_.end();
  switch (key.key) {
    case Key::Return:
      if (key.modifiers != 0) break;
      {
        Ref<TextField> keep(this);
        if (!delegate || delegate->shouldReturn(*this)) sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
      }
      return true;
    case Key::Delete:
      if (key.modifiers != 0) break;
      // A selection is removed whole; otherwise the character after the caret goes. At the end of
      // the text nothing is edited, yet the key counts as handled.
      if (selection_.length > 0) replace(selection_, "");
      else if (caret < text_.size()) replace({caret, textediting::NextBoundary(text_, caret) - caret}, "");
      return true;
    case Key::Left:
    case Key::Right:
    case Key::Home:
    case Key::End: {
      // selection_ stores no direction, so caretAtStart_ supplies it. For {2, 3} with the caret at
      // the start, the anchor is 5 and the caret 2; Shift+Left gives {1, 4}.
      const textediting::Selection now = caretAtStart_ ? textediting::Selection{selection_.end(), selection_.location}
                                                       : textediting::Selection{selection_.location, selection_.end()};
      const auto moved = textediting::MoveCaret(text_, now, key, false);
      if (!moved) break;
      setSelectedRange(moved->range());
      // Must follow setSelectedRange(), which resets the flag.
      caretAtStart_ = moved->caret < moved->anchor;
      return true;
    }
    case Key::Tab: {
      if (key.modifiers & KeyModifierControl) break;
      View* root = this;
      while (root->superview()) root = root->superview();
      std::vector<TextField*> fields;
      CollectFields(root, fields);
      const auto at = std::find(fields.begin(), fields.end(), this);
      if (fields.size() < 2 || at == fields.end()) return true;
      const size_t i = size_t(at - fields.begin());
      // Wraps at both ends. Adding the size first keeps the unsigned subtraction from going below
      // zero: Shift+Tab in field 0 of 3 gives (0 + 3 - 1) % 3 = 2.
      const size_t next = key.shift() ? (i + fields.size() - 1) % fields.size() : (i + 1) % fields.size();
      // The list holds bare pointers, so a Ref keeps the target alive through the callbacks that a
      // change of focus runs.
      Ref<TextField>(fields[next])->becomeFirstResponder();
      return true;
    }
    default: break;
  }
  return Control::keyDown(key);
}

}  // namespace mira::ui
