// What the toolkit knows of the pan-and-zoom scroll view that holds the pages. The view itself
// lives with the page display, above the toolkit, and derives from this class, which is how the
// toolkit's view utilities recognise it among a view's ancestors.
#pragma once

#include "platform/uikit/ScrollView.h"

class MiraPanAndZoomScrollViewBase : public mira::ui::ScrollView {
 public:
  using mira::ui::ScrollView::ScrollView;
  // Scrolls the pages, animated, by the least change that brings `rect` (in `view`'s coordinates)
  // into the part the keyboard leaves visible; the null rectangle does nothing.
  virtual void scrollViewToVisible(mira::ui::View* view, const mira::platform::Rect& rect) = 0;
};
