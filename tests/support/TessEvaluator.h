// A software stand-in for the GPU path program, for tessellator tests without a GL context: a sink
// that records what a tessellator emits, and an evaluator that rasterises the emitted triangles
// (interior triangles, and curve triangles through their quadratic coordinates) and the interior
// polygon at 16 x 16 samples per pixel, with anti-aliasing off.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"

namespace mira::testkit {

class RecordingTessSink final : public BTESS::IBTessSink {
 public:
  std::vector<BTESS::sTriangleVertex> vertices;
  std::vector<int32_t> triangles;  // three indices each
  std::vector<std::vector<std::pair<float, float>>> polygons;

  int32_t AddVertex(const BTESS::sTriangleVertex& v) override {
    vertices.push_back(v);
    vertices.back().index = static_cast<int32_t>(vertices.size() - 1);
    return vertices.back().index;
  }
  int32_t AddTriangle(const BTESS::sTriangleVertex& a, const BTESS::sTriangleVertex& b,
                      const BTESS::sTriangleVertex& c) override {
    for (const auto* v : {&a, &b, &c}) {
      if (v->index < 0 || v->index >= static_cast<int32_t>(vertices.size())) return 0;
      triangles.push_back(v->index);
    }
    return 1;
  }
  int32_t MoveTo(float x, float y) override {
    polygons.push_back({{x, y}});
    return 1;
  }
  int32_t LineTo(float x, float y) override {
    if (polygons.empty()) polygons.push_back({});
    polygons.back().push_back({x, y});
    return 1;
  }
};

// Per-pixel coverage at 16 x 16 samples over [x0, x0 + w) x [y0, y0 + h).
struct SampledCoverage {
  int32_t x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<int32_t> samples;          // covered samples per pixel (0 to 256)
  std::vector<int32_t> overlapSamples;   // samples covered by more than one primitive
  int32_t at(int32_t x, int32_t y) const { return samples[static_cast<size_t>(y - y0) * w + (x - x0)]; }
};

class TessEvaluator {
 public:
  static constexpr int kGrid = 16;

  static double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

  // Whether the sample lies in triangle (a, b, c) (either orientation; top-left rule by half-open
  // barycentric tests), and for curve triangles whether the curve test covers it.
  static bool TriangleCovers(const BTESS::sTriangleVertex& a, const BTESS::sTriangleVertex& b,
                             const BTESS::sTriangleVertex& c, double x, double y) {
    const double area = Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    if (area == 0) return false;
    const double la = Cross(b.x - x, b.y - y, c.x - x, c.y - y) / area;
    const double lb = Cross(c.x - x, c.y - y, a.x - x, a.y - y) / area;
    const double lc = 1 - la - lb;
    if (la < 0 || lb < 0 || lc < 0) return false;
    if (a.aaV == -20000.0f && b.aaV == -20000.0f && c.aaV == -20000.0f) return true;
    // Interpolated quadratic coordinates.
    double u = la * a.aaU + lb * b.aaU + lc * c.aaU;
    double v = la * a.aaV + lb * b.aaV + lc * c.aaV;
    bool flip = false;
    if (v >= 10000) {
      v -= 20000;
      flip = true;
    }
    const double f = v * v - 4 * u * (1 - u - v);
    return flip ? f > 0 : f <= 0;
  }

  // Nonzero winding of the closed polygon at (x, y).
  static int Winding(const std::vector<std::pair<float, float>>& poly, double x, double y) {
    int w = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto& p = poly[i];
      const auto& q = poly[(i + 1) % poly.size()];
      if ((p.second <= y) != (q.second <= y)) {
        const double t = (y - p.second) / (static_cast<double>(q.second) - p.second);
        if (p.first + t * (q.first - p.first) > x) w += q.second > p.second ? 1 : -1;
      }
    }
    return w;
  }

  static SampledCoverage Rasterise(const RecordingTessSink& sink, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    SampledCoverage cov;
    cov.x0 = x0, cov.y0 = y0, cov.w = w, cov.h = h;
    cov.samples.assign(static_cast<size_t>(w) * h, 0);
    cov.overlapSamples.assign(static_cast<size_t>(w) * h, 0);
    for (int32_t py = y0; py < y0 + h; ++py) {
      for (int32_t px = x0; px < x0 + w; ++px) {
        int32_t covered = 0, overlap = 0;
        for (int sy = 0; sy < kGrid; ++sy) {
          for (int sx = 0; sx < kGrid; ++sx) {
            // Sample centres nudged off the dyadic grid that path coordinates live on, so that a
            // sample never lies exactly on an edge shared by two primitives.
            const double x = px + (sx + 0.5) / kGrid + 1.2345e-5, y = py + (sy + 0.5) / kGrid + 2.3456e-5;
            int hits = 0;
            for (const auto& poly : sink.polygons)
              if (Winding(poly, x, y) != 0) ++hits;
            for (size_t t = 0; t + 2 < sink.triangles.size(); t += 3) {
              if (TriangleCovers(sink.vertices[sink.triangles[t]], sink.vertices[sink.triangles[t + 1]],
                                 sink.vertices[sink.triangles[t + 2]], x, y))
                ++hits;
            }
            if (hits > 0) ++covered;
            if (hits > 1) ++overlap;
          }
        }
        cov.samples[static_cast<size_t>(py - y0) * w + (px - x0)] = covered;
        cov.overlapSamples[static_cast<size_t>(py - y0) * w + (px - x0)] = overlap;
      }
    }
    return cov;
  }
};

}  // namespace mira::testkit
