// The values the comb view's text input hands out and takes back: a position (an index into the
// comb's text), a range of the text and the rectangle of a selected range. Indexes and lengths count
// UTF-16 code units, as the field's maximum length does; the comb view only ever makes positions on
// character boundaries. Main thread.
#pragma once

#include <cstdint>

#include "platform/foundation/Geometry.h"
#include "platform/uikit/TextInput.h"

class QorUICombPosition : public mira::ui::TextPosition {
 public:
  static mira::platform::Ref<QorUICombPosition> positionWithInteger(int32_t position);
  explicit QorUICombPosition(int32_t position) : position_(position) {}
  // The comb position a text input's position is, or nullptr for another kind (or none).
  static const QorUICombPosition* from(const mira::ui::TextPosition* position) {
    return dynamic_cast<const QorUICombPosition*>(position);
  }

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

class QorUICombRange : public mira::ui::TextInputRange {
 public:
  static mira::platform::Ref<QorUICombRange> rangeWithNSRange(QorCombRange range);
  explicit QorUICombRange(QorCombRange range) : range_(range) {}
  // The comb range a text input's range is, or nullptr for another kind (or none).
  static const QorUICombRange* from(const mira::ui::TextInputRange* range) {
    return dynamic_cast<const QorUICombRange*>(range);
  }

  QorCombRange range() const { return range_; }
  bool isEmpty() const override { return range_.length == 0; }
  // Positions at the location and at location + length.
  mira::platform::Ref<mira::ui::TextPosition> start() const override;
  mira::platform::Ref<mira::ui::TextPosition> end() const override;

 private:
  QorCombRange range_;
};

class QorUICombSelectionRect : public mira::ui::TextSelectionRect {
 public:
  // Left to right, horizontal, holding both the start and the end of the selection.
  static mira::platform::Ref<QorUICombSelectionRect> selectionRectWithRect(const mira::platform::Rect& rect);
  explicit QorUICombSelectionRect(const mira::platform::Rect& rect) : TextSelectionRect(rect) {
    containsStart = true;
    containsEnd = true;
  }
};
