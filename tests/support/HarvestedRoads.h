// Harvested page paths turned into the Bezier tessellator's input: device-space points, the
// road that takes them (small polygon or simple path), and the CPU rasteriser's coverage of the
// same path for comparison. Shared by the corpus test and the benchmark (header-only: link
// velloria_gpu and velloria_pdf_render).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "PathHarvester.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierTessellator.h"
#include "velloria/imaging_model/BezierRasterPainter.h"

namespace mira::testkit {

// A device-space path played into a tessellator.
struct DevicePath final : BTESS::IBTessSource_T {
  std::vector<velloria::imaging_model::PathPoint> points;
  int32_t Play(BTESS::ICubicSink_T<float>& s) override {
    using namespace velloria::imaging_model;
    for (size_t i = 0; i < points.size(); ++i) {
      const PathPoint& p = points[i];
      int32_t r = 1;
      switch (p.kind) {
        case kPathMove: r = s.MoveTo(p.x, p.y); break;
        case kPathLine: r = s.LineTo(p.x, p.y); break;
        case kPathCubic:
          if (i + 2 >= points.size()) return 0;
          r = s.CubicTo(p.x, p.y, points[i + 1].x, points[i + 1].y, points[i + 2].x, points[i + 2].y);
          i += 2;
          break;
        default: r = s.Close(); break;
      }
      if (r != 1) return r;
    }
    return 1;
  }
  int32_t Count() override { return static_cast<int32_t>(points.size()); }
};

enum class Road { kNone, kPolygon, kSimple };

struct RoadInput {
  DevicePath path;
  Road road = Road::kNone;
  std::vector<float> corners;  // polygon road
  float box[4] = {0, 0, 0, 0};  // device bounds
  bool evenOdd = false;
};

inline RoadInput ToRoad(const HarvestedPath& h) {
  using namespace velloria::imaging_model;
  RoadInput in;
  in.evenOdd = h.evenOdd;
  const Matrix& m = h.matrix;
  in.box[0] = in.box[1] = 1e30f;
  in.box[2] = in.box[3] = -1e30f;
  int moves = 0;
  bool curves = false;
  for (const PathPoint& p : h.points) {
    PathPoint d{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f, p.kind};
    in.path.points.push_back(d);
    if (p.kind == kPathMove) ++moves;
    if (p.kind == kPathCubic) curves = true;
    if (p.kind != kPathClose) {
      in.box[0] = std::fmin(in.box[0], d.x), in.box[1] = std::fmin(in.box[1], d.y);
      in.box[2] = std::fmax(in.box[2], d.x), in.box[3] = std::fmax(in.box[3], d.y);
    }
  }
  if (moves != 1 || h.points.empty() || h.points[0].kind != kPathMove) return in;
  if (!curves) {
    for (const PathPoint& p : in.path.points)
      if (p.kind != kPathClose) in.corners.insert(in.corners.end(), {p.x, p.y});
    // A last point back on the first is the same corner.
    const size_t n = in.corners.size();
    if (n >= 4 && in.corners[0] == in.corners[n - 2] && in.corners[1] == in.corners[n - 1]) in.corners.resize(n - 2);
    if (in.corners.size() >= 6 && in.corners.size() <= 8) {
      in.road = Road::kPolygon;
      return in;
    }
  }
  in.road = Road::kSimple;
  return in;
}

// The CPU rasteriser's exact coverage (0 to 1) of the path over [x0, x0 + w) x [y0, y0 + h).
inline std::vector<double> CpuCoverage(const HarvestedPath& h, int32_t x0, int32_t y0, int32_t w, int32_t ht) {
  using namespace velloria::imaging_model;
  velloria::TransientHeap heap(16384, 4096);
  EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect({x0, y0, x0 + w, y0 + ht}),
                              PathRange(h.points.data(), h.points.size()), h.matrix, h.evenOdd);
  std::vector<double> out(static_cast<size_t>(w) * ht);
  for (int32_t y = 0; y < ht; ++y) {
    painter.SetYImpl(y0 + y);
    for (int32_t x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = painter.CoverageAt(x0 + x);
  }
  return out;
}

// The CPU rasteriser's coverage at 16 x 16 samples per pixel: the path drawn 16 times larger,
// a sub-pixel counting as covered when more than half of it is. Covered samples per pixel.
inline std::vector<int32_t> CpuSampledCoverage(const HarvestedPath& h, int32_t x0, int32_t y0, int32_t w, int32_t ht) {
  using namespace velloria::imaging_model;
  constexpr int32_t g = 16;
  HarvestedPath big = h;
  big.matrix = {h.matrix.a * g, h.matrix.b * g, h.matrix.c * g, h.matrix.d * g, (h.matrix.e - x0) * g,
                (h.matrix.f - y0) * g};
  velloria::TransientHeap heap(16384, 4096);
  EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect({0, 0, w * g, ht * g}),
                              PathRange(big.points.data(), big.points.size()), big.matrix, h.evenOdd);
  std::vector<int32_t> out(static_cast<size_t>(w) * ht, 0);
  for (int32_t y = 0; y < ht * g; ++y) {
    painter.SetYImpl(y);
    for (int32_t x = 0; x < w * g; ++x)
      if (painter.CoverageAt(x) > 0.5) ++out[static_cast<size_t>(y / g) * w + x / g];
  }
  return out;
}

}  // namespace mira::testkit
