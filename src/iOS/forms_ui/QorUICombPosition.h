// The values the comb view's text input hands out and takes back: a position (an index into the
// comb's text), a range of the text and the rectangle of a selected range. Indexes and lengths count
// UTF-16 code units, as the field's maximum length does; the comb view only ever makes positions on
// character boundaries. Main thread.
#pragma once

#include <cstdint>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

// The layout directions of the text input's position queries.
enum class QorUITextLayoutDirection : int { Right = 2, Left = 3, Up = 4, Down = 5 };
// The writing directions: only left to right is ever answered.
constexpr int kQorUIWritingDirectionLeftToRight = 0;
// The units the tokenizer moves by: a comb holds one line, so a sentence, paragraph or line is the
// whole text, as the document is.
enum class QorUITextGranularity : int { Character = 0, Word = 1, Sentence = 2, Paragraph = 3, Line = 4, Document = 5 };
// The ordering of two positions.
enum class QorUIComparisonResult : int { Ascending = -1, Same = 0, Descending = 1 };

class QorUICombPosition : public mira::platform::Object {
 public:
  static mira::platform::Ref<QorUICombPosition> positionWithInteger(int32_t position);
  explicit QorUICombPosition(int32_t position) : position_(position) {}

  int32_t position() const { return position_; }

 private:
  int32_t position_;
};

// A location and a length in UTF-16 code units.
struct QorCombRange {
  uint32_t location = 0;
  uint32_t length = 0;
  uint64_t end() const { return uint64_t(location) + length; }
  bool operator==(const QorCombRange&) const = default;
};

class QorUICombRange : public mira::platform::Object {
 public:
  static mira::platform::Ref<QorUICombRange> rangeWithNSRange(QorCombRange range);
  explicit QorUICombRange(QorCombRange range) : range_(range) {}

  QorCombRange range() const { return range_; }
  bool isEmpty() const { return range_.length == 0; }
  // Positions at the location and at location + length.
  mira::platform::Ref<QorUICombPosition> start() const;
  mira::platform::Ref<QorUICombPosition> end() const;

 private:
  QorCombRange range_;
};

class QorUICombSelectionRect : public mira::platform::Object {
 public:
  // Left to right, horizontal, holding both the start and the end of the selection.
  static mira::platform::Ref<QorUICombSelectionRect> selectionRectWithRect(const mira::platform::Rect& rect);
  explicit QorUICombSelectionRect(const mira::platform::Rect& rect) : rect(rect) {}

  mira::platform::Rect rect;
  int writingDirection = kQorUIWritingDirectionLeftToRight;
  bool containsStart = true;
  bool containsEnd = true;
  bool isVertical = false;
};
