// The tile manager of one document view: which tiles the view needs, drawing what is there into a
// canvas (scaled from an earlier zoom or from thumbnails where tiles are missing), asking the
// document thread for what is missing and telling the user interface when tiles are ready.
//
// The drawing side, the completeness queries and the requests run on the UI thread; painting,
// overlay composition, pre-caching and cache trimming run on the document thread through the
// manager's runnables. The document thread reads the view as the UI thread last recorded it
// (`updateViewState`), never the navigation state's moving parts directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorTileKey.h"
#include "zq/Geometry.h"

namespace zqdoc {
class Surface;
}

namespace talvoreader {

class QorBitmap;
class QorCanvas;
class QorDocViewManager;
class QorDocument;
class QorTileCache;
class QorTileIOS;

// Answers of the tile walks.
inline constexpr int32_t kAreaNoTile = 0;
inline constexpr int32_t kAreaIncomplete = 1;
inline constexpr int32_t kAreaComplete = 2;

// Fill colours of the drawing side.
inline constexpr uint32_t kTileBackgroundGrey = 0xC0C0C0;
inline constexpr uint32_t kMissingPageWhite = 0xFFFFFF;
inline constexpr uint32_t kMissingPageNight = 0x3A3A3A;

class QorTileManager {
 public:
  // What the document thread knows of the view: recorded on the UI thread.
  struct ViewState {
    double zoom = 1.0;
    PDFViewMode mode = kViewModeContinuous;
    QorPageNum currentPage = 0;
    int32_t pageCount = 0;
    QorRect visible;
    QorPoint scroll;
    QorSize view;
    QorSize galley;
  };

  // Makes both caches with the platform's cache (or takes the ones given, as the tests do).
  QorTileManager(QorDocViewManager* viewManager, int32_t screenWidth, int32_t screenHeight);
  QorTileManager(QorDocViewManager* viewManager, int32_t screenWidth, int32_t screenHeight,
                 std::unique_ptr<QorTileCache> tileCache, std::unique_ptr<QorTileCache> overlayTileCache);
  QorTileManager(const QorTileManager&) = delete;
  QorTileManager& operator=(const QorTileManager&) = delete;
  virtual ~QorTileManager();

  // --- UI thread ---
  // New tile size; every tile of both caches discarded, then the caches cleared. A small change of
  // the height alone keeps the tile size and the tiles whose pages have not moved.
  virtual void setScreenSize(int32_t width, int32_t height);
  // True when the visible area is completely painted at the current zoom, mode and page.
  virtual bool isScreenPaintComplete(bool overlayAware);
  // The walk without canvas and fallback: 0 no tile in the area, 1 some incomplete, 2 all complete.
  virtual int32_t isAreaPainted(const QorRect& area, double zoom, QorPageNum page, PDFViewMode mode,
                                bool overlayAware);
  // A page area at a zoom without tiles (a pinch in progress), scaled from existing tiles.
  virtual int32_t drawTransientZoom(QorCanvas* canvas, const QorRect& viewRect, const QorRect& dest, double zoom,
                                    QorPoint offset, QorPageNum page, PDFViewMode mode);
  virtual int32_t drawTilesIntoCanvas(QorCanvas* canvas, const QorRect& area, const QorRect& dest, double zoom,
                                      QorPageNum page, PDFViewMode mode, bool overlayAware);
  virtual void preCacheTiles();
  // A galley-pixel area of a page whose annotations changed; kAnyPage: of every page.
  static constexpr QorPageNum kAnyPage = -2;
  virtual void invalidateOverlayTiles(const QorRect& area, QorPageNum page);
  virtual void clearCache();
  virtual void releaseOffscreenTiles(bool wait);
  virtual void removeAllTiles();
  void requestTile(const QorTileKey& key);
  void requestOverlayTile(const QorTileKey& key);
  // Asks for the visible area's missing tiles at the current zoom, mode and page, as drawing it
  // does, without drawing: a screen not yet drawn has its tiles painted meanwhile.
  void requestVisibleTiles();
  // Records the view for the document thread; every UI entry point above does it first.
  void updateViewState();

  // --- The renderer's painting callbacks (document thread) ---
  virtual bool wantsIntermediateFeedback() { return mIntermediateFeedback.load(std::memory_order_acquire); }
  virtual void doIntermediateBlit(zqdoc::Surface* surface);
  virtual bool isSurfaceTileCurrent(zqdoc::Surface* surface);

  // --- Document thread: what the runnables do ---
  bool shouldSkipTileRequest(const QorTileKey& key);
  // True when the tile ended painted or discarded.
  bool paintTile(const QorTileKey& key, bool redraw);
  // CPU path: the area's tiles (the screen when empty) in one engine call of at most four tiles, or
  // in bands. False when nothing was painted this way.
  bool paintIntoLargerBitmap(const QorTileKey& key, bool forced, bool* allPainted, QorRect area);
  void calculateOverlayRequirement(const QorTileKey& key, bool redraw);
  bool paintOverlayTile(const QorTileKey& key, bool redraw);
  void invalidateOverlayTilesInCache(const QorRect& area, QorPageNum page, double zoom, PDFViewMode mode);
  void preCacheAroundView();
  bool preCachePage(QorPageNum page, int32_t memoryClass, bool* painted);
  bool preCacheTile(const QorTileKey& key);
  void trimCache();
  bool makeRoomFor(const QorTileKey& candidate);
  // An empty key (no size) when there is none.
  QorTileKey chooseVictim(int32_t memoryClass);
  bool isKeyCurrent(const QorTileKey& key);
  bool isNeededAsFallback(const QorTileKey& key);
  void releaseOffscreenTilesNow();
  // After a change of the screen's height: the tiles whose pages moved are discarded, then removed.
  void removeTilesLaidOutAnew(int32_t heightBefore, int32_t height);

  // --- Accessors ---
  QorDocViewManager* getDocViewManager() const { return viewManager_; }
  QorSize getScreenSize() const;
  zq::IntegralSize getTileSize() const;
  QorTileCache* getTileCache() const { return mTileCache.get(); }
  QorTileCache* getOverlayTileCache() const { return mOverlayTileCache.get(); }
  double getLastCompleteZoom() const { return mLastCompleteZoom.load(std::memory_order_acquire); }
  bool isCPURendering() const { return mCPURendering; }
  bool isPaintingLargerBitmap() const { return mPaintingLargerBitmap.load(std::memory_order_acquire); }
  ViewState getViewState() const;

 protected:
  // One engine paint of a page area into a tile or bitmap (the tests count them).
  virtual bool paintSurface(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin, QorPageNum page);

 private:
  struct WalkArgs;
  struct CellDraw;
  class Runnable;

  QorDocument* getDocument() const;
  bool gpuPath() const;
  bool nightMode() const;
  double availableMB() const;
  bool canAdd(QorTileCache* cache, const QorTileKey& key) const;
  void clearIntermediateFeedback() { mIntermediateFeedback.store(false, std::memory_order_release); }
  void post(Runnable* runnable, bool wait = false);

  // The walk and its drawing.
  int32_t walk(const WalkArgs& args);
  int32_t drawCell(const WalkArgs& args, const QorTileKey& key, QorTileIOS& tile, const QorRect& cell);
  int32_t drawPageByPage(const WalkArgs& args, QorTileIOS& tile, const QorRect& clip, bool noRequests);
  int32_t drawWithOverlay(const WalkArgs& args, QorTileIOS& tile, const QorRect& src, const QorRect& dst,
                          bool noRequests, bool overlayCounts);
  int32_t drawScaled(const WalkArgs& args, const QorRect& clip, double fallbackZoom);
  void fillTarget(const WalkArgs& args, const QorRect& galleyRect);

  // The painting side.
  void copyBitmapIntoTiles(QorBitmap& bitmap, bool forced, zq::IntegralSize tileSize);
  void afterTilePainted(QorTileIOS& tile, bool redraw);
  // Once the visible area is painted, what is left of the memory brought in for the first screen
  // goes back to the system, before the first frame composites that screen.
  void releaseWarmMemoryOnceScreenPainted();
  void removePartialTiles(const QorRect& area, const QorTileKey& key);
  bool paintBands(const QorTileKey& key, bool forced, bool* allPainted, const QorRect& area, int32_t columns,
                  int32_t rows, int32_t startX, int32_t startY);
  bool trimOverlayCache();
  void evict(const QorTileKey& key);
  double distanceToCentre(const QorTileKey& key, const ViewState& v) const;
  QorRect mapToZoom(const QorTileKey& key, const ViewState& v) const;
  void postRedraw(const QorTileKey& key);

  QorDocViewManager* viewManager_;
  std::shared_ptr<QorTileCache> mTileCache;
  std::shared_ptr<QorTileCache> mOverlayTileCache;
  // Queued runnables reach the manager through this; it is emptied when the manager goes.
  std::shared_ptr<QorTileManager*> mSelf;
  mutable std::mutex mStateLock;
  ViewState mView;
  QorSize mScreen;
  zq::IntegralSize mTileSize;
  std::atomic<double> mLastCompleteZoom{-1.0};
  std::atomic<int32_t> mIntermediateTileWidth{0};
  std::atomic<int32_t> mIntermediateTileHeight{0};
  std::atomic<bool> mIntermediateFeedback{true};
  std::atomic<bool> mPaintingLargerBitmap{false};
  bool mCPURendering = true;
  // Document thread only: whether the last thumbnail paint of a pre-cache run failed.
  bool mLastThumbnailFailed = false;
};

}  // namespace talvoreader
