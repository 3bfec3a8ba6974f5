// The text-input protocol: a view that lays out and edits its own text answers these queries about
// positions, ranges and rectangles in objects of its own making, and the platform's text machinery
// drives it through them alone. For any first responder that adopts the protocol the platform
// moves and extends the selection by the editing keys (Left, Right, Home, End, with Shift to
// select and Control to go by word through the input's tokenizer), performs select all, copy, cut
// and paste (Ctrl+A, C, X, V) with the general pasteboard, and, through a TextInteraction added to
// the view, selects by dragging the pointer and draws the selection's rectangles. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

namespace mira::ui {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Ref;

class GestureRecognizer;
class View;
struct KeyPress;

enum class TextLayoutDirection : int { Right = 2, Left = 3, Up = 4, Down = 5 };
// The units a tokenizer moves by.
enum class TextGranularity : int { Character = 0, Word = 1, Sentence = 2, Paragraph = 3, Line = 4, Document = 5 };
// The ordering of two positions.
enum class ComparisonResult : int { Ascending = -1, Same = 0, Descending = 1 };
// Writing directions.
constexpr int kWritingDirectionNatural = -1;
constexpr int kWritingDirectionLeftToRight = 0;
constexpr int kWritingDirectionRightToLeft = 1;

// A place in an input's text; only the input that made it knows what it holds.
class TextPosition : public platform::Object {};

// A run of an input's text between two of its positions.
class TextInputRange : public platform::Object {
 public:
  virtual bool isEmpty() const = 0;
  virtual Ref<TextPosition> start() const = 0;
  virtual Ref<TextPosition> end() const = 0;
};

// One rectangle of a selection, in the input view's coordinates.
class TextSelectionRect : public platform::Object {
 public:
  explicit TextSelectionRect(const Rect& rect) : rect(rect) {}
  Rect rect;
  int writingDirection = kWritingDirectionLeftToRight;
  bool containsStart = false;
  bool containsEnd = false;
  bool isVertical = false;
};

// Moves and measures by text units: with direction Right (or Down) the unit after a position or the
// next unit end, with Left (or Up) the one before it or the previous unit start.
class TextInputTokenizer : public platform::Object {
 public:
  // The unit holding the character on the direction's side of the position; nullptr where none does.
  virtual Ref<TextInputRange> rangeEnclosingPosition(const TextPosition* position, TextGranularity granularity,
                                                     TextLayoutDirection direction) const = 0;
  // Whether a unit ends (Right) or starts (Left) at the position.
  virtual bool isPositionAtBoundary(const TextPosition* position, TextGranularity granularity,
                                    TextLayoutDirection direction) const = 0;
  // The next unit end (Right) or previous unit start (Left); nullptr when there is none.
  virtual Ref<TextPosition> positionFromPositionToBoundary(const TextPosition* position, TextGranularity granularity,
                                                           TextLayoutDirection direction) const = 0;
  // Whether the character on the direction's side of the position lies in a unit.
  virtual bool isPositionWithinTextUnit(const TextPosition* position, TextGranularity granularity,
                                        TextLayoutDirection direction) const = 0;
};

class TextInput {
 public:
  virtual ~TextInput() = default;

  // --- Keys (a responder's insertText and deleteBackward) ---
  virtual bool hasText() const = 0;
  virtual void insertText(const std::string& text) = 0;
  virtual void deleteBackward() = 0;

  // --- Text and selection ---
  virtual std::string textInRange(const TextInputRange* range) const = 0;
  virtual void replaceRange(const TextInputRange* range, const std::string& text) = 0;
  virtual Ref<TextInputRange> selectedTextRange() const = 0;
  virtual void setSelectedTextRange(const TextInputRange* range) = 0;
  virtual bool shouldChangeTextInRange(const TextInputRange*, const std::string&) const { return true; }
  // Marked (composing) text: none unless an input keeps it.
  virtual Ref<TextInputRange> markedTextRange() const { return nullptr; }
  virtual void setMarkedText(const std::string&, const TextInputRange*) {}
  virtual void unmarkText() {}

  // --- Positions ---
  virtual Ref<TextPosition> beginningOfDocument() const = 0;
  virtual Ref<TextPosition> endOfDocument() const = 0;
  virtual Ref<TextInputRange> textRangeFromPosition(const TextPosition* from, const TextPosition* to) const = 0;
  virtual Ref<TextPosition> positionFromPosition(const TextPosition* position, int offset) const = 0;
  virtual Ref<TextPosition> positionFromPositionInDirection(const TextPosition* position,
                                                            TextLayoutDirection direction, int offset) const = 0;
  virtual ComparisonResult comparePosition(const TextPosition* a, const TextPosition* b) const = 0;
  virtual int offsetFromPosition(const TextPosition* from, const TextPosition* to) const = 0;
  virtual Ref<TextInputTokenizer> tokenizer() const = 0;
  virtual Ref<TextPosition> positionWithinRange(const TextInputRange* range, TextLayoutDirection direction) const = 0;
  virtual Ref<TextInputRange> characterRangeByExtendingPosition(const TextPosition* position,
                                                                TextLayoutDirection direction) const = 0;
  virtual int baseWritingDirectionForPosition(const TextPosition* position, TextLayoutDirection direction) const = 0;
  virtual void setBaseWritingDirection(int direction, const TextInputRange* range) = 0;

  // --- Geometry, in the input view's coordinates ---
  virtual Rect firstRectForRange(const TextInputRange* range) const = 0;
  virtual Rect caretRectForPosition(const TextPosition* position) const = 0;
  virtual std::vector<Ref<TextSelectionRect>> selectionRectsForRange(const TextInputRange* range) const = 0;
  virtual Ref<TextPosition> closestPositionToPoint(Point point) const = 0;
  virtual Ref<TextPosition> closestPositionToPoint(Point point, const TextInputRange* range) const = 0;
  virtual Ref<TextInputRange> characterRangeAtPoint(Point point) const = 0;

 private:
  friend class TextInputSelection;
  // The end of the selection that stays while keys or a drag extend it; forgotten once the
  // selection no longer ends there.
  Ref<TextPosition> selectionAnchor_;
};

// The platform's string tokenizer over any text input, reading it through the protocol: a word is
// a run of letters, digits and characters beyond ASCII (as the text fields' Ctrl+arrows take
// them); a sentence, paragraph or line runs between line breaks; the document is the whole text.
// Holds the input weakly: with it gone the tokenizer answers nothing.
class TextInputStringTokenizer : public TextInputTokenizer {
 public:
  // `input` must be a platform object (a view).
  explicit TextInputStringTokenizer(const TextInput& input);

  Ref<TextInputRange> rangeEnclosingPosition(const TextPosition* position, TextGranularity granularity,
                                             TextLayoutDirection direction) const override;
  bool isPositionAtBoundary(const TextPosition* position, TextGranularity granularity,
                            TextLayoutDirection direction) const override;
  Ref<TextPosition> positionFromPositionToBoundary(const TextPosition* position, TextGranularity granularity,
                                                   TextLayoutDirection direction) const override;
  bool isPositionWithinTextUnit(const TextPosition* position, TextGranularity granularity,
                                TextLayoutDirection direction) const override;

 private:
  const TextInput* lock(Ref<platform::Object>& keep) const;

  platform::Weak<platform::Object> owner_;
  const TextInput* input_;
};

// What the platform does with a text input's selection, through the protocol alone.
class TextInputSelection {
 public:
  // A caret key (Left, Right, Home, End; Shift extends from the anchor, Control goes by word) or an
  // edit command (Ctrl+A, C, X, V). Answers whether the key was one of them.
  static bool keyDown(TextInput& input, const KeyPress& key);
  // The edit actions "selectAll:", "copy:", "cut:" and "paste:" (cut deletes backward, paste types
  // the pasteboard's text joined into one line).
  static bool canPerformAction(const TextInput& input, const std::string& action);
  static void performAction(TextInput& input, const std::string& action);
  // The selection from where a drag pressed to the character under the pointer now.
  static void dragBegan(TextInput& input, Point pressed);
  static void dragMoved(TextInput& input, Point pointer);

 private:
  // The end of the selection that moves: the one the anchor is not at.
  static Ref<TextPosition> activeEnd(TextInput& input);
  // The selection from the anchor to `active`, the anchor kept.
  static void extendTo(TextInput& input, const TextPosition* active);
  static void setCaret(TextInput& input, const TextPosition* at);
};

// Added to a text input view: a drag of the pointer over it selects (while the view holds the
// keyboard focus), and the selection's rectangles are drawn over the view's text in
// `selectionColor`. The view calls update() when its selection or layout may have changed (from
// its layoutSubviews). Lives as long as the view holds it.
class TextInteraction : public platform::Object {
 public:
  // `view` is the text input; the interaction adds its recogniser and its selection layer to it.
  static Ref<TextInteraction> install(View& view, TextInput& input);
  TextInteraction(View& view, TextInput& input);
  ~TextInteraction() override;

  Color selectionColor = Color::rgba(0.26, 0.42, 0.95, 0.3);
  // A disabled interaction takes no drags (its selection is still drawn).
  bool enabled = true;
  // Redraws the selection's rectangles when they changed.
  void update();
  // The rectangles last drawn (empty without a selection).
  const std::vector<Rect>& drawnRects() const { return rects_; }

 private:
  class SelectionView;
  void pan(GestureRecognizer* recognizer);

  platform::Weak<View> view_;
  TextInput* input_;
  Ref<SelectionView> selectionView_;
  std::vector<Rect> rects_;
};

}  // namespace mira::ui
