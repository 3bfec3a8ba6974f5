// The corpus book pdfjs/freeculture.pdf (352 pages of text) drawn at 100 dpi into BGRX pixels.
//   BM_ColdTextPage/<workers>: one dense text page with every glyph cache emptied first, so every
//     glyph bitmap is rendered (0 workers: the calling thread alone); glyphs drawn per second.
//   BM_HundredTextPages: pages 1 to 100 in one document, then the same pages again; reports the
//     hit rate of the glyph lookups, the bitmaps rendered, their memory, and the bitmaps rendered by
//     the second pass (0 when every glyph comes from the caches).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "velloria/imaging_text/GlyphJobs.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/WorkerPool.h"

namespace {

using namespace velloria;
using namespace velloria::pdf::render;

std::string Book() {
  std::string bytes;
  const char* dir = std::getenv("CORPUS_DIR");
  const std::string path = std::string(dir ? dir : "../shared/corpus") + "/pdfjs/freeculture.pdf";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

struct Page {
  std::vector<uint8_t> px;
};

void DrawOne(DocumentRecord& record, int32_t index, std::vector<uint8_t>& px) {
  // The book's pages are 5.5 x 8.25 inches.
  const float box[4] = {0, 0, 396, 594};
  int32_t w = 0, h = 0;
  const Matrix m = PageMatrix(box, 0, 100.0f / 72.0f, w, h);
  px.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  PaintClient client;
  DrawPageIntoPixels(&client, record, index, m, px.data(), w, h, static_cast<uint32_t>(w) * 4, false);
}

void BM_ColdTextPage(benchmark::State& state) {
  ThreadLocalStoreScope scope;
  const std::string bytes = Book();
  if (bytes.empty()) return state.SkipWithError("corpus book not found (set CORPUS_DIR)");
  imaging_model::SetGlyphWorkerCount(static_cast<size_t>(state.range(0)));
  auto store = std::make_shared<pdf::store::Store>(data_io::MakeMemoryStore(std::string_view(bytes)));
  DocumentRecord record(store);
  std::vector<uint8_t> px;
  DrawOne(record, 20, px);  // fonts and display list made once
  size_t drawn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kz4::memory_detail::get_memory_context()->purge(0);
    const size_t before = imaging_model::DrawnGlyphCount();
    state.ResumeTiming();
    DrawOne(record, 20, px);
    drawn += imaging_model::DrawnGlyphCount() - before;
  }
  state.SetItemsProcessed(static_cast<int64_t>(drawn));
  imaging_model::SetGlyphWorkerCount(HardwareConcurrency());
}
BENCHMARK(BM_ColdTextPage)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HundredTextPages(benchmark::State& state) {
  ThreadLocalStoreScope scope;
  const std::string bytes = Book();
  if (bytes.empty()) return state.SkipWithError("corpus book not found (set CORPUS_DIR)");
  for (auto _ : state) {
    kz4::memory_detail::get_memory_context()->purge(0);
    auto store = std::make_shared<pdf::store::Store>(data_io::MakeMemoryStore(std::string_view(bytes)));
    DocumentRecord record(store);
    std::vector<uint8_t> px;
    const size_t drawn0 = imaging_model::DrawnGlyphCount(), rendered0 = imaging_model::RenderedGlyphCount();
    const size_t bytes0 = imaging_model::RenderedGlyphBytes();
    for (int32_t i = 0; i < 100; ++i) DrawOne(record, i, px);
    const size_t drawn = imaging_model::DrawnGlyphCount() - drawn0;
    const size_t rendered = imaging_model::RenderedGlyphCount() - rendered0;
    state.counters["glyphs_drawn"] = static_cast<double>(drawn);
    state.counters["bitmaps"] = static_cast<double>(rendered);
    state.counters["hit_rate"] = drawn ? 1.0 - static_cast<double>(rendered) / static_cast<double>(drawn) : 0;
    state.counters["bitmap_kib"] = static_cast<double>(imaging_model::RenderedGlyphBytes() - bytes0) / 1024.0;
    const size_t again0 = imaging_model::RenderedGlyphCount();
    for (int32_t i = 0; i < 100; ++i) DrawOne(record, i, px);
    state.counters["second_pass_bitmaps"] = static_cast<double>(imaging_model::RenderedGlyphCount() - again0);
  }
}
BENCHMARK(BM_HundredTextPages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
