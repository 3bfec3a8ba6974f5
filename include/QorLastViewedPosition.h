// Where a document was last looked at: page, scroll offset, zoom, reflow scale and view mode. The
// document library keeps it with each file as 28 little-endian bytes in this order; other programs
// can write those bytes, so every reader of a position checks its values.
#pragma once

#include <cstdint>

#include "zq/Geometry.h"

namespace talvoreader {

struct QorLastViewedPosition {
  int32_t page = 0;
  zq::IntegralPoint scrollOffset;
  double zoom = 0;
  float reflowScale = 0;
  int32_t viewMode = 4;  // 4: none stored
};

}  // namespace talvoreader
