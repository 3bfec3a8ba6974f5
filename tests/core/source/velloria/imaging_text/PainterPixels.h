// Reads a shape painter's coverage over a rectangle, row by row, run by run.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model::testing {

inline std::vector<uint8_t> Coverage(RasterPainter& p, const IntRect& r) {
  const int32_t w = r.x1 - r.x0;
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(r.y1 - r.y0));
  for (int32_t y = r.y0; y < r.y1; ++y) {
    p.SetYImpl(y);
    for (int32_t x = r.x0; x < r.x1;) {
      const int32_t end = p.SetXImpl(x, r.x1);
      GenericRasterXWalker* s = p.plane_sets[p.current_set].shape;
      s->SetRow(y);
      for (int32_t px = x; px < end; ++px) out[static_cast<size_t>((y - r.y0) * w + (px - r.x0))] = *s->Pixel(px);
      x = end;
    }
  }
  return out;
}

}  // namespace velloria::imaging_model::testing
