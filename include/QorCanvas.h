// What the tile manager draws into: a tile cut to a source rectangle and placed in a destination
// rectangle, and plain fills (the page gaps and the unpainted parts of a page). Rectangles are in
// device pixels (left, top, right, bottom). The platform files provide a canvas that really draws
// (into a graphics context or a GL render view) and one that only lays out render views.
#pragma once

#include <cstdint>

#include "talvoreader/QorTileCache.h"
#include "zq/Geometry.h"

namespace talvoreader {

class QorCanvas {
 public:
  QorCanvas() = default;
  QorCanvas(const QorCanvas&) = delete;
  QorCanvas& operator=(const QorCanvas&) = delete;
  virtual ~QorCanvas() = default;

  virtual void drawTile(const QorTileObj& tile, const zq::IntegralRect& src, const zq::IntegralRect& dest) = 0;
  // Kept for the canvases' slot order; no canvas does anything here.
  virtual void reserved() {}
  // Fills with an opaque 0xRRGGBB colour.
  virtual void fillRect(const zq::IntegralRect& rect, uint32_t rgb) = 0;
  virtual void beginDrawing() {}
  virtual void endDrawing() {}
};

}  // namespace talvoreader
