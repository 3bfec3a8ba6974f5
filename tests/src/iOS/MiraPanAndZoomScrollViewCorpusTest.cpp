// The pan-and-zoom scroll view in continuous mode over corpus files, in a test window on the
// virtual clock with the real tile manager: after each settle (at open, after flicking, after a
// pinch to twice the zoom, after a double tap into a paragraph and one back out) the window's
// pixels equal the expected composition — each visible page as `mira render` draws it at zoom × DPI,
// placed at its galley position on the grey background — within the screenshot check, in both tile
// strategies (image-backed views of memory-mapped tiles, and the grid of drawn views), which also
// agree with each other.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "CorpusWindowSupport.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraRenderView.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorTileCache.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/iOS/MiraTile.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/TrackedHeap.h"

namespace talvoreader::testing {
namespace {

class MiraPanAndZoomScrollViewCorpusTest : public TabletCorpusWindowTest<MiraPanAndZoomScrollView> {
 protected:
  void restore() override {
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(std::nullopt);
  }

  bool open(const mira::testkit::CorpusFile& f, bool memoryMapped) {
    MiraTile::setUseMemoryMappedBuffersForTesting(memoryMapped);
    MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(memoryMapped);
    if (!load(f)) return false;
    show(kViewModeContinuous, [this](MiraWeakDocController c) {
      return make<MiraPanAndZoomScrollView>(screen, std::move(c), -1, Point{0, 0});
    });
    paint();
    return true;
  }
  // Lays out and lets the document thread paint until the screen is complete.
  void paint() {
    advance(5000);
    PaintScreen(*window, *manager, [this] { return visibleArea(); }, [] { return -1; }, [this] { return container.get(); });
  }

  // The screen as the pages should look: each visible page drawn by `mira render` at zoom × DPI
  // at its place in the galley, over the grey background.
  Ref<Image> expected(const mira::testkit::CorpusFile& f) { return composer.compose(*manager, f, visibleArea()); }

  // Compares the window with the expected composition; answers the window's pixels.
  Ref<Image> check(const mira::testkit::CorpusFile& f, const std::string& step) {
    const Ref<Image> shot = window->snapshot();
    const Ref<Image> want = expected(f);
    if (!want) {
      ++beyondReference;
      return shot;
    }
    Ref<Image> diff;
    const auto result = mira::platform::CompareImages(*shot, *want, {}, &diff);
    bool matches = result.matches;
    // A galley shorter or narrower than the screen (one landscape page on a portrait screen) is
    // centred on it as a single page is: the renderer centres the page's drawing on the exact half
    // pixel and the galley the page on the whole pixel before it, so the page may show a pixel from
    // where the composition puts it. Such a screen gets the allowance of the single-page
    // comparisons; a page at another place, size or zoom, or with tiles missing, still fails.
    const QorPoint centring = manager->getNavigationState()->getCenteringOffsetForCurrentMode(manager->getZoomLevel());
    if (!matches && (centring.x > 0 || centring.y > 0)) {
      const double allowed =
          mira::platform::ScreenshotTolerance{}.strayFraction * shot->pixelWidth() * shot->pixelHeight();
      matches = static_cast<double>(PixelsOutsideNeighbourhood(*shot, *want)) <= allowed;
    }
    EXPECT_TRUE(matches) << f.rel << " " << step << ": offset " << container->contentOffset().y << " of "
                                << container->contentSize().height << " in " << container->bounds().size.height
                                << ", state " << manager->getScrollOffset().y << " galley "
                                << manager->getGalleySize().height << ": " << result.message << " (" << result.differingPixels
                                << " pixels, " << result.maxDifference << " at most)";
    if (!matches && std::getenv("MIRA_SCREENSHOT_OUT")) {
      const std::string base = std::string(std::getenv("MIRA_SCREENSHOT_OUT")) + "/pz-" +
                               std::to_string(std::hash<std::string>()(f.rel + step));
      shot->writePNG(base + "-actual.png");
      want->writePNG(base + "-expected.png");
      if (diff) diff->writePNG(base + "-diff.png");
    }
    ++compared;
    return shot;
  }

  // Runs the scripted session; answers the window's pixels after each step.
  std::vector<Ref<Image>> session(const mira::testkit::CorpusFile& f) {
    std::vector<Ref<Image>> shots;
    const Point c{screen.size.width / 2, screen.size.height / 2};
    shots.push_back(check(f, "open"));
    if (manager->getGalleySize().height > manager->getScreenSize().height) {
      for (int i = 0; i < 3; ++i) driver->flick({c.x, screen.size.height * 0.8}, {c.x, screen.size.height * 0.3});
      paint();
      shots.push_back(check(f, "flicked"));
    }
    driver->pinch(c, 2.0);
    paint();
    shots.push_back(check(f, "pinched"));
    // Back to the fit, then into the paragraph under the centre and out again.
    driver->doubleTap(c);
    paint();
    shots.push_back(check(f, "double tap out"));
    driver->doubleTap(c);
    paint();
    shots.push_back(check(f, "double tap in"));
    driver->doubleTap(c);
    paint();
    shots.push_back(check(f, "double tap out again"));
    // A turn to portrait, as the owning controller announces it.
    container->willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation::Portrait, 0.3);
    driver->rotate(true);
    screen = mira::ui::Screen::mainScreen().bounds();
    host->setFrame(screen);
    container->setFrame(screen);
    container->didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation::LandscapeLeft);
    paint();
    shots.push_back(check(f, "turned"));
    driver->rotate(false);
    screen = mira::ui::Screen::mainScreen().bounds();
    return shots;
  }

  mira::testkit::ScratchDir scratch{"mira-pan-and-zoom-corpus-"};
  PageComposer composer{scratch.path};
  int compared = 0;
  int beyondReference = 0;
};

TEST_F(MiraPanAndZoomScrollViewCorpusTest, ContinuousSessionsShowPagesWhereTheyBelongInBothTileStrategies) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!std::filesystem::exists(mira::testkit::MiraPath())) GTEST_SKIP() << "mira not built";
  const size_t kFiles = mira::testkit::SanitizerBuild() ? 3 : 12;
  size_t files = 0;
  for (const mira::testkit::CorpusFile* f : mira::testkit::ReferenceSample()) {
    if (files >= kFiles) break;
    if (!SuitsScreenSession(*f)) continue;
    SCOPED_TRACE(f->rel);
    std::vector<Ref<Image>> strategies[2];
    bool opened = true;
    for (int mapped = 0; mapped < 2 && opened; ++mapped) {
      opened = open(*f, mapped == 1);
      if (opened) strategies[mapped] = session(*f);
      close();
    }
    if (!opened) continue;
    ++files;
    ASSERT_EQ(strategies[0].size(), strategies[1].size());
    for (size_t i = 0; i < strategies[0].size(); ++i) {
      Ref<Image> diff;
      const auto same = mira::platform::CompareImages(*strategies[0][i], *strategies[1][i], {}, &diff);
      EXPECT_TRUE(same.matches) << "step " << i << ": the strategies differ in " << same.differingPixels << " pixels";
      if (!same.matches && std::getenv("MIRA_SCREENSHOT_OUT")) {
        const std::string base = std::string(std::getenv("MIRA_SCREENSHOT_OUT")) + "/strategies-" + std::to_string(files) + "-" + std::to_string(i);
        strategies[0][i]->writePNG(base + "-grid.png");
        strategies[1][i]->writePNG(base + "-mapped.png");
        if (diff) diff->writePNG(base + "-diff.png");
      }
    }
  }
  EXPECT_EQ(files, kFiles);
  std::printf("pan-and-zoom sessions: %zu files, %d screens compared with the composition, %d beyond mira render's "
              "resolution\n",
              files, compared, beyondReference);
}

// The resident set of the process, in MiB.
double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double HeapMiB() {
  const struct mallinfo2 mi = mallinfo2();
  return double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

// What the engine's tracked heap holds (its pooled caches of objects, display lists, fonts and
// images among it), in MiB.
double EngineMiB() { return double(kz4::memory_detail::get_usage().small_bytes) / (1024.0 * 1024.0); }

// The tracked bytes past which the engine reclaims its pooled caches, in MiB (0: no threshold).
double EngineReclaimMiB() {
  const uint64_t t = kz4::memory_detail::get_limits().reclaim_threshold;
  return t == kz4::memory_detail::kNoLimit ? 0 : double(t) / (1024.0 * 1024.0);
}

// What the tile and thumbnail caches hold, in MiB (four bytes a pixel).
double CachesMiB(QorDocViewManager& manager) {
  QorTileManager* t = manager.getTileManager();
  return double(t->getTileCache()->getCacheSize() + t->getOverlayTileCache()->getCacheSize() +
                manager.getThumbnailManager()->getCache()->getCacheSize()) *
         4 / (1024.0 * 1024.0);
}

// Flicking from the first to the last page of 1,056 (three copies of one corpus book joined with
// qpdf) on the tablet: the resident memory stays under 512 MiB, the caches are as full at the end
// as at page 100, the live render views stay with what covers the screen, and the manager's
// handler list holds no handler whose view is gone.
TEST_F(MiraPanAndZoomScrollViewCorpusTest, FlickingAThousandPagesKeepsMemoryAndHandlersBounded) {
  if (mira::testkit::SanitizerBuild()) GTEST_SKIP() << "the sanitizers keep memory of their own";
  std::string why;
  const std::optional<mira::testkit::CorpusFile> file = ThreeJoinedBooks(scratch.path, why);
  if (!file) GTEST_SKIP() << why;
  ASSERT_TRUE(open(*file, false));
  ASSERT_EQ(manager->getNumPages(), 1056);
  const double s = zqdev::mainScreenScale();
  const Point c{screen.size.width / 2, screen.size.height / 2};
  const double end = container->contentSize().height - container->bounds().size.height;
  constexpr int kStops = 48;
  double atPage100 = -1, most = 0;
  size_t mostViews = 0;
  const zq::IntegralSize ts = manager->getTileManager()->getTileSize();
  const size_t cover = size_t((screen.size.width * s / ts.width + 2) * (screen.size.height * s / ts.height + 2));
  // The first hundred pages screen by screen, so that the caches are as full as flicking leaves
  // them; then stops spread to the end, each with a flick.
  while (manager->getCurrentPage() < 100) {
    container->setContentOffset(Point{0, container->contentOffset().y + container->bounds().size.height});
    paint();
  }
  atPage100 = ResidentMiB();
  const double heapAt100 = HeapMiB();
  const double cachesAt100 = CachesMiB(*manager);
  const double engineAt100 = EngineMiB();
  double engineMost = 0;
  for (int stop = 0; stop <= kStops; ++stop) {
    container->setContentOffset(Point{0, std::max(container->contentOffset().y, end * stop / kStops)});
    paint();
    driver->flick({c.x, screen.size.height * 0.8}, {c.x, screen.size.height * 0.2});
    for (int f = 0; f < 120; ++f) {
      advance(mira::platform::TestDriver::kFrameMs);
      window->layoutIfNeeded();
      mostViews = std::max(mostViews, container->renderViews().size());
    }
    paint();
    const double rss = ResidentMiB();
    most = std::max(most, rss);
    engineMost = std::max(engineMost, EngineMiB());
  }
  EXPECT_GE(manager->getCurrentPage(), 1050);
  EXPECT_LT(most, 512.0);
  ASSERT_GT(atPage100, 0);
  EXPECT_LE(mostViews, cover);
  // A walk over the handlers prunes those of views that are gone: every one left is live.
  manager->requestFullCanvasRedraw();
  size_t orphans = 0;
  for (QorDocViewHandler* h : manager->getHandlers()) orphans += h->isOrphaned();
  EXPECT_EQ(orphans, 0u);
  EXPECT_LE(manager->getHandlerCount(), container->renderViews().size() + 8);
  // What the view holds stays flat. The engine's pooled caches (objects, display lists, fonts and
  // images of the later copies) fill on towards their reclaim threshold after page 100, so the
  // resident growth from page 100 is reported rather than held to a bound; the caches themselves
  // never pass the threshold.
  // A cache admits a tile while its whole megabytes are under budget, so it can stand up to a
  // megabyte and a tile past where it stood.
  const double tileMiB = double(ts.width) * ts.height * 4 / (1024.0 * 1024.0);
  EXPECT_LE(CachesMiB(*manager), cachesAt100 + 1 + tileMiB);
  if (EngineReclaimMiB() > 0) {
    EXPECT_LE(engineMost, EngineReclaimMiB());
  }
  std::printf("flicking 1056 pages in the scroll view: resident at most %.1f MiB (%.1f at page 100, %.1f at the "
              "end), heap in use %.1f then %.1f MiB, tile and thumbnail caches %.1f MiB; at most %zu live render "
              "views; %zu handlers; engine caches %.1f then %.1f MiB (at most %.1f, reclaim past %.1f)\n",
              most, atPage100, ResidentMiB(), heapAt100, HeapMiB(), CachesMiB(*manager), mostViews,
              manager->getHandlerCount(), engineAt100, EngineMiB(), engineMost, EngineReclaimMiB());
}

}  // namespace
}  // namespace talvoreader::testing
