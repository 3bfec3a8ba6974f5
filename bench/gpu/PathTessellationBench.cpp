// BM_HarvestedFillsVersusCpuRasteriser: every fill drawn on the first pages of the corpus at
// 150 dpi that the Bezier tessellator's small-polygon or simple-path road takes (with
// anti-aliasing), tessellated into a counting sink, and in the same run the same paths filled by
// the CPU rasteriser (the edge-list painter's coverage over each path's device bounds, clipped to
// the page). Counters: paths per second of each and their ratio.
// BM_HarvestedCurvedFillsThroughFillPath: the harvested fills with curves (any number of contours,
// either fill rule) through the general fill, against the CPU rasteriser on the same paths.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/HarvestedRoads.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BTessException.h"

namespace {

using namespace mira::testkit;
using Clock = std::chrono::steady_clock;

// Stores no geometry, so the timing is that of the tessellator and not of filling buffers.
// `AddVertex` still hands out 0, 1, 2 and so on, giving each vertex its own index.
struct CountingSink final : BTESS::IBTessSink {
  int32_t vertices = 0, triangles = 0, outline = 0;
  int32_t AddVertex(const BTESS::sTriangleVertex&) override { return vertices++; }
  int32_t AddTriangle(const BTESS::sTriangleVertex&, const BTESS::sTriangleVertex&,
                      const BTESS::sTriangleVertex&) override {
    ++triangles;
    return 1;
  }
  // The comma expression counts the call and then returns 1, the same value as `AddTriangle`.
  int32_t MoveTo(float, float) override { return ++outline, 1; }
  int32_t LineTo(float, float) override { return ++outline, 1; }
};

struct Item {
  HarvestedPath path;
  RoadInput road;
  velloria::imaging_model::IntRect rect;
};

// Without `curved`, keeps the fills for which `ToRoad` found a road. With it, keeps those holding
// at least one cubic, whatever their road.
std::vector<Item> Harvest(bool curved = false) {
  std::vector<Item> items;
  for (const auto& file : Corpus()) {
    // The type is tested before the value is read, so a file whose "encrypted" entry is missing or
    // not boolean is kept.
    if (file.facts.contains("encrypted") && file.facts["encrypted"].is_boolean() && file.facts["encrypted"].get<bool>())
      continue;
    int32_t w = 0, h = 0;
    for (auto& p : HarvestFirstPage(file.path.string(), 150, w, h)) {
      if (!p.fill) continue;
      RoadInput road = ToRoad(p);
      if (curved) {
        if (std::none_of(p.points.begin(), p.points.end(),
                         [](const auto& q) { return q.kind == velloria::imaging_model::kPathCubic; }))
          continue;
      } else if (road.road == Road::kNone) {
        continue;
      }
      // Rounds the box outwards, adds one pixel at the right and bottom, and clips to the page. A
      // box from 10.2 to 19.5 gives x0 = 10 and x1 = 20 + 1 = 21.
      const velloria::imaging_model::IntRect rect{
          std::max(0, static_cast<int32_t>(std::floor(road.box[0]))), std::max(0, static_cast<int32_t>(std::floor(road.box[1]))),
          std::min(w, static_cast<int32_t>(std::ceil(road.box[2])) + 1), std::min(h, static_cast<int32_t>(std::ceil(road.box[3])) + 1)};
      // Clipping can leave nothing of a path that lies off the page; such a path is dropped for
      // both sides.
      if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) continue;
      // `p` is moved from here, so the road and the rectangle have to be worked out before.
      items.push_back({std::move(p), std::move(road), rect});
    }
  }
  return items;
}

void BM_HarvestedFillsVersusCpuRasteriser(benchmark::State& state) {
  static std::vector<Item> items = Harvest();
  if (items.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  BTESS::CBezierTessellator tess;
  tess.SetOptions(0, BTESS::kBTessAntiAlias);
  double gpuSeconds = 0, cpuSeconds = 0;
  int64_t gpuPaths = 0, cpuPaths = 0, triangles = 0;
  double ink = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (Item& it : items) {
      // A new sink for each path restarts the vertex indices at 0.
      CountingSink sink;
      // The corners are x, y pairs, so the point count is half the number of floats: 8 floats are
      // 4 corners.
      const int32_t ok = it.road.road == Road::kPolygon
                             ? tess.FillPolygon(it.road.corners.data(), static_cast<uint32_t>(it.road.corners.size() / 2), sink)
                             : tess.FillSimplePath(it.road.path, sink, 0.01f, nullptr);
      // Adds the return value rather than 1, so a path for which the tessellator returns 0 does
      // not count as tessellated.
      gpuPaths += ok;
      triangles += sink.triangles;
    }
    auto t1 = Clock::now();
    for (const Item& it : items) {
      using namespace velloria::imaging_model;
      // Each path gets its own heap, so setting it up and tearing it down is part of the CPU time.
      velloria::TransientHeap heap(16384, 4096);
      EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect(it.rect),
                                  PathRange(it.path.points.data(), it.path.points.size()), it.path.matrix,
                                  it.path.evenOdd);
      for (int32_t y = it.rect.y0; y < it.rect.y1; ++y) {
        painter.SetYImpl(y);
        for (int32_t x = it.rect.x0; x < it.rect.x1;) {
          const int32_t end = painter.SetXImpl(x, it.rect.x1);
          if (painter.current_set == EdgeListFillPainter::kRunPartial) ink += 1;
          // Moves on by at least one pixel, so the loop ends even if a run comes back empty.
          x = std::max(end, x + 1);
        }
      }
      ++cpuPaths;
    }
    auto t2 = Clock::now();
    gpuSeconds += std::chrono::duration<double>(t1 - t0).count();
    cpuSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // Consuming the sum keeps the compiler from discarding the CPU fill.
  benchmark::DoNotOptimize(ink);
  state.counters["paths"] = static_cast<double>(items.size());
  state.counters["tessellated_per_s"] = gpuPaths / gpuSeconds;
  state.counters["cpu_filled_per_s"] = cpuPaths / cpuSeconds;
  // A ratio of rates: 10000 paths per second against 2500 gives 4, and above 1 the tessellator is
  // faster.
  state.counters["ratio_tess_vs_cpu"] = (gpuPaths / gpuSeconds) / (cpuPaths / cpuSeconds);
  // The lower bound of 1 avoids dividing by zero when no path was tessellated.
  state.counters["triangles_per_path"] = static_cast<double>(triangles) / std::max<int64_t>(gpuPaths, 1);
}
// The count is fixed at five, so the library does not search for one and every run does the same
// work.
BENCHMARK(BM_HarvestedFillsVersusCpuRasteriser)->Unit(benchmark::kMillisecond)->Iterations(5);

// Fills one path over its clipped rectangle and returns the number of partly covered runs. Painter
// and heap are local, so nothing carries over between paths.
double CpuFill(const Item& it) {
  using namespace velloria::imaging_model;
  double ink = 0;
  velloria::TransientHeap heap(16384, 4096);
  EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect(it.rect),
                              PathRange(it.path.points.data(), it.path.points.size()), it.path.matrix, it.path.evenOdd);
  for (int32_t y = it.rect.y0; y < it.rect.y1; ++y) {
    painter.SetYImpl(y);
    for (int32_t x = it.rect.x0; x < it.rect.x1;) {
      const int32_t end = painter.SetXImpl(x, it.rect.x1);
      if (painter.current_set == EdgeListFillPainter::kRunPartial) ink += 1;
      x = std::max(end, x + 1);
    }
  }
  return ink;
}

void BM_HarvestedCurvedFillsThroughFillPath(benchmark::State& state) {
  // A separate static list from that of the other benchmark, since the selection differs; it too
  // is harvested only once.
  static std::vector<Item> items = Harvest(true);
  if (items.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  BTESS::CBezierTessellator tess;
  tess.SetOptions(0, BTESS::kBTessAntiAlias);
  double gpuSeconds = 0, cpuSeconds = 0;
  int64_t gpuPaths = 0, cpuPaths = 0, triangles = 0, givenUp = 0;
  double ink = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (Item& it : items) {
      CountingSink sink;
      try {
        tess.FillPath(it.road.path, sink, it.road.evenOdd ? 1 : 0, 0.01f);
        ++gpuPaths;
      } catch (const BTESS::BTessBaseException&) {
        ++givenUp;
      }
      triangles += sink.triangles;
    }
    auto t1 = Clock::now();
    for (const Item& it : items) {
      ink += CpuFill(it);
      ++cpuPaths;
    }
    auto t2 = Clock::now();
    gpuSeconds += std::chrono::duration<double>(t1 - t0).count();
    cpuSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(ink);
  state.counters["paths"] = static_cast<double>(items.size());
  // A total over all rounds, not per round: 3 such paths show as 15 after five iterations.
  state.counters["given_up"] = static_cast<double>(givenUp);
  state.counters["tessellated_per_s"] = gpuPaths / gpuSeconds;
  state.counters["cpu_filled_per_s"] = cpuPaths / cpuSeconds;
  state.counters["ratio_tess_vs_cpu"] = (gpuPaths / gpuSeconds) / (cpuPaths / cpuSeconds);
  state.counters["triangles_per_path"] = static_cast<double>(triangles) / std::max<int64_t>(gpuPaths, 1);
}
BENCHMARK(BM_HarvestedCurvedFillsThroughFillPath)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
