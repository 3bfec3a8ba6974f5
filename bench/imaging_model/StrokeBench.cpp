// Stroking time of a 10,000-segment polyline: solid with round joins, and dashed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "velloria/imaging_model/Stroker.h"

namespace vim = velloria::imaging_model;
namespace vs = velloria::imaging_model::stroker;

namespace {

// Yields segments + 1 points. For 10,000 segments x reaches 5000 and y stays between 0 and 180,
// inside the 6000 x 400 rectangle that Run passes.
std::vector<vim::PathPoint> Zigzag(int segments) {
  std::vector<vim::PathPoint> p;
  p.reserve(static_cast<size_t>(segments) + 1);
  p.push_back({0, 0, vim::kPathMove});
  for (int i = 1; i <= segments; ++i) {
    const float x = i * 0.5f;
    p.push_back({x, 100 + 80 * std::sin(i * 0.37f), vim::kPathLine});
  }
  return p;
}

void Run(benchmark::State& state, const vs::StrokeParams& params) {
  const std::vector<vim::PathPoint> path = Zigzag(10000);
  velloria::TransientHeap heap(65536, 16384);
  size_t points = 0;
  for (auto _ : state) {
    // Each iteration allocates its stroke state anew, and the mark gives the memory back at the
    // end of the body. The point count must therefore be read before that.
    velloria::TransientHeapMark mark(heap);
    vs::StrokeState* s = heap.New<vs::StrokeState>(heap, params, vim::IntRect{0, 0, 6000, 400}, vim::Matrix{},
                                                   vim::PathRange(path.data(), path.size()));
    benchmark::DoNotOptimize(vs::StrokePath(*s));
    points = s->output.size();
  }
  state.counters["out_points"] = static_cast<double>(points);
  // The factor must match the segment count given to Zigzag, since items are segments.
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_StrokeRoundJoins(benchmark::State& state) {
  vs::StrokeParams p;
  p.width = 3;
  p.join = 1;
  p.cap = 1;
  Run(state, p);
}
BENCHMARK(BM_StrokeRoundJoins)->Unit(benchmark::kMillisecond);

void BM_StrokeDashed(benchmark::State& state) {
  // The parameters refer to this array, so it has to last until Run returns. The pattern repeats
  // every 6 + 3 = 9 units.
  static const float dash[2] = {6, 3};
  vs::StrokeParams p;
  p.width = 3;
  p.join = 0;
  p.cap = 0;
  p.dash_count = 2;
  p.dash_values = dash;
  Run(state, p);
}
BENCHMARK(BM_StrokeDashed)->Unit(benchmark::kMillisecond);

}  // namespace
