// Reflow of the first pages (at most 10) of the 20 largest corpus files with text at width 320:
// opening the file, the page structure, the content walk and the layout, timed beside `pdftotext`
// of the same pages (the cost of reading the text at all, one process per file). The ratio (ours /
// pdftotext) is a counter of one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace {

using namespace velloria::pdf;

constexpr int kPagesPerFile = 10;

// Manifest facts may be null: a missing or null fact reads as false or 0.
bool Flag(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

long Number(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<long>() : 0;
}

std::vector<mira::testkit::CorpusFile> TextFiles() {
  std::vector<mira::testkit::CorpusFile> out;
  for (const auto& f : mira::testkit::Corpus()) {
    const auto& j = f.facts;
    if (Flag(j, "encrypted") || Flag(j, "broken") || !Number(j, "fonts") || !Flag(j, "pdfinfo_ok")) continue;
    if (Number(j, "pages") < 1) continue;
    out.push_back(f);
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return Number(a.facts, "size") > Number(b.facts, "size"); });
  if (out.size() > 20) out.resize(20);
  return out;
}

// Reflows the file's first pages; returns the number of pages laid out.
int64_t ReflowFile(const std::string& path, int pages) {
  int64_t n = 0;
  try {
    store::Store s(velloria::data_io::FileDataStore::Open(path));
    render::DocumentCaches caches(s);
    textextract::PageStructureCache structures;
    textextract::TextExtractionSettings settings;
    settings.caches = &caches;
    settings.structures = &structures;
    reflow::ReflowGeometryCache geometry;
    reflow::ReflowLayoutCache layouts;
    const int count = std::min(pages, document::GetPageCount(s));
    for (int i = 0; i < count; ++i) {
      reflow::ReflowLayoutKey key;
      key.page = i;
      key.width = 320;
      try {
        benchmark::DoNotOptimize(reflow::GetReflowLayout(layouts, key, {&settings, &geometry})->totalHeight());
        ++n;
      } catch (const velloria::error&) {
      }
    }
  } catch (const velloria::error&) {
  }
  return n;
}

void BM_ReflowLargestTextFiles(benchmark::State& state) {
  velloria::ThreadLocalStoreScope scope;
  const auto files = TextFiles();
  if (files.empty()) return state.SkipWithError("corpus not found");
  double ours = 0, theirs = 0;
  int64_t pages = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : files) pages += ReflowFile(f.path.string(), kPagesPerFile);
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    const auto t2 = std::chrono::steady_clock::now();
    if (mira::testkit::HaveTool("pdftotext")) {
      for (const auto& f : files) {
        const int last = static_cast<int>(std::min<long>(kPagesPerFile, Number(f.facts, "pages")));
        mira::testkit::RunProcess({"pdftotext", "-q", "-f", "1", "-l", std::to_string(last), f.path.string(), "/dev/null"}, 60);
      }
    }
    const auto t3 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t3 - t2).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["pages"] = static_cast<double>(pages) / runs;
  state.counters["ours_ms_per_page"] = pages ? 1000 * ours / static_cast<double>(pages) : 0;
  state.counters["ours_s"] = ours / runs;
  state.counters["pdftotext_s"] = theirs / runs;
  if (theirs > 0) state.counters["ratio_vs_pdftotext"] = ours / theirs;
}
BENCHMARK(BM_ReflowLargestTextFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
