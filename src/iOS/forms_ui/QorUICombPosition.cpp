/*
 * Makes the comb view's position, range and selection-rectangle objects, capping a range's
 * unsigned ends to what a signed position can hold.
 */
#include "forms_ui/QorUICombPosition.h"

#include <algorithm>
#include <limits>

using mira::platform::Ref;

Ref<QorUICombPosition> QorUICombPosition::positionWithInteger(int32_t position) {
  return mira::platform::make<QorUICombPosition>(position);
}

Ref<QorUICombRange> QorUICombRange::rangeWithNSRange(QorCombRange range) {
  return mira::platform::make<QorUICombRange>(range);
}

Ref<mira::ui::TextPosition> QorUICombRange::start() const {
  // Without the cap, a location of 4294967295 would become position -1.
  const int64_t location = std::min<int64_t>(range_.location, std::numeric_limits<int32_t>::max());
  return QorUICombPosition::positionWithInteger(int32_t(location));
}

Ref<mira::ui::TextPosition> QorUICombRange::end() const {
  // The sum is 64 bits wide, so 4294967295 + 1 does not wrap to 0 before the cap.
  const int64_t end = std::min<int64_t>(int64_t(range_.end()), std::numeric_limits<int32_t>::max());
  return QorUICombPosition::positionWithInteger(int32_t(end));
}

Ref<QorUICombSelectionRect> QorUICombSelectionRect::selectionRectWithRect(const mira::platform::Rect& rect) {
  return mira::platform::make<QorUICombSelectionRect>(rect);
}
