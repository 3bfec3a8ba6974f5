#include "velloria/imaging_model/RasterEdges.h"

#include <algorithm>
#include <cstring>

namespace velloria::imaging_model {
namespace {

IntRect Intersect(const IntRect& a, const IntRect& b) {
  return IntRect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

}  // namespace

void ExtendRasterEdges(uint8_t* data, const ImageSourceRaster& r, const IntRect& valid, const IntRect& wanted) {
  const IntRect v = Intersect(valid, r.data_rect);
  const IntRect w = Intersect(wanted, r.data_rect);
  if (!data || v.Empty() || w.Empty()) return;
  const size_t bpp = static_cast<size_t>(std::max(1, r.sample_step));
  const int32_t planes = r.plane_count < 0 ? 1 : r.plane_count;
  auto at = [&](int32_t plane, int32_t x, int32_t y) {
    return data + r.first_offset + static_cast<intptr_t>(plane) * r.plane_stride +
           (static_cast<intptr_t>(x) - r.data_rect.x0) * r.sample_step +
           (static_cast<intptr_t>(y) - r.data_rect.y0) * r.row_stride;
  };
  for (int32_t p = 0; p < planes; ++p) {
    for (int32_t y = w.y0; y < w.y1; ++y) {
      const int32_t from = std::clamp(y, v.y0, v.y1 - 1);
      if (from != y)
        for (int32_t x = v.x0; x < v.x1; ++x) std::memmove(at(p, x, y), at(p, x, from), bpp);
      for (int32_t x = w.x0; x < v.x0; ++x) std::memmove(at(p, x, y), at(p, v.x0, y), bpp);
      for (int32_t x = v.x1; x < w.x1; ++x) std::memmove(at(p, x, y), at(p, v.x1 - 1, y), bpp);
    }
  }
}

}  // namespace velloria::imaging_model
