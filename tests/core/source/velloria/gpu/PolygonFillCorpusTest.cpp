// Fills harvested from the first pages of the corpus at 150 dpi, flattened in device space and
// filled by the scanline route (every fill) and the single-ring triangulator (single contours),
// against the CPU rasteriser's coverage of the same paths: areas agree, triangles do not overlap,
// a second run gives the same triangles, and (for fills small enough to sample) the scanline
// route's spread outline keeps every covered sample and has no seams inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "TessTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/HarvestedRoads.h"
#include "testkit/TessEvaluator.h"
#include "velloria/gpu/ScanPolygon.h"
#include "velloria/gpu/Seidel.h"
#include "velloria/gpu/ShapesTessellator.h"
#include "velloria/gpu/Tessellator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"

namespace {

using tess_test::Contour;
using tess_test::Read;

using namespace mira::testkit;

// Longest side, in pixels, of a fill's bounding box that is still compared; larger fills are
// skipped to bound the cost of the sweep.
constexpr int32_t kMaxSide = 512;

// Appends the end point of each segment to a contour it only refers to, so the contour must
// outlive it. Curves handed to it are reduced to a line to their end point; flattening is left to
// the caller.
class Collect final : public BTESS::ISegmentSink_T<double> {
 public:
  explicit Collect(Contour& c) : c_(c) {}
  int32_t LineTo(double, double, double x, double y) override { return c_.emplace_back(x, y), 1; }
  int32_t QuadTo(double, double, double, double, double x, double y) override { return LineTo(0, 0, x, y); }
  int32_t CubicTo(double, double, double, double, double, double, double x, double y) override {
    return LineTo(0, 0, x, y);
  }

 private:
  Contour& c_;
};

// A move starts a new contour, and so does a first point of any other kind, which keeps out.back()
// valid. Kinds other than move, line and cubic add no point; contours are left open here and the
// code that uses them closes them.
std::vector<Contour> Flatten(const DevicePath& path) {
  using namespace velloria::imaging_model;
  std::vector<Contour> out;
  const auto& p = path.points;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].kind == kPathMove || out.empty()) out.emplace_back();
    Contour& c = out.back();
    if (p[i].kind == kPathMove || p[i].kind == kPathLine) {
      c.emplace_back(p[i].x, p[i].y);
    } else if (p[i].kind == kPathCubic && i + 2 < p.size() && !c.empty()) {
      // The start point is copied before the sink appends to the same contour, because growing the
      // vector may move its elements.
      const double p0[2] = {c.back().first, c.back().second}, p1[2] = {p[i].x, p[i].y},
                   p2[2] = {p[i + 1].x, p[i + 1].y}, p3[2] = {p[i + 2].x, p[i + 2].y};
      Collect sink(c);
      BTESS::BezierHelper<float>::FlattenCubic(p0, p1, p2, p3, sink, 0.05, 0);
      // A cubic uses three entries; the loop's own increment steps over the third.
      i += 2;
    }
  }
  return out;
}

// Adds absolute areas, so winding does not matter and an overlap counts twice instead of
// cancelling. The triangle (0,0), (4,0), (0,2) gives |4 * 2 - 0 * 0| / 2 = 4.
double TriangleArea(const std::vector<float>& v, const std::vector<uint32_t>& idx) {
  double area = 0;
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    const float *a = &v[2 * idx[i]], *b = &v[2 * idx[i + 1]], *c = &v[2 * idx[i + 2]];
    area += std::fabs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0])) / 2;
  }
  return area;
}

// Keeps the triangulator's vertices and indices in two flat arrays. It declines both kinds of
// spreading, so the triangles can be compared with the plain polygon's area.
class Hook final : public gpu::SeidelHook {
 public:
  std::vector<float> v;
  std::vector<uint32_t> idx;
  void AddIndex(uint32_t i) override { idx.push_back(i); }
  void SaveOutput() override {}
  void RestoreOutput() override {}
  uint32_t AddVertex(float x, float y) override {
    v.insert(v.end(), {x, y});
    // Two floats make a vertex: after the third one v holds 6 floats and the index is 6 / 2 - 1 =
    // 2.
    return static_cast<uint32_t>(v.size() / 2 - 1);
  }
  uint8_t WantsSpread() override { return 0; }
  uint8_t WantsHalfSpread() override { return 0; }
};

// Fills with both sides up to this many pixels are also rasterised sample by sample; the others
// are only compared by area and for repeatability.
constexpr int32_t kMaxSampledSide = 48;

// Repacks a vertex and index stream for TessEvaluator. Vertices go in unchanged order, so the
// indices can be copied as they are.
mira::testkit::RecordingTessSink Triangles(const std::vector<float>& v, const std::vector<uint32_t>& idx) {
  mira::testkit::RecordingTessSink sink;
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    BTESS::sTriangleVertex t;
    t.x = v[i], t.y = v[i + 1], t.aaV = -20000.0f;
    sink.AddVertex(t);
  }
  for (uint32_t i : idx) sink.triangles.push_back(static_cast<int32_t>(i));
  return sink;
}

// Sums the overlap counts of all pixels, so zero means that no pixel of the window reported an
// overlap.
int32_t Overlaps(const mira::testkit::SampledCoverage& cov) {
  int32_t n = 0;
  for (int32_t o : cov.overlapSamples) n += o;
  return n;
}

// Gives `scan` every non-empty contour as a closed polygon.
void AddContours(gpu::ScanPolygon& scan, const std::vector<Contour>& contours) {
  for (const Contour& c : contours) {
    if (c.empty()) continue;
    scan.MoveTo(c[0].first, c[0].second);
    for (size_t i = 1; i < c.size(); ++i) scan.LineTo(c[i].first, c[i].second);
    scan.Close();
  }
}

// Area misses are added as failures without leaving the loop, so one run reports every path that
// disagrees, and the totals are printed at the end.
TEST(PolygonFillCorpus, RoutesCoverWhatTheCpuRasteriserCovers) {
  const auto& corpus = Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  int fills = 0, scanMisses = 0, single = 0, seidelAccepted = 0, seidelMisses = 0, sampled = 0;
  for (const auto* entry : mira::testkit::CorpusSweep()) {
    const auto& file = *entry;
    if (file.facts.contains("encrypted") && file.facts["encrypted"].is_boolean() && file.facts["encrypted"].get<bool>())
      continue;
    int32_t w = 0, h = 0;
    for (const HarvestedPath& p : HarvestFirstPage(file.path.string(), 150, w, h)) {
      if (!p.fill) continue;
      const RoadInput road = ToRoad(p);
      // Whole paths on the page and of a size the comparison can afford.
      if (road.box[0] < 0 || road.box[1] < 0 || road.box[2] > w - 1 || road.box[3] > h - 1) continue;
      if (road.box[2] - road.box[0] > kMaxSide || road.box[3] - road.box[1] > kMaxSide) continue;
      // The window covers whole pixels with one to spare: a box from 10.3 to 20.6 gives x0 = 10
      // and cw = 21 - 10 + 1 = 12.
      const int32_t x0 = static_cast<int32_t>(std::floor(road.box[0])), y0 = static_cast<int32_t>(std::floor(road.box[1]));
      const int32_t cw = static_cast<int32_t>(std::ceil(road.box[2])) - x0 + 1;
      const int32_t ch = static_cast<int32_t>(std::ceil(road.box[3])) - y0 + 1;
      double cpu = 0;
      for (double c : CpuCoverage(p, x0, y0, cw, ch)) cpu += c;
      // Half a percent of the area but at least one pixel: an area of 1000 allows 5, an area of
      // 100 allows 1.
      const double tolerance = std::max(0.005 * cpu, 1.0);
      ++fills;

      const std::vector<Contour> contours = Flatten(road.path);
      gpu::ScanPolygon scan;
      AddContours(scan, contours);
      // Snapping every point to the 1/32 grid moves each edge by at most sqrt(2)/64 pixel.
      double perimeter = 0;
      for (const Contour& c : contours) {
        for (size_t i = 0; i < c.size(); ++i) {
          const auto& a = c[i];
          // The modulo adds the edge from the last point back to the first, as the fill closes
          // each contour too.
          const auto& b = c[(i + 1) % c.size()];
          perimeter += std::hypot(b.first - a.first, b.second - a.second);
        }
      }
      // A perimeter of 400 pixels adds about 8.8 to the tolerance. The bound takes every edge as
      // moved the full distance in the same direction.
      const double scanTolerance = tolerance + perimeter * std::sqrt(2.0) / 64;
      gpu::Tessellator out;
      ASSERT_EQ(scan.Fill(out, p.evenOdd ? gpu::ScanPolygon::kEvenOdd : gpu::ScanPolygon::kNonZero), 1) << file.rel;
      const auto scanV = Read<float>(out.vertexStream());
      const auto scanI = Read<uint32_t>(out.indexStream());
      const double scanArea = TriangleArea(scanV, scanI);
      if (std::fabs(scanArea - cpu) > scanTolerance) {
        ++scanMisses;
        ADD_FAILURE() << file.rel << ": scanline area " << scanArea << ", CPU " << cpu;
      }
      {
        // A fresh tessellator and polygon get the same contours, and the streams must match
        // exactly, not within a tolerance.
        gpu::Tessellator again;
        gpu::ScanPolygon scan2;
        AddContours(scan2, contours);
        scan2.Fill(again, p.evenOdd ? gpu::ScanPolygon::kEvenOdd : gpu::ScanPolygon::kNonZero);
        EXPECT_EQ(Read<uint32_t>(again.indexStream()), scanI) << file.rel << ": scanline not deterministic";
        EXPECT_EQ(Read<float>(again.vertexStream()), scanV) << file.rel << ": scanline not deterministic";
      }
      const bool sample = cw <= kMaxSampledSide && ch <= kMaxSampledSide;
      if (sample) {
        ++sampled;
        const auto flat = mira::testkit::TessEvaluator::Rasterise(Triangles(scanV, scanI), x0, y0, cw, ch);
        EXPECT_EQ(Overlaps(flat), 0) << file.rel << ": scanline triangles overlap";
        // Spread: every covered sample stays covered; inside the fill nothing is covered twice.
        gpu::Tessellator grown;
        {
          // The polygon is built on the arena of the tessellator that decomposes it. The inner
          // block ends the polygon's life before the streams are read, and grown outlives it.
          gpu::ScanPolygon poly(&grown.Shapes().arena());
          for (const Contour& c : contours) {
            if (c.empty()) continue;
            poly.MoveTo(c[0].first, c[0].second);
            for (size_t i = 1; i < c.size(); ++i) poly.LineTo(c[i].first, c[i].second);
            poly.Close();
          }
          poly.Prepare(1, p.evenOdd ? gpu::ScanPolygon::kEvenOdd : gpu::ScanPolygon::kNonZero, gpu::ScanPolygon::kGrid);
          gpu::TessOptions options;
          // The rule is given twice, to Prepare and in the options, and both must name the same
          // one; 1 stands for even-odd here.
          options.fillRule = p.evenOdd ? 1 : 0;
          ASSERT_EQ(grown.Shapes().Decompose(poly, options), 1) << file.rel;
        }
        // The spread outline reaches beyond the fill, so this window is one pixel wider on every
        // side. Both results are asked by page coordinates, which keeps their pixels comparable.
        const auto spread = mira::testkit::TessEvaluator::Rasterise(
            Triangles(Read<float>(grown.vertexStream()), Read<uint32_t>(grown.indexStream())), x0 - 1, y0 - 1, cw + 2,
            ch + 2);
        int lost = 0, seams = 0;
        for (int32_t y = y0; y < y0 + ch; ++y) {
          for (int32_t x = x0; x < x0 + cw; ++x) {
            lost += spread.at(x, y) < flat.at(x, y);
            // Away from the outline (all 3 x 3 neighbours fully covered) nothing may be covered twice.
            bool deep = true;
            for (int32_t dy = -1; dy <= 1 && deep; ++dy)
              for (int32_t dx = -1; dx <= 1 && deep; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                // A neighbour outside the window counts as not covered, so pixels on the window's
                // border are never deep.
                deep = nx >= x0 && ny >= y0 && nx < x0 + cw && ny < y0 + ch && flat.at(nx, ny) == 256;
              }
            // Up to 8 overlapping samples in a deep pixel are tolerated, unlike the unspread
            // triangles, where one already fails. The index is worked out from the spread window's
            // own origin and width.
            if (deep) seams += spread.overlapSamples[static_cast<size_t>(y - spread.y0) * spread.w + (x - spread.x0)] > 8;
          }
        }
        EXPECT_EQ(lost, 0) << file.rel << ": the spread outline loses covered samples";
        EXPECT_EQ(seams, 0) << file.rel << ": spread strips overlap inside the fill";
      }

      // The triangulator takes a single ring, so fills with several contours, or none, end here.
      if (contours.size() != 1) continue;
      ++single;
      Hook hook;
      gpu::detail::SeidelPrivate<float> seidel(&hook);
      // The hook stores the vertex first and its index goes to the triangulator with the point, so
      // the indices that come back refer to hook.v.
      for (const auto& [x, y] : contours[0]) seidel.AddVertex(x, y, hook.AddVertex(float(x), float(y)));
      uint32_t triangles = 0;
      // A refusal is not a failure; it only shows up in the summary as single - seidelAccepted.
      if (!seidel.Triangulate(triangles, gpu::Seidel::kDetermine)) continue;
      ++seidelAccepted;
      {
        Hook again;
        gpu::detail::SeidelPrivate<float> seidel2(&again);
        for (const auto& [x, y] : contours[0]) seidel2.AddVertex(x, y, again.AddVertex(float(x), float(y)));
        uint32_t t2 = 0;
        // An accepted contour must be accepted again, with its indices in the same order.
        EXPECT_EQ(seidel2.Triangulate(t2, gpu::Seidel::kDetermine), 1) << file.rel;
        EXPECT_EQ(again.idx, hook.idx) << file.rel << ": triangulation not deterministic";
      }
      if (sample) {
        const auto cov = mira::testkit::TessEvaluator::Rasterise(Triangles(hook.v, hook.idx), x0, y0, cw, ch);
        EXPECT_EQ(Overlaps(cov), 0) << file.rel << ": triangulated triangles overlap";
      }
      const double seidelArea = TriangleArea(hook.v, hook.idx);
      // No perimeter allowance here: these points were not snapped to the scanline route's grid.
      if (std::fabs(seidelArea - cpu) > tolerance) {
        ++seidelMisses;
        ADD_FAILURE() << file.rel << ": triangulated area " << seidelArea << ", CPU " << cpu;
      }
    }
  }
  std::cout << "fills " << fills << ", scanline misses " << scanMisses << "; single contours " << single
            << ", triangulated " << seidelAccepted << " (refused " << single - seidelAccepted << "), misses "
            << seidelMisses << " (refused share " << (single ? double(single - seidelAccepted) / single : 0.0)
            << "); sampled for overlaps and spreading " << sampled << "\n";
}

}  // namespace
