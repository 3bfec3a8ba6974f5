// From a scroll by one screen to the complete new screen, drawn through the tile manager at the
// fit zoom of continuous mode on a tablet screen (pre-caching off, so every screen is painted
// afresh), for the 10 largest multi-page corpus files that open without a password; beside
// `mutool draw` of the pages the same screens show, at the same resolution, to PPM. The ratio
// ours / mutool is a counter of one run; mutool draws whole pages, so its side holds more pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorCanvas.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorTileManager.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace {

using namespace talvoreader;
using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1536, kHeight = 2048;
// With at most 10 files, a run times at most 60 screens.
constexpr int kScrolls = 6;

class BenchApp final : public QorApp {
 public:
  BenchApp() { QorApp::Register(this); }
  QorIntegralSize getScreenSize() override { return {kWidth, kHeight}; }
  double getScreenDPI() override { return 264.0; }
  bool isTablet() override { return true; }
  // Continuous mode lays the pages in one tall galley, which the scroll offsets below index.
  int getPreferredViewMode() override { return kViewModeContinuous; }
  bool getNightMode() override { return false; }
  zq::String getPlatformName() override { return zq::String("bench"); }
  void setPreferredViewMode(int) override {}
  void setNightMode(bool) override {}
  void displayError(QorDocument*, int, bool, const zq::String&) override {}
  void emailDocument(QorDocument*, const zq::String&) override {}
  std::string getAttachmentsDirectory() override { return "/nonexistent/attachments"; }
  bool isDocumentEditable(QorDocument*) override { return true; }
};

class BenchLoader final : public QorDocLoaderManager {
 public:
  BenchLoader() : QorDocLoaderManager(zq::String(""), zq::String(""), 0) {}
  void standardDocLoaded(QorDocument*) override {}
  void portfolioLoaded(QorDocument*) override {}
  void documentLoadFailed(QorDocument*) override {}
  void storeLastViewedPosition(const QorLastViewedPosition&) override {}
  // Nobody can type a password here, so the request is refused: the flag is set first, then the
  // background thread is notified, so that it finds the refusal when it looks.
  void requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) override {
    callback->cancelled = true;
    QorThreadManager::notifyBackgroundThread();
  }
};

// Draws nothing: the time is the tiles'.
class NullCanvas final : public QorCanvas {
 public:
  void drawTile(const QorTileObj&, const zq::IntegralRect&, const zq::IntegralRect&) override {}
  void fillRect(const zq::IntegralRect&, uint32_t) override {}
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Lets the platform clock's pending work run. This is the platform's Clock, not the steady_clock
// alias above, which measures the elapsed time.
void settle() { mira::platform::Clock::shared().settle(); }

// Draws the visible area until it is complete.
void DrawUntilComplete(QorDocViewManager& manager) {
  QorDocViewNavigationState* nav = manager.getNavigationState();
  NullCanvas canvas;
  // The rectangle is taken once, so the view must not scroll during the rounds. The canvas
  // receives it moved to the origin at the same size.
  const QorRect v = nav->getVisibleRect();
  // Each round draws what is ready, then settles so that missing tiles can be painted for the next
  // one. The bound of 100 rounds ends the loop for an area that never reports complete.
  for (int round = 0; round < 100; ++round) {
    if (manager.drawTilesIntoCanvas(&canvas, v, {0, 0, v.x1 - v.x0, v.y1 - v.y0}, nav->getZoom(), -1, false) ==
        kAreaComplete)
      return;
    settle();
  }
}

void BM_ScrollToNewScreen(benchmark::State& state) {
  // Static, because the constructor registers the object with QorApp by pointer: it must outlive
  // this function, which the library may call more than once.
  static BenchApp* app = new BenchApp();
  (void)app;
  // Virtual time drives the platform's delays without real waiting; `ours` and `mutool` are still
  // wall-clock seconds.
  mira::platform::Clock::shared().useVirtualTime();
  QorPrefs::shared().set_tile_pre_caching(false);
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus())
    if (f.password().empty() && f.expected_pages() > 4 && !f.facts.value("broken", false)) files.push_back(&f);
  // Largest file first, so that the resize below keeps the 10 largest.
  std::sort(files.begin(), files.end(), [](auto* a, auto* b) {
    return std::filesystem::file_size(a->path) > std::filesystem::file_size(b->path);
  });
  if (files.size() > 10) files.resize(10);
  if (files.empty() || !mira::testkit::HaveTool("mutool")) {
    state.SkipWithError("corpus or mutool absent");
    return;
  }
  const std::string out = (std::filesystem::temp_directory_path() / "mira-bench-scroll.ppm").string();
  double ours = 0, mutool = 0;
  int screens = 0;
  for (auto _ : state) {
    // The totals start again in each iteration, so the counters describe one run and not a sum.
    ours = mutool = 0;
    screens = 0;
    for (const auto* f : files) {
      // Declared before the document and the manager, which both hold its address, and destroyed
      // after them at the end of the loop body.
      BenchLoader loader;
      auto* d = new QorDocument(f->path.string(), &loader);
      // The document is opened on the background thread and deleted there as well; the settle that
      // follows handles what the load queued before the state is read.
      QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [d] { d->open(); });
      settle();
      if (d->getLoadState() == kLoadStateLoaded) {
        auto manager = std::make_unique<QorDocViewManager>(d, &loader, kWidth, kHeight);
        QorLastViewedPosition p;
        p.viewMode = kViewModeContinuous;
        manager->applyInitialPosition(p);
        settle();
        // The first screen is completed outside the timing, so only screens reached by a scroll
        // count.
        DrawUntilComplete(*manager);
        QorDocViewNavigationState* nav = manager->getNavigationState();
        // PDF units are 1/72 inch, so a device scale times zoom of 2 makes mutool draw at 144 dots
        // per inch, the same pixel size as the tiles.
        const double dpi = 72.0 * nav->getDeviceScale() * nav->getZoom();
        for (int s = 1; s <= kScrolls; ++s) {
          // The offset stops where the last full screen begins. In a galley 5000 high the offsets
          // are 2048, then 2952 from the second scroll on; a galley shorter than the screen gives
          // 0.
          const int32_t y = std::min(s * kHeight, std::max(0, nav->getGalleySize().height - kHeight));
          const auto t0 = Clock::now();
          // The time covers both the scroll and every draw round up to the complete screen.
          manager->setScrollOffset(0, y);
          DrawUntilComplete(*manager);
          ours += Seconds(t0, Clock::now());
          ++screens;
          const QorRect v = nav->getVisibleRect();
          const QorPageNum first = nav->getPageAtGalleyY(v.y0, -1, kViewModeContinuous);
          // `y1` is exclusive, so the last visible row is `y1 - 1`; with `y1` itself, a screen
          // ending exactly at a page's edge could also draw the next page.
          const QorPageNum last = nav->getPageAtGalleyY(v.y1 - 1, -1, kViewModeContinuous);
          const auto t1 = Clock::now();
          // A negative first page is raised to 0. mutool counts pages from 1, hence the `page +
          // 1`, and each page is a process of its own whose start-up is part of the time.
          for (QorPageNum page = std::max(first, 0); page <= last; ++page)
            mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", out,
                                       f->path.string(), std::to_string(page + 1)},
                                      300);
          mutool += Seconds(t1, Clock::now());
        }
        // The manager was built on `d` and `loader`, so it goes first, and the settle runs what
        // its end leaves queued before the document is closed and deleted.
        manager.reset();
        settle();
      }
      d->setState(kDocumentStateClosed);
      QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [d] { delete d; });
    }
  }
  std::filesystem::remove(out);
  state.counters["screens"] = screens;
  state.counters["ours_s"] = ours;
  state.counters["mutool_draw_s"] = mutool;
  // 0 stands for no ratio, as when no file loaded and mutool never ran.
  state.counters["ratio_vs_mutool"] = mutool > 0 ? ours / mutool : 0;
}
BENCHMARK(BM_ScrollToNewScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
