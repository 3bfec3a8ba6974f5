// The page layout data of the corpus file with the most pages: the document layer opens the file
// and reads every page's displayed size, crop box and rotation with the renderer's
// getAllPagesData, timed beside `pdfinfo -f 1 -l N -box FILE`, which prints the same. The ratio
// ours / theirs is a counter of one run; the walk alone (document kept open) is another.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/FileOperations.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// An opened corpus file with a renderer, as the reader core has them when it lays pages out.
struct Opened {
  explicit Opened(const std::string& path) {
    document = static_cast<vellodoc::PDFDocument*>(client.createDocument());
    client.open(*document, std::string(zqio::pathToFileURL(path).view()));
    context = vellodoc::createEngineContext();
    renderer = static_cast<vellodoc::PDFRenderer*>(document->createRenderer(&rendererClient));
  }
  ~Opened() {
    if (renderer) renderer->release();
    vellodoc::destroyEngineContext(context);
    document->release();
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  bool ready() const { return client.end() == vellodoc::HeadlessClient::End::kReady && renderer; }

  // Every page's data in one walk; the sum of the heights.
  double pagesData() {
    const int n = document->getIntPageCount();
    const auto count = static_cast<size_t>(n > 0 ? n : 0);
    std::vector<double> w(count), h(count), x0(count), y0(count), x1(count), y1(count);
    std::vector<int> rot(count);
    renderer->getAllPagesData(n, w.data(), h.data(), x0.data(), y0.data(), x1.data(), y1.data(), rot.data());
    double sum = 0;
    for (double v : h) sum += v;
    return sum;
  }

  vellodoc::HeadlessClient client;
  vellodoc::HeadlessRendererClient rendererClient;
  vellodoc::PDFDocument* document = nullptr;
  vellodoc::PDFRenderer* renderer = nullptr;
  void* context = nullptr;
};

void BM_AllPagesDataAgainstPdfinfo(benchmark::State& state) {
  const auto& files = mira::testkit::Corpus();
  if (files.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  vellodoc::startHeadlessHost();
  const mira::testkit::CorpusFile* largest = nullptr;
  for (const auto& f : files) {
    if (!f.password().empty() || f.expected_pages() < 1) continue;
    if (!largest || f.expected_pages() > largest->expected_pages()) {
      Opened opened(f.path.string());
      if (opened.ready() && opened.document->getIntPageCount() == f.expected_pages()) largest = &f;
    }
  }
  if (!largest) {
    state.SkipWithError("no file opens");
    return;
  }
  const std::string path = largest->path.string();
  const std::string pages = std::to_string(largest->expected_pages());
  constexpr int kRounds = 20;
  double ours = 0, walk = 0, theirs = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      Opened opened(path);
      benchmark::DoNotOptimize(opened.pagesData());
    }
    const auto b = Clock::now();
    {
      Opened opened(path);
      const auto c = Clock::now();
      for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(opened.pagesData());
      walk += Seconds(c, Clock::now());
    }
    const auto d = Clock::now();
    for (int i = 0; i < kRounds; ++i)
      benchmark::DoNotOptimize(mira::testkit::RunProcess({"pdfinfo", "-f", "1", "-l", pages, "-box", path}, 60));
    theirs += Seconds(d, Clock::now());
    ours += Seconds(a, b);
  }
  const double runs = kRounds * static_cast<double>(state.iterations());
  state.SetLabel(largest->rel);
  state.counters["pages"] = largest->expected_pages();
  state.counters["ours_ms"] = 1000 * ours / runs;
  state.counters["walk_ms"] = 1000 * walk / runs;
  state.counters["pdfinfo_ms"] = 1000 * theirs / runs;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_AllPagesDataAgainstPdfinfo)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
