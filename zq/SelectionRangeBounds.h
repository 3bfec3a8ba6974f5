// Where a range of text lies on its first page: the page, one rectangle per line or run in page
// space (in order) and the rectangle bounding them.
#pragma once

#include <cstdint>
#include <vector>

#include "zq/Geometry.h"

namespace zq {

struct SelectionRangeBounds {
  int32_t page = 0;
  std::vector<RealRect> rects;
  RealRect bounds;
};

}  // namespace zq
