// Find-all of "the" (case ignored) over the first 50 pages of the 20 largest corpus files that
// hold text, each opened afresh (cold caches), single-threaded and on the worker pool, against
// `pdftotext` of the same pages followed by a plain case-ignoring substring count (the peer's
// cost of the same answer). Counters: the three totals in seconds, the match counts and the ratios
// ours / pdftotext.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TextBenchFiles.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/AllOccurrenceSearcher.h"
#include "velloria/pdf/textextract/Searcher.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace {

using namespace velloria;
using namespace velloria::pdf;
using Clock = std::chrono::steady_clock;
using textbench::LargestTextFiles;
using textbench::Quote;
using textbench::Run;

// Times the same word search three ways over the same list of files: the searcher without the
// worker pool, the searcher with it, and pdftotext output scanned by a simple counter. Every
// search opens its file again with new caches, so the pooled pass gains nothing from structures
// built by the single one. All three passes run inside one benchmark iteration and are timed by
// clock readings between them.
constexpr int kPages = 50;
// The peer's search word. FindAll spells the same word out as code points, so both must change
// together or the match counts no longer describe the same search.
const char kWord[] = "the";

// Setting bit 0x20 turns an ASCII capital into its small letter, for example 'T' 0x54 into 't'
// 0x74, so kWord itself must be in lower case. Matches inside longer words count too: "Then other"
// gives 2.
size_t CountIgnoringCase(const std::string& text) {
  size_t n = 0;
  const size_t len = sizeof kWord - 1;
  // Adding len on the left avoids the unsigned wrap that text.size() - len would give for text
  // shorter than the word; such text yields 0.
  for (size_t i = 0; i + len <= text.size(); ++i) {
    size_t k = 0;
    while (k < len && (text[i + k] | 0x20) == kWord[k]) ++k;
    n += k == len;
  }
  return n;
}

// Returns the number of matches in the first kPages pages. A file that cannot be opened or
// authenticated yields 0, and the time spent trying still counts in the caller's total.
size_t FindAll(const std::string& path, bool pool) {
  try {
    auto st = std::make_shared<store::Store>(data_io::FileDataStore::Open(path));
    if (!st->Authenticate("")) return 0;
    render::DocumentCaches caches(*st);
    textextract::PageStructureCache structures;
    textextract::TextExtractionSettings settings;
    // The settings hold plain pointers, so the caches and the store behind them are declared
    // earlier and outlive the searcher.
    settings.caches = &caches;
    settings.structures = &structures;
    const int32_t pages = std::min(document::GetPageCount(*st), kPages);
    const uint32_t word[] = {'t', 'h', 'e'};
    content::ContentPoint start;
    textextract::FindAllClient client;
    textextract::AllOccurrenceSearcher<textextract::FindAllClient> searcher(
        nullptr, &client, settings, start, textextract::DocumentEnd(pages), word, word + 3, false, false, 0, false);
    searcher.UseWorkerPool(pool);
    try {
      searcher.Run();
    } catch (const velloria::error&) {
      // The pages that could be read keep their results.
    }
    size_t n = 0;
    // Results are grouped by page, so the total is the sum of the list lengths.
    for (const auto& [page, list] : client.results) n += list.size();
    return n;
  } catch (const velloria::error&) {
    return 0;
  }
}

void BM_FindAllAgainstPdftotext(benchmark::State& state) {
  ThreadLocalStoreScope scope;
  const std::vector<std::string> files = LargestTextFiles();
  if (files.empty()) return state.SkipWithError("no corpus text files (set CORPUS_DIR)");
  for (auto _ : state) {
    size_t single = 0, pooled = 0, peer = 0;
    const auto t0 = Clock::now();
    for (const std::string& f : files) single += FindAll(f, false);
    const auto t1 = Clock::now();
    for (const std::string& f : files) pooled += FindAll(f, true);
    const auto t2 = Clock::now();
    for (const std::string& f : files)
      peer += CountIgnoringCase(Run("pdftotext -q -l " + std::to_string(kPages) + " " + Quote(f) + " - 2>/dev/null"));
    const auto t3 = Clock::now();
    const double s1 = std::chrono::duration<double>(t1 - t0).count();
    const double s2 = std::chrono::duration<double>(t2 - t1).count();
    const double s3 = std::chrono::duration<double>(t3 - t2).count();
    // Counts the files listed, including those for which FindAll returned 0.
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["single_s"] = s1;
    state.counters["pooled_s"] = s2;
    state.counters["pdftotext_s"] = s3;
    state.counters["matches"] = static_cast<double>(single);
    state.counters["matches_pooled"] = static_cast<double>(pooled);
    state.counters["matches_pdftotext"] = static_cast<double>(peer);
    // Below 1 means the searcher was faster: 2 s against 4 s gives 0.5.
    state.counters["single_vs_pdftotext"] = s1 / s3;
    state.counters["pooled_vs_pdftotext"] = s2 / s3;
  }
}
// Wall time is used because pool threads and child processes do work that the calling thread's CPU
// time leaves out.
BENCHMARK(BM_FindAllAgainstPdftotext)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
