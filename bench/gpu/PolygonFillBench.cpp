// BM_PolygonRoutesVersusCpuRasteriser: every fill drawn on the first pages of the corpus at
// 150 dpi, flattened in device space, filled by the scanline route (every fill) and by the
// single-ring triangulator (single contours), by the scanline route with its 0.45-pixel spreading,
// and in the same run the same paths filled by the CPU rasteriser (the edge-list painter's coverage over each path's device bounds, clipped to the
// page). Counters: paths per second of each route and of the CPU, and the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/HarvestedRoads.h"
#include "velloria/gpu/ScanPolygon.h"
#include "velloria/gpu/Seidel.h"
#include "velloria/gpu/ShapesTessellator.h"
#include "velloria/gpu/Tessellator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"

namespace {

using namespace mira::testkit;
using Clock = std::chrono::steady_clock;
using Contour = std::vector<std::pair<double, double>>;

// Receives the flattener's pieces and appends the end point of each to a contour. Control points
// are dropped, so a quad or cubic piece becomes a straight line to its end. The contour is held by
// reference and must outlive the sink.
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

// Lets the triangulator run without storing geometry: indices are only counted, and a vertex id is
// a running number from 0. One hook serves the whole benchmark and is not reset, so ids keep
// rising from path to path.
class CountingHook final : public gpu::SeidelHook {
 public:
  uint32_t vertices = 0, indices = 0;
  void AddIndex(uint32_t) override { ++indices; }
  void SaveOutput() override {}
  void RestoreOutput() override {}
  uint32_t AddVertex(float, float) override { return vertices++; }
  uint8_t WantsSpread() override { return 0; }
  uint8_t WantsHalfSpread() override { return 0; }
};

// One fill in both forms: the harvested path for the CPU painter and its flattened contours for
// the polygon routes. rect is the half-open pixel box that the CPU loop walks.
struct Item {
  HarvestedPath path;
  std::vector<Contour> contours;
  velloria::imaging_model::IntRect rect;
};

std::vector<Item> Harvest() {
  using namespace velloria::imaging_model;
  std::vector<Item> items;
  for (const auto& file : Corpus()) {
    // The fact is read as a bool only once it is known to exist and to be boolean; otherwise the
    // file counts as unencrypted.
    if (file.facts.contains("encrypted") && file.facts["encrypted"].is_boolean() && file.facts["encrypted"].get<bool>())
      continue;
    int32_t w = 0, h = 0;
    for (auto& p : HarvestFirstPage(file.path.string(), 150, w, h)) {
      if (!p.fill) continue;
      const RoadInput road = ToRoad(p);
      // Rounds outwards, with one extra pixel at the far side: x from 10.2 to 20.5 gives 10 to 22,
      // end excluded. A box that ends at -5, left of the page, gives 0 to -4 and is dropped by the
      // test below.
      const IntRect rect{std::max(0, static_cast<int32_t>(std::floor(road.box[0]))),
                         std::max(0, static_cast<int32_t>(std::floor(road.box[1]))),
                         std::min(w, static_cast<int32_t>(std::ceil(road.box[2])) + 1),
                         std::min(h, static_cast<int32_t>(std::ceil(road.box[3])) + 1)};
      if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) continue;
      Item it{std::move(p), {}, rect};
      const auto& pts = road.path.points;
      for (size_t i = 0; i < pts.size(); ++i) {
        // A point list that does not start with a move still gets a contour, so back() is valid on
        // the next line.
        if (pts[i].kind == kPathMove || it.contours.empty()) it.contours.emplace_back();
        Contour& c = it.contours.back();
        if (pts[i].kind == kPathMove || pts[i].kind == kPathLine) {
          c.emplace_back(pts[i].x, pts[i].y);
        } else if (pts[i].kind == kPathCubic && i + 2 < pts.size() && !c.empty()) {
          // A cubic is three successive points and starts at the last point kept. The coordinates
          // are copied out first because the sink appends to this same contour, which may
          // reallocate it.
          const double p0[2] = {c.back().first, c.back().second}, p1[2] = {pts[i].x, pts[i].y},
                       p2[2] = {pts[i + 1].x, pts[i + 1].y}, p3[2] = {pts[i + 2].x, pts[i + 2].y};
          Collect sink(c);
          BTESS::BezierHelper<float>::FlattenCubic(p0, p1, p2, p3, sink, 1.0, 0);
          // With the loop's own step this passes all three points of the cubic.
          i += 2;
        }
      }
      items.push_back(std::move(it));
    }
  }
  return items;
}

// Each iteration runs four passes over the same items, and the clock readings between them give
// each route its own time. The benchmark's reported time is therefore the sum of all four, and the
// counters carry the comparison. Harvesting and flattening happen once, before the loop, and are
// not timed.
void BM_PolygonRoutesVersusCpuRasteriser(benchmark::State& state) {
  static std::vector<Item> items = Harvest();
  if (items.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  double scanSeconds = 0, seidelSeconds = 0, cpuSeconds = 0, spreadSeconds = 0;
  int64_t scanPaths = 0, seidelPaths = 0, cpuPaths = 0, singles = 0, spreadPaths = 0;
  gpu::TessOptions spreadOptions;
  double ink = 0;
  gpu::Tessellator out;
  CountingHook hook;
  gpu::detail::SeidelPrivate<float> seidel(&hook);
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const Item& it : items) {
      // The polygon is built from the contours inside the timed span, so that work counts towards
      // the scanline rate.
      gpu::ScanPolygon poly;
      for (const Contour& c : it.contours) {
        if (c.empty()) continue;
        poly.MoveTo(c[0].first, c[0].second);
        for (size_t i = 1; i < c.size(); ++i) poly.LineTo(c[i].first, c[i].second);
        poly.Close();
      }
      scanPaths += poly.Fill(out, it.path.evenOdd ? gpu::ScanPolygon::kEvenOdd : gpu::ScanPolygon::kNonZero);
      out.Reset();
    }
    auto t1 = Clock::now();
    for (const Item& it : items) {
      if (it.contours.size() != 1) continue;
      ++singles;
      seidel.Clear();
      // The hook ignores the coordinates and only hands out the next id for the vertex.
      for (const auto& [x, y] : it.contours[0]) seidel.AddVertex(x, y, hook.AddVertex(0, 0));
      uint32_t triangles = 0;
      seidelPaths += seidel.Triangulate(triangles, gpu::Seidel::kDetermine);
    }
    auto t2 = Clock::now();
    for (const Item& it : items) {
      using namespace velloria::imaging_model;
      velloria::TransientHeap heap(16384, 4096);
      // This painter gets the harvested points and the matrix rather than the flattened contours,
      // and is set up anew, with its own heap, for each path.
      EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect(it.rect),
                                  PathRange(it.path.points.data(), it.path.points.size()), it.path.matrix,
                                  it.path.evenOdd);
      for (int32_t y = it.rect.y0; y < it.rect.y1; ++y) {
        painter.SetYImpl(y);
        for (int32_t x = it.rect.x0; x < it.rect.x1;) {
          const int32_t end = painter.SetXImpl(x, it.rect.x1);
          // Counts partly covered runs, not pixels. The sum is handed to DoNotOptimize at the end
          // so that the painter's results stay in use.
          if (painter.current_set == EdgeListFillPainter::kRunPartial) ink += 1;
          // Moves on by at least one pixel even if the painter returns x itself, so the row always
          // ends.
          x = std::max(end, x + 1);
        }
      }
      ++cpuPaths;
    }
    auto t3 = Clock::now();
    for (const Item& it : items) {
      gpu::ShapesTessellator& shapes = out.Shapes();
      {
        // The polygon works on the tessellator's own arena. The enclosing block destroys it before
        // that arena is trimmed.
        gpu::ScanPolygon poly(&shapes.arena());
        for (const Contour& c : it.contours) {
          if (c.empty()) continue;
          poly.MoveTo(c[0].first, c[0].second);
          for (size_t i = 1; i < c.size(); ++i) poly.LineTo(c[i].first, c[i].second);
          poly.Close();
        }
        poly.Prepare(1, it.path.evenOdd ? gpu::ScanPolygon::kEvenOdd : gpu::ScanPolygon::kNonZero, gpu::ScanPolygon::kGrid);
        // Must name the same rule as the Prepare call above: 1 for even-odd, 0 for non-zero.
        spreadOptions.fillRule = it.path.evenOdd ? 1 : 0;
        spreadPaths += shapes.Decompose(poly, spreadOptions);
      }
      shapes.arena().Trim(gpu::ShapesTessellator::kArenaBudget);
      out.Reset();
    }
    auto t4 = Clock::now();
    spreadSeconds += std::chrono::duration<double>(t4 - t3).count();
    scanSeconds += std::chrono::duration<double>(t1 - t0).count();
    seidelSeconds += std::chrono::duration<double>(t2 - t1).count();
    cpuSeconds += std::chrono::duration<double>(t3 - t2).count();
  }
  benchmark::DoNotOptimize(ink);
  // Counts and seconds are both summed over all iterations, so their quotient is an average rate.
  // In the ratios below, a value above 1 means the route is faster than the CPU.
  const double cpuRate = cpuPaths / cpuSeconds;
  state.counters["paths"] = static_cast<double>(items.size());
  state.counters["scanline_per_s"] = scanPaths / scanSeconds;
  // Covers single contours only, while the CPU rate covers every item.
  state.counters["triangulated_per_s"] = seidelPaths / seidelSeconds;
  state.counters["cpu_filled_per_s"] = cpuRate;
  state.counters["ratio_scanline_vs_cpu"] = (scanPaths / scanSeconds) / cpuRate;
  state.counters["scanline_spread_per_s"] = spreadPaths / spreadSeconds;
  state.counters["ratio_scanline_spread_vs_cpu"] = (spreadPaths / spreadSeconds) / cpuRate;
  state.counters["ratio_triangulated_vs_cpu"] = (seidelPaths / seidelSeconds) / cpuRate;
  // With 80 single contours and 76 triangulated this gives 4 / 80 = 0.05. The lower bound of 1
  // avoids dividing by zero when there are none.
  state.counters["single_contours_refused"] =
      static_cast<double>(singles - seidelPaths) / std::max<int64_t>(singles, 1);
}
BENCHMARK(BM_PolygonRoutesVersusCpuRasteriser)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
