// Highlight geometry of every match of "the" (case ignored) over the first 50 pages of the 20
// largest corpus files that hold text, each opened afresh: the matches are found first (not
// timed), then each match's quadrilaterals and carets are computed from the text information
// (built once per page into the document's cache, as the document layer keeps it) and from the
// mark stream (one mark record of the page, with its glyph geometry, serving all its matches).
// The peer is `mutool draw -F stext` of the same pages, which lays out every character's quad.
// Counters: the three totals in seconds, the match and quad counts, and the ratios ours / mutool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TextBenchFiles.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/AllOccurrenceSearcher.h"
#include "velloria/pdf/textextract/HighlightMarkHandler.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"
#include "velloria/pdf/textextract/Searcher.h"
#include "velloria/pdf/textextract/TextInfoCache.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace {

using namespace velloria;
using namespace velloria::pdf;
using Clock = std::chrono::steady_clock;
using textbench::LargestTextFiles;
using textbench::Quote;
using textbench::Run;

constexpr int kPages = 50;

struct Opened {
  std::shared_ptr<store::Store> store;
  std::unique_ptr<render::DocumentCaches> caches;
  textextract::PageStructureCache structures;
  textextract::TextExtractionSettings settings;
  int32_t pages = 0;

  bool Open(const std::string& path) {
    try {
      store = std::make_shared<store::Store>(data_io::FileDataStore::Open(path));
      if (!store->Authenticate("")) return false;
      caches = std::make_unique<render::DocumentCaches>(*store);
      settings.caches = caches.get();
      settings.structures = &structures;
      pages = std::min(document::GetPageCount(*store), kPages);
      return pages > 0;
    } catch (const velloria::error&) {
      return false;
    }
  }
};

std::map<int32_t, std::vector<content::ContentRange>> Matches(Opened& doc) {
  const uint32_t word[] = {'t', 'h', 'e'};
  content::ContentPoint start;
  textextract::FindAllClient client;
  textextract::AllOccurrenceSearcher<textextract::FindAllClient> searcher(
      nullptr, &client, doc.settings, start, textextract::DocumentEnd(doc.pages), word, word + 3, false, false, 0,
      false);
  searcher.UseWorkerPool(true);
  try {
    searcher.Run();
  } catch (const velloria::error&) {
  }
  return client.results;
}

void BM_HighlightAgainstMutoolStext(benchmark::State& state) {
  ThreadLocalStoreScope scope;
  const std::vector<std::string> files = LargestTextFiles();
  if (files.empty()) return state.SkipWithError("no corpus text files (set CORPUS_DIR)");
  for (auto _ : state) {
    double textInfoS = 0, marksS = 0, mutoolS = 0;
    size_t matches = 0, quadsInfo = 0, quadsMarks = 0;
    for (const std::string& f : files) {
      Opened doc;
      if (!doc.Open(f)) continue;
      const auto found = Matches(doc);  // page structures are cached from here on
      textextract::TextInfoCache textInfos;
      textextract::HighlightPath path;
      const auto t0 = Clock::now();
      for (const auto& [page, list] : found) {
        for (const content::ContentRange& m : list) {
          try {
            textextract::ComputeHighlight(path, doc.settings, &textInfos, page, m, false,
                                          textextract::HighlightSource::kTextInfo);
            quadsInfo += path.Quads().size();
          } catch (const velloria::error&) {
          }
        }
        matches += list.size();
      }
      const auto t1 = Clock::now();
      for (const auto& [page, list] : found) {
        try {
          const auto structure = textextract::GetPageStructure(doc.settings, page);
          const textextract::RestartableTextDLConsumer marks(doc.settings, page, textextract::FoldSwitches{},
                                                             *structure, true);
          for (const content::ContentRange& m : list) {
            textextract::ComputeHighlightFromMarks(path, *structure, marks, page, m, false);
            quadsMarks += path.Quads().size();
          }
        } catch (const velloria::error&) {
        }
      }
      const auto t2 = Clock::now();
      Run("mutool draw -q -F stext -o /dev/null " + Quote(f) + " 1-" + std::to_string(doc.pages) + " 2>/dev/null");
      const auto t3 = Clock::now();
      textInfoS += std::chrono::duration<double>(t1 - t0).count();
      marksS += std::chrono::duration<double>(t2 - t1).count();
      mutoolS += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["quads_textinfo"] = static_cast<double>(quadsInfo);
    state.counters["quads_marks"] = static_cast<double>(quadsMarks);
    state.counters["textinfo_s"] = textInfoS;
    state.counters["marks_s"] = marksS;
    state.counters["mutool_stext_s"] = mutoolS;
    state.counters["textinfo_vs_mutool"] = textInfoS / mutoolS;
    state.counters["marks_vs_mutool"] = marksS / mutoolS;
  }
}
BENCHMARK(BM_HighlightAgainstMutoolStext)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
