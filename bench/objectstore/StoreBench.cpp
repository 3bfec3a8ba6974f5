// Opening every corpus file and resolving every object, timed beside `qpdf --check` on the same
// files; the ratio (ours / qpdf) is reported as a counter of one run.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

std::vector<mira::testkit::CorpusFile> Files() {
  std::vector<mira::testkit::CorpusFile> out;
  for (const auto& f : mira::testkit::Corpus()) {
    auto e = f.facts.find("encrypted");
    // Only files explicitly marked as encrypted are left out; a missing or non-boolean fact keeps
    // the file. The type is tested first, so get<bool> is reached only for a boolean.
    if (e == f.facts.end() || !e->is_boolean() || !e->get<bool>()) out.push_back(f);
  }
  return out;
}

// Opens the file and resolves objects 1 to /Size - 1; returns the number resolved.
int64_t OpenAndResolveAll(const std::string& path) {
  int64_t n = 0;
  try {
    velloria::pdf::store::Store s(velloria::data_io::FileDataStore::Open(path));
    // Object 0 heads the free list, so counting starts at 1. The upper limit bounds the work when
    // a file claims an enormous number of objects.
    for (int32_t k = 1; k <= s.highest_object_number() && k < 2000000; ++k) {
      try {
        // Each object has its own try, so one that throws is not counted and the loop goes on with
        // the next. A file that fails to open ends in the outer catch and adds 0.
        benchmark::DoNotOptimize(s.ResolveReference({k, 0}).value());
        ++n;
      } catch (const velloria::error&) {
      }
    }
  } catch (const velloria::error&) {
  }
  return n;
}

void BM_OpenAndResolveCorpus(benchmark::State& state) {
  const auto files = Files();
  if (files.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  double ours = 0, theirs = 0;
  int64_t objects = 0;
  for (auto _ : state) {
    // The two sides are timed with separate clock readings, because the benchmark's own timer is
    // paused during qpdf and so covers only our part. The sums are averaged over the iterations at
    // the end, except for the ratio, where the iteration count cancels out.
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : files) objects += OpenAndResolveAll(f.path.string());
    auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    auto t2 = std::chrono::steady_clock::now();
    if (mira::testkit::HaveTool("qpdf"))
      for (const auto& f : files) mira::testkit::RunProcess({"qpdf", "--check", f.path.string()}, 60);
    auto t3 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["objects"] = static_cast<double>(objects) / static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
  state.counters["qpdf_check_s"] = theirs / static_cast<double>(state.iterations());
  if (theirs > 0) state.counters["ratio_vs_qpdf_check"] = ours / theirs;
}
BENCHMARK(BM_OpenAndResolveCorpus)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
