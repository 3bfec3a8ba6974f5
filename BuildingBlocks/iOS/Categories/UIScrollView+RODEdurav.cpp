/*
 * Clamps a proposed offset on each axis separately from the scroll view's content size, insets and
 * bounds; it only reads the view and does not scroll it.
 */
#include "BuildingBlocks/iOS/Categories/UIScrollView+RODEdurav.h"

#include <algorithm>

mira::platform::Point UIScrollView_RODEdurav::normalizedContentOffset(const mira::ui::ScrollView& scrollView,
                                                                      mira::platform::Point offset) {
  const mira::platform::Size content = scrollView.contentSize();
  if (content.width == 0 && content.height == 0) return offset;
  const mira::platform::EdgeInsets inset = scrollView.contentInset();
  const mira::platform::Size bounds = scrollView.bounds().size;
  // Insets shrink the visible extent and so raise the limit: content 1000 wide, bounds 320 and
  // insets of 10 on both sides give 1000 − 300 = 700.
  const double maxX = content.width - (bounds.width - inset.left - inset.right);
  const double maxY = content.height - (bounds.height - inset.top - inset.bottom);
  // The lower bound is applied last, so a negative limit ends as 0.
  offset.x = std::max(0.0, std::min(offset.x, maxX));
  offset.y = std::max(0.0, std::min(offset.y, maxY));
  return offset;
}
