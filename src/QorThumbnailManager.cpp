/*
 * Produces page thumbnails as cached tiles, with one key per page for the current thumbnail size,
 * and tells the UI thread when one is ready or cancelled. A request on the UI thread returns what
 * the cache holds and queues a paint; on another thread the paint happens before the call returns.
 * Range and queue painting fill the cache from the background and evict pages far from the view to
 * make room. Most runnables hold a weak token to the manager, so those that start after its
 * destruction do nothing, while the one that clears the cache shares the cache itself.
 */
#include "talvoreader/QorThumbnailManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPixelMemory.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorTileUtils.h"
#include "vellodoc/PDFProvider.h"

namespace talvoreader {

namespace {

using ManagerToken = std::weak_ptr<QorThumbnailManager*>;

// Document thread: paints the key's thumbnail, or reports it cancelled.
class QorPaintThumbnailRunnable final : public QorRunnable {
 public:
  // The token is a weak pointer to a shared cell holding the manager's address, so a waiting
  // runnable keeps neither of them alive.
  QorPaintThumbnailRunnable(QorDocument* document, ManagerToken manager, const QorTileKey& key)
      : QorRunnable(document), mManager(std::move(manager)), mKey(key) {}
  void operator()() override {
    if (auto m = mManager.lock()) {
      // The question is put when the runnable runs, not when it was queued, and a refusal still
      // reaches the UI thread through thumbnailCancelled().
      if ((*m)->shouldPaintThumbnail(mKey))
        (*m)->paintThumbnail(mKey);
      else
        (*m)->thumbnailCancelled(mKey);
    }
  }
  RunnableType getType() override { return kRunnableTypePaintThumbnail; }
  // A paint dropped from the queue takes the same route as one refused at run time, so the UI side
  // sees one kind of cancellation.
  void canceledBeforeExecution() override {
    if (auto m = mManager.lock()) (*m)->thumbnailCancelled(mKey);
  }

 private:
  ManagerToken mManager;
  QorTileKey mKey;
};

class QorThumbnailReadyRunnable final : public QorRunnable {
 public:
  QorThumbnailReadyRunnable(QorDocument* document, ManagerToken manager, QorPageNum page)
      : QorRunnable(document), mManager(std::move(manager)), mPage(page) {}
  void operator()() override {
    if (auto m = mManager.lock()) (*m)->onThumbnailReady(mPage);
  }

 private:
  ManagerToken mManager;
  QorPageNum mPage;
};

class QorThumbnailCancelledRunnable final : public QorRunnable {
 public:
  QorThumbnailCancelledRunnable(QorDocument* document, ManagerToken manager, const QorTileKey& key)
      : QorRunnable(document), mManager(std::move(manager)), mKey(key) {}
  void operator()() override {
    if (auto m = mManager.lock()) (*m)->onThumbnailCancelled(mKey);
  }

 private:
  ManagerToken mManager;
  QorTileKey mKey;
};

// Document thread: empties the cache, which lives as long as this runnable needs it.
class QorClearThumbnailCacheRunnable final : public QorRunnable {
 public:
  QorClearThumbnailCacheRunnable(QorDocument* document, std::shared_ptr<QorTileCache> cache)
      : QorRunnable(document), mCache(std::move(cache)) {}
  void operator()() override { mCache->clear(); }

 private:
  std::shared_ptr<QorTileCache> mCache;
};

}  // namespace

QorThumbnailManager::QorThumbnailManager(QorDocViewManager* viewManager, std::unique_ptr<QorTileCache> cache)
    : mViewManager(viewManager),
      mCache(cache ? std::move(cache) : std::unique_ptr<QorTileCache>(createPlatformTileCache())),
      mSelf(std::make_shared<QorThumbnailManager*>(this)) {}

// Dropping the manager's strong reference makes lock() fail in runnables that start later.
QorThumbnailManager::~QorThumbnailManager() { mSelf.reset(); }

QorDocument* QorThumbnailManager::getDocument() const { return mViewManager ? mViewManager->getDocument() : nullptr; }

int32_t QorThumbnailManager::getPageCount() const { return mNavigationState ? mNavigationState->getNumPages() : 0; }

void QorThumbnailManager::setThumbnailSize(int32_t width, int32_t height) {
  // A zero in either dimension leaves both stored values as they were.
  if (width == 0 || height == 0) return;
  mThumbWidth.store(width, std::memory_order_relaxed);
  mThumbHeight.store(height, std::memory_order_relaxed);
}

// On false the outputs are either untouched or unusable as sizes, so test the result before
// reading them.
bool QorThumbnailManager::pageSize(QorPageNum page, double* width, double* height) const {
  if (!mNavigationState || page < 0 || page >= mNavigationState->getNumPages()) return false;
  *width = mNavigationState->mPagesWidthValueAtIndex(static_cast<uint32_t>(page));
  *height = mNavigationState->mPagesHeightValueAtIndex(static_cast<uint32_t>(page));
  return std::isfinite(*width) && std::isfinite(*height) && *width > 0 && *height > 0;
}

QorTileKey QorThumbnailManager::getThumbnailTileKey(QorPageNum page) const {
  QorTileKey key;
  key.mPageNum = page;
  key.mViewMode = kViewModeSinglePage;
  key.mMemoryInfo = 1;
  key.mTileType = kTileTypeThumbnail;
  double w = 0, h = 0;
  if (!pageSize(page, &w, &h)) return key;  // no such page: an empty size, never painted
  // The smaller ratio fits the whole page in the box and keeps its shape: a 600 x 800 page in a
  // 150 x 150 box gives min(0.25, 0.1875) = 0.1875, hence a tile of 113 x 150.
  const double scale = std::min(getThumbnailWidth() / w, getThumbnailHeight() / h);
  if (!std::isfinite(scale) || scale <= 0) return key;
  key.mZoomLevel = scale;
  // The cap comes before rounding, so that the result fits int32_t. A very thin page can still
  // round to 0, and the painting paths refuse such a key.
  const auto round = [](double v) { return static_cast<int32_t>(std::lround(std::min(v, 32768.0))); };
  key.mTileSize = zq::IntegralSize(round(w * scale), round(h * scale));
  return key;
}

QorTileObj QorThumbnailManager::requestThumbnail(QorPageNum page, bool paintIfMissing) {
  const QorTileKey key = getThumbnailTileKey(page);
  QorTileObj tile = mCache->getTile(key, false);
  if (tile.getState() == kTileStatePainted || !paintIfMissing) return tile;
  if (key.mTileSize.width <= 0 || key.mTileSize.height <= 0) return tile;
  if (!QorThreadManager::isUIThread()) {
    paintThumbnail(key);
    // Read again because the paint may have failed and removed its tile; the caller must check the
    // state.
    return mCache->getTile(key, false);
  }
  QorDocument* document = getDocument();
  // During a scrub, moving to another page drops the paints still queued for earlier ones, so the
  // queue does not grow with each page passed. Asking again for the same page cancels nothing.
  if (mScrubbing && page != mLastScrubbedPage) {
    QorThreadManager::cancelMessages(document, kRunnableTypePaintThumbnail, false);
    mLastScrubbedPage = page;
  }
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new QorPaintThumbnailRunnable(document, mSelf, key)));
  return tile;
}

void QorThumbnailManager::setScrubbing(bool scrubbing) {
  if (!QorApp::Get().isGPURenderingSupported()) return;
  mScrubbing = scrubbing;
  // No valid page equals -1, so the first request of the next scrub also cancels what is queued.
  if (!scrubbing) mLastScrubbedPage = -1;
}

void QorThumbnailManager::clearCachedThumbnails() { QorTileUtils::removeAllTiles(mCache.get(), mViewManager); }

void QorThumbnailManager::clearThumbnailCache(bool wait) {
  QorRunnableSmartPtr r(new QorClearThumbnailCacheRunnable(getDocument(), mCache));
  if (wait)
    QorThreadManager::postToBackgroundThreadAndWait(r);
  else
    QorThreadManager::postToBackgroundThread(r);
}

void QorThumbnailManager::thumbnailReady(QorPageNum page) {
  QorThreadManager::postToUIThread(QorRunnableSmartPtr(new QorThumbnailReadyRunnable(getDocument(), mSelf, page)));
}

void QorThumbnailManager::thumbnailCancelled(const QorTileKey& key) {
  QorThreadManager::postToUIThread(QorRunnableSmartPtr(new QorThumbnailCancelledRunnable(getDocument(), mSelf, key)));
}

// Removes the tile of the reference's memory class whose page is farthest from it. Tiles of the
// reference page itself have distance 0 and are never chosen, and on a tie the first key wins: for
// page 10 with 3, 9 and 17 cached in that order, page 3 goes.
bool QorThumbnailManager::evictVictim(const QorTileKey& reference) {
  const QorTileKey* victim = nullptr;
  int64_t farthest = 0;
  // The victim pointer points into this copy, so it stays valid while removeTile() changes the
  // cache's own list.
  const std::vector<QorTileKey> keys = mCache->getKeys();
  for (const QorTileKey& k : keys) {
    if (k.mMemoryInfo != reference.mMemoryInfo) continue;
    const int64_t distance = std::llabs(int64_t{k.mPageNum} - reference.mPageNum);
    if (distance >= 1 && distance > farthest) {
      farthest = distance;
      victim = &k;
    }
  }
  return victim && mCache->removeTile(*victim, false);
}

void QorThumbnailManager::paintThumbnail(const QorTileKey& key) {
  QorDocument* document = getDocument();
  if (!document || key.mTileSize.width <= 0 || key.mTileSize.height <= 0) return;
  QorTileObj tile = mCache->getTile(key, false);
  if (tile.getState() == kTileStatePainted) return;
  if (tile.getState() == kTileStateUnallocated) {
    const bool full = !mCache->canAddTile(key, mCache->getCacheSizeMB()) ||
                      mCache->getKeyCount() >= static_cast<size_t>(kMaxThumbnailCount);
    // The first eviction needs both a full cache and at least mMaxCount keys; below that count the
    // allocation is simply tried.
    if (full && mCache->getKeyCount() >= static_cast<size_t>(mMaxCount)) evictVictim(key);
    tile = mCache->getTile(key, true);
  }
  if (tile.getState() == kTileStateUnallocated) {
    // The allocation failed, so one more tile is given up if the count limit is reached, and the
    // second failure ends the paint without a message.
    if (mCache->getKeyCount() >= static_cast<size_t>(kMaxThumbnailCount)) evictVictim(key);
    tile = mCache->getTile(key, true);
    if (tile.getState() == kTileStateUnallocated) return;
  }
  if (!document->paintRectForThumbnail(&tile, QorSize{key.mTileSize.width, key.mTileSize.height}, key.mPageNum)) {
    // A failed paint must not leave an allocated but blank tile behind, as it would go on taking
    // up room in the cache.
    mCache->removeTile(key, false);
    QorTileUtils::postCanvasRedraw(mViewManager, key);
    return;
  }
  // The state changes before the message is posted, so that the UI thread finds a painted tile
  // when it handles it.
  tile.setTileStateChecked(kTileStatePainted, false);
  thumbnailReady(key.mPageNum);
}

bool QorThumbnailManager::isPainted(QorPageNum page) {
  return mCache->getTile(getThumbnailTileKey(page), false).getState() == kTileStatePainted;
}

// Decides whether a tile may be added for background painting, giving up at most one other tile.
// Distances count from the middle of the visible pages.
bool QorThumbnailManager::makeRoom(const QorTileKey& key, QorPageRange current) {
  if (key.mMemoryInfo == 1) {
    size_t held = 0;
    for (const QorTileKey& k : mCache->getKeys()) held += k.mMemoryInfo == 1;
    if (held <= static_cast<size_t>(kMaxThumbnailCount)) return true;
  }
  if (mCache->canAddTile(key, mCache->getCacheSizeMB())) return true;
  const QorPageNum middle = static_cast<QorPageNum>((int64_t{current.first} + current.last) / 2);
  const QorTileKey reference = getThumbnailTileKey(middle);
  const QorTileKey* victim = nullptr;
  int64_t farthest = 0;
  const std::vector<QorTileKey> keys = mCache->getKeys();
  for (const QorTileKey& k : keys) {
    if (k.mMemoryInfo != reference.mMemoryInfo) continue;
    const int64_t distance = std::llabs(int64_t{k.mPageNum} - middle);
    if (distance >= 1 && distance > farthest) {
      farthest = distance;
      victim = &k;
    }
  }
  // Only a page nearer than the victim may replace it, or two distant pages would keep evicting
  // each other. With pages 10 to 12 in view and page 30 the farthest cached (19 from 11), page 20
  // replaces it and page 40 is refused.
  if (!victim || std::llabs(int64_t{key.mPageNum} - middle) >= farthest) return false;
  return mCache->removeTile(*victim, false);
}

bool QorThumbnailManager::paintNow(const QorTileKey& key) {
  QorDocument* document = getDocument();
  if (!document) return false;
  QorTileObj tile = mCache->getTile(key, true);
  if (tile.getState() == kTileStateUnallocated) {
    if (mCache->getKeyCount() >= static_cast<size_t>(kMaxThumbnailCount)) evictVictim(key);
    tile = mCache->getTile(key, true);
    if (tile.getState() == kTileStateUnallocated) return false;
  }
  if (tile.getState() == kTileStatePainted) return true;
  if (!document->paintRectForThumbnail(&tile, QorSize{key.mTileSize.width, key.mTileSize.height}, key.mPageNum)) {
    mCache->removeTile(key, false);
    return false;
  }
  tile.setTileStateChecked(kTileStatePainted, false);
  thumbnailReady(key.mPageNum);
  return true;
}

bool QorThumbnailManager::paintIfNeeded(QorPageNum page, QorPageRange current) {
  QorDocument* document = getDocument();
  // Checked before each page, so a long background run stops soon after precaching is cancelled.
  if (!document || QorThreadManager::shouldCancelMessage(document->getDocID(), kRunnableTypePreCacheTiles)) return false;
  QorTileKey key = getThumbnailTileKey(page);
  if (key.mTileSize.width <= 0 || key.mTileSize.height <= 0) return false;
  if (mCache->getTile(key, false).getState() == kTileStatePainted) return true;
  return makeRoom(key, current) && paintNow(key);
}

bool QorThumbnailManager::paintThumbnailRange(QorPageNum from, QorPageNum to, QorPageRange current) {
  if (QorThreadManager::isUIThread()) return false;
  const int32_t count = getPageCount();
  // The range may run either way: from 5 to 3 visits 5, 4, 3. Pages outside the document are
  // skipped, while a page that cannot be painted ends the walk.
  const int64_t step = from <= to ? 1 : -1;
  for (int64_t p = from;; p += step) {
    if (p >= 0 && p < count && !paintIfNeeded(static_cast<QorPageNum>(p), current)) return false;
    if (p == to) break;
  }
  return true;
}

// Picks the next page to paint: first those in view, then outward. Comparing with mLastQueuedPage
// makes the sides alternate: with 4 to 6 painted, their neighbours unpainted and an earlier last
// page of 0, successive calls give 7, 3, 8, 2. When one side has run out the other is searched.
QorPageNum QorThumbnailManager::nextQueuedPage(QorPageRange current) {
  const int32_t count = getPageCount();
  if (count <= 0) return -1;
  const auto unpainted = [&](int64_t p) { return p >= 0 && p < count && !isPainted(static_cast<QorPageNum>(p)); };
  const auto after = [&]() -> int64_t {
    for (int64_t p = std::max<int64_t>(int64_t{current.last} + 1, 0); p < count; ++p)
      if (unpainted(p)) return p;
    return -1;
  };
  const auto before = [&]() -> int64_t {
    for (int64_t p = std::min<int64_t>(int64_t{current.first} - 1, count - 1); p >= 0; --p)
      if (unpainted(p)) return p;
    return -1;
  };
  int64_t chosen = -1;
  for (int64_t p = std::max<int64_t>(current.first, 0); p <= current.last && p < count; ++p)
    if (unpainted(p)) {
      chosen = p;
      break;
    }
  if (chosen < 0) {
    if (current.first >= mLastQueuedPage || current.first == 0) {
      chosen = after();
      if (chosen < 0) chosen = before();
    } else if (!(mLastQueuedPage < current.last && int64_t{current.last} + 1 < count)) {
      chosen = before();
      if (chosen < 0) chosen = after();
    }
  }
  if (chosen >= 0) mLastQueuedPage = static_cast<QorPageNum>(chosen);
  return static_cast<QorPageNum>(chosen);
}

bool QorThumbnailManager::paintQueuedThumbnails(int32_t count, QorPageRange current) {
  if (QorThreadManager::isUIThread()) return false;
  for (int32_t i = 0; i < count; ++i) {
    // Chosen afresh each round, since the page just painted changes which pages are left.
    const QorPageNum page = nextQueuedPage(current);
    if (page < 0 || !paintIfNeeded(page, current)) return false;
    // A queued page is away from the view: the engine's caches its thumbnail built go with it, so
    // that painting the queue does not hold every page's display list and fonts at once, and so do
    // the heap pages they held (and those the frames shown meanwhile freed), so that the thumbnails
    // kept are not added to them.
    vellodoc::releaseEngineCaches();
    pixelmemory::giveBackFreedHeap();
  }
  return true;
}

}  // namespace talvoreader
