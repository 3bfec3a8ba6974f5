// Shared helpers of the stroker tests: run StrokePath and measure what it produced.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/Stroker.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

namespace velloria::imaging_model::testing {

using stroker::StrokeParams;
using stroker::StrokeState;

// The dash fields keep their defaults. A test that sets dash_values must keep the array alive
// until the stroke has run.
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

// Holds its own copy of the outline, so it outlives the heap that the stroker worked in.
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
  // The state lives in this function's heap, so the points must be copied out before returning.
  r.path.assign(state->output.data(), state->output.data() + state->output.size());
  return r;
}

// Area of an outline filled with the nonzero rule: cubics flattened finely, then exact crossing
// intervals on `rows` scanlines across the bounding box.
inline double FilledArea(const std::vector<PathPoint>& path, int rows = 4000) {
  struct Edge {
    double x0, y0, x1, y1;
  };
  std::vector<Edge> edges;
  double sx = 0, sy = 0, cx = 0, cy = 0;
  bool open = false;
  auto line = [&](double x, double y) {
    edges.push_back({cx, cy, x, y});
    cx = x, cy = y;
  };
  for (size_t i = 0; i < path.size(); ++i) {
    const PathPoint& p = path[i];
    // A new move closes an open subpath just as an explicit close does, since a fill needs closed
    // outlines.
    if (p.kind == kPathMove || p.kind == kPathClose) {
      if (open) line(sx, sy);
      open = false;
      if (p.kind == kPathMove) sx = cx = p.x, sy = cy = p.y, open = true;
    } else if (p.kind == kPathLine) {
      line(p.x, p.y);
    } else if (p.kind == kPathCubic && i + 2 < path.size()) {
      const double x0 = cx, y0 = cy;
      // At k = 64, t is exactly 1, so the last piece ends on the curve's own end point and leaves
      // no gap.
      for (int k = 1; k <= 64; ++k) {
        const double t = k / 64.0, u = 1 - t;
        line(u * u * u * x0 + 3 * u * u * t * p.x + 3 * u * t * t * path[i + 1].x + t * t * t * path[i + 2].x,
             u * u * u * y0 + 3 * u * u * t * p.y + 3 * u * t * t * path[i + 1].y + t * t * t * path[i + 2].y);
      }
      // The cubic's two further points are used up here; the loop's own increment steps past the
      // first.
      i += 2;
    }
  }
  if (open) line(sx, sy);
  // Without edges the bounds would keep their 1e300 start values.
  if (edges.empty()) return 0;
  double ymin = 1e300, ymax = -1e300;
  for (const auto& e : edges) ymin = std::min({ymin, e.y0, e.y1}), ymax = std::max({ymax, e.y0, e.y1});
  const double h = (ymax - ymin) / rows;
  double area = 0;
  std::vector<std::pair<double, int>> xs;
  for (int r = 0; r < rows; ++r) {
    const double y = ymin + (r + 0.5) * h;
    xs.clear();
    for (const auto& e : edges) {
      // The half-open test counts a vertex shared by two edges once. It also rejects horizontal
      // edges, so the division by their height of zero is not reached.
      if ((e.y0 <= y && y < e.y1) || (e.y1 <= y && y < e.y0))
        xs.push_back({e.x0 + (y - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0), e.y1 > e.y0 ? 1 : -1});
    }
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      // Two overlapping shapes wound the same way give 1, 2, 1, 0 across a row, so the overlap is
      // added once.
      wind += xs[k].second;
      if (wind != 0) area += (xs[k + 1].first - xs[k].first) * h;
    }
  }
  return area;
}

}  // namespace velloria::imaging_model::testing
