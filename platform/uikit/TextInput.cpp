/*
 * Drives the selection of a TextInput from keys, edit commands and pointer drags, asking the input
 * about its text one position at a time. Keys and drags come down to setCaret or extendTo, which
 * set the input's selected range and then read it back, because the input may adjust what it was
 * given. They share the anchor stored in the input: activeEnd checks it against the current
 * selection before it is used, so a selection changed elsewhere gets a new one. The tokenizer
 * finds word and line edges for the keys by stepping over single characters. The interaction turns
 * a pan into dragBegan and dragMoved, then copies the resulting rectangles into a view that paints
 * them.
 */
#include "platform/uikit/TextInput.h"

#include <cctype>

#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/TextEditing.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/View.h"

namespace mira::ui {

namespace {

// A null position equals nothing, not even another null, so an anchor not yet set counts as being
// at neither end of a selection.
bool Same(const TextInput& input, const TextPosition* a, const TextPosition* b) {
  return a && b && input.comparePosition(a, b) == ComparisonResult::Same;
}

// --- Reading an input's text one character at a time, through its positions ---

struct Step {
  std::string character;  // empty: none on that side
  Ref<TextPosition> beyond;
};

Step After(const TextInput& input, const TextPosition* p) {
  Ref<TextPosition> q = input.positionFromPosition(p, 1);
  // An input may answer a step past its end with null or with the position it was given. Both give
  // an empty Step, and that is what stops the scanning loops.
  if (!q || input.offsetFromPosition(p, q.get()) <= 0) return {};
  return {input.textInRange(input.textRangeFromPosition(p, q.get()).get()), q};
}

Step Before(const TextInput& input, const TextPosition* p) {
  Ref<TextPosition> q = input.positionFromPosition(p, -1);
  // The mirror of After: q is the earlier position here, so it goes first both in the offset and
  // in the range.
  if (!q || input.offsetFromPosition(q.get(), p) <= 0) return {};
  return {input.textInRange(input.textRangeFromPosition(q.get(), p).get()), q};
}

// Whether a character belongs to a unit of the granularity (a character is a unit of its own and a
// document holds everything).
bool InUnit(const std::string& c, TextGranularity g) {
  if (c.empty()) return false;
  switch (g) {
    case TextGranularity::Word: {
      const auto b = static_cast<unsigned char>(c[0]);
      // The first byte decides: a byte from 0x80 up counts as part of a word, while an apostrophe
      // does not, so "don't" is two words. The cast to unsigned char matters because isalnum is
      // undefined for negative values.
      return b >= 0x80 || std::isalnum(b);
    }
    case TextGranularity::Sentence:
    case TextGranularity::Paragraph:
    // These three units share one rule: they end at "\n" alone. A full stop does not end a
    // sentence, and a line wrapped on screen is not split.
    case TextGranularity::Line: return c != "\n";
    case TextGranularity::Character:
    case TextGranularity::Document: return true;
  }
  return false;
}

bool Backward(TextLayoutDirection d) { return d == TextLayoutDirection::Left || d == TextLayoutDirection::Up; }

// Whether the position lies in the input's text.
bool Inside(const TextInput& input, const TextPosition* p) {
  if (!p) return false;
  const Ref<TextPosition> begin = input.beginningOfDocument(), end = input.endOfDocument();
  // Both ends count as inside, so the position after the last character is still accepted.
  return input.comparePosition(p, begin.get()) != ComparisonResult::Ascending &&
         input.comparePosition(p, end.get()) != ComparisonResult::Descending;
}

}  // namespace

// --- The string tokenizer ---

TextInputStringTokenizer::TextInputStringTokenizer(const TextInput& input)
    : owner_(dynamic_cast<const platform::Object*>(&input)), input_(&input) {}

// The caller's `keep` holds the input alive while the raw pointer is in use, so it must stay in
// scope as long as the returned pointer.
const TextInput* TextInputStringTokenizer::lock(Ref<platform::Object>& keep) const {
  keep = owner_.lock();
  return keep ? input_ : nullptr;
}

// Looks at the one character on the direction's side, then grows from it both ways. In "ab cd" at
// offset 2, a Word query to the Left meets "b" and gives 0 to 2, while one to the Right meets the
// space and gives null.
Ref<TextInputRange> TextInputStringTokenizer::rangeEnclosingPosition(const TextPosition* position,
                                                                     TextGranularity granularity,
                                                                     TextLayoutDirection direction) const {
  Ref<platform::Object> keep;
  const TextInput* input = lock(keep);
  if (!input || !Inside(*input, position)) return nullptr;
  // The whole text needs no neighbouring character, so this answers even at the very end looking
  // Right, where the step below would find nothing.
  if (granularity == TextGranularity::Document) {
    if (!input->hasText()) return nullptr;
    return input->textRangeFromPosition(input->beginningOfDocument().get(), input->endOfDocument().get());
  }
  const bool back = Backward(direction);
  const Step beside = back ? Before(*input, position) : After(*input, position);
  if (!InUnit(beside.character, granularity)) return nullptr;
  // The position passed in becomes one end of the range. Ref holds a non-const pointer, hence the
  // cast; the position itself is not changed.
  Ref<TextPosition> start = back ? beside.beyond : Ref<TextPosition>(const_cast<TextPosition*>(position));
  Ref<TextPosition> end = back ? Ref<TextPosition>(const_cast<TextPosition*>(position)) : beside.beyond;
  // For Character the first step already spans the unit. Other units grow until a character
  // outside the unit or the edge of the text, where the empty character fails InUnit.
  if (granularity != TextGranularity::Character) {
    for (Step s = Before(*input, start.get()); InUnit(s.character, granularity); s = Before(*input, start.get()))
      start = s.beyond;
    for (Step s = After(*input, end.get()); InUnit(s.character, granularity); s = After(*input, end.get())) end = s.beyond;
  }
  return input->textRangeFromPosition(start.get(), end.get());
}

bool TextInputStringTokenizer::isPositionAtBoundary(const TextPosition* position, TextGranularity granularity,
                                                    TextLayoutDirection direction) const {
  Ref<platform::Object> keep;
  const TextInput* input = lock(keep);
  if (!input || !Inside(*input, position)) return false;
  const bool back = Backward(direction);
  if (granularity == TextGranularity::Document)
    return Same(*input, position, (back ? input->beginningOfDocument() : input->endOfDocument()).get());
  // Characters touch each other, so a position inside the text is an edge both ways, even in an
  // empty text.
  if (granularity == TextGranularity::Character) return true;
  // A unit ends where one of its characters is followed by none, and starts the other way round.
  const bool before = InUnit(Before(*input, position).character, granularity);
  const bool after = InUnit(After(*input, position).character, granularity);
  // In "ab cd", offset 2 is a boundary to the Right (a word ends) and offset 3 one to the Left (a
  // word starts), not the reverse.
  return back ? after && !before : before && !after;
}

Ref<TextPosition> TextInputStringTokenizer::positionFromPositionToBoundary(const TextPosition* position,
                                                                           TextGranularity granularity,
                                                                           TextLayoutDirection direction) const {
  Ref<platform::Object> keep;
  const TextInput* input = lock(keep);
  if (!input || !Inside(*input, position)) return nullptr;
  if (direction != TextLayoutDirection::Right && direction != TextLayoutDirection::Left) return nullptr;
  const bool back = direction == TextLayoutDirection::Left;
  const Ref<TextPosition> limit = back ? input->beginningOfDocument() : input->endOfDocument();
  // At the limit there is nowhere to go, and null says so; callers choose their own fallback.
  if (Same(*input, position, limit.get())) return nullptr;
  if (granularity == TextGranularity::Document) return limit;
  if (granularity == TextGranularity::Character) return input->positionFromPositionInDirection(position, direction, 1);
  // Over the gap to the next unit, then over the unit.
  Ref<TextPosition> p(const_cast<TextPosition*>(position));
  // In "ab  cd" from offset 2 going Right, the first pass crosses the spaces to 4 and the second
  // takes "cd" to 6. Starting inside a word, the first pass does nothing. The empty-character test
  // is needed because InUnit is false at the edge of the text too, and the first pass would
  // otherwise run past it onto a null position.
  for (const bool inUnit : {false, true})
    for (Step s = back ? Before(*input, p.get()) : After(*input, p.get());
         !s.character.empty() && InUnit(s.character, granularity) == inUnit;
         s = back ? Before(*input, p.get()) : After(*input, p.get()))
      p = s.beyond;
  return p;
}

bool TextInputStringTokenizer::isPositionWithinTextUnit(const TextPosition* position, TextGranularity granularity,
                                                        TextLayoutDirection direction) const {
  return rangeEnclosingPosition(position, granularity, direction) != nullptr;
}

// --- The selection the keys and the pointer move ---

Ref<TextPosition> TextInputSelection::activeEnd(TextInput& input) {
  const Ref<TextInputRange> selection = input.selectedTextRange();
  if (!selection) return nullptr;
  const Ref<TextPosition> start = selection->start(), end = selection->end();
  if (Same(input, input.selectionAnchor_.get(), start.get())) return end;
  if (Same(input, input.selectionAnchor_.get(), end.get())) return start;
  // The anchor is at neither end, so the selection was set by something else: take its start as
  // the anchor and let its end move.
  input.selectionAnchor_ = start;
  return end;
}

void TextInputSelection::extendTo(TextInput& input, const TextPosition* active) {
  // activeEnd is called here for its side effect as well: once it returns a position, the anchor
  // is known to sit on an end of the current selection.
  if (!active || !activeEnd(input)) return;
  const Ref<TextPosition> anchor = input.selectionAnchor_;
  // The range is built with the earlier position first whichever way the selection runs. With the
  // anchor at 5 and active at 2 it is 2 to 5, and the anchor stays at 5.
  const bool forward = input.comparePosition(anchor.get(), active) != ComparisonResult::Descending;
  const Ref<TextInputRange> range =
      forward ? input.textRangeFromPosition(anchor.get(), active) : input.textRangeFromPosition(active, anchor.get());
  input.setSelectedTextRange(range.get());
  // The input may have moved the ends (onto characters, into its text): the anchor stays only
  // where the selection still ends.
  const Ref<TextInputRange> now = input.selectedTextRange();
  if (now && !Same(input, anchor.get(), now->start().get()) && !Same(input, anchor.get(), now->end().get()))
    input.selectionAnchor_ = now->start();
  else
    input.selectionAnchor_ = anchor;
}

void TextInputSelection::setCaret(TextInput& input, const TextPosition* at) {
  if (!at) return;
  input.setSelectedTextRange(input.textRangeFromPosition(at, at).get());
  // Read back rather than trusting `at`: an anchor off the real caret would not match the
  // selection at the next key.
  const Ref<TextInputRange> now = input.selectedTextRange();
  input.selectionAnchor_ = now ? now->start() : nullptr;
}

bool TextInputSelection::keyDown(TextInput& input, const KeyPress& key) {
  for (const auto& [c, action] : {std::pair{'a', "selectAll:"}, {'c', "copy:"}, {'x', "cut:"}, {'v', "paste:"}})
    if (key.isControl(c)) {
      if (canPerformAction(input, action)) performAction(input, action);
      // The shortcut counts as handled even when the action is not possible, so Ctrl+C without a
      // selection goes no further.
      return true;
    }
  if (key.modifiers & ~unsigned(KeyModifierShift | KeyModifierControl)) return false;
  if (key.key != Key::Left && key.key != Key::Right && key.key != Key::Home && key.key != Key::End) return false;
  const bool extend = key.shift(), byWord = key.control();
  const Ref<TextPosition> active = activeEnd(input);
  const Ref<TextInputRange> selection = input.selectedTextRange();
  if (!active || !selection) return false;
  Ref<TextPosition> to;
  if (key.key == Key::Left || key.key == Key::Right) {
    // The arrows move on screen: in right-to-left text Right goes back.
    const bool rtl = input.baseWritingDirectionForPosition(active.get(), TextLayoutDirection::Right) ==
                     kWritingDirectionRightToLeft;
    // From here on, Right means towards the end of the text and Left towards its start. In
    // right-to-left text the Right key gives true != true, which is Left.
    const auto direction =
        (key.key == Key::Right) != rtl ? TextLayoutDirection::Right : TextLayoutDirection::Left;
    const bool right = direction == TextLayoutDirection::Right;
    // Going by word starts from the moving end even without Shift, so a selection does not first
    // collapse to its side as it does for a plain arrow.
    if (byWord) {
      const Ref<TextInputTokenizer> tokenizer = input.tokenizer();
      if (tokenizer) to = tokenizer->positionFromPositionToBoundary(active.get(), TextGranularity::Word, direction);
      // Reached without a tokenizer, or when it finds no boundary, as at the edge of the text.
      if (!to) to = right ? input.endOfDocument() : input.beginningOfDocument();
    } else if (!selection->isEmpty() && !extend) {
      // A selection collapses to its side.
      to = right ? selection->end() : selection->start();
    } else {
      to = input.positionFromPositionInDirection(active.get(), direction, 1);
    }
  } else {
    // Home and End go to the ends of the line (the whole text of a one-line input), with Control to
    // the text's.
    const auto direction = key.key == Key::End ? TextLayoutDirection::Right : TextLayoutDirection::Left;
    // With Control the tokenizer is left out on purpose, so `to` stays null and the fallback below
    // picks the end of the text.
    const Ref<TextInputTokenizer> tokenizer = byWord ? nullptr : input.tokenizer();
    // The unit test keeps End in place when it is already at a line's end. In "ab\ncd" at offset 2
    // the next character is the break, so the position stays; a boundary search from there would
    // cross the break and land on 5.
    if (tokenizer)
      to = tokenizer->isPositionWithinTextUnit(active.get(), TextGranularity::Line, direction)
               ? tokenizer->positionFromPositionToBoundary(active.get(), TextGranularity::Line, direction)
               : active;
    if (!to) to = key.key == Key::End ? input.endOfDocument() : input.beginningOfDocument();
  }
  if (!to) return true;
  // Without Shift the caret is set even if `to` is where the active end already was, since a
  // selection still has to collapse. With Shift, a move of zero leaves the input untouched.
  if (!extend) {
    setCaret(input, to.get());
  } else if (input.offsetFromPosition(active.get(), to.get()) != 0) {
    extendTo(input, to.get());
  }
  return true;
}

bool TextInputSelection::canPerformAction(const TextInput& input, const std::string& action) {
  if (action == "selectAll:") return input.hasText();
  if (action == "copy:" || action == "cut:") {
    const Ref<TextInputRange> selection = input.selectedTextRange();
    // The text is checked as well as the range, because an input may answer a non-empty range with
    // no text, which leaves nothing to copy.
    return selection && !selection->isEmpty() && !input.textInRange(selection.get()).empty();
  }
  if (action == "paste:") return platform::Pasteboard::generalPasteboard()->string().has_value();
  return false;
}

void TextInputSelection::performAction(TextInput& input, const std::string& action) {
  if (action == "selectAll:") {
    const Ref<TextPosition> begin = input.beginningOfDocument();
    input.setSelectedTextRange(input.textRangeFromPosition(begin.get(), input.endOfDocument().get()).get());
    // Anchoring at the beginning makes the end the moving side: after selecting a five-character
    // text, extending back by one leaves 0 to 4.
    input.selectionAnchor_ = begin;
  } else if (action == "copy:" || action == "cut:") {
    const std::string selected = input.textInRange(input.selectedTextRange().get());
    // Returning here keeps what is on the pasteboard instead of replacing it with nothing.
    if (selected.empty()) return;
    platform::Pasteboard::generalPasteboard()->setString(selected);
    // The text was taken and stored before this, as it is gone afterwards. It relies on
    // deleteBackward removing a non-empty selection as a whole.
    if (action == "cut:") input.deleteBackward();
  } else if (action == "paste:") {
    if (std::optional<std::string> pasted = platform::Pasteboard::generalPasteboard()->string()) {
      // Typed as one line: breaks and tabs would be the keys that end or leave the input.
      std::string text = textediting::Sanitize(*pasted, true);
      for (char& c : text)
        if (c == '\n' || c == '\t') c = ' ';
      // Nothing is typed for an empty paste, so the current selection is not replaced by it.
      if (!text.empty()) input.insertText(text);
    }
  }
}

void TextInputSelection::dragBegan(TextInput& input, Point pressed) {
  // The caret set here leaves the anchor at the press, and dragMoved measures from it.
  setCaret(input, input.closestPositionToPoint(pressed).get());
}

void TextInputSelection::dragMoved(TextInput& input, Point pointer) {
  const Ref<TextInputRange> under = input.characterRangeAtPoint(pointer);
  // A pointer over no character leaves the selection as it was. activeEnd makes sure there is a
  // valid anchor before the comparison below.
  if (!under || !activeEnd(input)) return;
  // Dragging right takes in the character under the pointer, dragging left starts at it.
  const bool right =
      input.comparePosition(input.selectionAnchor_.get(), under->start().get()) != ComparisonResult::Descending;
  // With the press at 3, a pointer over the character 5 to 6 selects 3 to 6, and one over 1 to 2
  // selects 1 to 3.
  extendTo(input, (right ? under->end() : under->start()).get());
}

// --- The interaction: dragging and the drawn selection ---

class TextInteraction::SelectionView : public View {
 public:
  SelectionView() : View(Rect{}) {
    // Touches must reach the text view beneath, whose recogniser selects by them.
    userInteractionEnabled = false;
    opaque = false;
    setBackgroundColor(Color::clearColor());
  }
  std::vector<Rect> rects;
  Color color;
  void drawRect(const Rect&) override {
    platform::GraphicsContext* ctx = platform::GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(color);
    for (const Rect& r : rects) ctx->fillRect(r);
  }
};

Ref<TextInteraction> TextInteraction::install(View& view, TextInput& input) {
  return platform::make<TextInteraction>(view, input);
}

TextInteraction::TextInteraction(View& view, TextInput& input) : view_(&view), input_(&input) {
  selectionView_ = platform::make<SelectionView>();
  selectionView_->setHidden(true);
  view.insertSubviewAtIndex(selectionView_.get(), 0);
  // The callback holds the interaction weakly, so the recogniser does not keep it alive; once it
  // is gone, a pan does nothing.
  platform::Weak<TextInteraction> self(this);
  auto drag = platform::make<PanGestureRecognizer>(this, [self](GestureRecognizer* recognizer) {
    if (Ref<TextInteraction> interaction = self.lock()) interaction->pan(recognizer);
  });
  view.addGestureRecognizer(drag.get());
}

TextInteraction::~TextInteraction() {
  if (selectionView_) selectionView_->removeFromSuperview();
}

void TextInteraction::pan(GestureRecognizer* recognizer) {
  auto* drag = dynamic_cast<PanGestureRecognizer*>(recognizer);
  Ref<View> view = view_.lock();
  // input_ is a plain pointer, used only after the view has been locked, so the view and the input
  // must live equally long.
  if (!drag || !view || !enabled || Responder::currentFirstResponder() != view.get()) return;
  const Point now = drag->locationInView(view.get());
  if (drag->state() == GestureRecognizerState::Began) {
    // Where the press was, before the drag took its first steps.
    const Point moved = drag->translationInView(view.get());
    // With the pointer at x 50 after moving 12, the press was at 38. Control then goes on to
    // dragMoved, so the distance already covered is selected at once.
    TextInputSelection::dragBegan(*input_, {now.x - moved.x, now.y - moved.y});
  } else if (drag->state() != GestureRecognizerState::Changed && drag->state() != GestureRecognizerState::Ended) {
    return;
  }
  TextInputSelection::dragMoved(*input_, now);
  update();
}

void TextInteraction::update() {
  Ref<View> view = view_.lock();
  if (!view) return;
  std::vector<Rect> rects;
  const Ref<TextInputRange> selection = input_->selectedTextRange();
  if (selection && !selection->isEmpty())
    for (const Ref<TextSelectionRect>& r : input_->selectionRectsForRange(selection.get()))
      if (r) rects.push_back(r->rect);
  selectionView_->setFrame(view->bounds());
  selectionView_->setHidden(rects.empty());
  // Layout may call this often, so a repaint is asked for only when the rectangles or the colour
  // differ from those last drawn.
  if (rects != rects_ || !(selectionView_->color == selectionColor)) {
    rects_ = rects;
    selectionView_->rects = std::move(rects);
    selectionView_->color = selectionColor;
    selectionView_->setNeedsDisplay();
  }
}

}  // namespace mira::ui
