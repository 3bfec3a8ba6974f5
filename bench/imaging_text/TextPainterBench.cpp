// A dense text page: 60 lines of 90 glyphs of NimbusSans at 10 pixels per em on a 640 x 840 region.
//   BM_DenseTextPage/cold/<workers>: a fresh font program each time, so every glyph is rendered
//     (0 workers: on the calling thread; otherwise on the glyph pool).
//   BM_DenseTextPage/warm: the glyphs come from the cache; painter set-up and row walks only.
//   BM_HundredPageHitRate: 100 pages of varied text through one font; reports the hit rate of the
//     glyph cache lookups and the cache's memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "velloria/imaging_text/GlyphJobs.h"
#include "velloria/imaging_text/TextRasterPainter.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/WorkerPool.h"

namespace {

using namespace velloria;
using namespace velloria::imaging_model;

std::vector<uint8_t> FontBytes() {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

std::shared_ptr<fonts::Font> LoadFont(const std::vector<uint8_t>& bytes) {
  std::shared_ptr<fonts::Font> font;
  fonts::CreateFontProgram(font, fonts::kFontProgramCFF, data_io::MakeMemoryStore(bytes), false);
  return font;
}

// Glyph selectors of a page of pseudo text: 60 lines x 90 glyphs, 6.1 pixels apart.
std::vector<std::vector<TextGlyph>> PageLines(uint32_t seed) {
  std::vector<std::vector<TextGlyph>> lines(60);
  uint32_t s = seed * 2654435761u + 1;
  for (int l = 0; l < 60; ++l) {
    for (int i = 0; i < 90; ++i) {
      s = s * 1103515245u + 12345u;
      const uint32_t glyph = 1 + (s >> 16) % 90;  // letters, digits and punctuation
      lines[static_cast<size_t>(l)].push_back({glyph, 8.3f + static_cast<float>(i) * 6.9f, 14.0f + l * 13.7f});
    }
  }
  return lines;
}

const DeviceRegion kPage = DeviceRegion::FromRect(IntRect{0, 0, 640, 840});
const Matrix kCache{10, 0, 0, -10, 0, 0};

// Paints every line: painter construction plus a walk of its rows.
size_t PaintPage(const std::shared_ptr<fonts::Font>& font, const std::vector<std::vector<TextGlyph>>& lines,
                 size_t* rendered) {
  TransientHeap& heap = CurrentTransientHeap();
  size_t ink = 0;
  for (const auto& line : lines) {
    TransientHeapMark mark(heap);
    auto* p = heap.New<TextRasterPainter>(heap, kPage, font, Matrix{}, kCache, line);
    if (rendered) *rendered += p->rendered_count();
    for (int32_t y = p->bounds.y0; y < p->bounds.y1; ++y) {
      p->SetYImpl(y);
      for (int32_t x = p->bounds.x0; x < p->bounds.x1;) {
        const int32_t end = p->SetXImpl(x, p->bounds.x1);
        ink += static_cast<size_t>(p->current_set);
        x = end;
      }
    }
  }
  return ink;
}

void BM_DenseTextPageCold(benchmark::State& state) {
  ThreadLocalStoreScope store;
  const std::vector<uint8_t> bytes = FontBytes();
  if (bytes.empty()) return state.SkipWithError("NimbusSans not installed");
  SetGlyphWorkerCount(static_cast<size_t>(state.range(0)));
  const auto lines = PageLines(1);
  for (auto _ : state) {
    state.PauseTiming();
    auto font = LoadFont(bytes);
    state.ResumeTiming();
    benchmark::DoNotOptimize(PaintPage(font, lines, nullptr));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 60 * 90);
  SetGlyphWorkerCount(HardwareConcurrency());
}
BENCHMARK(BM_DenseTextPageCold)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DenseTextPageWarm(benchmark::State& state) {
  ThreadLocalStoreScope store;
  const std::vector<uint8_t> bytes = FontBytes();
  if (bytes.empty()) return state.SkipWithError("NimbusSans not installed");
  auto font = LoadFont(bytes);
  const auto lines = PageLines(1);
  PaintPage(font, lines, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(PaintPage(font, lines, nullptr));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 60 * 90);
}
BENCHMARK(BM_DenseTextPageWarm)->Unit(benchmark::kMillisecond);

void BM_HundredPageHitRate(benchmark::State& state) {
  ThreadLocalStoreScope store;
  const std::vector<uint8_t> bytes = FontBytes();
  if (bytes.empty()) return state.SkipWithError("NimbusSans not installed");
  for (auto _ : state) {
    auto font = LoadFont(bytes);
    size_t rendered = 0;
    for (uint32_t page = 0; page < 100; ++page) PaintPage(font, PageLines(page), &rendered);
    const double drawn = 100.0 * 60 * 90;
    state.counters["hit_rate"] = 1.0 - static_cast<double>(rendered) / drawn;
    state.counters["bitmaps"] = static_cast<double>(rendered);
    state.counters["cache_kib"] = font->GetBitmapCache(kCache)->MemorySize() / 1024.0;
  }
}
BENCHMARK(BM_HundredPageHitRate)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
