/*
 * Edits a text field as a row of equal cells, one per UTF-16 code unit. Typed text runs from
 * insertText through typeText, where the field's keystroke script may refuse or change it, to
 * replaceShownText and then textDidChange, which tells the field. The text is UTF-8 while
 * selection_ and the positions count code units, so edits turn units into bytes by walking whole
 * characters. Entering a window takes the focus, places the caret and runs the focus action;
 * leaving it runs the blur action. A field with a date format hands the focus to its date view
 * instead.
 */
#include "forms_ui/QorUICombView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "forms/QorTabField.h"
#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorFieldResponder.h"
#include "forms_ui/QorKeystroke.h"
#include "forms_ui/QorUICombViewConstants.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Touch.h"

BB_DEFINE_CONSTANTS_CLASS(QorUICombViewConstants)
#define BB_CONSTANTS_CLASS QorUICombViewConstants
QOR_UI_COMB_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;

namespace {

// --- The text in UTF-16 code units, walked by whole characters (a lead byte and its continuation
// bytes; four-byte sequences take two units, as QorUtf16Length counts them) ---

size_t CharacterBytes(std::string_view s, size_t i) {
  // At least 1 even for a stray byte, so that walks over malformed text still move on. The loop
  // takes bytes of the form 10xxxxxx, up to four bytes in all: C3 A9 gives 2.
  size_t n = 1;
  while (i + n < s.size() && n < 4 && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Lead bytes from F0 up start four-byte sequences, which lie outside the 16-bit range and need a
// surrogate pair.
uint32_t CharacterUnits(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]) >= 0xF0 ? 2 : 1; }

// One character: where it starts in bytes and in units, and its sizes.
struct Character {
  size_t byte = 0, bytes = 0;
  uint32_t unit = 0, units = 0;
};

// The character holding code unit `unit`; past the end, an empty character at the end.
Character CharacterAt(std::string_view s, uint32_t unit) {
  // Walks from the start of the text, so the cost grows with the index. Take "a", a four-byte
  // character and "b": units 1 and 2 both give the character at unit 1, unit 3 gives "b", and unit
  // 4 the empty end.
  Character c;
  while (c.byte < s.size()) {
    c.bytes = CharacterBytes(s, c.byte);
    c.units = CharacterUnits(s, c.byte);
    // Added in 64 bits so that the sum cannot wrap.
    if (uint64_t(c.unit) + c.units > unit) return c;
    c.unit += c.units;
    c.byte += c.bytes;
  }
  // The sizes still hold the last character's here. Zero bytes tell callers such as drawRect's
  // loop that the text has ended.
  c.bytes = c.units = 0;
  return c;
}

// `unit` moved back to the start of its character (the end past the end).
uint32_t StartOfCharacter(std::string_view s, uint32_t unit) { return CharacterAt(s, unit).unit; }

// `unit` moved on to the end of the character it falls inside (a boundary stays).
uint32_t EndOfCharacter(std::string_view s, uint32_t unit) {
  // In the same text, unit 2 lies inside the four-byte character and moves on to 3, while unit 1
  // stays. A unit past the end comes back as the text's length.
  const Character c = CharacterAt(s, unit);
  return c.unit == unit ? unit : c.unit + c.units;
}

size_t ByteOfUnit(std::string_view s, uint32_t unit) { return CharacterAt(s, unit).byte; }

// The longest run of whole characters from the start that takes at most `units` code units.
std::string FirstUnits(std::string_view s, uint32_t units) { return std::string(s.substr(0, ByteOfUnit(s, units))); }

// Capped so that a length always fits a comb position, which is a signed 32-bit number.
uint32_t Units(std::string_view s) {
  return uint32_t(std::min<size_t>(QorUtf16Length(s), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// --- Creation ---

Ref<QorUICombView> QorUICombView::initWithFrame(const Rect& frame, Point hitPoint, QorTextField* field,
                                                bool required) {
  return mira::platform::make<QorUICombView>(frame, hitPoint, field, required);
}

QorUICombView::QorUICombView(const Rect& frame, Point hitPoint, QorTextField* field, bool required)
    : View(frame), field_(field), required_(required), hitPoint_(hitPoint) {
  // The set-up below uses the field without asking again.
  if (!field_) MIRA_CONSISTENCY_FAILURE();
  isAccessibilityElement = true;
  accessibilityLabel = field_->getFullyQualifiedName();
  auto tapRecognizer = mira::platform::make<mira::ui::TapGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* recognizer) { tap(recognizer); });
  tapRecognizer->delegate = this;
  addGestureRecognizer(tapRecognizer.get());
  setBackgroundColor(mira::platform::Color::clearColor());
  opaque = false;
  // The caret is a view of its own, so it can move and blink without the text being drawn again.
  caret_ = mira::platform::make<mira::ui::View>(Rect{});
  caret_->setBackgroundColor(QorUICombViewConstants::caretColor());
  // Touches on the caret go to the comb view below it.
  caret_->userInteractionEnabled = false;
  fadeCaret(true);
  addSubview(caret_.get());
  // The platform's text input selects by dragging and draws the selected cells, under the caret.
  textInteraction_ = mira::ui::TextInteraction::install(*this, *this);
  textInteraction_->selectionColor = QorUICombViewConstants::selectionColor();
  textInteraction_->enabled = false;  // until the field gives the comb its cells
  QorWidgetHandler* handler = field_->getWidgetHandler();
  toolbar_ = MiraFormsKeyboardToolbarViewController::initWithWidgetHandler(handler);
  inputAccessoryView = Ref<mira::ui::View>(toolbar_->view());
  // Such a field is edited through the date picker; enterWindow gives the focus to this date view.
  if (hasDateFormat()) {
    dateInput_ = QorUIDateInput::dateInputWithDelegate(this);
    dateView_ = mira::platform::make<QorUIDateView>(this, toolbar_.get(), dateInput_.get());
  }
  previousField_ = mira::platform::make<QorPreviousField>(handler);
}

QorUICombView::~QorUICombView() {
  inputViews_.hide();
  // The indicator and the date input were given this view, so they let go of it before it is gone.
  if (focusIndicator_) focusIndicator_->detach();
  if (dateInput_) dateInput_->detach();
}

void QorUICombView::fadeCaret(bool first) {
  // One fade out or back in; each one's end starts the next for as long as the view lives.
  const double interval = QorUICombViewConstants::caretBlinkInterval();
  // An interval of zero would make each fade end at once and start the next without pause. The
  // negated test also catches NaN. The caret then stays steady.
  if (!(interval > 0) || !std::isfinite(interval)) return;
  mira::ui::AnimationParameters params;
  params.duration = interval;
  const double delay = QorUICombViewConstants::caretBlinkStartDelay();
  params.delay = first && delay > 0 && std::isfinite(delay) ? delay : 0;
  params.options = mira::ui::AnimationOptionAllowUserInteraction | mira::ui::AnimationOptionCurveLinear;
  Ref<mira::ui::View> caret = caret_;
  // The target follows from the caret's present state: from 1 it fades to 0, and from 0 back to 1.
  const double target = caret->alpha() > 0.5 ? 0 : 1;
  // The view is held weakly, or the endless chain of fades would keep it alive.
  mira::platform::Weak<QorUICombView> self(this);
  mira::ui::Animate(
      params, [caret, target] { caret->setAlpha(target); },
      [self](bool finished) {
        if (!finished) return;
        if (Ref<QorUICombView> view = self.lock()) view->fadeCaret(false);
      });
}

bool QorUICombView::isLastWidget() const {
  if (!field_) return true;
  return !field_->getWidgetHandler()->hasNextWidget();
}

std::string QorUICombView::pdfDateFormat() const { return field_ ? field_->getDateFormatString() : std::string(); }

Ref<mira::platform::Font> QorUICombView::font() const {
  return font_ ? font_ : mira::platform::Font::systemFontOfSize(17);
}

// --- What the field asks ---

void QorUICombView::setMaxLen(int maxLen) {
  // Zero stands for no cells: nothing is drawn, and taps and typing do nothing.
  maxLen_ = maxLen > 0 ? unsigned(maxLen) : 0;
  // Without cells there is nothing to drag over.
  textInteraction_->enabled = maxLen_ != 0;
  // text() still has the uncut text, so the cells are filled anew from all of it: "ABCDE" shown as
  // "ABC" at a limit of 3 is whole again at 5.
  showText(text());
}

void QorUICombView::setText(const std::string& text) { showText(text); }

std::string QorUICombView::text() const { return holdsStoredText_ ? storedText_ : combText_; }

void QorUICombView::showText(const std::string& text) {
  // Too long a text is cut for the cells but kept aside in full: with 3 cells, "ABCDE" shows "ABC"
  // while commit still writes "ABCDE".
  if (maxLen_ != 0 && Units(text) > maxLen_) {
    storedText_ = text;
    holdsStoredText_ = true;
    combText_ = FirstUnits(text, maxLen_);
  } else {
    storedText_.clear();
    holdsStoredText_ = false;
    combText_ = text;
  }
  // The caret goes to the end. textLength reads combText_, which therefore has to be set first.
  selection_ = {textLength(), 0};
  setNeedsDisplay();
  setNeedsLayout();
}

// The way every edit in the view goes. It drops the text kept aside, so from here on commit writes
// what the cells show.
void QorUICombView::replaceShownText(std::string text, QorCombRange selection) {
  combText_ = std::move(text);
  storedText_.clear();
  holdsStoredText_ = false;
  selection_ = selection;
  setNeedsDisplay();
  setNeedsLayout();
}

void QorUICombView::setFieldFont(mira::platform::Font& font) {
  font_ = Ref<mira::platform::Font>(&font);
  setNeedsDisplay();
  setNeedsLayout();
}

void QorUICombView::setFieldTextColor(const mira::platform::Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void QorUICombView::setFieldTextAlignment(int quadding) { textAlignment_ = QorTextAlignmentOf(quadding); }

void QorUICombView::commit() {
  // The commit and the detaching run code outside the view that may drop its last reference.
  Ref<QorUICombView> keep(this);
  if (field_) field_->commit(QorZqString(text()));
  if (focusIndicator_) {
    // Taken out of the member first, so that a nested call finds no indicator to detach again.
    Ref<QorUIFocusIndicator> indicator = std::move(focusIndicator_);
    focusIndicator_ = nullptr;
    indicator->detach();
  }
  if (dateInput_) dateInput_->detach();
}

uint32_t QorUICombView::textLength() const { return Units(combText_); }

// --- Cells and the caret ---

Size QorUICombView::cellSize() const {
  // A view 200 wide with 8 cells has cells of 25.
  const Size b = bounds().size;
  return {maxLen_ == 0 ? 0.0 : b.width / maxLen_, b.height};
}

Rect QorUICombView::caretRectForPosition(const mira::ui::TextPosition* base) const {
  const QorUICombPosition* position = QorUICombPosition::from(base);
  if (maxLen_ == 0) return Rect{};
  const Size cell = cellSize();
  const double w = cell.width, h = cell.height;
  const Ref<mira::platform::Font> f = font();
  // The caret is as tall as the font's ascent plus the whole points of its descent, but no taller
  // than the view: 16.2 and -4.1 give 20.2.
  const double c = std::min(h, f->ascender() + std::fabs(std::trunc(f->descender())));
  const uint32_t length = textLength();
  const int32_t given = position ? position->position() : 0;
  // A missing position counts as 0, one outside the text is brought back into it, and one inside a
  // two-unit character goes to its start.
  const uint32_t p = StartOfCharacter(combText_, uint32_t(std::clamp<int64_t>(given, 0, length)));
  // The default is the middle of the empty cell after the text: with cells of 20 and "AB",
  // position 2 gives 50.
  double x = w * p + w / 2;
  if (p == maxLen_ && p > 0) {
    // Just right of the last character, which is centred in the last cells.
    const Character last = CharacterAt(combText_, p - 1);
    const double width = mira::platform::measureTextAdvance(combText_.substr(last.byte, last.bytes), *f);
    // With 5 cells of 20 all filled and a last character 10 wide, this is 90 + 5 = 95. The default
    // would be 110, outside the view.
    x = w * (last.unit + last.units / 2.0) + width / 2;
  } else if (p < length) {
    // At the left edge of the character in cell p.
    const Character at = CharacterAt(combText_, p);
    const double width = mira::platform::measureTextAdvance(combText_.substr(at.byte, at.bytes), *f);
    // The character is centred over its cells, so its left edge is half its width before their
    // middle: in cell 1 of width 20, a character 10 wide gives 30 - 5 = 25.
    x = w * (p + at.units / 2.0) - width / 2;
  }
  return Rect::make(x, (h - c) / 2, QorUICombViewConstants::caretWidth(), c);
}

Rect QorUICombView::caretRect() const {
  if (maxLen_ == 0) return Rect{};
  const Ref<mira::ui::TextPosition> start = QorUICombPosition::positionWithInteger(int32_t(selection_.location));
  const Ref<mira::ui::TextPosition> end =
      QorUICombPosition::positionWithInteger(int32_t(std::min<uint64_t>(selection_.end(), INT32_MAX)));
  // The rectangle spans the carets at both ends of the selection; with nothing selected the two
  // are the same.
  const Rect a = caretRectForPosition(start.get()), b = caretRectForPosition(end.get());
  const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  Rect r = Rect::make(x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0);
  const double width = bounds().size.width;
  // A caret starting beyond the right edge is pulled back to the view's last point so that it
  // stays visible.
  if (r.origin.x > width) {
    r.origin.x = width - 1;
    r.size.width = 1;
  }
  return r;
}

uint32_t QorUICombView::cellAt(double x) const {
  const double w = cellSize().width;
  const uint32_t length = textLength();
  if (!(w > 0)) return 0;
  const double k = x / w;
  // Left of the view is the first cell.
  if (!(k > 0)) return 0;
  // Empty cells lead to the end of the text: with "AB" in cells of 20, x = 35 gives 1 and x = 90
  // gives 2. The test comes before the conversion, so a huge k does not overflow it.
  if (k >= length) return length;
  return StartOfCharacter(combText_, uint32_t(k));
}

void QorUICombView::tap(mira::ui::GestureRecognizer* recognizer) {
  if (!recognizer || recognizer->state() != mira::ui::GestureRecognizerState::Ended || maxLen_ == 0) return;
  // A tap drops the selection and leaves only a caret; the layout asked for next moves it there.
  selection_ = {cellAt(recognizer->locationInView(this).x), 0};
  setNeedsLayout();
}

void QorUICombView::layoutSubviews() {
  View::layoutSubviews();
  if (maxLen_ != 0) caret_->setFrame(caretRect());
  // A selection shows as its cells highlighted, a caret only where nothing is selected.
  caret_->setHidden(selection_.length > 0);
  textInteraction_->update();
}

void QorUICombView::drawRect(const Rect&) {
  if (maxLen_ == 0) return;
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  if (!ctx) return;
  const double w = cellSize().width;
  // The text starts at the caret's top edge, so changing the caret's height moves the text as
  // well.
  const double y = caretRect().origin.y;
  const Ref<mira::platform::Font> f = font();
  const mira::platform::TextStyle style{f, textColor_, mira::platform::TextAlignment::Left,
                                        mira::platform::LineBreakMode::ByClipping, 1, false};
  const std::string_view text(combText_);
  for (Character c = CharacterAt(text, 0); c.bytes > 0; c = CharacterAt(text, c.unit + c.units)) {
    const std::string_view one = text.substr(c.byte, c.bytes);
    const double width = mira::platform::measureTextAdvance(one, *f);
    // A two-unit character is centred over both of its cells: at unit 1 with cells of 20, its
    // middle is at 40.
    const double x = w * (c.unit + c.units / 2.0) - width / 2;
    // The rectangle is larger than the measured advance, so that clipping does not cut strokes
    // that reach past it.
    mira::platform::drawText(*ctx, one, Rect::make(x, y, width + f->lineHeight(), f->lineHeight() + 2), style);
  }
}

// --- Text input ---

void QorUICombView::insertText(const std::string& typed) {
  Ref<QorUICombView> keep(this);
  const std::string text = mira::ui::textediting::Sanitize(typed, true);
  size_t start = 0;
  while (start < text.size()) {
    // The text is split at line breaks and tabs: "12\t34" types "12" and moves on, and "34" is
    // dropped once the focus has left.
    const size_t stop = text.find_first_of("\n\t", start);
    if (stop != start) typeText(text.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
    if (stop == std::string::npos) return;
    start = stop + 1;
    // Typing the part before the break can run a script, so the field is checked again before it
    // is used.
    if (!field_) return;
    QorWidgetHandler* handler = field_->getWidgetHandler();
    const bool last = isLastWidget();
    if (text[stop] == '\n') {
      // On the last field a line break ends the editing, while a tab does nothing.
      if (last) handler->deactivateWidget();
      else handler->nextWidget();
    } else if (!last) {
      handler->nextWidget();
    }
    // What follows the move belonged to the field that has the focus now.
    if (!isFirstResponder()) return;
  }
}

void QorUICombView::typeText(const std::string& typed) {
  if (!field_ || textLength() >= maxLen_) return;
  Ref<QorUICombView> keep(this);
  selection_.location = std::min(selection_.location, textLength());
  const size_t from = ByteOfUnit(combText_, selection_.location);
  const size_t to = ByteOfUnit(combText_, EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(selection_.end(), textLength()))));
  // The script runs before anything changes; a refusal leaves the text and the caret as they were.
  const QorKeystroke k = QorRunKeystroke(*field_, combText_, {from, to - from}, typed);
  if (!k.accepted || !field_) return;
  // The script may have set the field's text while it ran.
  const uint32_t length = textLength();
  if (length >= maxLen_) return;
  // Worked out again from the present text, since the location from before the script may now lie
  // past the end or inside a character.
  const uint32_t at = StartOfCharacter(combText_, std::min(selection_.location, length));
  std::string insert;
  if (k.modified) {
    insert = mira::ui::textediting::Sanitize(k.change, false);
    // A script's text goes in whole or not at all. With 6 of 8 cells filled, "abc" from the script
    // is refused, while a typed "abc" is cut to "ab".
    if (uint64_t(length) + Units(insert) > maxLen_) return;
  } else {
    // As much of the typed text as the free cells take, in whole characters.
    insert = FirstUnits(typed, maxLen_ - length);
  }
  if (insert.empty()) return;
  std::string next = combText_;
  next.insert(ByteOfUnit(combText_, at), insert);
  replaceShownText(std::move(next), {at + Units(insert), 0});
  // Comes after the replacement, because it hands combText_ to the field.
  textDidChange();
}

void QorUICombView::deleteBackward() {
  Ref<QorUICombView> keep(this);
  const uint32_t length = textLength();
  const uint32_t start = StartOfCharacter(combText_, std::min(selection_.location, length));
  const uint32_t end = EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(selection_.end(), length)));
  uint32_t from = start;
  if (end == start) {
    if (start == 0) return;
    // One unit back lies in the previous character, and its start takes in both units of a pair:
    // from 3, after a character at units 1 and 2, it is 1.
    from = StartOfCharacter(combText_, start - 1);
  }
  std::string next = combText_;
  const size_t byte = ByteOfUnit(combText_, from);
  next.erase(byte, ByteOfUnit(combText_, end) - byte);
  replaceShownText(std::move(next), {from, 0});
  textDidChange();
}

void QorUICombView::textDidChange() {
  if (field_) field_->onTextDidChange(QorZqString(combText_));
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
}

bool QorUICombView::keyDown(const mira::ui::KeyPress& key) {
  // Keys reach the view only while it holds the keyboard focus.
  if (mira::ui::Responder::currentFirstResponder() != this) return View::keyDown(key);
  Ref<QorUICombView> keep(this);
  // Keys pressed with a modifier go to the base class.
  if (key.modifiers == 0) {
    // Return and Tab take the same way as typed line breaks and tabs, so the focus moves by one
    // set of rules.
    if (key.key == mira::ui::Key::Return) return insertText("\n"), true;
    if (key.key == mira::ui::Key::Tab) return insertText("\t"), true;
  }
  return View::keyDown(key);
}

Ref<mira::ui::TextInputTokenizer> QorUICombView::tokenizer() const {
  return mira::platform::make<mira::ui::TextInputStringTokenizer>(*this);
}

Ref<mira::ui::TextInputRange> QorUICombView::selectedTextRange() const {
  return QorUICombRange::rangeWithNSRange(selection_);
}

void QorUICombView::setSelectedTextRange(const mira::ui::TextInputRange* given) {
  const QorUICombRange* range = QorUICombRange::from(given);
  const QorCombRange r = range ? range->range() : QorCombRange{};
  const uint32_t length = textLength();
  // The range grows to whole characters: with a two-unit character at 1, {2, 1} becomes {1, 2}. An
  // absent range puts the caret at 0.
  const uint32_t start = StartOfCharacter(combText_, std::min(r.location, length));
  const uint32_t end = EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(r.end(), length)));
  selection_ = {start, end - start};
  setNeedsLayout();
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
}

void QorUICombView::replaceRange(const mira::ui::TextInputRange* given, const std::string& replacement) {
  const QorUICombRange* range = QorUICombRange::from(given);
  const QorCombRange r = range ? range->range() : QorCombRange{};
  const uint32_t length = textLength();
  const size_t from = ByteOfUnit(combText_, std::min(r.location, length));
  const size_t to =
      std::max(from, ByteOfUnit(combText_, EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(r.end(), length)))));
  std::string next = combText_;
  next.replace(from, to - from, mira::ui::textediting::Sanitize(replacement, false));
  // The whole result is cut, not just the new text: with 5 cells, "XYZ" put in place of the "B" of
  // "ABCD" gives "AXYZC".
  if (maxLen_ != 0) next = FirstUnits(next, maxLen_);
  const uint32_t end = Units(next);
  replaceShownText(std::move(next), {end, 0});
}

// --- Positions and ranges ---

namespace {

using mira::ui::TextInputRange;
using mira::ui::TextLayoutDirection;
using mira::ui::TextPosition;

// A position's integer; an absent one (or one of another kind) stands for the selection's location.
int64_t PositionValue(const TextPosition* position, const QorCombRange& selection) {
  const QorUICombPosition* p = QorUICombPosition::from(position);
  return p ? p->position() : int64_t(selection.location);
}

// A range's location and length; an absent one (or one of another kind) stands for (0, 0).
QorCombRange RangeValue(const TextInputRange* range) {
  const QorUICombRange* r = QorUICombRange::from(range);
  return r ? r->range() : QorCombRange{};
}

Ref<TextPosition> MakePosition(int64_t p) {
  return QorUICombPosition::positionWithInteger(int32_t(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
}

// The given position itself where it is a comb position, else one at the selection's location.
Ref<TextPosition> SamePosition(const TextPosition* position, const QorCombRange& selection) {
  if (QorUICombPosition::from(position)) return Ref<TextPosition>(const_cast<TextPosition*>(position));
  return MakePosition(selection.location);
}

}  // namespace

std::string QorUICombView::textInRange(const TextInputRange* range) const {
  const QorCombRange r = RangeValue(range);
  const uint32_t length = textLength();
  const size_t from = ByteOfUnit(combText_, std::min(r.location, length));
  const size_t to =
      std::max(from, ByteOfUnit(combText_, EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(r.end(), length)))));
  return combText_.substr(from, to - from);
}

Ref<TextPosition> QorUICombView::beginningOfDocument() const { return MakePosition(0); }

Ref<TextPosition> QorUICombView::endOfDocument() const { return MakePosition(textLength()); }

Ref<TextInputRange> QorUICombView::textRangeFromPosition(const TextPosition* from, const TextPosition* to) const {
  // Negative positions count as 0 and the ends may come in either order: 5 and 2 give location 2,
  // length 3.
  int64_t a = std::max<int64_t>(0, PositionValue(from, selection_));
  int64_t b = std::max<int64_t>(0, PositionValue(to, selection_));
  if (b < a) std::swap(a, b);
  return QorUICombRange::rangeWithNSRange({uint32_t(a), uint32_t(b - a)});
}

Ref<TextPosition> QorUICombView::positionFromPosition(const TextPosition* position, int offset) const {
  if (offset == 0) return SamePosition(position, selection_);
  const int64_t p = PositionValue(position, selection_) + offset;
  // No position lies outside the text. The end itself counts as inside, as the caret can stand
  // there.
  if (p < 0 || p > textLength()) return nullptr;
  // Inside a character of two code units: on past it in the direction of the move.
  const uint32_t u = uint32_t(p);
  // With a two-unit character at 1, one step on from 1 lands on 2 and goes to 3, and one step back
  // from 3 goes to 1.
  return MakePosition(offset > 0 ? EndOfCharacter(combText_, u) : StartOfCharacter(combText_, u));
}

Ref<TextPosition> QorUICombView::positionFromPositionInDirection(const TextPosition* position,
                                                                 TextLayoutDirection direction, int offset) const {
  if (offset == 0 || direction == TextLayoutDirection::Up || direction == TextLayoutDirection::Down)
    return SamePosition(position, selection_);
  const int64_t p = PositionValue(position, selection_);
  const int64_t length = textLength();
  if (direction == TextLayoutDirection::Right) {
    // At the end of the text no character is left to step over; the left case ends at 0 in the
    // same way.
    if (p < 0 || p >= length) return nullptr;
    const Character c = CharacterAt(combText_, uint32_t(p));
    return MakePosition(c.unit + c.units);
  }
  if (direction == TextLayoutDirection::Left) {
    if (p < 1 || p > length) return nullptr;
    return MakePosition(StartOfCharacter(combText_, uint32_t(p - 1)));
  }
  return nullptr;
}

mira::ui::ComparisonResult QorUICombView::comparePosition(const TextPosition* a, const TextPosition* b) const {
  using mira::ui::ComparisonResult;
  const int64_t x = PositionValue(a, selection_), y = PositionValue(b, selection_);
  return x < y ? ComparisonResult::Ascending : x > y ? ComparisonResult::Descending : ComparisonResult::Same;
}

int QorUICombView::offsetFromPosition(const TextPosition* from, const TextPosition* to) const {
  // Subtracted in 64 bits, as two far-apart positions could overflow an int.
  return int(std::clamp<int64_t>(PositionValue(to, selection_) - PositionValue(from, selection_), INT32_MIN, INT32_MAX));
}

Ref<TextPosition> QorUICombView::positionWithinRange(const TextInputRange* range, TextLayoutDirection) const {
  return MakePosition(RangeValue(range).location);
}

Ref<TextInputRange> QorUICombView::characterRangeByExtendingPosition(const TextPosition* position,
                                                                     TextLayoutDirection) const {
  const int64_t p = std::max<int64_t>(0, PositionValue(position, selection_));
  return QorUICombRange::rangeWithNSRange({uint32_t(p), 0});
}

Rect QorUICombView::firstRectForRange(const TextInputRange* range) const {
  const QorCombRange r = RangeValue(range);
  const Size cell = cellSize();
  // The comb has a single line, so this one rectangle covers the whole range: {2, 3} with cells of
  // 20 starts at 40 and is 60 wide.
  return Rect::make(r.location * cell.width, 0, r.length * cell.width, cell.height);
}

std::vector<Ref<mira::ui::TextSelectionRect>> QorUICombView::selectionRectsForRange(const TextInputRange* range) const {
  return {QorUICombSelectionRect::selectionRectWithRect(firstRectForRange(range))};
}

Ref<TextPosition> QorUICombView::closestPositionToPoint(Point point) const { return MakePosition(cellAt(point.x)); }

Ref<TextPosition> QorUICombView::closestPositionToPoint(Point point, const TextInputRange* range) const {
  const QorCombRange r = RangeValue(range);
  const uint32_t length = textLength();
  const uint32_t low = StartOfCharacter(combText_, std::min(r.location, length));
  // std::clamp needs its lower bound to be no greater than the upper one, which the max ensures.
  const uint32_t high = std::max(low, EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(r.end(), length))));
  return MakePosition(std::clamp(cellAt(point.x), low, high));
}

Ref<TextInputRange> QorUICombView::characterRangeAtPoint(Point point) const {
  const uint32_t k = cellAt(point.x);
  const Character c = CharacterAt(combText_, k);
  // Past the text the range is the one empty cell there, with a length of 1.
  return QorUICombRange::rangeWithNSRange({k, c.units > 0 ? c.units : 1});
}

// --- The window sequence ---

void QorUICombView::willMoveToWindow(mira::ui::Window* window) {
  // Goes on only when the view leaves its window altogether; entering one is left to
  // didMoveToWindow.
  if (window || !this->window()) return;
  Ref<QorUICombView> keep(this);
  // Runs while the view is still in its window, before its helpers are taken away.
  if (field_) field_->executeBlurAction();
  // enterWindow put this view beside the comb in the same parent, so it does not go away with the
  // comb.
  if (previousField_ && previousField_->superview()) previousField_->removeFromSuperview();
  if (focusIndicator_) {
    Ref<QorUIFocusIndicator> indicator = std::move(focusIndicator_);
    focusIndicator_ = nullptr;
    indicator->detach();
  }
}

void QorUICombView::didMoveToWindow() {
  if (window()) enterWindow();
}

void QorUICombView::enterWindow() {
  Ref<QorUICombView> keep(this);
  toolbar_->updateButtonState();
  if (mira::ui::View* parent = superview()) parent->addSubview(previousField_.get());
  // The key's label matches what insertText does with a line break: end the editing on the last
  // field, move on elsewhere.
  returnKeyType = isLastWidget() ? mira::ui::ReturnKeyType::Done : mira::ui::ReturnKeyType::Next;
  if (canBecomeFirstResponder()) {
    // The focus is asked for first, whether or not the hit point is used. A point with -1 in
    // either coordinate, or a refused focus, leaves the caret where it was.
    if (becomeFirstResponder() && hitPoint_.x != -1 && hitPoint_.y != -1 && superview()) {
      // The hit point is in the parent's coordinates, while the cells are found in the view's own.
      const Point p = convertPointFromView(hitPoint_, superview());
      const auto closest = closestPositionToPoint(p);  // held: `at` points into it
      const QorUICombPosition* at = QorUICombPosition::from(closest.get());
      selection_ = {at ? uint32_t(std::max(0, at->position())) : 0u, 0};
      setNeedsLayout();
    }
  } else {
    // The date picker edits the field: no caret.
    if (dateView_) dateView_->becomeFirstResponder();
    caret_->removeFromSuperview();
  }
  // An indicator from an earlier entry is let go first, so that two do not stand around the field.
  if (focusIndicator_) focusIndicator_->detach();
  if (superview()) focusIndicator_ = QorUIFocusIndicator::initWithFieldView(this, required_);
  // Last, so that the action finds the focus, caret and indicator in place.
  if (field_) field_->executeFocusAction();
}

bool QorUICombView::canBecomeFirstResponder() const { return !hasDateFormat(); }

bool QorUICombView::becomeFirstResponder() {
  const bool became = QorTakeFocusInPlace(*this, [this] { return View::becomeFirstResponder(); });
  // Shown only when the focus was taken; didResignFirstResponder and the destructor hide them
  // again.
  if (became) inputViews_.show(this, inputAccessoryView.get(), inputView.get());
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  return became;
}

bool QorUICombView::canResignFirstResponder() const {
  return QorFieldMayResign(View::canResignFirstResponder(), field_);
}

bool QorUICombView::resignFirstResponder() {
  // Giving up the focus can lead to the view being removed before the call returns.
  Ref<QorUICombView> keep(this);
  return QorFieldResigned(View::resignFirstResponder(), field_);
}

void QorUICombView::didResignFirstResponder() { inputViews_.hide(); }

void QorUICombView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  if (focusIndicator_) focusIndicator_->fieldViewFrameDidChange();
  // The cell width follows from the bounds, so a new frame moves the text as well as the caret.
  setNeedsDisplay();
  setNeedsLayout();
}

MiraPlatformView::IntegralRect QorUICombView::getQorRect(talvoreader::QorDocViewManager*) {
  if (!field_) return {};
  // The field's size is in pixels and the font's in points: 36 on a screen of scale 2 gives 18.
  const float size = field_->getScaledFontSize(0) / zqdev::mainScreenScale();
  // The font follows the page's zoom here. A size of 0 or less keeps the present font, and an
  // unchanged size asks for no new drawing.
  if (size > 0 && font()->pointSize() != double(size)) {
    font_ = font()->fontWithSize(size);
    setNeedsDisplay();
    setNeedsLayout();
  }
  const QorRect r = field_->getFieldScrollBounds();
  return {r.x0, r.y0, r.x1, r.y1};
}
