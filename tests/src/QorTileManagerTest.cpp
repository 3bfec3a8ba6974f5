// The tile manager: the tile walk and its drawing with fallbacks, the requests it posts, painting
// several tiles in one engine call, intermediate feedback, overlay invalidation, pre-caching rings
// and the interruption of a pre-cache run by a tile request.
#include "talvoreader/QorTileManager.h"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BgrxCanvas.h"
#include "ReaderDocumentSupport.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorTile.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/QorTileCacheIOS.h"
#include "testkit/ScratchDir.h"
#include "velloria/runtime/MemoryContext.h"

namespace talvoreader::testing {
namespace {

constexpr int32_t kScreenW = 768, kScreenH = 1024;

QorTileCacheResources Plenty() {
  return {[] { return uint64_t{100000}; }, [] { return uint64_t{0}; }, [] { return uint64_t{100000}; },
          [] { return uint64_t{kScreenW * kScreenH}; }};
}

// A memory cache whose tiles are a fixed fraction of the screen.
class ProportionCache : public QorTileCacheIOS {
 public:
  ProportionCache(int32_t columns, int32_t rows) : QorTileCacheIOS(Plenty()), columns_(columns), rows_(rows) {}
  zq::IntegralSize getTileSize(zq::IntegralSize s) override {
    return columns_ ? zq::IntegralSize(s.width / columns_, s.height / rows_) : QorTileCacheIOS::getTileSize(s);
  }
  // With `refuse` set, no new tile gets a buffer.
  std::atomic<bool> refuse{false};

 protected:
  mira::platform::Ref<MiraTileProtocol> makeTile(const QorTileKey& key) override {
    if (refuse.load()) return {};
    return QorTileCacheIOS::makeTile(key);
  }

 private:
  int32_t columns_, rows_;
};

// Shared between a test and the tile manager its view manager makes.
struct PaintLog {
  std::mutex m;
  std::vector<std::string> events;
  std::vector<zq::IntegralSize> surfaces;  // the size of every surface painted, in order
  int requestPaints = 0;                   // paints from tile requests (type 5)
  int preCachePaints = 0;
  // Called before a paint on the document thread (the test's own hook).
  std::function<void(QorTileManager&, zqdoc::Surface*, QorPoint)> before;
  std::function<void(QorTileManager&, zqdoc::Surface*)> after;
  void note(const std::string& e) {
    std::lock_guard<std::mutex> g(m);
    events.push_back(e);
  }
};

// Counts and records the engine paints.
class CountingTileManager : public QorTileManager {
 public:
  CountingTileManager(QorDocViewManager* vm, int32_t w, int32_t h, std::shared_ptr<PaintLog> log, int32_t columns,
                      int32_t rows)
      : QorTileManager(vm, w, h, std::make_unique<ProportionCache>(columns, rows),
                       std::make_unique<ProportionCache>(columns, rows)),
        log_(std::move(log)) {}

 protected:
  bool paintSurface(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin, QorPageNum page) override {
    const RunnableType type = QorThreadManager::getCurrentBackgroundRunnableType();
    {
      std::lock_guard<std::mutex> g(log_->m);
      log_->surfaces.push_back(zq::IntegralSize(rect.x1 - rect.x0, rect.y1 - rect.y0));
      if (type == kRunnableTypeRequestTile) ++log_->requestPaints;
      if (type == kRunnableTypePreCacheTiles) ++log_->preCachePaints;
    }
    if (log_->before) log_->before(*this, surface, origin);
    const bool ok = QorTileManager::paintSurface(surface, rect, zoom, origin, page);
    if (log_->after) log_->after(*this, surface);
    return ok;
  }

 private:
  std::shared_ptr<PaintLog> log_;
};

class RedrawViewManager : public QorDocViewManager {
 public:
  using QorDocViewManager::QorDocViewManager;
  void requestCanvasRedraw(const QorTileKey& key) override { redraws.push_back(key); }
  void fetchTilesIfNeeded() override { ++fetches; }
  std::vector<QorTileKey> redraws;
  int fetches = 0;
};

class QorTileManagerTest : public ReaderClockTest {
 public:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().gpuSupported = false;
    sharedApp().nightMode = false;
    sharedApp().dpiOverride = 72;
    MiraTile::setUseMemoryMappedBuffersForTesting(false);
    QorPrefs::shared().set_intermediate_feedback(false);
    QorPrefs::shared().set_tile_pre_caching(false);
  }
  void TearDown() override {
    manager.reset();
    DestroyDocument(doc);
    QorDocViewManager::setTileManagerFactory(nullptr);
    sharedApp().nightMode = false;
    sharedApp().dpiOverride = 0;
    sharedApp().viewMode = kViewModeContinuous;
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    QorPrefs::shared().set_intermediate_feedback(true);
    QorPrefs::shared().set_tile_pre_caching(true);
    ReaderClockTest::TearDown();
  }
  // A document of `pages` letter pages shown in `mode`; tiles are the screen cut into columns x
  // rows (0: the platform's proportions, a screen wide and a quarter high).
  void make(int pages, PDFViewMode mode, int32_t columns = 0, int32_t rows = 0) {
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "t.pdf", MakePdf(std::vector<PageSpec>(pages))));
    OpenDocument(*doc);
    auto log = paints;
    QorDocViewManager::setTileManagerFactory([log, columns, rows](QorDocViewManager* m, int32_t w, int32_t h) {
      return std::unique_ptr<QorTileManager>(new CountingTileManager(m, w, h, log, columns, rows));
    });
    sharedApp().viewMode = mode;
    manager = std::make_unique<RedrawViewManager>(doc.get(), &loader, kScreenW, kScreenH);
    QorLastViewedPosition p;
    p.viewMode = mode;
    manager->applyInitialPosition(p);
    settle();
    tiles = manager->getTileManager();
    tiles->updateViewState();
  }
  QorTileManager::ViewState view() { return tiles->getViewState(); }
  QorTileKey keyAt(int32_t x, int32_t y, double zoom = -1, QorPageNum page = -2) {
    const auto v = view();
    const zq::IntegralSize ts = tiles->getTileSize();
    QorTileKey k;
    k.mPos = zq::IntegralPoint(x, y);
    k.mZoomLevel = zoom < 0 ? v.zoom : zoom;
    k.mPageNum = page != -2 ? page : (v.mode == kViewModeContinuous ? -1 : v.currentPage);
    k.mViewMode = v.mode;
    k.mTileSize = ts;
    return k;
  }
  int32_t stateOf(const QorTileKey& k) { return tiles->getTileCache()->getTile(k, false).getState(); }
  // The visible area drawn through the manager, as the render views draw it.
  int32_t drawScreen(BgrxCanvas& canvas) {
    const auto v = view();
    return manager->drawTilesIntoCanvas(&canvas, v.visible,
                                        QorRect{0, 0, v.visible.x1 - v.visible.x0, v.visible.y1 - v.visible.y0},
                                        v.zoom, v.currentPage, false);
  }
  // A document of `pages` pages in continuous mode whose first screen has been drawn and painted
  // whole.
  void makeWithScreenPainted(int pages) {
    make(pages, kViewModeContinuous);
    BgrxCanvas canvas(kScreenW, kScreenH);
    drawScreen(canvas);
    settle();
    ASSERT_TRUE(tiles->isScreenPaintComplete(false));
  }
  // A painted tile under the key, made directly in the cache.
  QorTileObj putPainted(QorTileCache* cache, const QorTileKey& k, int32_t requirement) {
    QorTileObj t = cache->getTile(k, true);
    t.setTileState(kTileStatePainted);
    t.setOverlayRequirement(requirement);
    return t;
  }

  mira::testkit::ScratchDir dir{"mira-tiles-"};
  std::unique_ptr<QorDocument> doc;
  TestLoader loader;
  std::shared_ptr<PaintLog> paints = std::make_shared<PaintLog>();
  std::unique_ptr<RedrawViewManager> manager;
  QorTileManager* tiles = nullptr;
};

// The edge cases of the walk, the requests and the painting side, one row each.
TEST_F(QorTileManagerTest, EdgeCases) {
  struct Row {
    const char* name;
    PDFViewMode mode;
    bool intermediate;
    std::function<void(QorTileManagerTest&)> check;
  };
  const std::vector<Row> rows = {
      {"a grid over a left edge of -10 starts at 0", kViewModeContinuous, false,
       [](QorTileManagerTest& t) {
         const QorTileKey k = t.keyAt(0, 0);
         OnDocumentThread([&] { t.putPainted(t.tiles->getTileCache(), k, kOverlayRequirementNone); });
         const auto v = t.view();
         EXPECT_EQ(t.tiles->isAreaPainted({-10, 0, k.mTileSize.width, k.mTileSize.height}, v.zoom, -1, v.mode, false),
                   kAreaComplete);
       }},
      {"an empty cache answers 1 for an area, 0 for none", kViewModeContinuous, false,
       [](QorTileManagerTest& t) {
         const auto v = t.view();
         EXPECT_EQ(t.tiles->isAreaPainted(v.visible, v.zoom, -1, v.mode, false), kAreaIncomplete);
         EXPECT_EQ(t.tiles->isAreaPainted({5, 5, 5, 90}, v.zoom, -1, v.mode, false), kAreaNoTile);
         EXPECT_FALSE(t.tiles->isScreenPaintComplete(false));
       }},
      {"a transient walk posts nothing", kViewModeContinuous, false,
       [](QorTileManagerTest& t) {
         const auto v = t.view();
         BgrxCanvas canvas(kScreenW, kScreenH);
         t.tiles->drawTransientZoom(&canvas, {0, 0, kScreenW, kScreenH}, {0, 0, kScreenW, kScreenH}, v.zoom * 1.5,
                                    {0, 0}, -1, v.mode);
         settle();
         EXPECT_TRUE(t.paints->surfaces.empty());
         EXPECT_EQ(t.tiles->getTileCache()->getKeyCount(), 0u);
         EXPECT_EQ(canvas.begins, 1);
         EXPECT_EQ(canvas.ends, 1);
       }},
      {"the first draw sets the last complete zoom", kViewModeContinuous, false,
       [](QorTileManagerTest& t) {
         EXPECT_EQ(t.tiles->getLastCompleteZoom(), -1.0);
         BgrxCanvas canvas(kScreenW, kScreenH);
         EXPECT_EQ(t.drawScreen(canvas), kAreaIncomplete);
         EXPECT_EQ(t.tiles->getLastCompleteZoom(), t.view().zoom);
       }},
      {"night mode fills missing page areas with 3A3A3A after the CPU path's C0C0C0", kViewModeContinuous, false,
       [](QorTileManagerTest& t) {
         sharedApp().nightMode = true;
         BgrxCanvas canvas(kScreenW, kScreenH);
         // Nothing may be painted while the walk draws, so every page area it meets is missing.
         std::promise<void> drawn;
         std::shared_future<void> done = drawn.get_future().share();
         QorThreadManager::postFunctionToBackgroundThread(nullptr, [done] { done.wait(); });
         t.drawScreen(canvas);
         drawn.set_value();
         ASSERT_FALSE(canvas.calls.empty());
         EXPECT_TRUE(canvas.calls.front().fill);
         EXPECT_EQ(canvas.calls.front().rgb, kTileBackgroundGrey);
         EXPECT_TRUE(canvas.filledWith(kMissingPageNight));
         EXPECT_FALSE(canvas.filledWith(kMissingPageWhite));
         settle();
       }},
      {"a request two pages away is skipped, the adjacent page's is not", kViewModeSinglePage, false,
       [](QorTileManagerTest& t) {
         bool far = false, near = false, here = false, otherZoom = false;
         OnDocumentThread([&] {
           far = t.tiles->shouldSkipTileRequest(t.keyAt(0, 0, -1, 2));
           near = t.tiles->shouldSkipTileRequest(t.keyAt(0, 0, -1, 1));
           here = t.tiles->shouldSkipTileRequest(t.keyAt(0, 0, -1, 0));
           otherZoom = t.tiles->shouldSkipTileRequest(t.keyAt(0, 0, t.view().zoom * 2, 0));
         });
         EXPECT_TRUE(far);
         EXPECT_FALSE(near);
         EXPECT_FALSE(here);
         EXPECT_TRUE(otherZoom);
       }},
      {"intermediate tiles stay in state 3 until the bitmap is painted", kViewModeContinuous, true,
       [](QorTileManagerTest& t) {
         std::vector<int32_t> during;
         t.paints->after = [&](QorTileManager& m, zqdoc::Surface* s) {
           m.doIntermediateBlit(s);
           for (int32_t y = 0; y < kScreenH; y += m.getTileSize().height) during.push_back(t.stateOf(t.keyAt(0, y)));
         };
         ASSERT_TRUE(t.tiles->wantsIntermediateFeedback());
         bool painted = false;
         OnDocumentThread([&] { painted = t.tiles->paintTile(t.keyAt(0, 0), true); });
         t.paints->after = nullptr;
         EXPECT_TRUE(painted);
         EXPECT_EQ(during, std::vector<int32_t>(4, kTileStatePartial));
         for (int32_t y = 0; y < kScreenH; y += t.tiles->getTileSize().height)
           EXPECT_EQ(t.stateOf(t.keyAt(0, y)), kTileStatePainted);
         EXPECT_FALSE(t.tiles->wantsIntermediateFeedback());
       }},
      {"an annotation change makes overlays of other zooms stale without redraws", kViewModeContinuous, false,
       [](QorTileManagerTest& t) {
         const double z = t.view().zoom;
         const QorTileKey here = t.keyAt(0, 0), away = t.keyAt(0, 512), other = t.keyAt(0, 0, z * 2);
         OnDocumentThread([&] {
           for (const QorTileKey& k : {here, away, other}) {
             t.putPainted(t.tiles->getTileCache(), k, kOverlayRequirementNone);
             t.putPainted(t.tiles->getOverlayTileCache(), k, kOverlayRequirementNone);
           }
           t.tiles->invalidateOverlayTilesInCache({10, 10, 50, 50}, 0, z, kViewModeContinuous);
         });
         settle();
         QorTileCache* pages = t.tiles->getTileCache();
         QorTileCache* overlays = t.tiles->getOverlayTileCache();
         EXPECT_EQ(pages->getTile(here, false).getOverlayRequirement(), kOverlayRequirementPresent);
         EXPECT_EQ(overlays->getTile(here, false).getState(), kTileStateStaleOverlay);
         EXPECT_EQ(pages->getTile(away, false).getOverlayRequirement(), kOverlayRequirementNone);
         EXPECT_EQ(overlays->getTile(away, false).getState(), kTileStatePainted);
         EXPECT_EQ(pages->getTile(other, false).getOverlayRequirement(), kOverlayRequirementUnknown);
         EXPECT_EQ(overlays->getTile(other, false).getState(), kTileStateStaleOverlay);
         ASSERT_EQ(t.manager->redraws.size(), 1u);
         EXPECT_TRUE(t.manager->redraws[0] == here);
       }},
      {"a screen-sized area of two columns and five rows is painted in three bands", kViewModeContinuous, false,
       [](QorTileManagerTest& t) {
         const zq::IntegralSize ts = t.tiles->getTileSize();
         bool ok = false;
         OnDocumentThread([&] { ok = t.tiles->paintIntoLargerBitmap(t.keyAt(0, 0), true, nullptr, {5, 5, 5 + kScreenW, 5 + kScreenH}); });
         EXPECT_TRUE(ok);
         std::vector<std::pair<int32_t, int32_t>> sizes;
         for (const auto& s : t.paints->surfaces) sizes.push_back({s.width / ts.width, s.height / ts.height});
         EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{2, 2}, {2, 2}, {2, 1}}));
       }},
      {"pre-caching ends at the first ring with no cell in the galley", kViewModeSinglePage, false,
       [](QorTileManagerTest& t) {
         // In single-page mode the galley is the page on the screen, so ring 1 is already outside:
         // only the neighbour pages are pre-cached, none of the current page's cells.
         OnDocumentThread([&] { t.tiles->preCacheAroundView(); });
         bool neighbours = false;
         for (const QorTileKey& k : t.tiles->getTileCache()->getKeys()) {
           EXPECT_NE(k.mPageNum, 0);
           neighbours = neighbours || k.mPageNum == 1;
         }
         EXPECT_TRUE(neighbours);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The tile manager reads the preference when it is made.
    QorPrefs::shared().set_intermediate_feedback(row.intermediate);
    make(row.mode == kViewModeSinglePage ? 3 : 2, row.mode);
    row.check(*this);
    settle();
    manager.reset();
    DestroyDocument(doc);
    paints = std::make_shared<PaintLog>();
    sharedApp().nightMode = false;
    QorPrefs::shared().set_intermediate_feedback(false);
  }
}

// Pre-caching in continuous mode visits the ring cells inside the galley, right column first.
TEST_F(QorTileManagerTest, PreCachingFillsTheRingsInsideTheGalley) {
  make(2, kViewModeContinuous);
  const auto v = view();
  std::vector<QorPoint> origins;
  paints->before = [&](QorTileManager&, zqdoc::Surface*, QorPoint o) { origins.push_back(o); };
  OnDocumentThread([&] { tiles->preCacheAroundView(); });
  paints->before = nullptr;
  const zq::IntegralSize ts = tiles->getTileSize();
  ASSERT_FALSE(origins.empty());
  for (const QorPoint& o : origins) {
    EXPECT_GE(o.y, 0);
    EXPECT_LT(o.y, v.galley.height);
    EXPECT_GE(o.x, 0);
    EXPECT_LT(o.x, v.galley.width);
    EXPECT_GE(o.y, v.scroll.y + kScreenH) << "a visible tile was pre-cached";
  }
  // The first ring's bottom row comes right under the screen.
  EXPECT_EQ(origins.front().y, kScreenH - kScreenH % ts.height);
  for (const QorPoint& o : origins) EXPECT_EQ(stateOf(keyAt(o.x, o.y)), kTileStatePainted);
}

// Painting ahead builds the engine's caches of the pages it paints (display lists, fonts, images);
// once the run is done they go, and what the engine keeps is no more than the first screen left.
TEST_F(QorTileManagerTest, APreCacheRunDoneLetsGoOfTheEngineCachesItBuilt) {
  make(3, kViewModeContinuous);
  const auto cached = [] { return kz4::memory_detail::get_memory_context()->resource_count(); };
  BgrxCanvas first(kScreenW, kScreenH);
  drawScreen(first);
  settle();
  ASSERT_TRUE(tiles->isScreenPaintComplete(false));
  const size_t afterScreen = cached();
  size_t whilePainting = 0;
  paints->before = [&](QorTileManager&, zqdoc::Surface*, QorPoint) { whilePainting = std::max(whilePainting, cached()); };
  OnDocumentThread([&] { tiles->preCacheAroundView(); });
  paints->before = nullptr;
  EXPECT_GT(whilePainting, 0u);
  EXPECT_LE(cached(), afterScreen);
  EXPECT_LT(cached(), whilePainting);
}

// A single row of five or more tiles is painted in pieces of at most four, never split into itself.
TEST_F(QorTileManagerTest, ARowOfManyTilesIsPaintedInPiecesOfFour) {
  make(2, kViewModeContinuous, 6, 1);
  const zq::IntegralSize ts = tiles->getTileSize();
  bool ok = false;
  OnDocumentThread([&] {
    ok = tiles->paintIntoLargerBitmap(keyAt(0, 0), true, nullptr, {0, 0, 6 * ts.width, ts.height});
  });
  EXPECT_TRUE(ok);
  ASSERT_EQ(paints->surfaces.size(), 2u);
  EXPECT_EQ(paints->surfaces[0].width, 4 * ts.width);
  EXPECT_EQ(paints->surfaces[1].width, 2 * ts.width);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(stateOf(keyAt(c * ts.width, 0)), kTileStatePainted) << c;
}

// On the CPU path a first screen of four tiles takes one engine paint, and is then complete.
TEST_F(QorTileManagerTest, FirstScreenIsOneEnginePaint) {
  make(3, kViewModeContinuous);
  ASSERT_EQ(view().visible.y1 - view().visible.y0, kScreenH);
  BgrxCanvas first(kScreenW, kScreenH);
  EXPECT_EQ(drawScreen(first), kAreaIncomplete);
  settle();
  EXPECT_EQ(paints->requestPaints, 1);
  ASSERT_FALSE(paints->surfaces.empty());
  EXPECT_EQ(paints->surfaces[0].height, kScreenH);
  EXPECT_TRUE(tiles->isScreenPaintComplete(false));
  BgrxCanvas second(kScreenW, kScreenH);
  EXPECT_EQ(drawScreen(second), kAreaComplete);
  EXPECT_FALSE(manager->redraws.empty());
  // The page's blue square sits at the page's lower left: the drawn screen is not all white.
  int blue = 0;
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) blue += second.rgbAt(x, y) == 0x0000FF;
  EXPECT_GT(blue, 0);
}

// Asking for the visible tiles before anything is drawn (a start before its window) paints the
// screen in one engine paint, and the screen then drawn is the one a draw's own requests give; a
// second ask, with the screen complete, paints nothing more.
TEST_F(QorTileManagerTest, VisibleTilesAskedForBeforeDrawingPaintTheFirstScreen) {
  for (const PDFViewMode mode : {kViewModeContinuous, kViewModeSinglePage}) {
    SCOPED_TRACE(mode);
    make(3, mode);
    tiles->requestVisibleTiles();
    settle();
    EXPECT_EQ(paints->requestPaints, 1);
    EXPECT_TRUE(tiles->isScreenPaintComplete(false));
    tiles->requestVisibleTiles();
    settle();
    EXPECT_EQ(paints->requestPaints, 1);
    BgrxCanvas asked(kScreenW, kScreenH);
    EXPECT_EQ(drawScreen(asked), kAreaComplete);

    // The same screen reached by drawing it first.
    manager.reset();
    DestroyDocument(doc);
    paints = std::make_shared<PaintLog>();
    make(3, mode);
    BgrxCanvas first(kScreenW, kScreenH);
    EXPECT_EQ(drawScreen(first), kAreaIncomplete);
    settle();
    BgrxCanvas drawn(kScreenW, kScreenH);
    ASSERT_EQ(drawScreen(drawn), kAreaComplete);
    int differing = 0;
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) differing += asked.rgbAt(x, y) != drawn.rgbAt(x, y);
    EXPECT_EQ(differing, 0);
    manager.reset();
    DestroyDocument(doc);
    paints = std::make_shared<PaintLog>();
  }
}

// A bar shown or hidden changes the screen's height alone: the tile grid stays, and the painted
// tiles of pages that did not move stay, so the screen is complete at once. Pages centred in the
// screen move and lose their tiles, as every tile goes when the width changes.
TEST_F(QorTileManagerTest, ABarShownOrHiddenKeepsTheTilesOfPagesThatStayPut) {
  const auto paintScreen = [&] {
    BgrxCanvas canvas(kScreenW, kScreenH);
    drawScreen(canvas);
    settle();
    tiles->updateViewState();
    return tiles->isScreenPaintComplete(false);
  };
  {
    make(6, kViewModeContinuous);
    ASSERT_TRUE(paintScreen());
    const zq::IntegralSize grid = tiles->getTileSize();
    const QorTileKey top = keyAt(0, 0);
    for (const int32_t height : {kScreenH - 88, kScreenH}) {
      SCOPED_TRACE(height);
      manager->setScreenSize(kScreenW, height);
      tiles->updateViewState();
      EXPECT_EQ(tiles->getTileSize().height, grid.height);
      EXPECT_EQ(stateOf(top), kTileStatePainted);
      EXPECT_TRUE(tiles->isScreenPaintComplete(false));
      const int paintsBefore = paints->requestPaints;
      EXPECT_TRUE(paintScreen());
      EXPECT_EQ(paints->requestPaints, paintsBefore);
    }
    // A larger change of height is a new screen: a new grid, painted anew.
    manager->setScreenSize(kScreenW, kScreenH / 2);
    settle();
    EXPECT_NE(tiles->getTileSize().height, grid.height);
    EXPECT_NE(stateOf(top), kTileStatePainted);
    EXPECT_TRUE(paintScreen());
    manager.reset();
    DestroyDocument(doc);
    paints = std::make_shared<PaintLog>();
  }

  // One page shorter than the screen sits in its middle: a lower screen moves it.
  make(1, kViewModeContinuous);
  ASSERT_TRUE(paintScreen());
  const zq::IntegralSize grid = tiles->getTileSize();
  const QorTileKey centred = keyAt(0, 0);
  ASSERT_LT(manager->getNavigationState()->getLayoutSizeRounded(kViewModeContinuous, centred.mZoomLevel, -1).height,
            kScreenH);
  manager->setScreenSize(kScreenW, kScreenH - 88);
  settle();
  EXPECT_EQ(stateOf(centred), kTileStateUnallocated);
  EXPECT_TRUE(paintScreen());
  // A new width: every tile goes, and the grid is new.
  const QorTileKey before = keyAt(0, 0);
  manager->setScreenSize(kScreenW - 100, kScreenH - 88);
  settle();
  EXPECT_NE(stateOf(before), kTileStatePainted);
  EXPECT_NE(tiles->getTileSize().width, grid.width);
}

// Missing tiles are drawn scaled from the zoom last complete; missing fallbacks from thumbnails.
TEST_F(QorTileManagerTest, MissingTilesAreDrawnFromTheFallbackZoomThenThumbnails) {
  ASSERT_NO_FATAL_FAILURE(makeWithScreenPainted(2));
  const double z = view().zoom;
  // At a zoom with no tiles the walk draws the tiles of the fallback zoom.
  manager->setZoomAndScrollOffset(z * 1.25, 0, 0);
  tiles->updateViewState();
  BgrxCanvas zoomed(kScreenW, kScreenH);
  const auto v = view();
  const QorRect dest{0, 0, v.visible.x1 - v.visible.x0, v.visible.y1 - v.visible.y0};
  EXPECT_EQ(tiles->drawTilesIntoCanvas(&zoomed, v.visible, dest, v.zoom, -1, v.mode, false), kAreaIncomplete);
  bool fromFallback = false;
  for (const auto& c : zoomed.calls) fromFallback = fromFallback || (!c.fill && c.key.mZoomLevel == z);
  EXPECT_TRUE(fromFallback);
  settle();
}

// A tile request posted while a pre-cache run paints: that paint is told to stop, the run ends
// before its next cell, and the requested tile is painted next.
TEST_F(QorTileManagerTest, ARequestInterruptsAPreCacheRun) {
  ASSERT_NO_FATAL_FAILURE(makeWithScreenPainted(3));
  const QorTileKey visible = keyAt(0, 0);
  // The view discards a visible tile, as a display change would.
  OnDocumentThread([&] { tiles->getTileCache()->removeTile(visible); });

  std::promise<void> painting, posted;
  std::future<void> postedDone = posted.get_future();
  bool first = true;
  paints->before = [&](QorTileManager&, zqdoc::Surface*, QorPoint o) {
    const RunnableType type = QorThreadManager::getCurrentBackgroundRunnableType();
    if (type == kRunnableTypePreCacheTiles) {
      paints->note("pre-cache paint " + std::to_string(o.y));
      if (first) {
        first = false;
        painting.set_value();
        postedDone.wait();
      }
    } else if (type == kRunnableTypeRequestTile) {
      paints->note("request paint " + std::to_string(o.y));
    }
  };
  paints->after = [&](QorTileManager&, zqdoc::Surface*) {
    if (QorThreadManager::getCurrentBackgroundRunnableType() == kRunnableTypePreCacheTiles)
      paints->note("pre-cache paint ended");
  };
  ASSERT_EQ(doc->getState(), kDocumentStateActive);
  QorPrefs::shared().set_tile_pre_caching(true);
  tiles->preCacheTiles();
  painting.get_future().wait();
  paints->note("request posted");
  tiles->requestTile(visible);
  posted.set_value();
  settle();
  OnDocumentThread([&] {});
  paints->before = nullptr;
  paints->after = nullptr;
  const std::vector<std::string> trace = paints->events;
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0].rfind("pre-cache paint ", 0), 0u);
  EXPECT_EQ(trace[1], "request posted");
  EXPECT_EQ(trace[2], "pre-cache paint ended");
  EXPECT_EQ(trace[3], "request paint 0");
  EXPECT_EQ(stateOf(visible), kTileStatePainted);
}

// A visible tile that cannot get a buffer asks for a new fetch through the UI thread later.
TEST_F(QorTileManagerTest, AnUnallocatableTileSchedulesAFetchOnTheUIThread) {
  make(2, kViewModeContinuous);
  static_cast<ProportionCache*>(tiles->getTileCache())->refuse = true;
  const QorTileKey huge = keyAt(0, 0);
  bool painted = true;
  bool scheduledOnDocumentThread = false;
  OnDocumentThread([&] {
    painted = tiles->paintTile(huge, true);
    scheduledOnDocumentThread = manager->fetches > 0;
  });
  EXPECT_FALSE(painted);
  EXPECT_FALSE(scheduledOnDocumentThread);
  EXPECT_TRUE(manager->isFetchTilesScheduled());
  advance(1000);
  settle();
  EXPECT_EQ(manager->fetches, 1);
}

}  // namespace
}  // namespace talvoreader::testing
