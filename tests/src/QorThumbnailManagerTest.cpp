// The thumbnail manager: thumbnail keys, requests from the user interface with the scrubbing rule,
// painting on the document thread with eviction by page distance, the pre-caching paths and the
// order of the paint queue.
#include "talvoreader/QorThumbnailManager.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/QorThumbnailManagerIOS.h"
#include "talvoreader/iOS/QorTileCacheIOS.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

// Records the redraws and thumbnail reports that reach the user interface.
class ThumbViewManager : public RecordingViewManager {
 public:
  using RecordingViewManager::RecordingViewManager;
  void requestCanvasRedraw(const QorTileKey& key) override { redraws.push_back(key.mPageNum); }
  std::vector<int32_t> redraws;
};

class TestThumbnailManager : public QorThumbnailManagerIOS {
 public:
  using QorThumbnailManagerIOS::QorThumbnailManagerIOS;
  void onThumbnailCancelled(const QorTileKey& key) override { cancelled.push_back(key.mPageNum); }
  std::vector<int32_t> cancelled;
};

struct Device {
  uint64_t freeMemory = 100000, minFreeMemory = 0;
  QorTileCacheResources resources() {
    return {[this] { return freeMemory; }, [this] { return minFreeMemory; }, [] { return uint64_t{100000}; },
            [] { return uint64_t{1536 * 2048}; }};
  }
};

class QorThumbnailManagerTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().gpuSupported = false;
    MiraTile::setUseMemoryMappedBuffersForTesting(true);
  }
  void TearDown() override {
    manager.reset();
    navigation.reset();
    viewManager.reset();
    DestroyDocument(doc);
    sharedApp().gpuSupported = false;
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    ReaderClockTest::TearDown();
  }
  // A document of `pages` letter pages, opened unless asked not to, with its thumbnail manager;
  // the layout may claim more pages than the file has.
  void make(int pages, bool open = true, int layoutPages = 0, bool damaged = false) {
    doc = std::make_unique<QorDocument>(
        WriteFile(dir.path / "t.pdf", damaged ? std::string("not a PDF file") : MakePdf(std::vector<PageSpec>(pages))));
    if (open) OpenDocument(*doc);
    widths.assign(1, 612);
    heights.assign(1, 792);
    QorPageTables tables;
    tables.widths = widths.data();
    tables.heights = heights.data();
    tables.geometry = &geometry;
    tables.pageCount = layoutPages > 0 ? layoutPages : pages;
    viewManager = std::make_unique<ThumbViewManager>(doc.get());
    navigation = std::make_unique<QorDocViewNavigationState>(&listener, tables, nullptr, 1536, 2048);
    manager = std::make_unique<TestThumbnailManager>(viewManager.get(), std::make_unique<QorTileCacheIOS>(device.resources()));
    manager->setNavigationState(navigation.get());
  }
  std::vector<int32_t> heldPages() {
    std::vector<int32_t> pages;
    for (const QorTileKey& k : manager->getCache()->getKeys()) pages.push_back(k.mPageNum);
    std::sort(pages.begin(), pages.end());
    return pages;
  }
  void paintOnDocumentThread(QorPageNum page) {
    OnDocumentThread([&] { manager->requestThumbnail(page, true); });
  }

  mira::testkit::ScratchDir dir{"mira-thumbnails-"};
  std::unique_ptr<QorDocument> doc;
  std::vector<double> widths, heights;
  QorPageGeometry geometry{0, 0, 612, 792, 0};
  QorDocViewNavigationListener listener;
  std::unique_ptr<ThumbViewManager> viewManager;
  std::unique_ptr<QorDocViewNavigationState> navigation;
  Device device;
  std::unique_ptr<TestThumbnailManager> manager;
};

TEST_F(QorThumbnailManagerTest, ThumbnailKeyFitsThePageIntoTheBox) {
  make(2, false);
  const QorTileKey key = manager->getThumbnailTileKey(1);
  EXPECT_NEAR(key.mZoomLevel, 162.0 / 792, 1e-12);
  EXPECT_EQ(key.mTileSize.width, 125);
  EXPECT_EQ(key.mTileSize.height, 162);
  EXPECT_EQ(key.mPageNum, 1);
  EXPECT_EQ(key.mViewMode, kViewModeSinglePage);
  EXPECT_EQ(key.mMemoryInfo, 1);
  EXPECT_EQ(key.mTileType, kTileTypeThumbnail);
  EXPECT_EQ(key.mPos.x, 0);
  // A box with a zero side is ignored; a wider box fits the height.
  manager->setThumbnailSize(0, 500);
  EXPECT_EQ(manager->getThumbnailTileKey(0).mTileSize.height, 162);
  manager->setThumbnailSize(612, 396);
  EXPECT_EQ(manager->getThumbnailTileKey(0).mTileSize.width, 306);
  // Pages outside the document have no thumbnail.
  EXPECT_EQ(manager->getThumbnailTileKey(2).mTileSize.width, 0);
  EXPECT_FALSE(manager->requestThumbnail(2, true).hasTile());
}

TEST_F(QorThumbnailManagerTest, RequestsPaintOnTheDocumentThreadAndReportReady) {
  make(3);
  QorTileObj tile = manager->requestThumbnail(1, true);
  EXPECT_EQ(tile.getState(), kTileStateUnallocated);
  settle();
  EXPECT_EQ(manager->requestThumbnail(1, false).getState(), kTileStatePainted);
  EXPECT_EQ(viewManager->redraws, std::vector<int32_t>{1});
  // Asked on the document thread, the thumbnail is painted before the answer.
  int32_t state = 0;
  OnDocumentThread([&] { state = manager->requestThumbnail(2, true).getState(); });
  EXPECT_EQ(state, kTileStatePainted);
  // Cleared without waiting, then the cache is empty once the document thread got there.
  manager->clearCachedThumbnails();
  EXPECT_EQ(manager->requestThumbnail(2, false).getState(), kTileStateDiscarded);
  manager->clearThumbnailCache(false);
  settle();
  EXPECT_EQ(manager->getCache()->getKeyCount(), 0u);
  EXPECT_EQ(manager->requestThumbnail(2, false).getState(), kTileStateUnallocated);
}

// A paint that fails removes its key and still asks for a redraw, so that the view shows its
// placeholder.
TEST_F(QorThumbnailManagerTest, FailedPaintStillRedraws) {
  make(0, true, 3, true);  // a file that does not load: nothing can be painted
  ASSERT_NE(doc->getLoadState(), kLoadStateLoaded);
  manager->requestThumbnail(2, true);
  settle();
  EXPECT_EQ(manager->getCache()->getKeyCount(), 0u);
  EXPECT_EQ(viewManager->redraws, std::vector<int32_t>{2});
  bool ok = true;
  OnDocumentThread([&] { ok = manager->paintThumbnailRange(0, 2, QorPageRange{0, 0}); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(manager->getCache()->getKeyCount(), 0u);
}

// While the scrubber is dragged each new page cancels the queued paints; after the drag nothing is
// cancelled. Without GPU rendering there is no scrubbing.
TEST_F(QorThumbnailManagerTest, ScrubbingCancelsQueuedPaints) {
  struct Case {
    bool gpu;
    std::vector<int32_t> cancelled, painted;
  } cases[] = {{true, {1, 2, 2}, {3, 4, 5}}, {false, {}, {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gpu);
    sharedApp().gpuSupported = c.gpu;
    make(6);
    manager->setScrubbing(true);
    EXPECT_EQ(manager->isScrubbing(), c.gpu);
    QorThreadManager::pauseBackgroundThread();
    for (int page : {1, 2, 2, 3}) manager->requestThumbnail(page, true);
    QorThreadManager::resumeBackgroundThread();
    settle();
    manager->setScrubbing(false);
    for (int page : {4, 5}) manager->requestThumbnail(page, true);
    settle();
    EXPECT_EQ(manager->cancelled, c.cancelled);
    EXPECT_EQ(viewManager->redraws, c.painted);
    manager.reset();
    DestroyDocument(doc);
  }
}

// Requests evict the thumbnail farthest from the requested page once ten are held; the pre-cache
// path admits an eleventh without asking the cache and then follows the cache's rule.
TEST_F(QorThumbnailManagerTest, EvictionByPageDistance) {
  make(16);
  for (int p = 0; p < 10; ++p) paintOnDocumentThread(p);
  EXPECT_EQ(heldPages(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  struct Step {
    int page;
    std::vector<int32_t> held;
  } steps[] = {
      {11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},   // page 0 is farthest
      {5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},    // already painted
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},     // 11 is farthest
      {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},   // page 0 is farthest again
  };
  for (const Step& s : steps) {
    paintOnDocumentThread(s.page);
    EXPECT_EQ(heldPages(), s.held) << s.page;
  }
  bool ok = false;
  OnDocumentThread([&] { ok = manager->paintThumbnailRange(12, 12, QorPageRange{12, 12}); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(heldPages().size(), 11u);
  // Past eleven the cache decides; refused, a page nearer the visible range than the farthest
  // thumbnail takes its place, a farther one does not.
  device.freeMemory = 0;
  OnDocumentThread([&] { ok = manager->paintThumbnailRange(13, 13, QorPageRange{12, 12}); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(heldPages(), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13}));
  OnDocumentThread([&] { ok = manager->paintThumbnailRange(0, 0, QorPageRange{12, 12}); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(heldPages().size(), 11u);
  // Not on the user interface's thread.
  EXPECT_FALSE(manager->paintThumbnailRange(14, 14, QorPageRange{14, 14}));
  EXPECT_FALSE(manager->paintQueuedThumbnails(1, QorPageRange{14, 14}));
}

// The queue's order for visible ranges moving forward and backward: the range first, then outward,
// the side depending on where the last queued page lies.
TEST_F(QorThumbnailManagerTest, QueueOrder) {
  struct Case {
    const char* what;
    QorPageRange prime;  // its first page goes through the queue first
    std::vector<int32_t> painted;  // painted beside the queue
    QorPageRange range;
    std::vector<int32_t> order;
  } cases[] = {
      {"from the start", {0, 0}, {1}, {3, 4}, {3, 4, 2, 5, 6, 7, 8, 9}},
      {"forward", {2, 2}, {3}, {5, 6}, {5, 6, 4, 7, 1, 8, 0, 9}},
      {"at the end", {0, 0}, {1}, {8, 9}, {8, 9, 7, 6, 5, 4, 3, 2}},
      {"back to the start", {6, 6}, {7}, {0, 1}, {0, 1, 2, 3, 4, 5, 8, 9}},
      {"backward", {6, 6}, {7}, {2, 3}, {2, 3, 1, 4, 0, 5, 8, 9}},
      {"back over the last queued page", {3, 3}, {2, 4}, {2, 4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(10);
    std::vector<int32_t> order;
    OnDocumentThread([&] {
      EXPECT_TRUE(manager->paintQueuedThumbnails(0, c.range));
      EXPECT_EQ(manager->getLastQueuedPage(), 0);
      EXPECT_TRUE(manager->paintQueuedThumbnails(1, c.prime));
      EXPECT_EQ(manager->getLastQueuedPage(), c.prime.first);
      for (int32_t p : c.painted) EXPECT_TRUE(manager->paintThumbnailRange(p, p, c.prime));
      for (size_t i = 0; i < 8; ++i) {
        if (!manager->paintQueuedThumbnails(1, c.range)) break;
        order.push_back(manager->getLastQueuedPage());
      }
    });
    EXPECT_EQ(order, c.order);
    manager.reset();
    DestroyDocument(doc);
  }
  // Once every page is painted the queue is empty.
  make(3);
  bool ok = true;
  OnDocumentThread([&] {
    EXPECT_TRUE(manager->paintQueuedThumbnails(3, QorPageRange{0, 0}));
    ok = manager->paintQueuedThumbnails(1, QorPageRange{0, 0});
  });
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace talvoreader::testing
