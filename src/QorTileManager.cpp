// The tile manager's UI-thread side: its caches and flags, the tile walk that draws and checks
// areas, drawing scaled from a fallback zoom or from thumbnails, and the requests it posts to the
// document thread.
#include "talvoreader/QorTileManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "QorTileGrid.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorCanvas.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorTileCache.h"
#include "talvoreader/QorTileUtils.h"

namespace talvoreader {

using namespace tilegrid;

// A runnable of the manager's document that reaches the manager through its token, so that one
// still queued when the manager goes does nothing.
class QorTileManager::Runnable : public QorRunnable {
 public:
  using Body = std::function<void(QorTileManager&)>;
  Runnable(QorDocument* document, std::weak_ptr<QorTileManager*> manager, RunnableType type, Body body)
      : QorRunnable(document), mManager(std::move(manager)), mType(type), mBody(std::move(body)) {}
  void operator()() override {
    // Two checks are needed: lock() fails once the shared cell is gone, and the cell holds null
    // once the manager's destructor has begun.
    if (auto m = mManager.lock())
      if (*m) mBody(**m);
  }
  RunnableType getType() override { return mType; }

 private:
  std::weak_ptr<QorTileManager*> mManager;
  RunnableType mType;
  Body mBody;
};

namespace {

// Empties both caches; they live as long as this runnable needs them.
class QorClearCacheRunnable final : public QorRunnable {
 public:
  QorClearCacheRunnable(QorDocument* document, std::shared_ptr<QorTileCache> tiles,
                        std::shared_ptr<QorTileCache> overlays)
      : QorRunnable(document), mTiles(std::move(tiles)), mOverlays(std::move(overlays)) {}
  void operator()() override {
    mTiles->clear();
    mOverlays->clear();
  }

 private:
  std::shared_ptr<QorTileCache> mTiles, mOverlays;
};

bool readPreference(bool (QorPrefs::*getter)()) { return (QorPrefs::shared().*getter)(); }

}  // namespace

// The inputs of one walk.
struct QorTileManager::WalkArgs {
  // Null turns the walk into a pure check that draws nothing and posts no requests.
  QorCanvas* canvas = nullptr;
  QorRect area;
  // Only the top-left corner places the drawing; the size of dest neither scales nor clips it.
  QorRect dest;
  double zoom = 1.0;
  // At -1 there is no other zoom to draw from, and cells are drawn from their own tiles alone.
  double fallbackZoom = -1.0;
  // Continuous mode uses -1, since one tile can hold parts of several pages. Keys must be built
  // with the same convention or lookups miss.
  QorPageNum page = -1;
  PDFViewMode mode = kViewModeContinuous;
  // Set while the zoom is still changing: no page tiles are requested at the passing zoom.
  bool transient = false;
  bool overlayAware = false;
  // Galley pixels to canvas pixels.
  int64_t dx() const { return int64_t{dest.x0} - area.x0; }
  // With area.y0 at 500 and dest.y0 at 20 this is -480, so galley row 510 lands on canvas row 30.
  int64_t dy() const { return int64_t{dest.y0} - area.y0; }
};

QorTileManager::QorTileManager(QorDocViewManager* viewManager, int32_t screenWidth, int32_t screenHeight)
    : QorTileManager(viewManager, screenWidth, screenHeight, nullptr, nullptr) {}

QorTileManager::QorTileManager(QorDocViewManager* viewManager, int32_t screenWidth, int32_t screenHeight,
                               std::unique_ptr<QorTileCache> tileCache, std::unique_ptr<QorTileCache> overlayTileCache)
    : viewManager_(viewManager),
      mTileCache(tileCache ? std::move(tileCache) : std::unique_ptr<QorTileCache>(createPlatformTileCache())),
      mOverlayTileCache(overlayTileCache ? std::move(overlayTileCache)
                                         : std::unique_ptr<QorTileCache>(createPlatformTileCache())),
      mSelf(std::make_shared<QorTileManager*>(this)),
      mScreen{screenWidth, screenHeight} {
  mTileSize = mTileCache->getTileSize(zq::IntegralSize(screenWidth, screenHeight));
  mIntermediateFeedback.store(readPreference(&QorPrefs::get_intermediate_feedback));
  mCPURendering = !QorApp::Get().isGPURenderingSupported();
  // Set first because updateViewState() leaves the state alone when there is no navigation state
  // yet.
  mView.view = mScreen;
  updateViewState();
}

// Clears the shared cell, so a runnable that obtains the token afterwards finds null.
QorTileManager::~QorTileManager() { *mSelf = nullptr; }

QorDocument* QorTileManager::getDocument() const { return viewManager_ ? viewManager_->getDocument() : nullptr; }

bool QorTileManager::gpuPath() const { return !mCPURendering; }

bool QorTileManager::nightMode() const { return QorApp::Get().getNightMode(); }

QorSize QorTileManager::getScreenSize() const {
  std::lock_guard<std::mutex> g(mStateLock);
  return mScreen;
}

zq::IntegralSize QorTileManager::getTileSize() const {
  std::lock_guard<std::mutex> g(mStateLock);
  return mTileSize;
}

QorTileManager::ViewState QorTileManager::getViewState() const {
  std::lock_guard<std::mutex> g(mStateLock);
  return mView;
}

// The navigation state is read without the lock and then stored in one assignment, so
// getViewState() returns a consistent set rather than a mix of old and new values.
void QorTileManager::updateViewState() {
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  if (!nav) return;
  ViewState v;
  v.zoom = nav->getZoom();
  v.mode = nav->getViewMode();
  v.currentPage = nav->getCurrentPage();
  v.pageCount = nav->getNumPages();
  v.visible = nav->getVisibleRect();
  v.scroll = nav->getScrollOffset();
  v.view = nav->getScreenSize();
  v.galley = nav->getGalleySize();
  std::lock_guard<std::mutex> g(mStateLock);
  mView = v;
}

void QorTileManager::post(Runnable* runnable, bool wait) {
  // Ownership is taken before the early return, so the runnable is released even when there is no
  // thread manager to take it.
  QorRunnableSmartPtr r(runnable);
  if (!QorThreadManager::exists()) return;
  if (wait)
    QorThreadManager::postToBackgroundThreadAndWait(std::move(r));
  else
    QorThreadManager::postToBackgroundThread(std::move(r));
}

// --- Cache-wide operations ---

void QorTileManager::setScreenSize(int32_t width, int32_t height) {
  QorSize before;
  bool keepsGrid = false;
  {
    std::lock_guard<std::mutex> g(mStateLock);
    before = mScreen;
    mScreen = {width, height};
    // A bar shown or hidden changes the height alone, by a little: the tile grid stays, and so do
    // the tiles whose pages lie where they did.
    const int64_t change = std::llabs(int64_t{height} - before.height);
    // Keeps the grid when the width is unchanged and the height moves by at most a quarter of the
    // larger height: 2000 to 1800 gives 800 <= 2000 and keeps it, 2000 to 1400 gives 2400 and
    // starts over with a new tile size.
    keepsGrid = width == before.width && mTileSize.width > 0 && mTileSize.height > 0 &&
                4 * change <= std::max<int64_t>(height, before.height);
    if (!keepsGrid) mTileSize = mTileCache->getTileSize(zq::IntegralSize(width, height));
  }
  if (!keepsGrid) {
    removeAllTiles();
    clearCache();
    return;
  }
  if (before.height != height) removeTilesLaidOutAnew(before.height, height);
}

// Drops, after a small height change, the tiles whose pages have moved. They are marked discarded
// here, so they stop counting as painted at once, and are removed from the caches later on the
// document thread.
void QorTileManager::removeTilesLaidOutAnew(int32_t heightBefore, int32_t height) {
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  // Continuous pages keep their places unless they are centred in a screen taller than they are.
  const auto centring = [](int32_t layout, int32_t screen) { return layout <= screen ? (screen - layout) / 2 : 0; };
  const auto keeps = [&](const QorTileKey& key) {
    if (!nav || key.mViewMode != kViewModeContinuous) return false;
    const int32_t layout = nav->getLayoutSizeRounded(key.mViewMode, key.mZoomLevel, -1).height;
    // A layout 1500 high sits at 250 in a 2000 screen and at 150 in an 1800 one, so its tiles go;
    // one 5000 high starts at 0 in both and keeps them.
    return centring(layout, heightBefore) == centring(layout, height);
  };
  std::vector<QorTileKey> gone;
  for (QorTileCache* cache : {mTileCache.get(), mOverlayTileCache.get()})
    for (const QorTileKey& key : cache->getKeys()) {
      if (keeps(key)) continue;
      QorTileObj tile = cache->getTile(key, false);
      if (tile.getState() != kTileStateUnallocated) tile.setTileStateChecked(kTileStateDiscarded, true);
      gone.push_back(key);
    }
  if (gone.empty()) return;
  QorDocument* d = getDocument();
  if (!d || !QorThreadManager::exists()) return;
  // The state is tested again when this runs, so a key whose tile is no longer discarded by then
  // is left alone.
  post(new Runnable(d, mSelf, kRunnableTypeOther, [gone = std::move(gone)](QorTileManager& m) {
    for (QorTileCache* cache : {m.mTileCache.get(), m.mOverlayTileCache.get()})
      for (const QorTileKey& key : gone)
        if (cache->getTile(key, false).getState() == kTileStateDiscarded) cache->removeTile(key);
  }));
}

void QorTileManager::removeAllTiles() {
  QorTileUtils::removeAllTiles(mTileCache.get(), viewManager_);
  QorTileUtils::removeAllTiles(mOverlayTileCache.get(), viewManager_);
}

void QorTileManager::clearCache() {
  QorDocument* d = getDocument();
  if (!d || !QorThreadManager::exists()) return;
  // Queued paints are cancelled before the clearing is posted, since they would otherwise do work
  // that the clearing throws away. Overlay requests have a type of their own and are cancelled
  // separately.
  QorThreadManager::cancelTileMessages(d);
  QorThreadManager::cancelMessages(d, kRunnableTypeRequestOverlayTile, false);
  QorThreadManager::postToBackgroundThread(
      QorRunnableSmartPtr(new QorClearCacheRunnable(d, mTileCache, mOverlayTileCache)));
}

void QorTileManager::releaseOffscreenTiles(bool wait) {
  // Refreshed before posting, so that the state stored for the document thread describes the view
  // as it is at this call.
  updateViewState();
  post(new Runnable(getDocument(), mSelf, kRunnableTypeOther, [](QorTileManager& m) { m.releaseOffscreenTilesNow(); }),
       wait);
}

void QorTileManager::preCacheTiles() {
  QorDocument* d = getDocument();
  // Precaching is optional work: it is skipped without a document, with the preference off, for a
  // document that is not active, or while the app suppresses it.
  if (!d || !readPreference(&QorPrefs::get_tile_pre_caching) || d->getState() != kDocumentStateActive) return;
  if (QorApp::Get().isTilePreCachingSuppressed()) return;
  updateViewState();
  post(new Runnable(d, mSelf, kRunnableTypePreCacheTiles, [](QorTileManager& m) { m.preCacheAroundView(); }));
}

void QorTileManager::invalidateOverlayTiles(const QorRect& area, QorPageNum page) {
  QorDocument* d = getDocument();
  if (!d || !QorThreadManager::exists()) return;
  updateViewState();
  // The view is captured by value, so the zoom and mode used are those of this call even if the
  // user zooms before the runnable starts.
  const ViewState v = getViewState();
  QorThreadManager::cancelMessages(d, kRunnableTypePreCacheTiles, false);
  QorThreadManager::cancelMessages(d, kRunnableTypePaintThumbnail, false);
  post(new Runnable(d, mSelf, kRunnableTypeOther, [area, page, v](QorTileManager& m) {
    m.invalidateOverlayTilesInCache(area, page, v.zoom, v.mode);
  }));
}

// Queues a visible tile ahead of optional work by cancelling pending precaching and thumbnail
// paints. Whether the tile is still wanted is decided on the document thread, because the view may
// have changed while the request waited.
void QorTileManager::requestTile(const QorTileKey& key) {
  QorDocument* d = getDocument();
  if (!d || !QorThreadManager::exists()) return;
  QorThreadManager::cancelMessages(d, kRunnableTypePreCacheTiles, false);
  QorThreadManager::cancelMessages(d, kRunnableTypePaintThumbnail, false);
  post(new Runnable(d, mSelf, kRunnableTypeRequestTile, [key](QorTileManager& m) {
    if (!m.shouldSkipTileRequest(key)) m.paintTile(key, true);
  }));
}

void QorTileManager::requestOverlayTile(const QorTileKey& key) {
  QorDocument* d = getDocument();
  if (!d || !QorThreadManager::exists()) return;
  // Only precaching gives way to an overlay; queued thumbnail paints stay.
  QorThreadManager::cancelMessages(d, kRunnableTypePreCacheTiles, false);
  post(new Runnable(d, mSelf, kRunnableTypeRequestOverlayTile, [key](QorTileManager& m) {
    if (!m.shouldSkipTileRequest(key)) m.paintOverlayTile(key, true);
  }));
}

void QorTileManager::requestVisibleTiles() {
  updateViewState();
  const ViewState v = getViewState();
  const zq::IntegralSize ts = getTileSize();
  const int32_t tw = ts.width, th = ts.height;
  if (tw <= 0 || th <= 0 || isEmpty(v.visible)) return;
  const QorPageNum page = v.mode == kViewModeContinuous ? -1 : v.currentPage;
  const Grid g = gridOver(v.visible, tw, th);
  // The first request paints the whole visible area at once; the others find their tiles painted.
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.columns; ++c) {
      const QorRect cell = cellAt(g, c, r, tw, th);
      // The grid can include cells that only touch the visible area, and these need no request.
      if (!intersects(cell, v.visible)) continue;
      const QorTileKey key = makeKey(cell.x0, cell.y0, v.zoom, page, v.mode, tw, th);
      if (mTileCache->getTile(key, false).getState() != kTileStatePainted) requestTile(key);
    }
}

// --- Completeness ---

bool QorTileManager::isScreenPaintComplete(bool overlayAware) {
  // A view with no tiles at all yields kAreaNoTile, which counts as not complete.
  updateViewState();
  const ViewState v = getViewState();
  return isAreaPainted(v.visible, v.zoom, v.mode == kViewModeContinuous ? -1 : v.currentPage, v.mode,
                       overlayAware) == kAreaComplete;
}

int32_t QorTileManager::isAreaPainted(const QorRect& area, double zoom, QorPageNum page, PDFViewMode mode,
                                      bool overlayAware) {
  WalkArgs a;
  a.area = area;
  a.zoom = zoom;
  a.page = page;
  a.mode = mode;
  a.overlayAware = overlayAware;
  return walk(a);
}

// --- The walk ---

int32_t QorTileManager::walk(const WalkArgs& args) {
  const zq::IntegralSize ts = getTileSize();
  const int32_t tw = ts.width, th = ts.height;
  const Grid g = gridOver(args.area, tw, th);
  // beginDrawing() and endDrawing() must stay paired, so do not return from inside the loops.
  if (args.canvas) args.canvas->beginDrawing();
  int32_t result = kAreaNoTile;
  for (int32_t r = 0; r < g.rows; ++r) {
    for (int32_t c = 0; c < g.columns; ++c) {
      const QorRect cell = cellAt(g, c, r, tw, th);
      if (!intersects(cell, args.area)) continue;
      const QorTileKey key = makeKey(cell.x0, cell.y0, args.zoom, args.page, args.mode, tw, th);
      QorTileObj tile = mTileCache->getTile(key, false);
      bool complete = false;
      if (args.canvas) {
        complete = drawCell(args, key, tile, cell) == kAreaComplete;
      } else if (args.overlayAware && tile.getOverlayRequirement() == kOverlayRequirementPresent) {
        complete = mOverlayTileCache->getTile(key, false).getState() == kTileStatePainted;
      } else {
        complete = tile.getState() == kTileStatePainted;
      }
      if (complete) {
        if (result == kAreaNoTile) result = kAreaComplete;
      } else {
        result = kAreaIncomplete;
      }
    }
  }
  if (args.canvas) args.canvas->endDrawing();
  return result;
}

// Chooses the source for one cell. Without a fallback zoom it uses the cell's own tile. Otherwise
// a painted or partial tile is drawn directly unless the walk is transient, and other cells are
// drawn scaled from the fallback zoom and reported incomplete, so that the caller knows to draw
// again.
int32_t QorTileManager::drawCell(const WalkArgs& args, const QorTileKey& key, QorTileIOS& tile, const QorRect& cell) {
  const QorRect clip = intersection(cell, args.area);
  if (isEmpty(clip)) return kAreaComplete;
  if (args.fallbackZoom == -1) return drawPageByPage(args, tile, clip, args.transient);
  const int32_t state = tile.getState();
  if (state != kTileStatePainted) {
    if (!args.transient && state == kTileStatePartial) return drawPageByPage(args, tile, clip, false);
    // Requested before the scaled drawing, so the sharp tile is on its way while the scaled one is
    // shown. A partial tile gets no new request.
    if (!args.transient) requestTile(key);
    drawScaled(args, clip, args.fallbackZoom);
    return kAreaIncomplete;
  }
  if (!args.transient) return drawPageByPage(args, tile, clip, false);
  drawScaled(args, clip, args.fallbackZoom);
  return kAreaIncomplete;
}

void QorTileManager::fillTarget(const WalkArgs& args, const QorRect& galleyRect) {
  args.canvas->fillRect(toCanvas(offset(galleyRect, args.dx(), args.dy())),
                        nightMode() ? kMissingPageNight : kMissingPageWhite);
}

// Draws the part of each page that lies in the clip and leaves the gaps between pages as they are.
// Pages whose tile has no content yet are filled with the missing-page colour.
int32_t QorTileManager::drawPageByPage(const WalkArgs& args, QorTileIOS& tile, const QorRect& clip, bool noRequests) {
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  if (!nav) return kAreaIncomplete;
  const double zoom = args.zoom;
  QorPageNum first = args.page, last = args.page;
  if (args.mode == kViewModeContinuous) {
    first = nav->getPageAtGalleyY(clip.y0, zoom, args.mode);
    // The far edge is exclusive, so this can name a page that starts just past the clip; its empty
    // intersection is skipped below.
    last = nav->getPageAtGalleyY(clip.y1, zoom, args.mode);
  }
  int32_t result = kAreaComplete;
  const int32_t state = tile.getState();
  for (QorPageNum p = first; p <= last && p >= 0 && p < nav->getNumPages(); ++p) {
    const QorRect inter = intersection(nav->getPageRectAtZoom(p, zoom, args.mode), clip);
    if (isEmpty(inter)) continue;
    if (state == kTileStatePainted || state == kTileStatePartial) {
      const QorTileKey& k = tile.getKey();
      // Tile content is addressed from the tile's own corner: for a tile at y = 1024, page rows
      // 1100 to 1300 are tile rows 76 to 276.
      const QorRect src = offset(inter, -int64_t{k.mPos.x}, -int64_t{k.mPos.y});
      const QorRect dst = offset(inter, args.dx(), args.dy());
      if (drawWithOverlay(args, tile, src, dst, noRequests, args.overlayAware) != kAreaComplete)
        result = kAreaIncomplete;
    } else {
      fillTarget(args, inter);
      result = kAreaIncomplete;
    }
  }
  return result;
}

// Draws one piece from the overlay tile if it has content, else from the page tile. A stale
// overlay is still drawn, because it is closer to the right picture than the bare page, but the
// piece then counts as incomplete.
int32_t QorTileManager::drawWithOverlay(const WalkArgs& args, QorTileIOS& tile, const QorRect& src,
                                        const QorRect& dst, bool noRequests, bool overlayCounts) {
  const int32_t state = tile.getState();
  const int32_t requirement = tile.getOverlayRequirement();
  if (state == kTileStatePainted) {
    // Copied because the posted lambda outlives this call and its tile reference.
    const QorTileKey key = tile.getKey();
    // Until the requirement is known the page tile is drawn and its state alone gives the answer;
    // the calculation runs on the document thread.
    if (!noRequests && requirement == kOverlayRequirementUnknown) {
      post(new Runnable(getDocument(), mSelf, kRunnableTypeOther,
                        [key](QorTileManager& m) { m.calculateOverlayRequirement(key, true); }));
    }
    if (requirement == kOverlayRequirementPresent) {
      QorTileObj overlay = mOverlayTileCache->getTile(key, false);
      const int32_t os = overlay.getState();
      if (!noRequests && os != kTileStatePainted) requestOverlayTile(key);
      if (os == kTileStateStaleOverlay || os == kTileStatePainted) {
        args.canvas->drawTile(overlay, toCanvas(src), toCanvas(dst));
        return os == kTileStatePainted ? kAreaComplete : kAreaIncomplete;
      }
    }
  }
  args.canvas->drawTile(tile, toCanvas(src), toCanvas(dst));
  // The page was drawn without the overlay it needs, which matters only to callers that asked for
  // overlays to count.
  if (overlayCounts && requirement == kOverlayRequirementPresent) return kAreaIncomplete;
  return state == kTileStatePainted ? kAreaComplete : kAreaIncomplete;
}

// Fills a clip at the wanted zoom a with content held at zoom b. The clip is mapped to b, split
// along that zoom's tile grid and by page, and each piece is mapped back and drawn from a tile, a
// thumbnail or a plain fill, in that order. It never reports complete, since none of this is the
// tile that was asked for.
int32_t QorTileManager::drawScaled(const WalkArgs& args, const QorRect& clip, double b) {
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  if (!nav) return kAreaNoTile;
  const double a = args.zoom;
  const QorRect clipDest = offset(clip, args.dx(), args.dy());
  if (mCPURendering) args.canvas->fillRect(toCanvas(clipDest), kTileBackgroundGrey);
  const QorPageNum centringPage = args.page >= 0 ? args.page : nav->getCurrentPage();
  const QorPoint cA = nav->getCenteringOffset(a, centringPage, args.mode);
  const QorPoint cB = nav->getCenteringOffset(b, centringPage, args.mode);
  // Maps a rectangle between zooms about the centring offsets; near edges down, far edges up.
  const auto mapRect = [](const QorRect& r, double from, double to, QorPoint cFrom, QorPoint cTo) {
    // Rounding outward avoids seams between pieces. From zoom 2 to 1 with centring offsets 10 and
    // 20, the span 101 to 203 maps to 65.5 and 116.5, and so becomes 65 to 117.
    const double f = to / from;
    const double xa = cTo.x + f * (r.x0 - cFrom.x), xb = cTo.x + f * (r.x1 - cFrom.x);
    const double ya = cTo.y + f * (r.y0 - cFrom.y), yb = cTo.y + f * (r.y1 - cFrom.y);
    return QorRect{clampInt(int64_t(std::floor(std::min(xa, xb)))), clampInt(int64_t(std::floor(std::min(ya, yb)))),
                   clampInt(int64_t(std::ceil(std::max(xa, xb)))), clampInt(int64_t(std::ceil(std::max(ya, yb))))};
  };
  const bool same = sameZoom(a, b);
  if (!(b > 0) || !std::isfinite(b)) return kAreaNoTile;
  // At equal zooms the clip is used as it is, so that rounding cannot widen it by a pixel.
  const QorRect mapped = same ? clip : mapRect(clip, a, b, cA, cB);
  const zq::IntegralSize ts = getTileSize();
  const int32_t tw = ts.width, th = ts.height;
  const Grid g = gridOver(mapped, tw, th);
  // viewManager_ cannot be null here, because the navigation state came from it.
  QorThumbnailManager* thumbs = viewManager_->getThumbnailManager();
  int32_t answer = kAreaNoTile;
  for (int32_t r = 0; r < g.rows; ++r) {
    for (int32_t c = 0; c < g.columns; ++c) {
      const QorRect cell = cellAt(g, c, r, tw, th);
      const QorRect piece = intersection(cell, mapped);
      if (isEmpty(piece)) continue;
      const QorTileKey fkey = makeKey(cell.x0, cell.y0, b, args.page, args.mode, tw, th);
      QorTileObj ftile = mTileCache->getTile(fkey, false);
      QorPageNum first = args.page, last = args.page;
      if (args.mode == kViewModeContinuous) {
        first = nav->getPageAtGalleyY(piece.y0, b, args.mode);
        last = nav->getPageAtGalleyY(piece.y1, b, args.mode);
      }
      for (QorPageNum p = first; p <= last && p >= 0 && p < nav->getNumPages(); ++p) {
        const QorRect pageB = nav->getPageRectAtZoom(p, b, args.mode);
        const QorRect inter = intersection(pageB, piece);
        if (isEmpty(inter)) continue;
        // The way back swaps both the zooms and the centring offsets.
        const QorRect back = same ? inter : mapRect(inter, b, a, cB, cA);
        const QorRect target = offset(back, args.dx(), args.dy());
        const int32_t fs = ftile.getState();
        if (fs == kTileStatePainted || fs == kTileStatePartial) {
          const QorRect src = offset(inter, -int64_t{cell.x0}, -int64_t{cell.y0});
          // Requests are off: overlays at the fallback zoom are not worth painting for a picture
          // about to be replaced.
          drawWithOverlay(args, ftile, src, target, true, false);
          answer = kAreaIncomplete;
          continue;
        }
        QorTileObj thumb;
        // With intermediate feedback on, only a thumbnail already painted is used; with it off, a
        // missing one is also requested.
        if (thumbs) thumb = thumbs->requestThumbnail(p, !mIntermediateFeedback.load(std::memory_order_acquire));
        if (thumb.getState() == kTileStatePainted) {
          // Converts page pixels at b to thumbnail pixels. With b = 2 and a thumbnail zoom of 0.25
          // the factor is 0.125, so columns 100 to 900 of the page read thumbnail columns 12 to
          // 113.
          const double s = thumb.getKey().mZoomLevel / b;
          const QorRect rel = offset(inter, -int64_t{pageB.x0}, -int64_t{pageB.y0});
          const QorRect src{clampInt(int64_t(std::floor(rel.x0 * s))), clampInt(int64_t(std::floor(rel.y0 * s))),
                            clampInt(int64_t(std::ceil(rel.x1 * s))), clampInt(int64_t(std::ceil(rel.y1 * s)))};
          args.canvas->drawTile(thumb, toCanvas(src), toCanvas(target));
          answer = kAreaIncomplete;
        } else {
          args.canvas->fillRect(toCanvas(target), nightMode() ? kMissingPageNight : kMissingPageWhite);
        }
      }
    }
  }
  return answer;
}

// --- Drawing entry points ---

int32_t QorTileManager::drawTilesIntoCanvas(QorCanvas* canvas, const QorRect& area, const QorRect& dest, double zoom,
                                            QorPageNum page, PDFViewMode mode, bool overlayAware) {
  if (!canvas) return kAreaNoTile;
  updateViewState();
  const ViewState v = getViewState();
  if (mCPURendering) canvas->fillRect(toCanvas(dest), kTileBackgroundGrey);
  double expected = -1.0;
  // The first draw seeds the last complete zoom with its own zoom, so -1 is replaced before it is
  // read as the fallback. Later calls leave the stored value alone.
  mLastCompleteZoom.compare_exchange_strong(expected, zoom);
  const double last = getLastCompleteZoom();
  double fallback = last;
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  if (mode == kViewModeSinglePage) {
    // For a single page the fallback is the zoom at which something is already painted, judged by
    // the first tile at fit zoom and by the thumbnail. Both painted gives the larger zoom (fit 0.5
    // and thumbnail 0.2 give 0.5), one gives its own zoom, and neither gives the last complete
    // zoom.
    if (gpuPath() && nav) {
      const double fit = nav->getFitZoom(page);
      const zq::IntegralSize ts = getTileSize();
      const QorTileKey k0 = makeKey(0, 0, fit, page, mode, ts.width, ts.height);
      const bool tilePainted = mTileCache->getTile(k0, false).getState() == kTileStatePainted;
      QorThumbnailManager* thumbs = viewManager_->getThumbnailManager();
      const QorTileKey thumbKey = thumbs ? thumbs->getThumbnailTileKey(page) : QorTileKey{};
      const bool thumbPainted = thumbs && thumbs->getCache()->getTile(thumbKey, false).getState() == kTileStatePainted;
      if (tilePainted && thumbPainted)
        fallback = std::max(fit, thumbKey.mZoomLevel);
      else if (!tilePainted)
        fallback = thumbPainted ? thumbKey.mZoomLevel : last;
      else
        fallback = fit;
    } else {
      // The last complete zoom belongs to the current page. Another page falls back to its own
      // zoom, where a missing cell goes on to its thumbnail or a plain fill.
      fallback = page == v.currentPage ? last : zoom;
    }
  }
  WalkArgs a;
  a.canvas = canvas;
  a.area = area;
  a.dest = dest;
  a.zoom = zoom;
  a.fallbackZoom = fallback;
  a.page = page;
  a.mode = mode;
  a.overlayAware = overlayAware;
  const int32_t result = walk(a);
  // The visible area is checked rather than the area drawn, which may be only a part of it. The
  // zoom becomes a fallback, and precaching starts, only once the whole view is painted.
  if (isAreaPainted(v.visible, zoom, page, mode, false) == kAreaComplete) {
    mLastCompleteZoom.store(zoom, std::memory_order_release);
    preCacheTiles();
  }
  return result;
}

// Draws the view at a passing zoom g without changing the navigation state or the last complete
// zoom. The view's corner is mapped from the current zoom about the centring offsets, and an area
// of the view's own size is walked from there.
int32_t QorTileManager::drawTransientZoom(QorCanvas* canvas, const QorRect& viewRect, const QorRect& dest, double g,
                                          QorPoint offsetPoint, QorPageNum page, PDFViewMode mode) {
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  if (!canvas || !nav) return kAreaNoTile;
  updateViewState();
  const ViewState v = getViewState();
  if (mCPURendering) canvas->fillRect(toCanvas(dest), kTileBackgroundGrey);
  const double z = v.zoom;
  const QorPageNum centringPage = page >= 0 ? page : v.currentPage;
  const QorPoint c1 = nav->getCenteringOffset(z, centringPage, mode);
  const QorPoint c2 = nav->getCenteringOffset(g, centringPage, mode);
  // From zoom 1 to 2 with both centring offsets 0, an edge at 100 moves to 200.
  const auto map = [&](double val, int32_t from, int32_t to) { return to + (g / z) * (val - from); };
  const double xa = map(viewRect.x0, c1.x, c2.x), xb = map(viewRect.x1, c1.x, c2.x);
  const double ya = map(viewRect.y0, c1.y, c2.y), yb = map(viewRect.y1, c1.y, c2.y);
  const int64_t left = int64_t(std::floor(std::min(xa, xb))) + offsetPoint.x;
  const int64_t top = int64_t(std::floor(std::min(ya, yb))) + offsetPoint.y;
  const int64_t x0 = left + viewRect.x0 - v.scroll.x, y0 = top + viewRect.y0 - v.scroll.y;
  // The size is not scaled: the canvas shows as many pixels as before, only from a galley at
  // another zoom.
  const int64_t w = int64_t{viewRect.x1} - viewRect.x0, h = int64_t{viewRect.y1} - viewRect.y0;
  QorRect area{clampInt(x0), clampInt(y0), clampInt(x0 + w), clampInt(y0 + h)};
  if (area.x0 > area.x1) std::swap(area.x0, area.x1);
  if (area.y0 > area.y1) std::swap(area.y0, area.y1);
  WalkArgs a;
  a.canvas = canvas;
  a.area = area;
  a.dest = dest;
  a.zoom = g;
  // A page other than the current one falls back to g itself, so it is drawn from tiles at that
  // zoom or from its thumbnail, not from the current page's last complete zoom.
  a.fallbackZoom = (mode == kViewModeSinglePage && page != v.currentPage) ? g : getLastCompleteZoom();
  a.page = page;
  a.mode = mode;
  a.transient = true;
  return walk(a);
}

}  // namespace talvoreader
