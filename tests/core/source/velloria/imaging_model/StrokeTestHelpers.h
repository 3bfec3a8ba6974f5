// Shared helpers of the stroker tests: run StrokePath and measure what it produced.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/Stroker.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

namespace velloria::imaging_model::testing {

using stroker::StrokeParams;
using stroker::StrokeState;

inline StrokeParams Params(float width, int32_t join = 0, int32_t cap = 0, float miter = 10.0f) {
  StrokeParams p;
  p.width = width;
  p.join = join;
  p.cap = cap;
  p.miter_limit = miter;
  return p;
}

// Width giving an effective width of exactly `w` under the identity matrix (strokes are narrowed
// by a quarter device pixel).
inline float WidthFor(float w) { return w + 0.25f; }

struct StrokeResult {
  int32_t kind = -1;
  std::vector<PathPoint> path;
  int Count(int32_t k) const {
    int n = 0;
    for (const auto& p : path) n += p.kind == k;
    return n;
  }
};

inline StrokeResult RunStroke(const PathBuilder& path, const StrokeParams& params, const Matrix& m = Matrix{},
                              IntRect clip = {-1000, -1000, 1000, 1000}) {
  TestHeap heap;
  TransientHeapMark mark(heap);
  StrokeState* state = heap.New<StrokeState>(heap, params, clip, m, path.range());
  StrokeResult r;
  r.kind = stroker::StrokePath(*state);
  r.path.assign(state->output.data(), state->output.data() + state->output.size());
  return r;
}

// Area (user units) of an outline filled with the nonzero rule, measured by painting it at
// `scale` device pixels per unit into a raster over `box`.
inline double FilledArea(const std::vector<PathPoint>& path, float scale, float x0, float y0, float x1, float y1) {
  if (path.empty()) return 0;
  TestHeap heap;
  TransientHeapMark mark(heap);
  const IntRect rect{static_cast<int32_t>(std::floor(x0 * scale)) - 2, static_cast<int32_t>(std::floor(y0 * scale)) - 2,
                     static_cast<int32_t>(std::ceil(x1 * scale)) + 2, static_cast<int32_t>(std::ceil(y1 * scale)) + 2};
  Matrix m{scale, 0, 0, scale, 0, 0};
  FillPathRasterPainter painter(heap, nullptr, DeviceRegion::FromRect(rect), PathRange(path.data(), path.size()), m,
                                nullptr, false);
  const Coverage c = BlitToCoverage(heap, painter, rect);
  double sum = 0;
  for (uint8_t v : c.px) sum += v;
  return sum / 255.0 / (double(scale) * scale);
}

}  // namespace velloria::imaging_model::testing
