// The document-view manager's view side: view operations over the navigation state, tile
// operations over the tile manager, the document-thread gateways (page text, paragraph zoom,
// flattened copy, permissions), the application and document life cycle, gesture disabling and the
// analytics it keeps while the document is open.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorTileKey.h"
#include "talvoreader/QorCanvas.h"
#include "talvoreader/QorTileManager.h"
#include "vellodoc/PDFRenderer.h"

namespace talvoreader {

namespace {

// An event name is found by its flag number, so the order here has to follow the numbering of the
// analytics flags. The array is sized by kAnalyticsFlagCount: a name too many does not compile,
// but a name too few leaves a null pointer at the end, which analyticsFlagEventName would hand
// out.
constexpr const char* kAnalyticsEventNames[kAnalyticsFlagCount] = {
    "Pagewisp : iOS Form Filled",
    "Pagewisp : iOS Goto Page",
    "Pagewisp : iOS Bookmark UI Opened",
    "Pagewisp : iOS Bookmark Navigated",
    "Pagewisp : iOS Night Mode Toggled",
    "Pagewisp : iOS Air Print",
    "Pagewisp : iOS Scrubber",
    "Pagewisp : iOS Previous Position",
    "Pagewisp : iOS Smart Zoom",
    "Pagewisp : iOS Sticky Note Comment Added",
    "Pagewisp : iOS Freehand Comment Added",
    "Pagewisp : iOS Signature Comment Added",
    "Pagewisp : iOS FreeText Comment Added",
    "Pagewisp : iOS Highlight Comment Added",
    "Pagewisp : iOS Underline Comment Added",
    "Pagewisp : iOS Strike-out Comment Added",
    "Pagewisp : iOS Goto Page Navigated",
    "Pagewisp : iOS Form Field Text Appearance Generated",
    "Pagewisp : iOS Form Field Image Appearance Generated",
};

// Writes sizeof(T) bytes to out, lowest byte first on every host: the int32_t 258 becomes 2, 1, 0,
// 0. Going through memcpy means out needs no alignment. The caller must provide the room.
template <class T>
void putLE(uint8_t* out, T value) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, raw, sizeof(T));
  } else {
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = raw[sizeof(T) - 1 - i];
  }
}

// Inverse of putLE: reads exactly sizeof(T) bytes from an address of any alignment and does no
// bounds check of its own.
template <class T>
T getLE(const uint8_t* in) {
  uint8_t raw[sizeof(T)];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(raw, in, sizeof(T));
  } else {
    for (size_t i = 0; i < sizeof(T); ++i) raw[i] = in[sizeof(T) - 1 - i];
  }
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

// Ascending text scales, addressed by reflowScaleIndex_. The clamps and the search loop below run
// to kReflowScaleCount, not to the size of this array, so the two must change together.
constexpr double kReflowScales[] = {1.5, 2.0, 2.5, 3.0, 3.5, 4.0};

// The narrowing of a paragraph taller than the screen ends after this many rounds.
constexpr int kMaxNarrowingRounds = 32;

}  // namespace

bool narrowDoubleTapBand(QorZoomBand& band, int32_t tapY, QorSize screen, double* zoomX) {
  const double zx = screen.width / (band.right - band.left);
  if (zoomX) *zoomX = zx;
  double zoomY = screen.height / (band.bottom - band.top);
  // The middle is a whole pixel, so a band a pixel or two tall may stop shrinking: the rounds are
  // bounded.
  for (int round = 0; zoomY <= zx && round < kMaxNarrowingRounds && band.bottom - band.top >= 1; ++round) {
    // Each round removes about a quarter of the height, from the top if the tap lies below the
    // first quarter line and otherwise from the bottom. The cut is always on the far side of the
    // tap, so a tapped row that starts inside the band stays inside it.
    const double mid = std::trunc(band.top + (band.bottom - band.top) * 0.5);
    const double q1 = band.top + (mid - band.top) * 0.5;
    if (tapY > q1) {
      band.top = q1;
    } else {
      const double q3 = mid + (band.bottom - mid) * 0.5;
      if (q3 <= tapY) return false;
      band.bottom = q3;
    }
    zoomY = screen.height / (band.bottom - band.top);
  }
  // Also reached when the rounds run out or the band is under one pixel tall, so true does not
  // promise that the height fits.
  return true;
}

// An unknown flag gives an empty string, not null. The result points at static text that the
// caller must not free.
const char* QorDocViewManager::analyticsFlagEventName(int32_t flag) {
  return flag >= 0 && flag < kAnalyticsFlagCount ? kAnalyticsEventNames[flag] : "";
}

// Fixed layout of 28 bytes: page at 0, scroll x at 4 and y at 8, zoom at 12, reflow scale at 20,
// view mode at 24. The double at 12 is not on an 8-byte boundary, which works only because putLE
// copies bytes. decodeLastViewedPosition repeats these offsets, so a change here must be made
// there too.
QorLastViewedPositionBytes encodeLastViewedPosition(const QorLastViewedPosition& p) {
  QorLastViewedPositionBytes b{};
  putLE<int32_t>(&b[0], p.page);
  putLE<int32_t>(&b[4], p.scrollOffset.x);
  putLE<int32_t>(&b[8], p.scrollOffset.y);
  putLE<double>(&b[12], p.zoom);
  putLE<float>(&b[20], p.reflowScale);
  putLE<int32_t>(&b[24], p.viewMode);
  return b;
}

// Takes the bytes as they are, with no range checks: a negative page or a zero scale passes
// through, and it is up to the user of the position to deal with it.
QorLastViewedPosition decodeLastViewedPosition(const QorLastViewedPositionBytes& b) {
  QorLastViewedPosition p;
  p.page = getLE<int32_t>(&b[0]);
  p.scrollOffset = zq::IntegralPoint(getLE<int32_t>(&b[4]), getLE<int32_t>(&b[8]));
  p.zoom = getLE<double>(&b[12]);
  p.reflowScale = getLE<float>(&b[20]);
  p.viewMode = getLE<int32_t>(&b[24]);
  return p;
}

// --- View operations ---

void QorDocViewManager::setScreenSize(int32_t width, int32_t height) {
  if (!navigation_) return;
  const QorSize now = navigation_->getScreenSize();
  // An unchanged size stops here, so repeated layout calls neither disturb the tile manager nor
  // queue work for the document thread.
  if (now.width == width && now.height == height) return;
  navigation_->setScreenSize(width, height);
  if (tileManager_) tileManager_->setScreenSize(width, height);
  QorDocument* d = document_;
  // The document learns the new size later, on its own thread, while the navigation state and the
  // tile manager already have it. The task captures the values and the document pointer, not this
  // manager.
  QorThreadManager::postFunctionToBackgroundThread(d, [d, width, height] { d->SetScreenSize(QorSize{width, height}); });
}

QorSize QorDocViewManager::getScreenSize() const { return navigation_ ? navigation_->getScreenSize() : QorSize{}; }
void QorDocViewManager::setViewMode(PDFViewMode mode) {
  if (navigation_) navigation_->setViewMode(mode);
}
PDFViewMode QorDocViewManager::getViewMode() const {
  return navigation_ ? navigation_->getViewMode() : QorDocViewNavigationState::kViewModeNone;
}
double QorDocViewManager::getZoomLevel() const { return navigation_ ? navigation_->getZoom() : 0; }
double QorDocViewManager::getMinimumZoomLevel() const { return navigation_ ? navigation_->getFitZoom() : 0; }
double QorDocViewManager::getMaximumZoomLevel() const { return navigation_ ? navigation_->getMaximumZoom() : 0; }
// -1 stands for "no double-tap zoom", the same value computeDoubleTapZoomRect sets before it looks
// for a paragraph.
double QorDocViewManager::getDoubleTapZoomLevel() const { return navigation_ ? navigation_->getDoubleTapZoom() : -1; }
void QorDocViewManager::setZoomAndScrollOffset(double zoom, int32_t x, int32_t y) {
  if (navigation_) navigation_->setZoomAndScrollOffset(zoom, x, y);
}
void QorDocViewManager::setScrollOffset(int32_t x, int32_t y) {
  if (navigation_) navigation_->setScrollOffset(x, y);
}
QorPoint QorDocViewManager::getScrollOffset() const { return navigation_ ? navigation_->getScrollOffset() : QorPoint{}; }
QorSize QorDocViewManager::getGalleySize() const { return navigation_ ? navigation_->getGalleySize() : QorSize{}; }
int32_t QorDocViewManager::getGalleyOriginX() const {
  return navigation_ ? navigation_->getCurrentCenteringOffset().x : 0;
}
int32_t QorDocViewManager::getGalleyOriginY() const {
  return navigation_ ? navigation_->getCurrentCenteringOffset().y : 0;
}
void QorDocViewManager::goToPage(int32_t page, bool animated) {
  if (navigation_) navigation_->goToPage(page, animated);
}
// Pages count from 0, so without a navigation state the answer looks like the first page. Callers
// that must tell the difference can check getNumPages, which is then 0.
QorPageNum QorDocViewManager::getCurrentPage() const { return navigation_ ? navigation_->getCurrentPage() : 0; }
int32_t QorDocViewManager::getNumPages() const { return navigation_ ? navigation_->getNumPages() : 0; }
QorPageGeometry QorDocViewManager::getPageGeometry(QorPageNum page) const {
  // The range check has to come before the cast below, which would turn a negative page into a
  // huge index.
  if (!navigation_ || page < 0 || page >= navigation_->getNumPages()) return {};
  return navigation_->mPagesGeometryValueAtIndex(static_cast<uint32_t>(page));
}
int32_t QorDocViewManager::getPageOriginY(QorPageNum page) const {
  if (!navigation_) return 0;
  return navigation_->getPageOrigin(page, navigation_->getZoom(), navigation_->getViewMode()).y;
}
QorPageNum QorDocViewManager::getPageAtGalleyY(int32_t y) const {
  if (!navigation_) return -1;
  return navigation_->getPageAtGalleyY(y, navigation_->getZoom(), navigation_->getViewMode());
}
QorRect QorDocViewManager::getPageRect(QorPageNum page) const {
  return navigation_ ? navigation_->getPageRect(page) : QorRect{};
}
QorRect QorDocViewManager::getPageRectAtZoom(QorPageNum page, double zoom) const {
  return navigation_ ? navigation_->getPageRectAtZoom(page, zoom) : QorRect{};
}
void QorDocViewManager::navigateToLocation(const vellodoc::PDFDest& destination) {
  if (navigation_) navigation_->navigateToLocation(destination);
}
void QorDocViewManager::navigateToHighlight(QorPageNum page, const zq::RealRect& rect) {
  if (navigation_) navigation_->navigateToHighlight(page, rect);
}
// A stored scale of 2.5 selects index 2. A position from another view mode, or one with scale 0,
// leaves the current index alone.
void QorDocViewManager::applyInitialPosition(const QorLastViewedPosition& position) {
  // A document left in reflow comes back at the text scale it was read at.
  if (position.viewMode == kViewModeReflow && position.reflowScale > 0)
    reflowScaleIndex_ = reflowScaleIndexOf(position.reflowScale);
  if (navigation_) navigation_->applyInitialPosition(position);
}

// Out-of-range values are pulled to the nearest end, so after this call the index is always valid;
// a negative index cannot be used here to unset the scale.
void QorDocViewManager::setReflowScaleIndex(int32_t index) {
  reflowScaleIndex_ = std::clamp<int32_t>(index, 0, kReflowScaleCount - 1);
}

double QorDocViewManager::reflowScaleAt(int32_t index) {
  return kReflowScales[std::clamp<int32_t>(index, 0, kReflowScaleCount - 1)];
}

// Finds the nearest entry, and a tie goes to the smaller scale: 2.25 is equally far from 2.0 and
// 2.5 and gives index 1. Anything above 4.0 gives the last index.
int32_t QorDocViewManager::reflowScaleIndexOf(double scale) {
  // Written as a negated comparison so that NaN is turned away together with zero and negative
  // scales.
  if (!(scale > 0)) return -1;
  int32_t best = 0;
  for (int32_t i = 1; i < kReflowScaleCount; ++i)
    if (std::fabs(kReflowScales[i] - scale) < std::fabs(kReflowScales[best] - scale)) best = i;
  return best;
}

// The page is set to -1 up front, so a miss never leaves an old value with the caller; the pointer
// may be null if only the hit matters. In reflow mode no hit test is made and any point belongs to
// the current page.
bool QorDocViewManager::getPageAtViewPoint(QorPoint point, QorPageNum* page) const {
  if (page) *page = -1;
  if (!navigation_) return false;
  if (navigation_->getViewMode() == kViewModeReflow) {
    if (page) *page = navigation_->getCurrentPage();
    return true;
  }
  const QorPageNum hit =
      navigation_->hitTestPage(point.x, point.y, navigation_->getZoom(), navigation_->getViewMode());
  if (hit < 0) return false;
  if (page) *page = hit;
  return true;
}

// With a scroll offset of (0, 300), galley y 500 becomes view y 200. A negative offset is ignored
// on its axis, as if it were 0. viewToGalleyPoint uses the same test, so the two undo each other
// as long as the view does not scroll in between.
void QorDocViewManager::galleyToViewPoint(QorPoint& p) const {
  const QorPoint s = getScrollOffset();
  if (s.x > 0) p.x -= s.x;
  if (s.y > 0) p.y -= s.y;
}
void QorDocViewManager::viewToGalleyPoint(QorPoint& p) const {
  const QorPoint s = getScrollOffset();
  if (s.x > 0) p.x += s.x;
  if (s.y > 0) p.y += s.y;
}
// Both edges on an axis move by the same amount, so the rectangle keeps its size.
void QorDocViewManager::galleyToViewRect(QorRect& r) const {
  const QorPoint s = getScrollOffset();
  if (s.x > 0) r.x0 -= s.x, r.x1 -= s.x;
  if (s.y > 0) r.y0 -= s.y, r.y1 -= s.y;
}
void QorDocViewManager::viewToGalleyRect(QorRect& r) const {
  const QorPoint s = getScrollOffset();
  if (s.x > 0) r.x0 += s.x, r.x1 += s.x;
  if (s.y > 0) r.y0 += s.y, r.y1 += s.y;
}
// The point is taken by value, so the conversion does not reach the caller's copy. The right and
// bottom edges are inclusive: x equal to the screen width still counts as on screen.
bool QorDocViewManager::isGalleyPointOnScreen(QorPoint p) const {
  galleyToViewPoint(p);
  const QorSize screen = getScreenSize();
  return p.x >= 0 && p.y >= 0 && p.x <= screen.width && p.y <= screen.height;
}
// Without a navigation state the four page-point conversions return their input unchanged, whereas
// the length conversions below return 0.
zq::RealPoint QorDocViewManager::pagePointToGalley(const zq::RealPoint& p, QorPageNum page) const {
  return navigation_ ? navigation_->pagePointToGalley(p, page) : p;
}
zq::RealPoint QorDocViewManager::pagePointToView(const zq::RealPoint& p, QorPageNum page) const {
  return navigation_ ? navigation_->pagePointToView(p, page) : p;
}
zq::RealPoint QorDocViewManager::viewPointToPage(const zq::RealPoint& p, QorPageNum page) const {
  return navigation_ ? navigation_->viewPointToPage(p, page) : p;
}
zq::RealPoint QorDocViewManager::galleyPointToPage(const zq::RealPoint& p, QorPageNum page) const {
  return navigation_ ? navigation_->galleyPointToPage(p, page) : p;
}
double QorDocViewManager::viewLengthToDoc(int32_t pixels, bool ignoreZoom) const {
  return navigation_ ? navigation_->pixelsToDocUnits(pixels, ignoreZoom) : 0;
}
int32_t QorDocViewManager::docLengthToViewRounded(double length, bool ignoreZoom) const {
  return navigation_ ? navigation_->docLengthToViewRounded(length, ignoreZoom) : 0;
}
double QorDocViewManager::docLengthToView(double length, bool ignoreZoom) const {
  return navigation_ ? navigation_->docLengthToView(length, ignoreZoom) : 0;
}
QorPoint QorDocViewManager::docPointToView(const zq::RealPoint& p) const {
  return navigation_ ? navigation_->docPointToView(p) : QorPoint{};
}

// Without a navigation state the position is left exactly as the caller passed it, so it should be
// initialised beforehand.
void QorDocViewManager::getLastViewedPosition(QorLastViewedPosition& position) {
  if (!navigation_) return;
  const QorPageNum page = navigation_->getCurrentPage();
  position.page = page < 0 ? 0 : page;
  const QorPoint s = navigation_->getScrollOffset();
  // The offset is kept or dropped as a whole: (-20, 500) is stored as (0, 0), not as (0, 500).
  position.scrollOffset = s.x >= 0 && s.y >= 0 ? zq::IntegralPoint(s.x, s.y) : zq::IntegralPoint(0, 0);
  const double zoom = navigation_->getZoom();
  position.zoom = zoom > 0 ? zoom : 0;
  const PDFViewMode mode = navigation_->getViewMode();
  // The reflow view's current text scale, in reflow mode only.
  position.reflowScale = mode == kViewModeReflow && reflowScaleIndex_ >= 0 ? static_cast<float>(reflowScaleAt(reflowScaleIndex_)) : 0;
  // Only modes 1 to 5 are stored; any other value is recorded as no mode.
  position.viewMode = mode >= 1 && mode <= 5 ? mode : QorDocViewNavigationState::kViewModeNone;
}

// --- Tiles ---

int32_t QorDocViewManager::isScreenPaintComplete(const QorRect& area, QorPageNum page, bool overlayAware) {
  if (!tileManager_ || !navigation_) return kAreaNoTile;
  const PDFViewMode mode = navigation_->getViewMode();
  return tileManager_->isAreaPainted(area, navigation_->getZoom(), mode == kViewModeContinuous ? -1 : page, mode,
                                     overlayAware);
}

void QorDocViewManager::drawTransientZoomContent(QorCanvas* canvas, const QorRect& viewRect, const QorRect& dest,
                                                 double zoom, QorPoint offset, QorPageNum page) {
  if (!tileManager_ || !navigation_) return;
  const PDFViewMode mode = navigation_->getViewMode();
  tileManager_->drawTransientZoom(canvas, viewRect, dest, zoom, offset, mode == kViewModeContinuous ? -1 : page, mode);
}

int32_t QorDocViewManager::drawTilesIntoCanvas(QorCanvas* canvas, const QorRect& area, const QorRect& dest,
                                               double zoom, QorPageNum page, bool overlayAware) {
  if (!tileManager_ || !navigation_) return kAreaNoTile;
  const PDFViewMode mode = navigation_->getViewMode();
  return tileManager_->drawTilesIntoCanvas(canvas, area, dest, zoom, mode == kViewModeContinuous ? -1 : page, mode,
                                           overlayAware);
}

// If the visible area is fully painted, the time goes into caching tiles ahead; otherwise a redraw
// of the whole canvas is requested.
void QorDocViewManager::fetchTilesIfNeeded() {
  if (navigation_ && tileManager_) {
    const PDFViewMode mode = navigation_->getViewMode();
    const int32_t painted =
        tileManager_->isAreaPainted(navigation_->getVisibleRect(), navigation_->getZoom(), tilePage(), mode, false);
    if (painted == kAreaComplete) {
      tileManager_->preCacheTiles();
    } else {
      requestFullCanvasRedraw();
    }
  }
  // Cleared on every path, even when there is nothing to fetch with. An early return added above
  // would leave the flag set.
  fetchScheduled_.store(false, std::memory_order_release);
}

// Takes a rectangle in page coordinates and invalidates the overlay tiles under it. The corners go
// from page to view and then, by adding the scroll offset, to galley coordinates.
void QorDocViewManager::requestRepaint(const QorDocRect& rect, QorPageNum page) {
  if (!navigation_ || !tileManager_) return;
  // A rectangle without width or height covers nothing and is dropped.
  if (rect.x1 - rect.x0 == 0 || rect.y1 - rect.y0 == 0) return;
  zq::RealPoint a = navigation_->pagePointToView({rect.x0, rect.y0}, page);
  zq::RealPoint b = navigation_->pagePointToView({rect.x1, rect.y1}, page);
  const QorPoint s = navigation_->getScrollOffset();
  if (s.x > 0) a.x += s.x, b.x += s.x;
  if (s.y > 0) a.y += s.y, b.y += s.y;
  const int32_t ax = zq::clampToInt32(a.x), ay = zq::clampToInt32(a.y);
  // The extra pixel is added while the value is still a double, so it cannot overflow an int32_t;
  // the clamp comes afterwards.
  const int32_t bx = zq::clampToInt32(b.x + 1), by = zq::clampToInt32(b.y + 1);
  // The conversion may swap which corner is upper or left, so the edges are put in order again.
  QorRect area{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  tileManager_->invalidateOverlayTiles(area, page);
}

void QorDocViewManager::repaintRect(const QorDocRect& rect) { requestRepaint(rect, getCurrentPage()); }

void QorDocViewManager::clearCaches(int flags) {
  // The value is compared as a whole, not tested as a bit: only exactly 1 also drops the
  // thumbnails, while the tile cache goes for every value.
  if (flags == 1 && thumbnailManager_) thumbnailManager_->clearThumbnailCache(false);
  if (tileManager_) tileManager_->clearCache();
}

void QorDocViewManager::releaseOffscreenTiles(bool wait) {
  if (tileManager_) tileManager_->releaseOffscreenTiles(wait);
  if (thumbnailManager_) thumbnailManager_->clearThumbnailCache(wait);
}

// The redraw is requested last, after tiles and thumbnails are gone, so that it does not start
// from the old content.
void QorDocViewManager::refreshDisplay() {
  // No reflow view component is attached here: reflow mode has nothing of its own to refresh.
  if (getViewMode() == kViewModeReflow) return;
  if (tileManager_) tileManager_->removeAllTiles();
  if (thumbnailManager_) thumbnailManager_->clearCachedThumbnails();
  if (tileManager_) tileManager_->clearCache();
  if (thumbnailManager_) thumbnailManager_->clearThumbnailCache(false);
  requestFullCanvasRedraw();
}

bool QorDocViewManager::wantsIntermediateFeedback() { return tileManager_ && tileManager_->wantsIntermediateFeedback(); }
void QorDocViewManager::doIntermediateBlit(zqdoc::Surface* surface) {
  if (tileManager_) tileManager_->doIntermediateBlit(surface);
}
bool QorDocViewManager::isSurfaceTileCurrent(zqdoc::Surface* surface) {
  return tileManager_ && tileManager_->isSurfaceTileCurrent(surface);
}

// --- Document-thread gateways ---

zq::String QorDocViewManager::getPageTextData(QorPageNum page) {
  zq::String text;
  QorDocument* d = document_;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(d, [&] {
    if (!d->getRendererClient()) MIRA_CONSISTENCY_FAILURE();
    if (zqdoc::Document* engine = d->GetDocument()) {
      text = engine->getPageText(page);
    }
  });
  return text;
}

// The point is both input and output, in galley coordinates: the tap goes in, and the centre of
// the area to zoom to comes out. The zoom itself is left in the navigation state. On every early
// return the point is unchanged and the double-tap zoom is -1, so callers should check
// getDoubleTapZoomLevel before using the point.
void QorDocViewManager::computeDoubleTapZoomRect(QorPoint& point, QorPageNum page) {
  if (!navigation_) return;
  QorDocViewNavigationState& nav = *navigation_;
  // Reset first, so that a failed attempt cannot leave the zoom of an earlier tap behind.
  nav.setDoubleTapZoom(-1);
  const zq::RealPoint pagePoint = nav.galleyPointToPage({double(point.x), double(point.y)}, page);
  if (!nav.isDocPointOnPage(pagePoint, page)) return;

  bool found = false;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  QorDocument* d = document_;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(d, [&] {
    if (!d->getRendererClient()) return;
    auto* renderer = dynamic_cast<vellodoc::PDFRenderer*>(d->GetRenderer());
    if (!renderer) return;
    found = renderer->hitTestForParagraph(pagePoint.x, pagePoint.y, page, &x0, &x1, &y0, &y1);
    if (!found) return;
    // Adds a margin of 3 percent on each side: a paragraph 200 units wide grows by 6 left and
    // right, to 212.
    const double dx = (x1 - x0) * 0.03, dy = (y1 - y0) * 0.03;
    x0 -= dx, x1 += dx;
    y0 -= dy, y1 += dy;
  });
  if (!found) return;
  // Counted once a paragraph is hit, even if a check below then refuses the zoom.
  setAnalyticsFlagStatus(kAnalyticsSmartZoom, true);

  const zq::RealPoint a = nav.pagePointToGalley({x0, y0}, page);
  const zq::RealPoint b = nav.pagePointToGalley({x1, y1}, page);
  const int32_t ax = zq::clampToInt32(a.x), ay = zq::clampToInt32(a.y);
  const int32_t bx = zq::clampToInt32(b.x), by = zq::clampToInt32(b.y);
  // Keeps zero extents away from narrowDoubleTapBand, which divides by both.
  if (ax == bx || ay == by) return;
  const double left = std::min(ax, bx), right = std::max(ax, bx);
  QorZoomBand band{left, double(std::min(ay, by)), right, double(std::max(ay, by))};
  double zoomX = 0;
  if (!narrowDoubleTapBand(band, point.y, nav.getScreenSize(), &zoomX)) return;
  const double top = band.top, bottom = band.bottom;
  // The paragraph is measured at the current zoom, so zoomX is a factor relative to it. Gains of
  // less than one percent are refused: 1.005 truncates to 100 and ends here.
  if (std::trunc(zoomX * 100) <= 100) return;
  const double maxZoom = nav.getMaximumZoom();
  const double zoom = nav.getZoom();
  if (maxZoom == zoom) return;
  // Turns the relative factor into an absolute zoom: 1.5 at a current zoom of 2.0 gives 3.0. The
  // result is then held between the fit zoom and the maximum.
  double target = zoomX * zoom;
  target = target > maxZoom ? maxZoom : std::max(target, nav.getFitZoom());
  nav.setDoubleTapZoom(target);
  point.x = zq::clampToInt32(left + (right - left) * 0.5);
  // Uses the narrowed band, so for a paragraph taller than the screen the centre lies near the tap
  // and not in the middle of the paragraph.
  point.y = zq::clampToInt32(bottom + (top - bottom) * 0.5);
}

// Matrix and page are read here and captured by value, so the document thread never touches the
// navigation state. The call does not wait for the update.
void QorDocViewManager::syncDocNavigationMatrixWithViewState() {
  if (!navigation_ || !document_) return;
  const zqdoc::Matrix matrix = navigation_->getNavigationMatrix();
  const QorPageNum page = navigation_->getCurrentPage();
  QorDocument* d = document_;
  QorThreadManager::postFunctionToBackgroundThread(d, [d, matrix, page] {
    if (d->getRendererClient()) d->syncDocNavigationMatrixWithViewState(matrix, page);
  });
}

bool QorDocViewManager::createFlattenedCopy(const zq::String& path, uint32_t flags) {
  // The save is requested before the copy is queued, and the result of the copy is the only one
  // reported.
  if (loader_) loader_->saveDocument(false);
  bool result = false;
  QorDocument* d = document_;
  const std::string target(path.view());
  QorThreadManager::postFunctionToBackgroundThreadAndWait(d, [&] { result = d->createFlattenedCopy(target, flags); });
  return result;
}

// Asks the document itself and blocks until its thread has answered, unlike isOperationPermitted,
// which leaves the decision to the application object.
bool QorDocViewManager::IsOperationPermittedBySecurity(int object, int operation) {
  bool result = false;
  QorDocument* d = document_;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(
      d, [&] { result = d->IsOperationPermittedBySecurity(object, operation); });
  return result;
}

bool QorDocViewManager::isOperationPermitted(int object, int operation, bool requireEditable) {
  return QorApp::Get().isOperationPermitted(document_, object, operation, requireEditable);
}

// Compares two answers for each pair of object and operation. A pair counts as restricted only if
// the application allows it for the file's path but does not permit it for this document; pairs
// already ruled out by path are skipped. The first such pair ends the search.
bool QorDocViewManager::hasRestrictedPermissions() {
  QorApp& app = QorApp::Get();
  for (int object = 0; object < QorApp::kPermissionObjects; ++object)
    for (int operation = 0; operation < QorApp::kPermissionOperations; ++operation)
      if (app.isOperationAllowedForPath(document_->getFilePath(), object, operation) &&
          !app.isOperationPermitted(document_, object, operation, false))
        return true;
  return false;
}

// --- Life cycle ---

void QorDocViewManager::appPause() {
  QorDocument* d = document_;
  if (d) d->setStopPainting(true);
  broadcast([](QorDocViewHandler* h) { h->appPause(); });
  if (d) {
    QorThreadManager::cancelMessages(d, kRunnableTypePreCacheTiles, true);
    QorThreadManager::cancelMessages(d, kRunnableTypePortfolioOpenFile, true);
  }
  // Saves only while the document is in its active state; the position below is stored in any
  // state.
  if (loader_ && d && d->getState() == kDocumentStateActive) loader_->saveDocument(false);
  QorLastViewedPosition position;
  getLastViewedPosition(position);
  if (loader_) loader_->storeLastViewedPosition(position);
  if (d) d->setStopPainting(false);
  if (loader_) loader_->appPause();
}

void QorDocViewManager::appResume() {
  broadcast([](QorDocViewHandler* h) { h->appResume(); });
  if (loader_) loader_->appResume();
}

// The handlers hear of the closing first, while the document can still be used. Then one event is
// sent for each page on record.
void QorDocViewManager::docWillClose() {
  broadcast([](QorDocViewHandler* h) { h->docWillClose(); });
  if (!document_) return;
  for (const auto& [page, flags] : document_->getFormXObjectRecord()) {
    (void)page;
    // The second flag matters only when the first is set: (true, false) reports a form object
    // without resources, while (false, true) still reports none.
    trackAnalyticsEvent(!flags.first    ? "NO_FORM_XOBJECT"
                        : !flags.second ? "FORM_XOBJECT_WITHOUT_RESOURCES"
                                        : "FORM_XOBJECT_WITH_RESOURCES");
  }
}

void QorDocViewManager::trackAnalyticsEvent(const std::string& event) {
  if (loader_) loader_->trackAnalyticsEvent(event);
}

// --- Gesture disabling ---

void QorDocViewManager::postGestureNotification(const char* prefix, int32_t kind) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d", prefix, kind);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(name, nullptr);
}

// kinds is a bit mask: 5 addresses kinds 0 and 2. Requests are counted for each kind, and only the
// step from 0 to 1 is announced, so nested requests stay silent.
void QorDocViewManager::disableGestures(uint32_t kinds) {
  for (int32_t kind = 0; kind < kGestureDisableKindCount; ++kind)
    if (kinds & (1u << kind))
      if (++gestureDisableCounts_[kind] == 1) postGestureNotification("notificationDisableGestures_", kind);
}

// Every disableGestures call needs its own enableGestures call: after two disables, the first
// enable only lowers the count to 1, and the second one sends the notification.
void QorDocViewManager::enableGestures(uint32_t kinds) {
  for (int32_t kind = 0; kind < kGestureDisableKindCount; ++kind) {
    if (!(kinds & (1u << kind)) || gestureDisableCounts_[kind] == 0) continue;  // never below zero
    if (--gestureDisableCounts_[kind] == 0) postGestureNotification("notificationEnableGestures_", kind);
  }
}

int32_t QorDocViewManager::getGestureDisableCount(int32_t kind) const {
  return kind >= 0 && kind < kGestureDisableKindCount ? gestureDisableCounts_[kind] : 0;
}

// --- Analytics ---

void QorDocViewManager::setAnalyticsFlagStatus(int32_t flag, bool on) {
  if (flag < 0 || flag >= kAnalyticsFlagCount) return;
  if (QorThreadManager::isUIThread()) {
    analyticsFlags_[flag] = on;
    return;
  }
  // The task holds this shared cell instead of the raw this pointer. It looks into the cell when
  // it runs, and a null there means the update is dropped.
  std::shared_ptr<QorDocViewManager*> self = self_;
  QorThreadManager::postFunctionToUIThread(document_, [self, flag, on] {
    if (QorDocViewManager* m = *self) m->analyticsFlags_[flag] = on;
  });
}

bool QorDocViewManager::getAnalyticsFlagStatus(int32_t flag) const {
  return flag >= 0 && flag < kAnalyticsFlagCount && analyticsFlags_[flag];
}

// Follows the same threading rule as setAnalyticsFlagStatus. The text is copied into the task, so
// the caller's string need not outlive the call.
void QorDocViewManager::addAnalyticsString(const std::string& text) {
  if (QorThreadManager::isUIThread()) {
    analyticsStrings_.insert(text);
    return;
  }
  std::shared_ptr<QorDocViewManager*> self = self_;
  QorThreadManager::postFunctionToUIThread(document_, [self, text] {
    if (QorDocViewManager* m = *self) m->analyticsStrings_.insert(text);
  });
}

}  // namespace talvoreader
