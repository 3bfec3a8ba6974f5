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
  // Sample positions are nudged off the dyadic grid that path coordinates live on, so that a
  // sample never lies exactly on an edge shared by two primitives.
  static constexpr double kNudgeX = 1.2345e-5, kNudgeY = 2.3456e-5;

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

  // Anti-aliasing off: every primitive covers the samples inside it (curve triangles through the
  // curve test); the interior polygons are filled with the given rule.
  static SampledCoverage Rasterise(const RecordingTessSink& sink, int32_t x0, int32_t y0, int32_t w, int32_t h,
                                   bool evenOdd = false) {
    SampledCoverage cov;
    cov.x0 = x0, cov.y0 = y0, cov.w = w, cov.h = h;
    const int32_t sw = w * kGrid, sh = h * kGrid;
    std::vector<uint8_t> hits(static_cast<size_t>(sw) * sh, 0);
    auto sx = [&](int32_t i) { return x0 + (i + 0.5) / kGrid + kNudgeX; };
    auto sy = [&](int32_t j) { return y0 + (j + 0.5) / kGrid + kNudgeY; };
    auto hit = [&](int32_t i, int32_t j) {
      uint8_t& c = hits[static_cast<size_t>(j) * sw + i];
      if (c < 255) ++c;
    };
    // Interior polygons, row by row.
    std::vector<std::pair<double, int>> xs;
    for (const auto& poly : sink.polygons) {
      if (poly.size() < 3) continue;
      for (int32_t j = 0; j < sh; ++j) {
        const double y = sy(j);
        xs.clear();
        for (size_t e = 0; e < poly.size(); ++e) {
          const auto& p = poly[e];
          const auto& q = poly[(e + 1) % poly.size()];
          if ((p.second <= y) != (q.second <= y)) {
            const double t = (y - p.second) / (static_cast<double>(q.second) - p.second);
            xs.push_back({p.first + t * (q.first - p.first), q.second > p.second ? 1 : -1});
          }
        }
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
          wind += xs[k].second;
          const bool inside = evenOdd ? (wind & 1) != 0 : wind != 0;
          if (!inside) continue;
          const int32_t i0 = std::max<int32_t>(0, static_cast<int32_t>(std::ceil((xs[k].first - x0 - kNudgeX) * kGrid - 0.5)));
          const int32_t i1 = std::min<int32_t>(sw - 1, static_cast<int32_t>(std::ceil((xs[k + 1].first - x0 - kNudgeX) * kGrid - 0.5)) - 1);
          for (int32_t i = i0; i <= i1; ++i) hit(i, j);
        }
      }
    }
    // Triangles over their bounding boxes.
    for (size_t t = 0; t + 2 < sink.triangles.size(); t += 3) {
      const auto& a = sink.vertices[sink.triangles[t]];
      const auto& b = sink.vertices[sink.triangles[t + 1]];
      const auto& c = sink.vertices[sink.triangles[t + 2]];
      const double lx = std::min({a.x, b.x, c.x}), hx = std::max({a.x, b.x, c.x});
      const double ly = std::min({a.y, b.y, c.y}), hy = std::max({a.y, b.y, c.y});
      const int32_t i0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor((lx - x0) * kGrid)) - 1);
      const int32_t i1 = std::min<int32_t>(sw - 1, static_cast<int32_t>(std::ceil((hx - x0) * kGrid)) + 1);
      const int32_t j0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor((ly - y0) * kGrid)) - 1);
      const int32_t j1 = std::min<int32_t>(sh - 1, static_cast<int32_t>(std::ceil((hy - y0) * kGrid)) + 1);
      for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i)
          if (TriangleCovers(a, b, c, sx(i), sy(j))) hit(i, j);
    }
    cov.samples.assign(static_cast<size_t>(w) * h, 0);
    cov.overlapSamples.assign(static_cast<size_t>(w) * h, 0);
    for (int32_t j = 0; j < sh; ++j) {
      for (int32_t i = 0; i < sw; ++i) {
        const uint8_t c = hits[static_cast<size_t>(j) * sw + i];
        const size_t p = static_cast<size_t>(j / kGrid) * w + (i / kGrid);
        if (c > 0) ++cov.samples[p];
        if (c > 1) ++cov.overlapSamples[p];
      }
    }
    return cov;
  }

  // The path program's coverage (0 to 1) of a primitive at (x, y), from its vertices' anti-aliasing
  // coordinates; fringe vertices are displaced by their offsets. Negative when outside it.
  static double ShadedCoverage(BTESS::sTriangleVertex a, BTESS::sTriangleVertex b, BTESS::sTriangleVertex c,
                               double x, double y) {
    for (auto* v : {&a, &b, &c}) v->x += v->offsetX, v->y += v->offsetY;
    const double area = Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    if (area == 0) return -1;
    const double la = Cross(b.x - x, b.y - y, c.x - x, c.y - y) / area;
    const double lb = Cross(c.x - x, c.y - y, a.x - x, a.y - y) / area;
    const double lc = 1 - la - lb;
    if (la < 0 || lb < 0 || lc < 0) return -1;
    // Vertex stage: the curve sign and the straight-edge flag per vertex, interpolated.
    double u = 0, sign = 0;
    bool straight = true;
    for (auto [vert, l] : {std::pair{&a, la}, std::pair{&b, lb}, std::pair{&c, lc}}) {
      double vv = vert->aaV, s = -1;
      if (vv >= 10000) vv -= 20000, s = 1;
      if (vv != -20000.0) straight = false;
      u += l * vert->aaU;
      sign += l * s;
    }
    double alpha = std::clamp((u == 0.0 ? 1.0 : 0.5) - u, 0.0, 1.0);
    if (!straight) {
      // b = v² - 4·u·w with its screen-space gradient.
      auto field = [&](double px, double py) {
        const double pa = Cross(b.x - px, b.y - py, c.x - px, c.y - py) / area;
        const double pb = Cross(c.x - px, c.y - py, a.x - px, a.y - py) / area;
        const double pc = 1 - pa - pb;
        auto fix = [](double vv) { return vv >= 10000 ? vv - 20000 : vv; };
        const double uu = pa * a.aaU + pb * b.aaU + pc * c.aaU;
        const double ww = pa * fix(a.aaV) + pb * fix(b.aaV) + pc * fix(c.aaV);
        return ww * ww - 4 * uu * (1 - uu - ww);
      };
      const double f = field(x, y);
      const double gx = field(x + 1, y) - f, gy = field(x, y + 1) - f;
      const double len = std::hypot(gx, gy);
      alpha = len == 0 ? (f * sign > 0 ? 1.0 : 0.0) : std::clamp(f * sign / len + 0.5, 0.0, 1.0);
    }
    return alpha;
  }

  // Anti-aliasing on: one evaluation per pixel centre; overlapping primitives blend source-over.
  // Levels 0 to 255 per pixel.
  static std::vector<int32_t> RasteriseAA(const RecordingTessSink& sink, int32_t x0, int32_t y0, int32_t w, int32_t h,
                                          bool evenOdd = false) {
    std::vector<double> clear(static_cast<size_t>(w) * h, 1.0);
    for (const auto& poly : sink.polygons) {
      if (poly.size() < 3) continue;
      for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
          const int wind = Winding(poly, x0 + i + 0.5 + kNudgeX, y0 + j + 0.5 + kNudgeY);
          if (evenOdd ? (wind & 1) : wind != 0) clear[static_cast<size_t>(j) * w + i] = 0;
        }
    }
    for (size_t t = 0; t + 2 < sink.triangles.size(); t += 3) {
      const auto& a = sink.vertices[sink.triangles[t]];
      const auto& b = sink.vertices[sink.triangles[t + 1]];
      const auto& c = sink.vertices[sink.triangles[t + 2]];
      double lx = 1e30, hx = -1e30, ly = 1e30, hy = -1e30;
      for (const auto* v : {&a, &b, &c}) {
        lx = std::min(lx, static_cast<double>(v->x + v->offsetX)), hx = std::max(hx, static_cast<double>(v->x + v->offsetX));
        ly = std::min(ly, static_cast<double>(v->y + v->offsetY)), hy = std::max(hy, static_cast<double>(v->y + v->offsetY));
      }
      const int32_t i0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor(lx)) - x0 - 1);
      const int32_t i1 = std::min<int32_t>(w - 1, static_cast<int32_t>(std::ceil(hx)) - x0 + 1);
      const int32_t j0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor(ly)) - y0 - 1);
      const int32_t j1 = std::min<int32_t>(h - 1, static_cast<int32_t>(std::ceil(hy)) - y0 + 1);
      for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) {
          const double alpha = ShadedCoverage(a, b, c, x0 + i + 0.5 + kNudgeX, y0 + j + 0.5 + kNudgeY);
          if (alpha > 0) clear[static_cast<size_t>(j) * w + i] *= 1 - alpha;
        }
    }
    std::vector<int32_t> levels(clear.size());
    for (size_t i = 0; i < clear.size(); ++i) levels[i] = static_cast<int32_t>(std::lround((1 - clear[i]) * 255));
    return levels;
  }
};

}  // namespace mira::testkit
