// From QorDocument::open to the first complete screen of page 1 at its fit zoom (single-page view),
// painted into a screen-sized texture tile on the GPU path and into a memory surface on the CPU
// path, both on Mesa's llvmpipe where there is no GPU, for the 20 largest corpus files that open
// without a password. The ratio GPU / CPU is a counter of one run; so are the pages the GPU
// renderer refused (painted on the CPU through the compatible surface).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gles/EglContext.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorMemorySurface.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "talvoreader/iOS/MiraTextureBasedTile.h"
#include "talvoreader/iOS/QorTileIOS.h"
#include "testkit/Corpus.h"
#include "vellodoc/PDFDocument.h"

namespace {

using talvoreader::QorApp;
using talvoreader::QorDocument;
using Clock = std::chrono::steady_clock;

constexpr int32_t kW = 1536, kH = 2048;

// A tablet screen: 1536 x 2048 pixels at 264 dots per inch, GPU rendering on.
class BenchApp final : public QorApp {
 public:
  BenchApp() { QorApp::Register(this); }
  talvoreader::QorIntegralSize getScreenSize() override { return {kW, kH}; }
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
  bool isGPURenderingSupported() override { return true; }
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Opens, sets the single-page view at the fit zoom and paints the screen on the chosen path;
// answers whether the file opened, and counts a page the GPU refused.
bool OpenAndPaintFirstScreen(const std::string& path, bool gpu, int* refused) {
  auto* d = new QorDocument(path);
  bool opened = false;
  talvoreader::QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [&] {
    d->open();
    if (d->getLoadState() != talvoreader::kLoadStateLoaded) return;
    opened = true;
    talvoreader::QorRendererClient* c = d->getRendererClient();
    d->SetViewMode(talvoreader::kViewModeSinglePage);
    c->setFitMode(talvoreader::kFitPage);
    const double zoom = c->getFitZoom(nullptr, 0);
    if (gpu) {
      const talvoreader::QorTileKey key{{0, 0}, zoom, 0, talvoreader::kViewModeSinglePage, {kW, kH}, 1, 0};
      talvoreader::QorTileIOS tile{mira::platform::Ref<talvoreader::MiraTileProtocol>(
          talvoreader::MiraTextureBasedTile::initWithKey(key, 4))};
      // Releasing the render context waits for the GPU to finish the page.
      d->paintRect(&tile, talvoreader::QorRect{0, 0, kW, kH}, zoom, talvoreader::QorPoint{0, 0}, 0);
      auto* engine = dynamic_cast<vellodoc::PDFDocument*>(d->getEngineDocument());
      if (engine && !(engine->gpuFlags(0) & vellodoc::kGpuPageContent)) ++*refused;
    } else {
      talvoreader::QorMemorySurface screen(kW, kH);
      d->paintRect(&screen, talvoreader::QorRect{0, 0, kW, kH}, zoom, talvoreader::QorPoint{0, 0}, 0);
      benchmark::DoNotOptimize(screen.data());
    }
  });
  d->setState(talvoreader::kDocumentStateClosed);
  talvoreader::QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [&] { delete d; });
  return opened;
}

void BM_GpuFirstScreen(benchmark::State& state) {
  static BenchApp* app = new BenchApp();
  (void)app;
  if (!::gles::Display::shared()) {
    state.SkipWithError("no EGL display");
    return;
  }
  talvoreader::MiraApp::setCVTextureRenderingForTesting(false);
  if (!talvoreader::MiraGLES2Context::sharedInstance()) {
    state.SkipWithError("no GL context");
    return;
  }
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus())
    if (f.password().empty() && f.expected_pages() > 0) files.push_back(&f);
  std::sort(files.begin(), files.end(), [](auto* a, auto* b) {
    return std::filesystem::file_size(a->path) > std::filesystem::file_size(b->path);
  });
  if (files.size() > 20) files.resize(20);
  if (files.empty()) {
    state.SkipWithError("corpus absent");
    return;
  }
  double gpu = 0, cpu = 0;
  int drawn = 0, refused = 0;
  for (auto _ : state) {
    gpu = cpu = 0;
    drawn = refused = 0;
    for (const auto* f : files) {
      const auto t0 = Clock::now();
      if (!OpenAndPaintFirstScreen(f->path.string(), false, &refused)) continue;
      const auto t1 = Clock::now();
      OpenAndPaintFirstScreen(f->path.string(), true, &refused);
      const auto t2 = Clock::now();
      ++drawn;
      cpu += Seconds(t0, t1);
      gpu += Seconds(t1, t2);
    }
  }
  state.counters["files"] = drawn;
  state.counters["gpu_s"] = gpu;
  state.counters["cpu_s"] = cpu;
  state.counters["gpu_refused"] = refused;
  state.counters["ratio_gpu_vs_cpu"] = cpu > 0 ? gpu / cpu : 0;
}
BENCHMARK(BM_GpuFirstScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
