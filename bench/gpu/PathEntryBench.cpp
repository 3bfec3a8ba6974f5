// BM_VectorPagePathsThroughTheEntry: every fill and stroke drawn on the first pages of the 20
// largest vector files of the corpus (no images) at 150 dpi, handed to the tessellation entry as
// the draw state hands them (request analysis, fast routes, Seidel, the Bezier tessellator, the
// scanline engine, contour and hairline strokers) with the super-sampling painters' fill flags,
// written to the tessellator's own streams. Counters: paths per second, triangles per path, and
// the paths the entry refused (the page would fall back to the CPU).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/PathHarvester.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/PathElement.h"
#include "velloria/gpu/TessPath.h"
#include "velloria/gpu/Tessellator.h"

namespace {

using namespace mira::testkit;
using Clock = std::chrono::steady_clock;

struct Item {
  gpu::TessPath* path = nullptr;
  gpu::TessMatrixRecord record;
};

// Chooses the files, then turns each path on their first pages into tessellator form. A path that
// is both filled and stroked yields two items.
std::vector<Item> Harvest() {
  std::vector<const CorpusFile*> files;
  for (const auto& f : Corpus()) {
    const auto& j = f.facts;
    // A fact that is absent or of another type reads as false here and as 0 in `count`, so a file
    // without an "images" entry passes as having none.
    auto flag = [&](const char* k) { return j.contains(k) && j[k].is_boolean() && j[k].get<bool>(); };
    auto count = [&](const char* k) { return j.contains(k) && j[k].is_number() ? j[k].get<int64_t>() : 0; };
    if (!flag("encrypted") && !flag("broken") && count("images") == 0) files.push_back(&f);
  }
  // Largest first, so that cutting the list to 20 keeps the biggest files.
  std::sort(files.begin(), files.end(), [](const CorpusFile* a, const CorpusFile* b) {
    return a->facts.value("size", int64_t{0}) > b->facts.value("size", int64_t{0});
  });
  if (files.size() > 20) files.resize(20);
  std::vector<Item> items;
  for (const CorpusFile* f : files) {
    int32_t w = 0, h = 0;
    for (const HarvestedPath& p : HarvestFirstPage(f->path.string(), 150, w, h)) {
      std::vector<float> points;
      std::vector<uint32_t> ops;
      float sx = 0, sy = 0;
      for (const auto& q : p.points) {
        // Kind 0 starts a contour, and its point is remembered. Kind 3 closes it and is stored
        // with that starting point: a contour begun at (10, 20) closes with (10, 20) whatever its
        // own record holds. Points and ops thus stay in step, with two floats for each op.
        if (q.kind == 0) sx = q.x, sy = q.y;
        points.push_back(q.kind == 3 ? sx : q.x);
        points.push_back(q.kind == 3 ? sy : q.y);
        ops.push_back(static_cast<uint32_t>(q.kind));
      }
      for (int pass = 0; pass < 2; ++pass) {
        const bool stroke = pass == 1;
        if (stroke ? !p.stroke : !p.fill) continue;
        // Stays null in the fill pass; the benchmark tells strokes from fills by the style in the
        // prepared item.
        gpu::TessStrokeStyle* style = nullptr;
        if (stroke)
          gpu::TessPath::SetStrokeStyle(&style, p.lineWidth, 0, 0, nullptr, static_cast<uint32_t>(p.lineCap),
                                        static_cast<uint32_t>(p.lineCap), static_cast<uint32_t>(p.lineJoin),
                                        p.miterLimit, 0, 0.75f);
        Item it;
        gpu::TessPath::SetPath(&it.path, static_cast<uint32_t>(ops.size()), points.data(), ops.data(), p.evenOdd,
                               &style, -1, false);
        gpu::TessPath::DestroyStyleSlot(&style);
        if (!it.path) continue;
        it.record.matrix.a = p.matrix.a, it.record.matrix.b = p.matrix.b, it.record.matrix.c = p.matrix.c;
        it.record.matrix.d = p.matrix.d, it.record.matrix.tx = p.matrix.e, it.record.matrix.ty = p.matrix.f;
        // Follows the six coefficients because the type is worked out from them, and the benchmark
        // chooses `kind` by a matrix type.
        gpu::TessMatrix::UpdateType(it.record.matrix);
        items.push_back(it);
      }
    }
  }
  return items;
}

void BM_VectorPagePathsThroughTheEntry(benchmark::State& state) {
  // Static, so the corpus is harvested once even when the library calls this function several
  // times to settle the iteration count.
  static std::vector<Item> items = Harvest();
  if (items.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  gpu::Tessellator& t = gpu::GetTessellator();
  int64_t paths = 0, triangles = 0, refused = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (Item& it : items) {
      gpu::GPUQueueTessellateItem item;
      gpu::PrepareTessellation(it.record, &it.path, gpu::TessMatrix::kIdentity, 3, item);
      // A rectangle gives 7 when its matrix type is below 4 and 3 otherwise; other shapes give 2.
      // A stroke adds 4, so a stroked shape that is no rectangle gives 6.
      uint32_t kind = (item.flags & gpu::kAnalysisRectangle) ? (item.matrix.type < 4 ? 7u : 3u) : 2u;
      if (item.strokeStyle) kind += 4;
      const int32_t paint = (item.flags & gpu::kAnalysisThinAntiAlias) ? 1 : 2;
      gpu::TessOptions options;
      gpu::TessOptions::Init(options, &it.record, it.path->EvenOdd() ? 1 : 0, gpu::TessOptions::kDrawStateOptions, kind,
                             nullptr, 0, paint, item.flags);
      try {
        t.TessellatePath(options, item, it.path->count, it.path->points, it.path->ops, item.strokeStyle);
        // Three indices make one triangle. The line is skipped when the call throws, so refused
        // paths add no triangles.
        triangles += t.indexCount() / 3;
      } catch (const gpu::GLES2UnimplementedException&) {
        ++refused;
      }
      // Runs after success and refusal alike, once the index count has been read, so the next path
      // does not start with this one's output.
      t.Reset();
      ++paths;
    }
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["paths_per_s"] = static_cast<double>(paths) / seconds;
  state.counters["triangles_per_path"] = static_cast<double>(triangles) / static_cast<double>(paths);
  state.counters["paths_per_round"] = static_cast<double>(items.size());
  // The total is divided by the iterations: 12 refusals over 4 rounds is 3 per round.
  state.counters["refused_per_round"] = static_cast<double>(refused) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VectorPagePathsThroughTheEntry)->Unit(benchmark::kMillisecond);

}  // namespace
