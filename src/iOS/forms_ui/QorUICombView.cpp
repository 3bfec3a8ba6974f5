#include "forms_ui/QorUICombView.h"

#include <algorithm>
#include <cctype>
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
#include "platform/foundation/Pasteboard.h"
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
  size_t n = 1;
  while (i + n < s.size() && n < 4 && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

uint32_t CharacterUnits(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]) >= 0xF0 ? 2 : 1; }

// One character: where it starts in bytes and in units, and its sizes.
struct Character {
  size_t byte = 0, bytes = 0;
  uint32_t unit = 0, units = 0;
};

// The character holding code unit `unit`; past the end, an empty character at the end.
Character CharacterAt(std::string_view s, uint32_t unit) {
  Character c;
  while (c.byte < s.size()) {
    c.bytes = CharacterBytes(s, c.byte);
    c.units = CharacterUnits(s, c.byte);
    if (uint64_t(c.unit) + c.units > unit) return c;
    c.unit += c.units;
    c.byte += c.bytes;
  }
  c.bytes = c.units = 0;
  return c;
}

// `unit` moved back to the start of its character (the end past the end).
uint32_t StartOfCharacter(std::string_view s, uint32_t unit) { return CharacterAt(s, unit).unit; }

// `unit` moved on to the end of the character it falls inside (a boundary stays).
uint32_t EndOfCharacter(std::string_view s, uint32_t unit) {
  const Character c = CharacterAt(s, unit);
  return c.unit == unit ? unit : c.unit + c.units;
}

size_t ByteOfUnit(std::string_view s, uint32_t unit) { return CharacterAt(s, unit).byte; }

// The longest run of whole characters from the start that takes at most `units` code units.
std::string FirstUnits(std::string_view s, uint32_t units) { return std::string(s.substr(0, ByteOfUnit(s, units))); }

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
  if (!field_) MIRA_CONSISTENCY_FAILURE();
  isAccessibilityElement = true;
  accessibilityLabel = field_->getFullyQualifiedName();
  auto tapRecognizer = mira::platform::make<mira::ui::TapGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* recognizer) { tap(recognizer); });
  tapRecognizer->delegate = this;
  addGestureRecognizer(tapRecognizer.get());
  auto panRecognizer = mira::platform::make<mira::ui::PanGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* recognizer) { pan(recognizer); });
  panRecognizer->delegate = this;
  addGestureRecognizer(panRecognizer.get());
  setBackgroundColor(mira::platform::Color::clearColor());
  opaque = false;
  caret_ = mira::platform::make<mira::ui::View>(Rect{});
  caret_->setBackgroundColor(QorUICombViewConstants::caretColor());
  caret_->userInteractionEnabled = false;
  fadeCaret(true);
  addSubview(caret_.get());
  QorWidgetHandler* handler = field_->getWidgetHandler();
  toolbar_ = MiraFormsKeyboardToolbarViewController::initWithWidgetHandler(handler);
  inputAccessoryView = Ref<mira::ui::View>(toolbar_->view());
  if (hasDateFormat()) {
    dateInput_ = QorUIDateInput::dateInputWithDelegate(this);
    dateView_ = mira::platform::make<QorUIDateView>(this, toolbar_.get(), dateInput_.get());
  }
  previousField_ = mira::platform::make<QorPreviousField>(handler);
}

QorUICombView::~QorUICombView() {
  inputViews_.hide();
  if (focusIndicator_) focusIndicator_->detach();
  if (dateInput_) dateInput_->detach();
}

void QorUICombView::fadeCaret(bool first) {
  // One fade out or back in; each one's end starts the next for as long as the view lives.
  const double interval = QorUICombViewConstants::caretBlinkInterval();
  if (!(interval > 0) || !std::isfinite(interval)) return;
  mira::ui::AnimationParameters params;
  params.duration = interval;
  const double delay = QorUICombViewConstants::caretBlinkStartDelay();
  params.delay = first && delay > 0 && std::isfinite(delay) ? delay : 0;
  params.options = mira::ui::AnimationOptionAllowUserInteraction | mira::ui::AnimationOptionCurveLinear;
  Ref<mira::ui::View> caret = caret_;
  const double target = caret->alpha() > 0.5 ? 0 : 1;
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
  maxLen_ = maxLen > 0 ? unsigned(maxLen) : 0;
  showText(text());
}

void QorUICombView::setText(const std::string& text) { showText(text); }

std::string QorUICombView::text() const { return holdsStoredText_ ? storedText_ : combText_; }

void QorUICombView::showText(const std::string& text) {
  if (maxLen_ != 0 && Units(text) > maxLen_) {
    storedText_ = text;
    holdsStoredText_ = true;
    combText_ = FirstUnits(text, maxLen_);
  } else {
    storedText_.clear();
    holdsStoredText_ = false;
    combText_ = text;
  }
  selection_ = {textLength(), 0};
  setNeedsDisplay();
  setNeedsLayout();
}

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
  Ref<QorUICombView> keep(this);
  if (field_) field_->commit(QorZqString(text()));
  if (focusIndicator_) {
    Ref<QorUIFocusIndicator> indicator = std::move(focusIndicator_);
    focusIndicator_ = nullptr;
    indicator->detach();
  }
  if (dateInput_) dateInput_->detach();
}

uint32_t QorUICombView::textLength() const { return Units(combText_); }

// --- Cells and the caret ---

Size QorUICombView::cellSize() const {
  const Size b = bounds().size;
  return {maxLen_ == 0 ? 0.0 : b.width / maxLen_, b.height};
}

Rect QorUICombView::caretRectForPosition(const QorUICombPosition* position) const {
  if (maxLen_ == 0) return Rect{};
  const Size cell = cellSize();
  const double w = cell.width, h = cell.height;
  const Ref<mira::platform::Font> f = font();
  const double c = std::min(h, f->ascender() + std::fabs(std::trunc(f->descender())));
  const uint32_t length = textLength();
  const int32_t given = position ? position->position() : 0;
  const uint32_t p = StartOfCharacter(combText_, uint32_t(std::clamp<int64_t>(given, 0, length)));
  double x = w * p + w / 2;
  if (p == maxLen_ && p > 0) {
    // Just right of the last character, which is centred in the last cells.
    const Character last = CharacterAt(combText_, p - 1);
    const double width = mira::platform::measureTextAdvance(combText_.substr(last.byte, last.bytes), *f);
    x = w * (last.unit + last.units / 2.0) + width / 2;
  } else if (p < length) {
    // At the left edge of the character in cell p.
    const Character at = CharacterAt(combText_, p);
    const double width = mira::platform::measureTextAdvance(combText_.substr(at.byte, at.bytes), *f);
    x = w * (p + at.units / 2.0) - width / 2;
  }
  return Rect::make(x, (h - c) / 2, QorUICombViewConstants::caretWidth(), c);
}

Rect QorUICombView::caretRect() const {
  if (maxLen_ == 0) return Rect{};
  const auto start = QorUICombPosition::positionWithInteger(int32_t(selection_.location));
  const auto end = QorUICombPosition::positionWithInteger(int32_t(std::min<uint64_t>(selection_.end(), INT32_MAX)));
  const Rect a = caretRectForPosition(start.get()), b = caretRectForPosition(end.get());
  const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  Rect r = Rect::make(x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0);
  const double width = bounds().size.width;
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
  if (k >= length) return length;
  return StartOfCharacter(combText_, uint32_t(k));
}

void QorUICombView::tap(mira::ui::GestureRecognizer* recognizer) {
  if (!recognizer || recognizer->state() != mira::ui::GestureRecognizerState::Ended || maxLen_ == 0) return;
  selection_ = {cellAt(recognizer->locationInView(this).x), 0};
  anchor_ = selection_.location;
  setNeedsLayout();
}

void QorUICombView::pan(mira::ui::GestureRecognizer* recognizer) {
  auto* drag = dynamic_cast<mira::ui::PanGestureRecognizer*>(recognizer);
  if (!drag || maxLen_ == 0 || mira::ui::Responder::currentFirstResponder() != this) return;
  const Point now = drag->locationInView(this);
  if (drag->state() == mira::ui::GestureRecognizerState::Began) {
    // Where the press was, before the drag took its first steps.
    const Point moved = drag->translationInView(this);
    const auto start = closestPositionToPoint({now.x - moved.x, now.y - moved.y});
    selection_ = {uint32_t(std::max(0, start->position())), 0};
    anchor_ = selection_.location;
  } else if (drag->state() != mira::ui::GestureRecognizerState::Changed &&
             drag->state() != mira::ui::GestureRecognizerState::Ended) {
    return;
  }
  // Dragging right takes in the character under the pointer, dragging left starts at it.
  const Ref<QorUICombRange> under = characterRangeAtPoint(now);
  const auto anchor = QorUICombPosition::positionWithInteger(int32_t(anchor_));
  const bool right = comparePosition(anchor.get(), under->start().get()) != QorUIComparisonResult::Descending;
  extendSelectionTo(right ? under->end().get() : under->start().get());
}

void QorUICombView::layoutSubviews() {
  View::layoutSubviews();
  if (maxLen_ != 0) caret_->setFrame(caretRect());
  // A selection shows as its cells highlighted, a caret only where nothing is selected.
  caret_->setHidden(selection_.length > 0);
  if (selection_ != drawnSelection_) setNeedsDisplay();
}

void QorUICombView::drawRect(const Rect&) {
  if (maxLen_ == 0) return;
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  if (!ctx) return;
  const double w = cellSize().width;
  const double y = caretRect().origin.y;
  drawnSelection_ = selection_;
  if (selection_.length > 0) {
    ctx->setFillColor(QorUICombViewConstants::selectionColor());
    for (const Ref<QorUICombSelectionRect>& r : selectionRectsForRange(selectedTextRange().get())) ctx->fillRect(r->rect);
  }
  const Ref<mira::platform::Font> f = font();
  const mira::platform::TextStyle style{f, textColor_, mira::platform::TextAlignment::Left,
                                        mira::platform::LineBreakMode::ByClipping, 1, false};
  const std::string_view text(combText_);
  for (Character c = CharacterAt(text, 0); c.bytes > 0; c = CharacterAt(text, c.unit + c.units)) {
    const std::string_view one = text.substr(c.byte, c.bytes);
    const double width = mira::platform::measureTextAdvance(one, *f);
    const double x = w * (c.unit + c.units / 2.0) - width / 2;
    mira::platform::drawText(*ctx, one, Rect::make(x, y, width + f->lineHeight(), f->lineHeight() + 2), style);
  }
}

// --- Text input ---

void QorUICombView::insertText(const std::string& typed) {
  Ref<QorUICombView> keep(this);
  const std::string text = mira::ui::textediting::Sanitize(typed, true);
  size_t start = 0;
  while (start < text.size()) {
    const size_t stop = text.find_first_of("\n\t", start);
    if (stop != start) typeText(text.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
    if (stop == std::string::npos) return;
    start = stop + 1;
    if (!field_) return;
    QorWidgetHandler* handler = field_->getWidgetHandler();
    const bool last = isLastWidget();
    if (text[stop] == '\n') {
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
  const QorKeystroke k = QorRunKeystroke(*field_, combText_, {from, to - from}, typed);
  if (!k.accepted || !field_) return;
  // The script may have set the field's text while it ran.
  const uint32_t length = textLength();
  if (length >= maxLen_) return;
  const uint32_t at = StartOfCharacter(combText_, std::min(selection_.location, length));
  std::string insert;
  if (k.modified) {
    insert = mira::ui::textediting::Sanitize(k.change, false);
    if (uint64_t(length) + Units(insert) > maxLen_) return;
  } else {
    // As much of the typed text as the free cells take, in whole characters.
    insert = FirstUnits(typed, maxLen_ - length);
  }
  if (insert.empty()) return;
  std::string next = combText_;
  next.insert(ByteOfUnit(combText_, at), insert);
  replaceShownText(std::move(next), {at + Units(insert), 0});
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
  if (key.isControl('a')) {
    setSelectedTextRange(textRangeFromPosition(beginningOfDocument().get(), endOfDocument().get()).get());
    return true;
  }
  if (key.isControl('c') || key.isControl('x')) {
    const std::string selected = textInRange(selectedTextRange().get());
    if (!selected.empty()) {
      mira::platform::Pasteboard::generalPasteboard()->setString(selected);
      if (key.isControl('x')) deleteBackward();
    }
    return true;
  }
  if (key.isControl('v')) {
    if (std::optional<std::string> pasted = mira::platform::Pasteboard::generalPasteboard()->string())
      typeText(mira::ui::textediting::Sanitize(*pasted, false));
    return true;
  }
  const bool shift = key.shift(), word = key.control();
  if ((key.modifiers & ~unsigned(mira::ui::KeyModifierShift | mira::ui::KeyModifierControl)) != 0)
    return View::keyDown(key);
  if (key.modifiers == 0) {
    if (key.key == mira::ui::Key::Return) return insertText("\n"), true;
    if (key.key == mira::ui::Key::Tab) return insertText("\t"), true;
  }
  Ref<QorUICombPosition> to;
  const auto active = QorUICombPosition::positionWithInteger(int32_t(activeEnd()));
  switch (key.key) {
    case mira::ui::Key::Left:
    case mira::ui::Key::Right: {
      // The arrows move on screen: in a right-to-left text Right goes back.
      const bool rtl =
          baseWritingDirectionForPosition(active.get(), QorUITextLayoutDirection::Right) != kQorUIWritingDirectionLeftToRight;
      const auto direction = (key.key == mira::ui::Key::Right) != rtl ? QorUITextLayoutDirection::Right
                                                                      : QorUITextLayoutDirection::Left;
      if (word) {
        to = tokenizer()->positionFromPositionToBoundary(active.get(), QorUITextGranularity::Word, direction);
        if (!to) to = direction == QorUITextLayoutDirection::Right ? endOfDocument() : beginningOfDocument();
      } else if (selection_.length > 0 && !shift) {
        // A selection collapses to its end in the arrow's direction.
        const Ref<QorUICombRange> r = selectedTextRange();
        to = positionWithinRange(r.get(), direction);
        if (direction == QorUITextLayoutDirection::Right) to = r->end();
      } else {
        to = positionFromPositionInDirection(active.get(), direction, 1);
      }
      break;
    }
    case mira::ui::Key::Home: to = beginningOfDocument(); break;
    case mira::ui::Key::End: to = endOfDocument(); break;
    default: return View::keyDown(key);
  }
  if (!to || (shift && offsetFromPosition(active.get(), to.get()) == 0)) return true;
  if (shift) extendSelectionTo(to.get());
  else setSelectedTextRange(characterRangeByExtendingPosition(to.get(), QorUITextLayoutDirection::Right).get());
  return true;
}

uint32_t QorUICombView::activeEnd() {
  if (anchor_ != selection_.location && anchor_ != selection_.end()) anchor_ = selection_.location;
  return anchor_ == selection_.location ? uint32_t(selection_.end()) : selection_.location;
}

void QorUICombView::extendSelectionTo(const QorUICombPosition* active) {
  if (!active) return;
  activeEnd();
  const auto anchor = QorUICombPosition::positionWithInteger(int32_t(anchor_));
  const uint32_t keep = anchor_;
  setSelectedTextRange(textRangeFromPosition(anchor.get(), active).get());
  // Clamping to characters keeps the anchor where it was, at either end.
  if (keep == selection_.location || keep == selection_.end()) anchor_ = keep;
}

Ref<QorUICombTokenizer> QorUICombView::tokenizer() const { return mira::platform::make<QorUICombTokenizer>(this); }

Ref<QorUICombRange> QorUICombView::selectedTextRange() const { return QorUICombRange::rangeWithNSRange(selection_); }

void QorUICombView::setSelectedTextRange(const QorUICombRange* range) {
  const QorCombRange r = range ? range->range() : QorCombRange{};
  const uint32_t length = textLength();
  const uint32_t start = StartOfCharacter(combText_, std::min(r.location, length));
  const uint32_t end = EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(r.end(), length)));
  selection_ = {start, end - start};
  anchor_ = start;
  setNeedsLayout();
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
}

void QorUICombView::replaceRange(const QorUICombRange* range, const std::string& replacement) {
  const QorCombRange r = range ? range->range() : QorCombRange{};
  const uint32_t length = textLength();
  const size_t from = ByteOfUnit(combText_, std::min(r.location, length));
  const size_t to =
      std::max(from, ByteOfUnit(combText_, EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(r.end(), length)))));
  std::string next = combText_;
  next.replace(from, to - from, mira::ui::textediting::Sanitize(replacement, false));
  if (maxLen_ != 0) next = FirstUnits(next, maxLen_);
  const uint32_t end = Units(next);
  replaceShownText(std::move(next), {end, 0});
}

// --- Positions and ranges ---

namespace {

int64_t PositionValue(const QorUICombPosition* position, const QorCombRange& selection) {
  return position ? position->position() : int64_t(selection.location);
}

Ref<QorUICombPosition> MakePosition(int64_t p) {
  return QorUICombPosition::positionWithInteger(int32_t(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
}

}  // namespace

std::string QorUICombView::textInRange(const QorUICombRange* range) const {
  const QorCombRange r = range ? range->range() : QorCombRange{};
  const uint32_t length = textLength();
  const size_t from = ByteOfUnit(combText_, std::min(r.location, length));
  const size_t to =
      std::max(from, ByteOfUnit(combText_, EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(r.end(), length)))));
  return combText_.substr(from, to - from);
}

Ref<QorUICombPosition> QorUICombView::beginningOfDocument() const { return MakePosition(0); }

Ref<QorUICombPosition> QorUICombView::endOfDocument() const { return MakePosition(textLength()); }

Ref<QorUICombRange> QorUICombView::textRangeFromPosition(const QorUICombPosition* from,
                                                         const QorUICombPosition* to) const {
  int64_t a = std::max<int64_t>(0, PositionValue(from, selection_));
  int64_t b = std::max<int64_t>(0, PositionValue(to, selection_));
  if (b < a) std::swap(a, b);
  return QorUICombRange::rangeWithNSRange({uint32_t(a), uint32_t(b - a)});
}

Ref<QorUICombPosition> QorUICombView::positionFromPosition(const QorUICombPosition* position, int offset) const {
  if (offset == 0) return position ? Ref<QorUICombPosition>(const_cast<QorUICombPosition*>(position)) : MakePosition(selection_.location);
  const int64_t p = PositionValue(position, selection_) + offset;
  if (p < 0 || p > textLength()) return nullptr;
  // Inside a character of two code units: on past it in the direction of the move.
  const uint32_t u = uint32_t(p);
  return MakePosition(offset > 0 ? EndOfCharacter(combText_, u) : StartOfCharacter(combText_, u));
}

Ref<QorUICombPosition> QorUICombView::positionFromPositionInDirection(const QorUICombPosition* position,
                                                                      QorUITextLayoutDirection direction,
                                                                      int offset) const {
  if (offset == 0 || direction == QorUITextLayoutDirection::Up || direction == QorUITextLayoutDirection::Down)
    return position ? Ref<QorUICombPosition>(const_cast<QorUICombPosition*>(position)) : MakePosition(selection_.location);
  const int64_t p = PositionValue(position, selection_);
  const int64_t length = textLength();
  if (direction == QorUITextLayoutDirection::Right) {
    if (p < 0 || p >= length) return nullptr;
    const Character c = CharacterAt(combText_, uint32_t(p));
    return MakePosition(c.unit + c.units);
  }
  if (direction == QorUITextLayoutDirection::Left) {
    if (p < 1 || p > length) return nullptr;
    return MakePosition(StartOfCharacter(combText_, uint32_t(p - 1)));
  }
  return nullptr;
}

QorUIComparisonResult QorUICombView::comparePosition(const QorUICombPosition* a, const QorUICombPosition* b) const {
  const int64_t x = PositionValue(a, selection_), y = PositionValue(b, selection_);
  return x < y ? QorUIComparisonResult::Ascending : x > y ? QorUIComparisonResult::Descending : QorUIComparisonResult::Same;
}

int QorUICombView::offsetFromPosition(const QorUICombPosition* from, const QorUICombPosition* to) const {
  return int(std::clamp<int64_t>(PositionValue(to, selection_) - PositionValue(from, selection_), INT32_MIN, INT32_MAX));
}

Ref<QorUICombPosition> QorUICombView::positionWithinRange(const QorUICombRange* range, QorUITextLayoutDirection) const {
  return MakePosition(range ? range->range().location : 0);
}

Ref<QorUICombRange> QorUICombView::characterRangeByExtendingPosition(const QorUICombPosition* position,
                                                                     QorUITextLayoutDirection) const {
  const int64_t p = std::max<int64_t>(0, PositionValue(position, selection_));
  return QorUICombRange::rangeWithNSRange({uint32_t(p), 0});
}

Rect QorUICombView::firstRectForRange(const QorUICombRange* range) const {
  const QorCombRange r = range ? range->range() : QorCombRange{};
  const Size cell = cellSize();
  return Rect::make(r.location * cell.width, 0, r.length * cell.width, cell.height);
}

std::vector<Ref<QorUICombSelectionRect>> QorUICombView::selectionRectsForRange(const QorUICombRange* range) const {
  return {QorUICombSelectionRect::selectionRectWithRect(firstRectForRange(range))};
}

Ref<QorUICombPosition> QorUICombView::closestPositionToPoint(Point point) const { return MakePosition(cellAt(point.x)); }

Ref<QorUICombPosition> QorUICombView::closestPositionToPoint(Point point, const QorUICombRange* range) const {
  const QorCombRange r = range ? range->range() : QorCombRange{};
  const uint32_t length = textLength();
  const uint32_t low = StartOfCharacter(combText_, std::min(r.location, length));
  const uint32_t high = std::max(low, EndOfCharacter(combText_, uint32_t(std::min<uint64_t>(r.end(), length))));
  return MakePosition(std::clamp(cellAt(point.x), low, high));
}

Ref<QorUICombRange> QorUICombView::characterRangeAtPoint(Point point) const {
  const uint32_t k = cellAt(point.x);
  const Character c = CharacterAt(combText_, k);
  return QorUICombRange::rangeWithNSRange({k, c.units > 0 ? c.units : 1});
}

// --- The tokenizer ---

namespace {

bool IsWordCharacter(std::string_view s, const Character& c) {
  if (c.bytes == 0) return false;
  const unsigned char b = static_cast<unsigned char>(s[c.byte]);
  if (b >= 0x80) return true;
  return std::isalnum(b) || b == '_';
}

// The character after (`forward`) or before the unit position; empty at the ends.
Character Beside(std::string_view s, uint32_t p, bool forward) {
  if (forward) return CharacterAt(s, p);
  if (p == 0) return {};
  return CharacterAt(s, StartOfCharacter(s, p - 1));
}

bool WholeText(QorUITextGranularity g) { return g != QorUITextGranularity::Character && g != QorUITextGranularity::Word; }

}  // namespace

QorUICombTokenizer::QorUICombTokenizer(const QorUICombView* view)
    : view_(const_cast<QorUICombView*>(view)) {}

Ref<QorUICombRange> QorUICombTokenizer::rangeEnclosingPosition(const QorUICombPosition* position,
                                                               QorUITextGranularity granularity,
                                                               QorUITextLayoutDirection direction) const {
  Ref<QorUICombView> view = view_.lock();
  if (!view || !position) return nullptr;
  const std::string_view s = view->combText();
  const uint32_t length = Units(s);
  if (position->position() < 0 || uint32_t(position->position()) > length) return nullptr;
  const uint32_t p = StartOfCharacter(s, uint32_t(position->position()));
  const bool forward = direction != QorUITextLayoutDirection::Left;
  if (WholeText(granularity)) return length ? QorUICombRange::rangeWithNSRange({0, length}) : nullptr;
  const Character c = Beside(s, p, forward);
  if (c.bytes == 0) return nullptr;
  if (granularity == QorUITextGranularity::Character) return QorUICombRange::rangeWithNSRange({c.unit, c.units});
  if (!IsWordCharacter(s, c)) return nullptr;
  uint32_t start = c.unit, end = c.unit + c.units;
  for (Character b = Beside(s, start, false); IsWordCharacter(s, b); b = Beside(s, start, false)) start = b.unit;
  for (Character a = CharacterAt(s, end); IsWordCharacter(s, a); a = CharacterAt(s, end)) end = a.unit + a.units;
  return QorUICombRange::rangeWithNSRange({start, end - start});
}

bool QorUICombTokenizer::isPositionAtBoundary(const QorUICombPosition* position, QorUITextGranularity granularity,
                                              QorUITextLayoutDirection direction) const {
  Ref<QorUICombView> view = view_.lock();
  if (!view || !position || position->position() < 0) return false;
  const std::string_view s = view->combText();
  const uint32_t length = Units(s), p = uint32_t(position->position());
  if (p > length || StartOfCharacter(s, p) != p) return false;
  const bool right = direction != QorUITextLayoutDirection::Left;
  if (WholeText(granularity)) return right ? p == length : p == 0;
  if (granularity == QorUITextGranularity::Character) return true;
  // A word ends where a word character is followed by none, and starts the other way round.
  const bool before = IsWordCharacter(s, Beside(s, p, false)), after = IsWordCharacter(s, Beside(s, p, true));
  return right ? before && !after : after && !before;
}

Ref<QorUICombPosition> QorUICombTokenizer::positionFromPositionToBoundary(const QorUICombPosition* position,
                                                                          QorUITextGranularity granularity,
                                                                          QorUITextLayoutDirection direction) const {
  Ref<QorUICombView> view = view_.lock();
  if (!view || !position || position->position() < 0) return nullptr;
  const std::string_view s = view->combText();
  const uint32_t length = Units(s);
  if (uint32_t(position->position()) > length) return nullptr;
  uint32_t p = StartOfCharacter(s, uint32_t(position->position()));
  const bool right = direction == QorUITextLayoutDirection::Right;
  if (!right && direction != QorUITextLayoutDirection::Left) return nullptr;
  if (right ? p >= length : p == 0) return nullptr;
  if (WholeText(granularity)) return MakePosition(right ? length : 0);
  if (granularity == QorUITextGranularity::Character) return view->positionFromPositionInDirection(position, direction, 1);
  // Over the gap to the next word, then over the word.
  auto step = [&](bool wordCharacters) {
    for (Character c = Beside(s, p, right); c.bytes > 0 && IsWordCharacter(s, c) == wordCharacters;
         c = Beside(s, p, right))
      p = right ? c.unit + c.units : c.unit;
  };
  step(false);
  step(true);
  return MakePosition(p);
}

bool QorUICombTokenizer::isPositionWithinTextUnit(const QorUICombPosition* position, QorUITextGranularity granularity,
                                                  QorUITextLayoutDirection direction) const {
  return rangeEnclosingPosition(position, granularity, direction) != nullptr;
}

// --- The window sequence ---

void QorUICombView::willMoveToWindow(mira::ui::Window* window) {
  if (window || !this->window()) return;
  Ref<QorUICombView> keep(this);
  if (field_) field_->executeBlurAction();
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
  returnKeyType = isLastWidget() ? mira::ui::ReturnKeyType::Done : mira::ui::ReturnKeyType::Next;
  if (canBecomeFirstResponder()) {
    if (becomeFirstResponder() && hitPoint_.x != -1 && hitPoint_.y != -1 && superview()) {
      const Point p = convertPointFromView(hitPoint_, superview());
      selection_ = {uint32_t(std::max(0, closestPositionToPoint(p)->position())), 0};
      setNeedsLayout();
    }
  } else {
    // The date picker edits the field: no caret.
    if (dateView_) dateView_->becomeFirstResponder();
    caret_->removeFromSuperview();
  }
  if (focusIndicator_) focusIndicator_->detach();
  if (superview()) focusIndicator_ = QorUIFocusIndicator::initWithFieldView(this, required_);
  if (field_) field_->executeFocusAction();
}

bool QorUICombView::canBecomeFirstResponder() const { return !hasDateFormat(); }

bool QorUICombView::becomeFirstResponder() {
  const bool became = QorTakeFocusInPlace(*this, [this] { return View::becomeFirstResponder(); });
  if (became) inputViews_.show(this, inputAccessoryView.get(), inputView.get());
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  return became;
}

bool QorUICombView::canResignFirstResponder() const {
  return QorFieldMayResign(View::canResignFirstResponder(), field_);
}

bool QorUICombView::resignFirstResponder() {
  Ref<QorUICombView> keep(this);
  return QorFieldResigned(View::resignFirstResponder(), field_);
}

void QorUICombView::didResignFirstResponder() { inputViews_.hide(); }

void QorUICombView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  if (focusIndicator_) focusIndicator_->fieldViewFrameDidChange();
  setNeedsDisplay();
  setNeedsLayout();
}

MiraPlatformView::IntegralRect QorUICombView::getQorRect(talvoreader::QorDocViewManager*) {
  if (!field_) return {};
  const float size = field_->getScaledFontSize(0) / zqdev::mainScreenScale();
  if (size > 0 && font()->pointSize() != double(size)) {
    font_ = font()->fontWithSize(size);
    setNeedsDisplay();
    setNeedsLayout();
  }
  const QorRect r = field_->getFieldScrollBounds();
  return {r.x0, r.y0, r.x1, r.y1};
}
