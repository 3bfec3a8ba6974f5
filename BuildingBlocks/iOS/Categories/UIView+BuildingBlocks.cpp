/*
 * Creates plain coloured views, renders part of a view to an image, empties a view of its subviews
 * and changes a single component of a frame. Rendering takes a snapshot of the whole view, crops
 * it in pixels and, for an opaque result, redraws the crop over white.
 */
#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"

using mira::platform::Image;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::View;

Ref<View> UIView_BuildingBlocks::viewWithBackgroundColor(const mira::platform::Color& color) {
  auto view = mira::platform::make<View>(Rect::make(0, 0, 0, 0));
  view->setBackgroundColor(color);
  return view;
}

Ref<Image> UIView_BuildingBlocks::imageOfRenderedViewRect(View& view, const Rect& rect, bool opaque) {
  // The snapshot is taken at the view's content scale, the main screen's unless the view chose another.
  Ref<Image> whole = view.snapshot();
  if (!whole) return nullptr;
  // The crop rectangle is given in points but applied in pixels. At scale 2 an x of 10.3 becomes
  // 20.6 and is rounded to 21; origin and size are rounded separately.
  const double s = whole->scale();
  Ref<Image> part = whole->croppedToRect(Rect::make(std::round(rect.origin.x * s), std::round(rect.origin.y * s),
                                                    std::round(rect.size.width * s), std::round(rect.size.height * s)));
  // A failed crop is returned as null here, before the code below reads its size.
  if (!part || !opaque) return part;
  // An opaque image has no transparent pixels: the part is laid over white.
  auto ctx = mira::platform::GraphicsContext::imageContext(part->size(), true, part->scale());
  ctx->setFillColor(mira::platform::Color::whiteColor());
  ctx->fillRect(Rect::make(0, 0, part->size().width, part->size().height));
  ctx->drawImageInRect(Rect::make(0, 0, part->size().width, part->size().height), *part);
  return ctx->makeImage();
}

// Each removal changes the list of subviews, so the loop takes the front one afresh each time
// instead of iterating over the list.
void UIView_BuildingBlocks::removeAllSubviews(View& view) {
  while (!view.subviews().empty()) view.subviews().front()->removeFromSuperview();
}

void UIView_BuildingBlocks::adjustWidthToFit(View& view) {
  // The current bounds size is the space offered to the fitting; only the width of the answer is
  // used, and the height stays.
  adjustWidthTo(view, view.sizeThatFits(view.bounds().size).width);
}

void UIView_BuildingBlocks::adjustWidthTo(View& view, double width) {
  Rect f = view.frame();
  f.size.width = width;
  view.setFrame(f);
}

void UIView_BuildingBlocks::adjustOriginXTo(View& view, double x) {
  Rect f = view.frame();
  f.origin.x = x;
  view.setFrame(f);
}
