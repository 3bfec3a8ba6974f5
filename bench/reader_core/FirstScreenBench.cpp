// From QorDocument::open to the first painted screen of page 1 at its fit zoom (single-page view),
// for the 20 largest corpus files that open without a password, beside `mutool draw` of the same
// page at the same resolution to PPM; the ratio ours / mutool is a counter of one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorMemorySurface.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace {

using talvoreader::QorApp;
using talvoreader::QorDocument;
using Clock = std::chrono::steady_clock;

// A tablet screen: 1536 x 2048 pixels at 264 dots per inch.
class BenchApp final : public QorApp {
 public:
  BenchApp() { QorApp::Register(this); }
  talvoreader::QorIntegralSize getScreenSize() override { return {1536, 2048}; }
  double getScreenDPI() override { return 264.0; }
  bool isTablet() override { return true; }
  int getPreferredViewMode() override { return 2; }
  bool getNightMode() override { return false; }
  zq::String getPlatformName() override { return zq::String("bench"); }
  void setPreferredViewMode(int) override {}
  void setNightMode(bool) override {}
  void displayError(QorDocument*, int, bool, const zq::String&) override {}
  void emailDocument(QorDocument*, const zq::String&) override {}
  std::string getAttachmentsDirectory() override { return "/nonexistent/attachments"; }
  bool isDocumentEditable(QorDocument*) override { return true; }
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Opens, sets the single-page view at the fit zoom and paints the screen; the fit zoom, or 0 when
// the file did not open.
double OpenAndPaintFirstScreen(const std::string& path) {
  auto* d = new QorDocument(path);
  double zoom = 0;
  talvoreader::QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [&] {
    d->open();
    if (d->getLoadState() != talvoreader::kLoadStateLoaded) return;
    talvoreader::QorRendererClient* c = d->getRendererClient();
    d->SetViewMode(talvoreader::kViewModeSinglePage);
    c->setFitMode(talvoreader::kFitPage);
    zoom = c->getFitZoom(nullptr, 0);
    talvoreader::QorMemorySurface screen(1536, 2048);
    d->paintRect(&screen, talvoreader::QorRect{0, 0, 1536, 2048}, zoom, talvoreader::QorPoint{0, 0}, 0);
    benchmark::DoNotOptimize(screen.data());
  });
  d->setState(talvoreader::kDocumentStateClosed);
  talvoreader::QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [&] { delete d; });
  return zoom;
}

void BM_FirstScreen(benchmark::State& state) {
  static BenchApp* app = new BenchApp();
  (void)app;
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus())
    if (f.password().empty() && f.expected_pages() > 0) files.push_back(&f);
  std::sort(files.begin(), files.end(), [](auto* a, auto* b) {
    return std::filesystem::file_size(a->path) > std::filesystem::file_size(b->path);
  });
  if (files.size() > 20) files.resize(20);
  if (files.empty() || !mira::testkit::HaveTool("mutool")) {
    state.SkipWithError("corpus or mutool absent");
    return;
  }
  const std::string out = (std::filesystem::temp_directory_path() / "mira-bench-first-screen.ppm").string();
  double ours = 0, mutool = 0;
  int drawn = 0;
  for (auto _ : state) {
    ours = mutool = 0;
    drawn = 0;
    for (const auto* f : files) {
      const auto t0 = Clock::now();
      const double zoom = OpenAndPaintFirstScreen(f->path.string());
      const auto t1 = Clock::now();
      if (zoom <= 0) continue;
      ++drawn;
      ours += Seconds(t0, t1);
      const auto t2 = Clock::now();
      mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", std::to_string(zoom * 264.0), "-o", out,
                                 f->path.string(), "1"},
                                300);
      mutool += Seconds(t2, Clock::now());
    }
  }
  std::filesystem::remove(out);
  state.counters["files"] = drawn;
  state.counters["ours_s"] = ours;
  state.counters["mutool_draw_s"] = mutool;
  state.counters["ratio_vs_mutool"] = mutool > 0 ? ours / mutool : 0;
}
BENCHMARK(BM_FirstScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

