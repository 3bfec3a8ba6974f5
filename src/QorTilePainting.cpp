// The tile manager's document-thread side: painting requested tiles (several at once into a larger
// bitmap on the CPU path), intermediate feedback, overlay tiles, pre-caching in rings around the
// view, and keeping the caches within their admission limits by evicting victims.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>


#include "QorTileGrid.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPixelMemory.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorTile.h"
#include "talvoreader/QorTileCache.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/QorTileUtils.h"
#include "vellodoc/PDFProvider.h"

namespace talvoreader {

using namespace tilegrid;

namespace {

// Delay handed to scheduleFetchTilesIfNeeded() when a tile still has no buffer after one round of
// trimming, so that the request is made again later instead of being lost.
constexpr int32_t kRetryFetchMs = 1000;
constexpr int32_t kBitmapLayout = 514;
// A grid of more cells than this goes through paintBands() instead of one bitmap, which bounds the
// size of the temporary buffer.
constexpr int32_t kMaxTilesPerBitmap = 4;

// Both states mean there is nothing left to paint. Callers treat a discarded tile as finished, so
// it is neither repainted nor reported as a failure.
bool isPaintedOrDiscarded(int32_t state) { return state == kTileStatePainted || state == kTileStateDiscarded; }

// Sums and products are widened to 64 bits before they are formed, because x0 + x1 could overflow
// 32 bits on a large galley. The root is never taken: the result serves only to compare distances,
// and squaring keeps their order.
int64_t squaredDistance(const QorRect& r, int64_t cx, int64_t cy) {
  const int64_t x = (int64_t{r.x0} + r.x1) / 2 - cx, y = (int64_t{r.y0} + r.y1) / 2 - cy;
  return x * x + y * y;
}

}  // namespace

// Returns false when there is no document as well as when painting fails, so callers clean up the
// same way in both cases.
bool QorTileManager::paintSurface(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin,
                                  QorPageNum page) {
  QorDocument* d = getDocument();
  return d && d->paintRect(surface, rect, zoom, origin, page);
}

// Adds the sizes reported by both caches, so canAdd() hands the same figure to the admission check
// whichever cache is being asked.
double QorTileManager::availableMB() const {
  return double(mTileCache->getCacheSizeMB()) + double(mOverlayTileCache->getCacheSizeMB());
}

// Only asks whether the tile would be admitted. Nothing is evicted here; callers follow a refusal
// with trimCache() or makeRoomFor().
bool QorTileManager::canAdd(QorTileCache* cache, const QorTileKey& key) const {
  return cache->canAddTile(key, availableMB());
}

void QorTileManager::postRedraw(const QorTileKey& key) { QorTileUtils::postCanvasRedraw(viewManager_, key); }

// --- Current keys ---

bool QorTileManager::isKeyCurrent(const QorTileKey& key) {
  // The page number counts only in single-page mode; in continuous mode zoom, mode and overlap
  // with the visible area decide.
  const ViewState v = getViewState();
  const bool current = (key.mViewMode != kViewModeSinglePage || key.mPageNum == v.currentPage) &&
                       sameZoom(key.mZoomLevel, v.zoom) && key.mViewMode == v.mode &&
                       intersects(keyRect(key), v.visible);
  // This query has a side effect: a key that is no longer current also ends intermediate feedback.
  // trimOverlayCache() and chooseVictim() repeat the same test inline, so looking through cached
  // keys there does not touch the feedback state.
  if (!current) clearIntermediateFeedback();
  return current;
}

// Accepts either kind of surface, a larger bitmap or a single tile, and takes the key from
// whichever it is. Other surfaces and thumbnails return false before isKeyCurrent() runs, so they
// leave the feedback state alone.
bool QorTileManager::isSurfaceTileCurrent(zqdoc::Surface* surface) {
  const QorTileKey* key = nullptr;
  if (auto* bitmap = dynamic_cast<QorBitmap*>(surface))
    key = &bitmap->getKey();
  else if (auto* tile = dynamic_cast<QorTile*>(surface))
    key = &tile->getKey();
  if (!key || key->mTileType == kTileTypeThumbnail) return false;
  return isKeyCurrent(*key);
}

bool QorTileManager::shouldSkipTileRequest(const QorTileKey& key) {
  const ViewState v = getViewState();
  // Continuous tiles carry page -1, so the page distance is 0 for them and the zoom and visibility
  // test at the end applies.
  const QorPageNum p = v.mode == kViewModeContinuous ? -1 : v.currentPage;
  const int64_t d = std::llabs(int64_t{p} - key.mPageNum);
  // A request for a neighbouring page is kept if its mode matches and room exists or can be made.
  // With page 5 current, pages 4 and 6 come here and page 7 is skipped below. The mode is tested
  // before makeRoomFor(), so a request in the wrong mode never evicts a tile.
  if (d == 1) {
    if (canAdd(mTileCache.get(), key)) return key.mViewMode != v.mode;
    return key.mViewMode != v.mode || !makeRoomFor(key);
  }
  if (d >= 2 || key.mViewMode != v.mode) return true;
  return !(sameZoom(key.mZoomLevel, v.zoom) && intersects(keyRect(key), v.visible));
}

// --- Painting ---

bool QorTileManager::paintTile(const QorTileKey& key, bool redraw) {
  // An entry is created only if the key is not cached yet. A refused admission triggers a trim
  // first; if the tile still comes back unallocated, one more trim and one more attempt follow
  // before the paint is given up.
  const bool contained = mTileCache->containsKey(key);
  if (!contained && !canAdd(mTileCache.get(), key)) trimCache();
  QorTileObj tile = mTileCache->getTile(key, !contained);
  if (isPaintedOrDiscarded(tile.getState())) return true;
  if (tile.getState() == kTileStateUnallocated) {
    trimCache();
    tile = mTileCache->getTile(key, true);
    if (tile.getState() == kTileStateUnallocated) {
      // The view manager posts the fetch to the UI thread; it never runs here.
      if (isKeyCurrent(key) && viewManager_) viewManager_->scheduleFetchTilesIfNeeded(kRetryFetchMs);
      return false;
    }
  }
  bool allPainted = false;
  // The result is not needed: on success the pixels are copied into the cached tiles, and the
  // state of this tile, read again below, tells whether it was among them. It is painted alone if
  // the GPU path is in use, the bitmap failed, or a cell in the area was already painted.
  paintIntoLargerBitmap(key, false, &allPainted, QorRect{});
  if (tile.getState() == kTileStateDiscarded) return true;
  if (tile.getState() != kTileStatePainted) {
    const QorRect rect{0, 0, key.mTileSize.width, key.mTileSize.height};
    if (!paintSurface(&tile, rect, key.mZoomLevel, QorPoint{key.mPos.x, key.mPos.y}, key.mPageNum)) {
      clearIntermediateFeedback();
      // The entry is removed on failure, so a later request starts from a new tile and does not
      // find one with unfinished pixels.
      mTileCache->removeTile(key);
      return false;
    }
    tile.keepUntilShown();
    // The state must be painted before afterTilePainted() runs. That call can reach
    // paintOverlayTile(), which calls paintTile() again for a page tile that is not painted yet.
    tile.setTileStateChecked(kTileStatePainted, false);
  }
  afterTilePainted(tile, redraw);
  releaseWarmMemoryOnceScreenPainted();
  return true;
}

void QorTileManager::releaseWarmMemoryOnceScreenPainted() {
  // The cheap test comes first, so the area check is skipped once no warm bytes are left.
  if (pixelmemory::warmBytesLeft() == 0) return;
  const ViewState v = getViewState();
  if (isAreaPainted(v.visible, v.zoom, v.mode == kViewModeContinuous ? -1 : v.currentPage, v.mode, true) ==
      kAreaComplete)
    pixelmemory::releaseWarmBlock();
}

// Cleans up after a failed bitmap paint. Feedback may have copied unfinished pixels into some
// cells; those in the partial state are dropped, while tiles in other states stay.
void QorTileManager::removePartialTiles(const QorRect& area, const QorTileKey& key) {
  const int32_t tw = key.mTileSize.width, th = key.mTileSize.height;
  const Grid g = gridOver(area, tw, th);
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.columns; ++c) {
      const QorRect cell = cellAt(g, c, r, tw, th);
      const QorTileKey k = makeKey(cell.x0, cell.y0, key.mZoomLevel, key.mPageNum, key.mViewMode, tw, th,
                                   key.mMemoryInfo);
      if (mTileCache->hasTileInState(k, kTileStatePartial)) mTileCache->removeTile(k);
    }
}

// An empty area means that the method picks one itself; paintBands() passes an explicit area for
// each piece. False does not always mean a paint error: it is also returned when the larger bitmap
// does not apply, and the caller then paints single tiles.
bool QorTileManager::paintIntoLargerBitmap(const QorTileKey& key, bool forced, bool* allPainted, QorRect area) {
  if (gpuPath() || !mCPURendering) return false;
  const ViewState v = getViewState();
  if (area.x0 == area.x1 || area.y0 == area.y1) {
    const QorPageNum p = v.mode == kViewModeContinuous ? -1 : v.currentPage;
    // Work ahead of the view has no visible area to go by, so a screen-sized area starting at the
    // key's position is used. For the current page the area is what is visible, and a key outside
    // it is refused.
    if (forced || key.mPageNum != p) {
      const QorSize s = getScreenSize();
      area = {key.mPos.x, key.mPos.y, clampInt(int64_t{key.mPos.x} + s.width),
              clampInt(int64_t{key.mPos.y} + s.height)};
    } else {
      area = v.visible;
      if (!intersects(keyRect(key), v.visible)) {
        clearIntermediateFeedback();
        return false;
      }
    }
  }
  const int32_t tw = key.mTileSize.width, th = key.mTileSize.height;
  if (tw <= 0 || th <= 0) return false;
  const Grid g = gridOver(area, tw, th);
  const int64_t n = int64_t{g.columns} * g.rows;
  if (n <= 0) return false;
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.columns; ++c) {
      const QorRect cell = cellAt(g, c, r, tw, th);
      if (!intersects(cell, area)) continue;
      const QorTileKey k = makeKey(cell.x0, cell.y0, key.mZoomLevel, key.mPageNum, key.mViewMode, tw, th,
                                   key.mMemoryInfo);
      // One painted cell is enough to refuse the bitmap, since painting the whole area would
      // repeat finished work. allPainted is set only for a grid of a single cell, where that one
      // cell proves that the whole area is done.
      if (mTileCache->hasTileInState(k, kTileStatePainted)) {
        if (n == 1 && allPainted) *allPainted = true;
        return false;
      }
    }
  if (n > kMaxTilesPerBitmap) return paintBands(key, forced, allPainted, area, g.columns, g.rows, g.startX, g.startY);

  // The bitmap's key covers the whole grid: 2 columns and 2 rows of 512-pixel tiles give one 1024
  // by 1024 key at the grid's start. copyBitmapIntoTiles() works out the cells again from this
  // key.
  const QorTileKey bkey = makeKey(g.startX, g.startY, key.mZoomLevel, key.mPageNum, key.mViewMode,
                                  g.columns * tw, g.rows * th, key.mMemoryInfo);
  auto bitmap = std::make_unique<QorBitmap>(bkey.mTileSize.width, bkey.mTileSize.height, kBitmapLayout, bkey);
  mPaintingLargerBitmap.store(true, std::memory_order_release);
  // The tile size has to be stored before painting starts, because doIntermediateBlit() reads it
  // to cut up the unfinished bitmap and does nothing while either value is 0.
  if (wantsIntermediateFeedback()) {
    mIntermediateTileWidth.store(tw, std::memory_order_release);
    mIntermediateTileHeight.store(th, std::memory_order_release);
  }
  const bool ok = paintSurface(bitmap.get(), QorRect{0, 0, bkey.mTileSize.width, bkey.mTileSize.height},
                               key.mZoomLevel, QorPoint{g.startX, g.startY}, key.mPageNum);
  // Feedback is cleared before the final copy. While it is wanted, copyBitmapIntoTiles() marks
  // tiles partial instead of painted.
  clearIntermediateFeedback();
  mPaintingLargerBitmap.store(false, std::memory_order_release);
  if (ok)
    copyBitmapIntoTiles(*bitmap, forced, zq::IntegralSize(tw, th));
  else
    removePartialTiles(keyRect(bkey), key);
  return ok;
}

// Bands of whole tile rows, each of about four tiles. A band that would be the area itself (a
// single row of five or more tiles) is never split again: it is painted in pieces of at most four
// tiles along the row.
bool QorTileManager::paintBands(const QorTileKey& key, bool forced, bool* allPainted, const QorRect& area,
                                int32_t columns, int32_t rows, int32_t startX, int32_t startY) {
  const int32_t tw = key.mTileSize.width, th = key.mTileSize.height;
  const int64_t n = int64_t{columns} * rows;
  // Both divisions round up. For 3 columns and 4 rows, n is 12, giving 3 bands of 2 rows. Such a
  // band has 6 tiles, still more than four, so it returns here through paintIntoLargerBitmap() and
  // is split into single rows of 3.
  const int64_t bands = (n + 3) / 4;
  const int64_t rowsPerBand = (rows + bands - 1) / bands;
  const auto paintPiece = [&](const QorRect& piece) {
    // The first piece that returns false ends the run. Pieces finished before it have already been
    // copied into the cache and stay there.
    if (!paintIntoLargerBitmap(key, forced, allPainted, piece)) {
      clearIntermediateFeedback();
      return false;
    }
    return true;
  };
  // More than four tiles always give at least two bands, so this holds only for a single row. Nine
  // columns are painted as columns 0 to 3, 4 to 7, and then 8 alone. Without this branch the one
  // band would equal the area and the recursion would not end.
  if (rowsPerBand >= rows) {
    for (int64_t c = 0; c < columns; c += kMaxTilesPerBitmap) {
      const int64_t last = std::min<int64_t>(columns, c + kMaxTilesPerBitmap);
      const QorRect piece{clampInt(startX + c * tw), std::max(area.y0, startY), clampInt(startX + last * tw),
                          area.y1};
      if (!paintPiece(intersection(piece, area))) return false;
    }
    return true;
  }
  for (int64_t r = 0; r < rows; r += rowsPerBand) {
    const int64_t last = std::min<int64_t>(rows, r + rowsPerBand);
    const QorRect band{startX, clampInt(startY + r * th), clampInt(startX + int64_t{columns} * tw),
                       clampInt(startY + last * th)};
    if (!paintPiece(band)) return false;
  }
  return true;
}

// Serves both the finished bitmap and the unfinished one shown as feedback, so it can run several
// times for the same cells during one paint. Tiles already painted or discarded are passed over
// and keep their pixels.
void QorTileManager::copyBitmapIntoTiles(QorBitmap& bitmap, bool forced, zq::IntegralSize tileSize) {
  const QorTileKey& bkey = bitmap.getKey();
  const int32_t tw = tileSize.width, th = tileSize.height;
  if (tw <= 0 || th <= 0) return;
  const QorRect bRect = keyRect(bkey);
  const Grid g = gridOver(bRect, tw, th);
  const size_t bpp = 4;
  const size_t rowBytes = bitmap.rowBytes();
  const size_t total = rowBytes * size_t(bitmap.height());
  const bool night = nightMode();
  for (int32_t r = 0; r < g.rows; ++r) {
    for (int32_t c = 0; c < g.columns; ++c) {
      const QorRect cell = cellAt(g, c, r, tw, th);
      if (!intersects(cell, bRect)) continue;
      const QorTileKey k = makeKey(cell.x0, cell.y0, bkey.mZoomLevel, bkey.mPageNum, bkey.mViewMode, tw, th,
                                   bkey.mMemoryInfo);
      const bool contained = mTileCache->containsKey(k);
      if (!contained && !canAdd(mTileCache.get(), k)) trimCache();
      QorTileObj tile = mTileCache->getTile(k, !contained);
      if (isPaintedOrDiscarded(tile.getState())) continue;
      if (tile.getState() == kTileStateUnallocated) {
        trimCache();
        tile = mTileCache->getTile(k, true);
        // With no buffer left even after trimming, the remaining cells are abandoned and a later
        // fetch is scheduled if this cell is still in view. Cells copied before this point keep
        // their pixels and state.
        if (tile.getState() == kTileStateUnallocated) {
          if (isKeyCurrent(k) && viewManager_) viewManager_->scheduleFetchTilesIfNeeded(kRetryFetchMs);
          return;
        }
      }
      // The cell's place in the bitmap, counted from the bitmap's own grid.
      const int64_t cc = (int64_t{cell.x0} - bkey.mPos.x) / tw, rr = (int64_t{cell.y0} - bkey.mPos.y) / th;
      if (cc < 0 || rr < 0) continue;
      // Byte offset of the cell's top-left pixel: whole tile rows first, then the tiles to its
      // left. With 256-pixel tiles and a 512-pixel-wide bitmap of 2048 bytes per row, cell (1, 1)
      // starts at 2048 * 256 + 4 * 256 = 525312.
      const size_t start = rowBytes * size_t(rr) * size_t(th) + bpp * size_t(tw) * size_t(cc);
      if (start >= total) continue;
      const size_t cellBytes = bpp * size_t(tw) * size_t(th);
      // A bitmap one tile wide holds the cell as one run of rows, so its exact byte count is
      // passed. In a wider bitmap the cell's rows lie apart, so the source width goes along as the
      // row length, with the bytes left as the bound.
      if (bitmap.width() == tw) {
        if (start + cellBytes > total) continue;
        tile.copyPixels(bitmap.data() + start, cellBytes, size_t(tw), night);
      } else {
        // The cell must lie completely inside the bitmap. The byte bound alone would not notice a
        // cell running past the right edge, where the copy would read pixels from the next row.
        if ((rr + 1) * th > bitmap.height() || (cc + 1) * tw > bitmap.width()) continue;
        // The qualified name calls QorTile's own copyPixels() even if the tile's class overrides
        // it.
        tile.QorTile::copyPixels(bitmap.data() + start, total - start, size_t(bitmap.width()), night);
      }
      if (wantsIntermediateFeedback()) {
        tile.setTileStateChecked(kTileStatePartial, true);
        continue;
      }
      // A tile painted for the view (not ahead of it) is shown in the next frame.
      if (!forced) tile.keepUntilShown();
      tile.setTileStateChecked(kTileStatePainted, true);
      // For tiles painted ahead, only the need for an overlay is worked out. Painting the overlay
      // waits until the tile is wanted for the view.
      if (forced) {
        if (tile.getOverlayRequirement() == kOverlayRequirementUnknown) calculateOverlayRequirement(k, false);
      } else {
        afterTilePainted(tile, false);
      }
    }
  }
  // One redraw with the bitmap's key covers the cells copied above, which is why
  // afterTilePainted() is called without a redraw of its own.
  postRedraw(bkey);
}

void QorTileManager::doIntermediateBlit(zqdoc::Surface* surface) {
  if (!wantsIntermediateFeedback()) return;
  // On the GPU path the surface can be the cached tile itself, so marking it partial and asking
  // for a redraw is enough. A bitmap there is copied with its own size as the tile size, that is,
  // as one cell.
  if (gpuPath()) {
    if (auto* tile = dynamic_cast<QorTileIOS*>(surface)) {
      tile->setTileStateChecked(kTileStatePartial, true);
      postRedraw(tile->getKey());
      return;
    }
    auto* bitmap = dynamic_cast<QorBitmap*>(surface);
    if (!bitmap) MIRA_CONSISTENCY_FAILURE();
    if (bitmap->getKey().mTileType == kTileTypeThumbnail) return;
    copyBitmapIntoTiles(*bitmap, false, bitmap->getKey().mTileSize);
    return;
  }
  const int32_t tw = mIntermediateTileWidth.load(std::memory_order_acquire);
  const int32_t th = mIntermediateTileHeight.load(std::memory_order_acquire);
  if (tw == 0 || th == 0) return;
  // Only the larger bitmap being painted is copied; a single tile's paint shows when it is done.
  if (auto* bitmap = dynamic_cast<QorBitmap*>(surface)) copyBitmapIntoTiles(*bitmap, false, zq::IntegralSize(tw, th));
}

void QorTileManager::afterTilePainted(QorTileIOS& tile, bool redraw) {
  const QorTileKey key = tile.getKey();
  if (tile.getOverlayRequirement() == kOverlayRequirementUnknown) calculateOverlayRequirement(key, false);
  // An overlay is painted at once only for a tile still in view. Its page tile is already painted
  // by now, so paintOverlayTile() does not call back into paintTile().
  if (tile.getOverlayRequirement() == kOverlayRequirementPresent && isKeyCurrent(key)) paintOverlayTile(key, false);
  // On the GPU path tiles finish one at a time, so feedback ends only when the whole viewport is
  // painted at the current zoom. The CPU path clears it around each bitmap instead.
  if (wantsIntermediateFeedback() && gpuPath()) {
    const ViewState v = getViewState();
    const QorRect area{v.scroll.x, v.scroll.y, clampInt(int64_t{v.scroll.x} + v.view.width),
                       clampInt(int64_t{v.scroll.y} + v.view.height)};
    if (isAreaPainted(area, v.zoom, v.mode == kViewModeContinuous ? -1 : v.currentPage, v.mode, false) ==
        kAreaComplete)
      clearIntermediateFeedback();
  }
  if (redraw) postRedraw(key);
}

// --- Overlay tiles ---

void QorTileManager::calculateOverlayRequirement(const QorTileKey& key, bool redraw) {
  // Looks the tile up without creating it: there is no point in recording a requirement for a tile
  // that has no buffer.
  QorTileObj tile = mTileCache->getTile(key, false);
  if (tile.getState() == kTileStateUnallocated) return;
  QorDocument* d = getDocument();
  if (!d) return;
  const QorRect tileRect = keyRect(key);
  const QorPoint origin{key.mPos.x, key.mPos.y};
  bool present = false;
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  if (key.mViewMode == kViewModeContinuous && nav) {
    const QorPageNum first = nav->getPageAtGalleyY(tileRect.y0, key.mZoomLevel, key.mViewMode);
    const QorPageNum last = nav->getPageAtGalleyY(tileRect.y1, key.mZoomLevel, key.mViewMode);
    // A continuous tile can span several pages, so each page it touches is asked until one has
    // overlay content. A negative page ends the loop.
    for (QorPageNum p = first; p <= last && p >= 0 && !present; ++p) {
      const QorRect inter = intersection(nav->getPageRectAtZoom(p, key.mZoomLevel, key.mViewMode), tileRect);
      if (isEmpty(inter)) continue;
      // The document is asked in tile coordinates. For a tile covering y 1024 to 1536 and a page
      // starting at y 1200, the overlap 1200 to 1536 becomes 176 to 512.
      present = d->hasOverlayContent(offset(inter, -int64_t{origin.x}, -int64_t{origin.y}), key.mZoomLevel, origin, p);
    }
  } else {
    present = d->hasOverlayContent(QorRect{0, 0, key.mTileSize.width, key.mTileSize.height}, key.mZoomLevel, origin,
                                   key.mPageNum);
  }
  if (!present) {
    tile.setOverlayRequirement(kOverlayRequirementNone);
    return;
  }
  tile.setOverlayRequirement(kOverlayRequirementPresent);
  if (redraw) postRedraw(key);
}

bool QorTileManager::paintOverlayTile(const QorTileKey& key, bool redraw) {
  QorTileObj pageTile = mTileCache->getTile(key, false);
  // Stops unless the page tile is known to need an overlay, so an unknown requirement has to be
  // settled by calculateOverlayRequirement() first.
  if (pageTile.getOverlayRequirement() != kOverlayRequirementPresent) return false;
  const bool contained = mOverlayTileCache->containsKey(key);
  if (!contained && !canAdd(mOverlayTileCache.get(), key)) trimCache();
  QorTileObj overlay = mOverlayTileCache->getTile(key, !contained);
  if (isPaintedOrDiscarded(overlay.getState())) return true;
  if (overlay.getState() == kTileStateUnallocated) {
    trimCache();
    overlay = mOverlayTileCache->getTile(key, true);
    if (overlay.getState() == kTileStateUnallocated) {
      if (isKeyCurrent(key) && viewManager_) viewManager_->scheduleFetchTilesIfNeeded(kRetryFetchMs);
      return false;
    }
  }
  // The overlay starts as a copy of the page tile, so that tile has to be painted first. It is
  // looked up again afterwards, because paintTile() can remove and recreate the cache entry.
  if (pageTile.getState() != kTileStatePainted) {
    if (!paintTile(key, false)) return false;
    pageTile = mTileCache->getTile(key, false);
    if (pageTile.getState() != kTileStatePainted) return false;
  }
  // Remembers whether the buffer is new. If painting fails, a new overlay is removed because it
  // never held a finished picture, while one that existed before, such as a stale one, stays
  // cached.
  const bool fresh = overlay.getState() == kTileStateAllocated;
  QorDocument* d = getDocument();
  bool hasOverlay = false, ok = false;
  // The lock spans the copy, the colour flip and the annotation paint, which all work on the same
  // pixels. The state changes only after the unlock.
  overlay.lock();
  overlay.copyPixels(pageTile);
  // The page tile is already converted; converting again gives plain grey, so that the final
  // conversion treats page and annotations alike.
  if (nightMode()) overlay.flipTileColorsInGrayScale();
  if (d)
    ok = d->paintRectForOverlayContent(&overlay, QorRect{0, 0, key.mTileSize.width, key.mTileSize.height},
                                       key.mZoomLevel, QorPoint{key.mPos.x, key.mPos.y}, key.mPageNum, hasOverlay);
  overlay.unlock();
  if (!ok) {
    if (fresh) mOverlayTileCache->removeTile(key);
    return false;
  }
  if (hasOverlay) {
    overlay.keepUntilShown();
    overlay.setTileStateChecked(kTileStatePainted, false);
  } else {
    // Removal repeats until the cache reports nothing more for this key. Setting the requirement
    // to none then makes later calls return at the top, without copying the page again.
    while (mOverlayTileCache->removeTile(key)) {
    }
    pageTile.setOverlayRequirement(kOverlayRequirementNone);
  }
  if (redraw) postRedraw(key);
  return true;
}

void QorTileManager::invalidateOverlayTilesInCache(const QorRect& area, QorPageNum page, double zoom,
                                                   PDFViewMode mode) {
  for (const QorTileKey& key : mTileCache->getKeys()) {
    // The page filter applies to single-page keys only. Continuous tiles are not tied to one page
    // and are chosen by area below.
    if (page != kAnyPage && key.mViewMode == kViewModeSinglePage && key.mPageNum != page) continue;
    QorTileObj tile = mTileCache->getTile(key, false);
    QorTileObj overlay = mOverlayTileCache->getTile(key, false);
    if (key.mViewMode == mode && sameZoom(key.mZoomLevel, zoom)) {
      if (!intersects(keyRect(key), area)) continue;
      // The requirement is set to present without asking the document; if nothing is drawn,
      // paintOverlayTile() later lowers it to none. A stale overlay counts as neither painted nor
      // discarded, so the next paintOverlayTile() repaints it.
      tile.setOverlayRequirement(kOverlayRequirementPresent);
      if (overlay.getState() != kTileStateUnallocated) overlay.setTileStateChecked(kTileStateStaleOverlay, true);
      postRedraw(key);
    } else {
      // The area is given for another zoom or mode and cannot be compared with this tile, so its
      // requirement goes back to unknown and is worked out again after its next paint.
      tile.setOverlayRequirement(kOverlayRequirementUnknown);
      if (overlay.getState() != kTileStateUnallocated) overlay.setTileStateChecked(kTileStateStaleOverlay, true);
    }
  }
}

void QorTileManager::releaseOffscreenTilesNow() {
  for (QorTileCache* cache : {mTileCache.get(), mOverlayTileCache.get()})
    for (const QorTileKey& key : cache->getKeys())
      if (!isKeyCurrent(key)) cache->removeTile(key);
}

// --- Pre-caching ---

bool QorTileManager::preCacheTile(const QorTileKey& key) {
  // The tile is stored with memory class 1 whatever class the caller's key has. That is also the
  // class in which trimCache() looks for a victim.
  QorTileKey stored = key;
  stored.mMemoryInfo = 1;
  QorTileObj tile = mTileCache->getTile(stored, false);
  if (tile.getState() == kTileStatePainted) return true;
  if (tile.getState() == kTileStateDiscarded) return true;
  tile = mTileCache->getTile(stored, true);
  if (tile.getState() == kTileStateUnallocated) {
    trimCache();
    tile = mTileCache->getTile(stored, true);
    // No fetch is scheduled here, unlike in paintTile(): the tile is not in view, so going without
    // it is acceptable.
    if (tile.getState() == kTileStateUnallocated) return false;
  }
  if (isPaintedOrDiscarded(tile.getState())) return true;
  const QorRect rect{0, 0, key.mTileSize.width, key.mTileSize.height};
  if (!paintSurface(&tile, rect, key.mZoomLevel, QorPoint{key.mPos.x, key.mPos.y}, key.mPageNum)) {
    mTileCache->removeTile(stored);
    return false;
  }
  tile.setTileStateChecked(kTileStatePainted, false);
  if (tile.getOverlayRequirement() == kOverlayRequirementUnknown) calculateOverlayRequirement(stored, false);
  postRedraw(stored);
  return true;
}

// Returning false tells preCacheAroundView() to stop moving outwards, for lack of room, a missing
// document or a cancel at the start. A cancel between tiles returns true, and the caller checks
// for it again itself.
bool QorTileManager::preCachePage(QorPageNum page, int32_t memoryClass, bool* painted) {
  QorDocument* d = getDocument();
  if (!d || QorThreadManager::shouldCancelMessage(d->getDocID(), kRunnableTypePreCacheTiles)) return false;
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  if (!nav) return false;
  const zq::IntegralSize ts = getTileSize();
  const double fit = nav->getFitZoom(page);
  const QorTileKey key0 = makeKey(0, 0, fit, page, kViewModeSinglePage, ts.width, ts.height, memoryClass);
  // The top-left tile at fit zoom stands for the whole page: if it is painted, the page counts as
  // done.
  if (mTileCache->hasTileInState(key0, kTileStatePainted)) return true;
  if (!canAdd(mTileCache.get(), key0) && !makeRoomFor(key0)) return false;
  bool allPainted = false;
  if (paintIntoLargerBitmap(key0, true, &allPainted, QorRect{}) || allPainted) {
    if (painted) *painted = true;
    return true;
  }
  const QorSize s = getScreenSize();
  // If the larger bitmap was not possible, the same screen-sized area is painted tile by tile,
  // with room and cancellation checked before each one.
  const Grid g = gridOver(QorRect{0, 0, s.width, s.height}, ts.width, ts.height);
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.columns; ++c) {
      if (QorThreadManager::shouldCancelMessage(d->getDocID(), kRunnableTypePreCacheTiles)) return true;
      const QorRect cell = cellAt(g, c, r, ts.width, ts.height);
      const QorTileKey k = makeKey(cell.x0, cell.y0, fit, page, kViewModeSinglePage, ts.width, ts.height, memoryClass);
      if (mTileCache->hasTileInState(k, kTileStatePainted)) continue;
      if (!canAdd(mTileCache.get(), k) && !makeRoomFor(k)) return false;
      const bool ok = preCacheTile(k);
      if (painted) *painted = ok;
    }
  return true;
}

void QorTileManager::preCacheAroundView() {
  QorDocument* d = getDocument();
  if (!d || d->getState() != kDocumentStateActive) return;
  // The visible area is painted: what is left of the memory brought in for the first screen goes
  // back before the tiles around it are painted (they reuse the buffers kept).
  pixelmemory::releaseWarmBlock();
  const ViewState v = getViewState();
  const QorPageNum P = v.mode == kViewModeContinuous ? -1 : v.currentPage;
  const zq::IntegralSize ts = getTileSize();
  const int32_t tw = ts.width, th = ts.height;
  if (tw <= 0 || th <= 0) return;
  const int32_t GW = v.galley.width, GH = v.galley.height;
  QorThumbnailManager* thumbs = viewManager_ ? viewManager_->getThumbnailManager() : nullptr;
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  const auto cancelled = [&] {
    return QorThreadManager::shouldCancelMessage(d->getDocID(), kRunnableTypePreCacheTiles);
  };
  mLastThumbnailFailed = false;

  // Steps back to the tile edge at or before the scroll position, so the rings line up with the
  // tile grid.
  const int64_t startX = v.scroll.x - v.scroll.x % tw, startY = v.scroll.y - v.scroll.y % th;
  // t and o count the tiles needed beyond the first one across and down. With a view 1000 wide,
  // tiles of 256 and scroll 300, startX is 256 and t is ceil((1000 + 44 - 256) / 256) = 4, so
  // columns 0 to 4 cover the view.
  const int64_t t = int64_t(std::ceil(double(v.view.width + v.scroll.x % tw - tw) / tw));
  const int64_t o = int64_t(std::ceil(double(v.view.height + v.scroll.y % th - th) / th));

  QorPageRange current{std::max(P, 0), std::max(P, 0)};
  if (v.mode == kViewModeContinuous && nav) {
    current.first = nav->getPageAtGalleyY(v.visible.y0, v.zoom, v.mode);
    // The lower edge is exclusive, so one pixel is taken off; otherwise a page that starts just
    // below the view would count as current.
    current.last = nav->getPageAtGalleyY(std::max(v.visible.y0, v.visible.y1 - 1), v.zoom, v.mode);
  }
  // Thumbnails start about 1000 pixels away from the view: with 256-pixel tiles, at ring 4.
  const int64_t thumbRing = int64_t(std::ceil(1000.0 / std::min(tw, th)));
  bool haveThumbRange = false;
  QorPageRange thumbRange{};
  const auto pagesOfRing = [&](int64_t ring, QorPageRange* out) {
    // Spans the full height enclosed by the ring, view included, not just its top and bottom rows.
    // It is clamped to the galley, and fails when the span lies wholly outside it.
    const int64_t top = startY - ring * th, bottom = startY + (o + ring + 1) * th - 1;
    if (bottom < 0 || top >= GH || !nav) return false;
    out->first = nav->getPageAtGalleyY(clampInt(std::clamp<int64_t>(top, 0, GH - 1)), v.zoom, v.mode);
    out->last = nav->getPageAtGalleyY(clampInt(std::clamp<int64_t>(bottom, 0, GH - 1)), v.zoom, v.mode);
    return true;
  };

  // Bounded by the galley: a ring with no cell inside it ends the rings.
  for (int64_t ring = 1; ring < 100000; ++ring) {
    const int32_t memoryClass = ring == 1 ? 1 : 0;
    bool anyInside = false, lastNoRoom = false;
    struct Side {
      bool column;
      int64_t fixed, from, to;
    };
    // Right, bottom, left and top, each leaving one corner to its neighbour so that no cell comes
    // up twice. With t, o and ring all 1, the ring surrounds a 2 by 2 view with 4 sides of 3
    // cells, 12 in total.
    const Side sides[4] = {
        {true, startX + (t + ring) * tw, -ring, o + ring - 1},
        {false, startY + (o + ring) * th, -(ring - 1), t + ring},
        {true, startX - ring * tw, -(ring - 1), o + ring},
        {false, startY - ring * th, -ring, t + ring - 1},
    };
    for (const Side& side : sides) {
      for (int64_t i = side.from; i <= side.to; ++i) {
        if (cancelled()) return;
        const int64_t x = side.column ? side.fixed : startX + i * tw;
        const int64_t y = side.column ? startY + i * th : side.fixed;
        if (x < 0 || x >= GW || y < 0 || y >= GH) continue;
        anyInside = true;
        const QorTileKey key = makeKey(int32_t(x), int32_t(y), v.zoom, P, v.mode, tw, th, memoryClass);
        if (mTileCache->hasTileInState(key, kTileStatePainted)) {
          lastNoRoom = false;
          continue;
        }
        // Lack of room ends this side only, and the next sides are still tried. lastNoRoom
        // reflects the last cell looked at inside the galley, so the rings stop only if the ring
        // ended on a refusal.
        if (!canAdd(mTileCache.get(), key) && !makeRoomFor(key)) {
          lastNoRoom = true;
          break;
        }
        lastNoRoom = false;
        preCacheTile(key);
      }
    }
    if (v.mode == kViewModeContinuous && thumbs && ring >= thumbRing) {
      if (!haveThumbRange) {
        QorPageRange r;
        if (pagesOfRing(ring, &r)) {
          haveThumbRange = true;
          thumbRange = r;
          mLastThumbnailFailed = !thumbs->paintThumbnailRange(r.first, r.last, current);
        }
      }
      QorPageRange next;
      if (haveThumbRange && pagesOfRing(ring + 1, &next)) {
        bool ok = true;
        // Only pages new to the range are painted, from the nearest outwards. If 3 to 6 are done
        // and the next ring reaches 1 to 8, the calls are 2 to 1 and then 7 to 8, the second only
        // if the first succeeds.
        if (next.first < thumbRange.first) ok = thumbs->paintThumbnailRange(thumbRange.first - 1, next.first, current);
        if (ok && next.last > thumbRange.last) ok = thumbs->paintThumbnailRange(thumbRange.last + 1, next.last, current);
        mLastThumbnailFailed = !ok;
        thumbRange.first = std::min(thumbRange.first, next.first);
        thumbRange.last = std::max(thumbRange.last, next.last);
      }
    }
    if (!anyInside || lastNoRoom) break;
  }

  if (v.mode == kViewModeSinglePage) {
    bool forward = true, backward = true;
    // Alternates between the pages after and before the current one: from page 5 the order is 6,
    // 4, 7, 3. A direction is dropped at the end of the document, and a page that cannot be cached
    // ends both.
    for (int32_t i = 1; forward || backward; ++i) {
      if (forward && P + i < v.pageCount) {
        if (i > 1 && thumbs) mLastThumbnailFailed = !thumbs->paintThumbnailRange(P + i, P + i, current);
        bool painted = false;
        if (!preCachePage(P + i, 1, &painted)) break;
      } else {
        forward = false;
      }
      if (backward && P - i >= 0) {
        if (i > 1 && thumbs) mLastThumbnailFailed = !thumbs->paintThumbnailRange(P - i, P - i, current);
        bool painted = false;
        if (!preCachePage(P - i, 1, &painted)) break;
      } else {
        backward = false;
      }
      // In the first round thumbnails wait until both neighbouring pages are cached, since those
      // are the likeliest to be shown next. The current page's thumbnail then comes before its
      // neighbours'.
      if (i == 1 && thumbs) {
        bool ok = thumbs->paintThumbnailRange(P, P, current);
        if (ok && P + 1 < v.pageCount) ok = thumbs->paintThumbnailRange(P + 1, P + 1, current);
        if (ok && P - 1 >= 0) ok = thumbs->paintThumbnailRange(P - 1, P - 1, current);
        mLastThumbnailFailed = !ok;
      }
      if (cancelled()) return;
    }
  }
  // The tiles around the screen are painted: the buffers kept for the next ones go back before the
  // queued thumbnails are painted (the next tile is painted when the view moves, from a new buffer).
  if (!cancelled()) pixelmemory::releaseKept();
  // Queued thumbnails are tried only if the last thumbnail attempt succeeded.
  if (!mLastThumbnailFailed && thumbs && !cancelled()) thumbs->paintQueuedThumbnails(v.pageCount, current);
  // The screen and what is around it are painted, and a reader at rest paints nothing soon: the
  // engine's caches of the pages painted for them (display lists, fonts, images) are let go, and the
  // heap pages they held go back to the system. What the next paint needs is built again.
  if (!cancelled()) {
    vellodoc::releaseEngineCaches();
    pixelmemory::giveBackFreedHeap();
  }
}

// --- Trimming ---

QorRect QorTileManager::mapToZoom(const QorTileKey& key, const ViewState& v) const {
  const QorRect r = keyRect(key);
  // A key without a positive zoom is returned unmapped, which also keeps the division below from
  // dividing by zero.
  if (sameZoom(key.mZoomLevel, v.zoom) || !(key.mZoomLevel > 0)) return r;
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  QorPoint c1, c2;
  if (nav) {
    const QorPageNum page = key.mPageNum >= 0 ? key.mPageNum : v.currentPage;
    c1 = nav->getCenteringOffset(key.mZoomLevel, page, key.mViewMode);
    c2 = nav->getCenteringOffset(v.zoom, page, key.mViewMode);
  }
  // Scaling is done relative to the centring offsets, since the margin around a page does not grow
  // with the zoom. Going from zoom 1 with offset 100 to zoom 2 with offset 0, x = 300 maps to 0 +
  // 2 * (300 - 100) = 400. Results below 0 are raised to 0.
  const double f = v.zoom / key.mZoomLevel;
  const auto map = [&](int32_t val, int32_t a, int32_t b) {
    return std::max<int64_t>(0, std::llround(b + f * (double(val) - a)));
  };
  const int64_t xa = map(r.x0, c1.x, c2.x), xb = map(r.x1, c1.x, c2.x);
  const int64_t ya = map(r.y0, c1.y, c2.y), yb = map(r.y1, c1.y, c2.y);
  return {clampInt(std::min(xa, xb)), clampInt(std::min(ya, yb)), clampInt(std::max(xa, xb)),
          clampInt(std::max(ya, yb))};
}

// The key is mapped to the current zoom first, so tiles painted at different zooms can be ranked
// against each other.
double QorTileManager::distanceToCentre(const QorTileKey& key, const ViewState& v) const {
  const int64_t cx = int64_t{v.scroll.x} + v.view.width / 2, cy = int64_t{v.scroll.y} + v.view.height / 2;
  return double(squaredDistance(mapToZoom(key, v), cx, cy));
}

// A tile from the last completely painted zoom is worth keeping while the visible part it covers
// is not yet complete at the current zoom. Once that part is painted, the tile may be evicted.
bool QorTileManager::isNeededAsFallback(const QorTileKey& key) {
  const ViewState v = getViewState();
  const QorPageNum P = v.mode == kViewModeContinuous ? -1 : v.currentPage;
  if (key.mViewMode != v.mode || key.mPageNum != P || !sameZoom(key.mZoomLevel, getLastCompleteZoom())) return false;
  const QorRect r = intersection(mapToZoom(key, v), v.visible);
  if (isEmpty(r)) return false;
  return isAreaPainted(r, v.zoom, P, v.mode, false) != kAreaComplete;
}

bool QorTileManager::trimOverlayCache() {
  bool removed = false;
  for (const QorTileKey& key : mOverlayTileCache->getKeys()) {
    const ViewState v = getViewState();
    const bool current = (key.mViewMode != kViewModeSinglePage || key.mPageNum == v.currentPage) &&
                         sameZoom(key.mZoomLevel, v.zoom) && key.mViewMode == v.mode &&
                         intersects(keyRect(key), v.visible);
    if (current || isNeededAsFallback(key)) continue;
    // removeTile() stands first in the expression: with the operands swapped, short-circuiting
    // would skip the other removals after the first success.
    removed = mOverlayTileCache->removeTile(key) || removed;
  }
  return removed;
}

// Page tile and overlay go together, so no overlay outlives the page tile it was copied from.
void QorTileManager::evict(const QorTileKey& key) {
  mTileCache->removeTile(key);
  mOverlayTileCache->removeTile(key);
}

void QorTileManager::trimCache() {
  // Dropping overlays that are not needed comes first, and if any went, page tiles are left alone.
  // Otherwise at most one page tile goes per call, so callers must check again whether their tile
  // can be allocated.
  if (trimOverlayCache()) return;
  const QorTileKey victim = chooseVictim(1);
  if (victim.mTileSize.width > 0 && victim.mTileSize.height > 0) evict(victim);
}

// Picks a tile of the given memory class to give up but removes nothing. An empty key means that
// no tile qualified, so callers must test its size.
QorTileKey QorTileManager::chooseVictim(int32_t memoryClass) {
  const ViewState v = getViewState();
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  const auto nonEmpty = [](const QorTileKey& k) { return k.mTileSize.width > 0 && k.mTileSize.height > 0; };
  const auto outside = [&](const QorTileKey& k) { return !intersects(keyRect(k), v.visible); };
  const auto current = [&](const QorTileKey& k) {
    return (k.mViewMode != kViewModeSinglePage || k.mPageNum == v.currentPage) && sameZoom(k.mZoomLevel, v.zoom) &&
           k.mViewMode == v.mode && intersects(keyRect(k), v.visible);
  };
  // Candidates by rank: a has the wrong zoom, b lies on the farthest other page, c is farthest
  // outside the visible area, and e is the farthest tile that is not current. The pointers refer
  // into keys, which therefore has to outlive them; the result is copied out.
  const QorTileKey* a = nullptr;
  const QorTileKey* b = nullptr;
  const QorTileKey* c = nullptr;
  const QorTileKey* e = nullptr;
  double aDist = -1, cDist = -1, eDist = -1;
  int64_t bDist = 0;
  const std::vector<QorTileKey> keys = mTileCache->getKeys();
  for (const QorTileKey& k : keys) {
    if (k.mMemoryInfo != memoryClass) continue;
    // A tile from the other view mode wins at once, without its distance being compared.
    if (k.mViewMode != v.mode && nonEmpty(k)) return k;
    const double dist = distanceToCentre(k, v);
    if (v.mode == kViewModeContinuous) {
      if (!sameZoom(k.mZoomLevel, v.zoom) && dist > aDist && !isNeededAsFallback(k)) a = &k, aDist = dist;
    } else {
      if (k.mPageNum == v.currentPage && !sameZoom(k.mZoomLevel, v.zoom)) {
        if (dist > aDist && !isNeededAsFallback(k)) a = &k, aDist = dist;
      } else if (k.mPageNum != v.currentPage && nav && !sameZoom(k.mZoomLevel, nav->getFitZoom(k.mPageNum))) {
        a = &k;
      }
      const int64_t pd = std::llabs(int64_t{k.mPageNum} - v.currentPage);
      if (pd >= 1 && pd > bDist) b = &k, bDist = pd;
    }
    if (outside(k) && dist > cDist) c = &k, cDist = dist;
    if (!current(k) && dist > eDist) e = &k, eDist = dist;
  }
  // Rank decides before distance: a wrong-zoom tile near the centre is given up before a
  // right-zoom tile far away.
  for (const QorTileKey* pick : {a, b, c, e})
    if (pick) return *pick;
  return QorTileKey{};
}

// Evicts one tile, but only if the candidate is worth more than it. True means that a victim was
// removed; the admission check is not repeated here.
bool QorTileManager::makeRoomFor(const QorTileKey& candidate) {
  const QorTileKey victim = chooseVictim(candidate.mMemoryInfo);
  if (victim.mTileSize.width <= 0 || victim.mTileSize.height <= 0) return false;
  const ViewState v = getViewState();
  const QorPageNum P = v.mode == kViewModeContinuous ? -1 : v.currentPage;
  QorDocViewNavigationState* nav = viewManager_ ? viewManager_->getNavigationState() : nullptr;
  const bool hasFit = victim.mPageNum >= 0 && nav;
  const double f = hasFit ? nav->getFitZoom(victim.mPageNum) : -1.0;
  const int64_t cDist = std::llabs(int64_t{candidate.mPageNum} - P), vDist = std::llabs(int64_t{victim.mPageNum} - P);
  // The nearer page wins. With page 5 current, a candidate on page 6 displaces a victim on page 8
  // (1 < 3), but one on page 7 does not displace a fit-zoom tile on page 3 (2 against 2).
  bool evictIt = victim.mViewMode != v.mode || cDist < vDist;
  // A tile on another page is worth keeping only at that page's fit zoom, the zoom preCachePage()
  // paints at. If that zoom cannot be determined, the victim goes as well.
  if (!evictIt && victim.mPageNum != P && (!hasFit || !sameZoom(victim.mZoomLevel, f))) evictIt = true;
  if (!evictIt && victim.mPageNum == P && !sameZoom(victim.mZoomLevel, v.zoom)) evictIt = true;
  // On the same page and at the same zoom, the tile nearer the centre wins. The comparison is
  // strict, so two equally distant tiles do not keep displacing each other.
  if (!evictIt && victim.mPageNum == P && candidate.mPageNum == P && sameZoom(victim.mZoomLevel, v.zoom) &&
      sameZoom(candidate.mZoomLevel, v.zoom) && distanceToCentre(candidate, v) < distanceToCentre(victim, v))
    evictIt = true;
  if (!evictIt) return false;
  evict(victim);
  return true;
}

}  // namespace talvoreader
