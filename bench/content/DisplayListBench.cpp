// Display-list build time for every page of the corpus's largest text file (most text-showing
// entries) and largest vector file (most path entries), found by building every file's lists once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "testkit/Corpus.h"
#include "velloria/content/DLEntry.h"
#include "velloria/content/DisplayListCache.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

namespace {

using namespace velloria::pdf;

// Null means the file failed to open with a library error or its corpus password was refused;
// Pick() skips such files. Other exception types pass through.
std::shared_ptr<store::Store> Open(const mira::testkit::CorpusFile& f) {
  try {
    auto st = std::make_shared<store::Store>(velloria::data_io::FileDataStore::Open(f.path.string()));
    if (!st->Authenticate(f.password().c_str())) return nullptr;
    return st;
  } catch (const velloria::error&) {
    return nullptr;
  }
}

// Builds every page's list; returns the number of opcodes and counts text and path entries.
size_t BuildAllPages(store::Store& st, size_t* text = nullptr, size_t* paths = nullptr) {
  size_t opcodes = 0;
  int32_t count = 0;
  try {
    // /Count is not trusted: damaged files may claim billions of pages.
    count = std::min(document::GetPageCount(st), document::CountPageLeaves(st));
  } catch (const velloria::error&) {
    // The caller's tallies are left as they were, so an unreadable page tree counts as an empty
    // file.
    return 0;
  }
  // One cache serves all pages of this call and ends with it, so a later call starts with an empty
  // one.
  content::DisplayListCache cache(&st);
  for (int32_t i = 0; i < count; ++i) {
    // The try sits inside the loop so that a damaged page costs only itself and the later pages
    // are still built.
    try {
      document::PageDisplayListRef list = content::GetPageDisplayList(cache, document::GetPageDictionary(st, i));
      // The totals are added after this call, so a page that throws here contributes nothing to
      // them.
      list->BuildAll();
      opcodes += list->opcodes.size();
      if (paths) *paths += list->pathCount;
      if (text) {
        for (content::DLEntry* e : list->pointers) {
          const int32_t k = e->Kind();
          *text += k == 39 || k == 40 || k == 41;
        }
      }
    } catch (const velloria::error&) {
    }
  }
  return opcodes;
}

struct Choice {
  std::string text, vector;
};

const Choice& Pick() {
  // The static initializer runs once, on the first call, and both benchmarks share its result.
  // That call is made while BuildFile's argument is evaluated, so the corpus scan stays outside
  // the timed loop.
  static const Choice choice = [] {
    Choice c;
    size_t bestText = 0, bestPaths = 0;
    for (const auto& f : mira::testkit::Corpus()) {
      auto st = Open(f);
      if (!st) continue;
      size_t text = 0, paths = 0;
      BuildAllPages(*st, &text, &paths);
      // The strict comparison keeps the earlier file on a tie: counts of 120, 300, 300 choose the
      // second file. Starting from 0, a file without text entries is never chosen, and the path
      // stays empty if none has any.
      if (text > bestText) bestText = text, c.text = f.path.string();
      if (paths > bestPaths) bestPaths = paths, c.vector = f.path.string();
    }
    std::fprintf(stderr, "largest text file: %s (%zu text entries)\nlargest vector file: %s (%zu paths)\n",
                 c.text.c_str(), bestText, c.vector.c_str(), bestPaths);
    return c;
  }();
  return choice;
}

void BuildFile(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  // Opened once outside the loop, while the store is rebuilt over it in each iteration, so the
  // timing includes setting up the store as well as building the lists.
  auto data = velloria::data_io::FileDataStore::Open(path);
  size_t opcodes = 0;
  for (auto _ : state) {
    auto st = std::make_shared<store::Store>(data);
    st->Authenticate("");
    // Without the tally pointers the walk over each page's entries is skipped and not timed.
    opcodes = BuildAllPages(*st);
    benchmark::DoNotOptimize(opcodes);
  }
  state.counters["entries"] = static_cast<double>(opcodes);
  // Uses the last iteration's count for all of them, as each builds the same file: 10 iterations
  // of 5,000 opcodes report 50,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(opcodes));
}

void LargestTextFile(benchmark::State& state) { BuildFile(state, Pick().text); }
void LargestVectorFile(benchmark::State& state) { BuildFile(state, Pick().vector); }
BENCHMARK(LargestTextFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LargestVectorFile)->Unit(benchmark::kMillisecond);

}  // namespace
