// Shortcuts on views: a coloured plain view, an image of part of a view, removing every subview,
// and frame adjustments that keep the rest of the frame.
#pragma once

#include "platform/uikit/View.h"

// UIView(BuildingBlocks)
struct UIView_BuildingBlocks {
  // A plain view with a zero frame and that background colour.
  static mira::platform::Ref<mira::ui::View> viewWithBackgroundColor(const mira::platform::Color& color);
  // The part `rect` (in the view's bounds) of the view as it looks now, at the view's content scale (the main
  // screen's);
  // nullptr when the rectangle lies outside the view.
  static mira::platform::Ref<mira::platform::Image> imageOfRenderedViewRect(mira::ui::View& view,
                                                                            const mira::platform::Rect& rect,
                                                                            bool opaque);
  static void removeAllSubviews(mira::ui::View& view);
  // Sets the width to the fitted width for the current bounds size.
  static void adjustWidthToFit(mira::ui::View& view);
  static void adjustWidthTo(mira::ui::View& view, double width);
  static void adjustOriginXTo(mira::ui::View& view, double x);
};
