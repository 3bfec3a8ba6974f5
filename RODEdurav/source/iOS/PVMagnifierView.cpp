/*
 * Copies the pixels around a point of another view into an image of the loupe's size and shows it
 * enlarged. Each new location removes the previous image first, and since the other view is held
 * weakly, the loupe stays empty once that view has gone.
 */
#include "RODEdurav/source/iOS/PVMagnifierView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/Label.h"

BB_DEFINE_CONSTANTS_CLASS(PVMagnifierViewConstants)
#define BB_CONSTANTS_CLASS PVMagnifierViewConstants
PVMAGNIFIERVIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::Rect;

PVMagnifierView::PVMagnifierView(const Rect& frame) : View(frame) {
  layer()->borderColor = Color::white(2.0 / 3.0);
  layer()->borderWidth = PVMagnifierViewConstants::borderWidth();
  layer()->setCornerRadius(PVMagnifierViewConstants::cornerRadius());
  // The enlarged image is larger than the loupe; clipping cuts off what would stick out.
  setClipsToBounds(true);
}

void PVMagnifierView::setLocationInView(mira::platform::Point point) {
  location_ = point;
  mira::platform::Ref<mira::ui::View> source = viewToMagnify_.lock();
  while (!subviews().empty()) subviews().back()->removeFromSuperview();
  if (!source) return;
  const Rect own = bounds();
  const Rect sourceBounds = source->bounds();
  // The magnified view's part of the loupe's size centred on the point, cut from its snapshot.
  mira::platform::Ref<mira::platform::Image> whole = source->snapshot();
  if (!whole) return;
  const double s = whole->scale();
  // A loupe 100 wide with the point at x 80 starts at 30 if the source's bounds begin at 0; at
  // scale 2 that is pixel column 60.
  const double left = point.x - own.size.width / 2 - sourceBounds.origin.x;
  const double top = point.y - own.size.height / 2 - sourceBounds.origin.y;
  const int w = std::max(1, int(std::lround(own.size.width * s)));
  const int h = std::max(1, int(std::lround(own.size.height * s)));
  mira::platform::Ref<mira::platform::Image> part = mira::platform::Image::blank(w, h, s);
  const int dx = int(std::lround(left * s)), dy = int(std::lround(top * s));
  uint32_t* out = part->mutablePixels();
  const uint32_t* in = whole->pixels();
  for (int y = 0; y < h; ++y) {
    const int sy = y + dy;
    // Pixels outside the source stay blank, so a point near an edge still sits in the middle.
    if (sy < 0 || sy >= whole->pixelHeight()) continue;
    for (int x = 0; x < w; ++x) {
      const int sx = x + dx;
      if (sx >= 0 && sx < whole->pixelWidth()) out[size_t(y) * size_t(w) + size_t(x)] = in[size_t(sy) * size_t(whole->pixelWidth()) + size_t(sx)];
    }
  }
  auto snapshot = mira::platform::make<mira::ui::ImageView>(Rect{{0, 0}, own.size});
  snapshot->setImage(part);
  const double k = PVMagnifierViewConstants::scaleFactor();
  snapshot->setTransform(mira::platform::AffineTransform::scale(k, k));
  addSubview(snapshot.get());
  setNeedsDisplay();
}
