// Thumbnails of one document: small whole-page images for the page scrubber and thumbnail views,
// and the stand-in the tile manager draws where a page's tiles are missing. They are painted on the
// document thread into a cache of their own and reported to the user interface when ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorTileCache.h"
#include "talvoreader/QorTileKey.h"

namespace talvoreader {

class QorDocViewManager;
class QorDocViewNavigationState;
class QorDocument;

// The pages of the visible area, first and last inclusive.
struct QorPageRange {
  QorPageNum first = 0;
  QorPageNum last = 0;
};

class QorThumbnailManager {
 public:
  // Thumbnails held before one must make room for another.
  static constexpr int32_t kMaxThumbnailCount = 10;

  // The cache is made here (`QorTileCacheIOS::create`) unless one is given.
  explicit QorThumbnailManager(QorDocViewManager* viewManager, std::unique_ptr<QorTileCache> cache = nullptr);
  QorThumbnailManager(const QorThumbnailManager&) = delete;
  QorThumbnailManager& operator=(const QorThumbnailManager&) = delete;
  virtual ~QorThumbnailManager();

  // Document thread: paints the key's thumbnail unless it is painted, making room first.
  virtual void paintThumbnail(const QorTileKey& key);
  // Posts the ready runnable to the UI thread, which calls onThumbnailReady.
  virtual void thumbnailReady(QorPageNum page);
  virtual void onThumbnailReady(QorPageNum page) = 0;
  // Posts the cancelled runnable to the UI thread, which calls onThumbnailCancelled.
  virtual void thumbnailCancelled(const QorTileKey& key);
  virtual void onThumbnailCancelled(const QorTileKey& /*key*/) {}
  virtual bool shouldPaintThumbnail(const QorTileKey& /*key*/) { return true; }

  // The box a thumbnail is fitted into, in pixels; ignored unless both are non-zero.
  void setThumbnailSize(int32_t width, int32_t height);
  int32_t getThumbnailWidth() const { return mThumbWidth.load(std::memory_order_relaxed); }
  int32_t getThumbnailHeight() const { return mThumbHeight.load(std::memory_order_relaxed); }
  // The layout whose page tables size the thumbnails (the view manager's navigation state).
  void setNavigationState(QorDocViewNavigationState* state) { mNavigationState = state; }

  // Page n fitted into the box: zoom = min(box width / w, box height / h), view mode 2, size
  // rounded half away from zero, memory class 1, kind thumbnail.
  QorTileKey getThumbnailTileKey(QorPageNum page) const;
  // The page's thumbnail (possibly an empty handle). When it is not painted and `paintIfMissing`:
  // painted at once on the document thread, else posted there (while scrubbing, a new page first
  // cancels the queued thumbnail paints).
  QorTileObj requestThumbnail(QorPageNum page, bool paintIfMissing);
  // Only with GPU rendering; clearing it forgets the last scrubbed page.
  void setScrubbing(bool scrubbing);
  bool isScrubbing() const { return mScrubbing; }
  // Marks every thumbnail discarded.
  void clearCachedThumbnails();
  // Empties the cache on the document thread, waiting for it when asked.
  void clearThumbnailCache(bool wait);

  // Document thread (false and nothing done on the UI thread): the thumbnails of pages `from` to
  // `to` inclusive, either direction, for the pre-caching around `current`.
  bool paintThumbnailRange(QorPageNum from, QorPageNum to, QorPageRange current);
  // Up to `count` thumbnails in queue order around `current`; true after `count` of them.
  bool paintQueuedThumbnails(int32_t count, QorPageRange current);

  QorTileCache* getCache() const { return mCache.get(); }
  QorDocViewManager* getDocViewManager() const { return mViewManager; }
  QorPageNum getLastQueuedPage() const { return mLastQueuedPage; }

 protected:
  QorDocument* getDocument() const;
  int32_t getPageCount() const;

 private:
  bool pageSize(QorPageNum page, double* width, double* height) const;
  bool isPainted(QorPageNum page);
  bool evictVictim(const QorTileKey& reference);
  bool paintIfNeeded(QorPageNum page, QorPageRange current);
  bool makeRoom(const QorTileKey& key, QorPageRange current);
  bool paintNow(const QorTileKey& key);
  QorPageNum nextQueuedPage(QorPageRange current);

  QorDocViewManager* mViewManager;
  QorDocViewNavigationState* mNavigationState = nullptr;
  std::shared_ptr<QorTileCache> mCache;  // shared with a queued clear
  // Queued runnables reach the manager through this; it is emptied when the manager goes.
  std::shared_ptr<QorThumbnailManager*> mSelf;
  std::atomic<int32_t> mThumbWidth{152};
  std::atomic<int32_t> mThumbHeight{162};
  QorPageNum mLastQueuedPage = 0;
  int32_t mMaxCount = kMaxThumbnailCount;
  bool mScrubbing = false;
  QorPageNum mLastScrubbedPage = -1;
};

}  // namespace talvoreader
