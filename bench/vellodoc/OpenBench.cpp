// Opening every corpus file through the document layer (file stream, stream receiver and data
// store, the store, the empty password, the page count and the six permission questions of
// `mira info`), timed beside the engine opening the file as `mira info` does (a file data store,
// the store, authentication, the page count, the same permission questions), beside `mira info`
// itself and beside `qpdf --check`; ratios ours / theirs are counters of one run.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "vellodoc/HeadlessHost.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageRecovery.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/QueryPermission.h"
#include "zq/FileOperations.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <utility>

namespace {

// The six permission questions of `mira info`, in its order.
constexpr std::pair<int, int> kPermissionQuestions[] = {{0, 5}, {0, 4}, {0, 3}, {0, 2}, {1, 0}, {2, 6}};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Processor time of this process: steadier than the wall clock on a shared machine, and what the
// two in-process openings are compared by (the reference tools run as processes, by wall clock).
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int64_t OpenThroughLayer(const std::string& path) {
  vellodoc::HeadlessClient client;
  zqdoc::Document* doc = client.createDocument();
  client.open(*doc, std::string(zqio::pathToFileURL(path).view()));
  int64_t pages = static_cast<int64_t>(doc->getPageCount());
  for (const auto& [object, operation] : kPermissionQuestions)
    benchmark::DoNotOptimize(doc->getPermission(object, operation, 0));
  doc->release();
  return pages;
}

int64_t OpenThroughEngine(const std::string& path) {
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  try {
    velloria::pdf::store::Store s(velloria::data_io::FileDataStore::Open(path));
    if (!s.Authenticate("")) return 0;
    const int32_t pages = velloria::pdf::document::GetRecoveredPageCount(s, true);
    for (const auto& [object, operation] : kPermissionQuestions) {
      try {
        benchmark::DoNotOptimize(velloria::pdf::document::QueryPermission(s, object, operation, 0));
      } catch (const velloria::error&) {
      }
    }
    return pages;
  } catch (const velloria::error&) {
    return 0;
  }
}

void BM_OpenCorpusThroughDocumentLayer(benchmark::State& state) {
  const auto& files = mira::testkit::Corpus();
  if (files.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  vellodoc::startHeadlessHost();
  double layer = 0, engine = 0, info = 0, qpdf = 0, layerCpu = 0, engineCpu = 0;
  int64_t pages = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    auto t0 = Clock::now();
    for (const auto& f : files) pages += OpenThroughLayer(f.path.string());
    auto t1 = Clock::now();
    const double c1 = CpuSeconds();
    state.PauseTiming();
    const double c2 = CpuSeconds();
    auto t2 = Clock::now();
    for (const auto& f : files) benchmark::DoNotOptimize(OpenThroughEngine(f.path.string()));
    auto t3 = Clock::now();
    const double c3 = CpuSeconds();
    layerCpu += c1 - c0;
    engineCpu += c3 - c2;
    for (const auto& f : files) mira::testkit::RunProcess({mira::testkit::MiraPath(), "info", f.path.string()}, 60);
    auto t4 = Clock::now();
    if (mira::testkit::HaveTool("qpdf"))
      for (const auto& f : files) mira::testkit::RunProcess({"qpdf", "--check", f.path.string()}, 60);
    auto t5 = Clock::now();
    state.ResumeTiming();
    layer += Seconds(t0, t1);
    engine += Seconds(t2, t3);
    info += Seconds(t3, t4);
    qpdf += Seconds(t4, t5);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["pages"] = static_cast<double>(pages) / n;
  state.counters["layer_s"] = layer / n;
  state.counters["engine_s"] = engine / n;
  state.counters["mira_info_s"] = info / n;
  state.counters["qpdf_check_s"] = qpdf / n;
  state.counters["layer_cpu_s"] = layerCpu / n;
  state.counters["engine_cpu_s"] = engineCpu / n;
  if (engineCpu > 0) state.counters["ratio_vs_engine_open"] = layerCpu / engineCpu;
  if (info > 0) state.counters["ratio_vs_mira_info"] = layer / info;
  if (qpdf > 0) state.counters["ratio_vs_qpdf_check"] = layer / qpdf;
}
BENCHMARK(BM_OpenCorpusThroughDocumentLayer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
