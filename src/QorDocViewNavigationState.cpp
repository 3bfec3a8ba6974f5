// The navigation state's layout, fit zooms and navigation. Conversions between the coordinate
// spaces are in QorDocViewNavigationStateConversions.cpp.
#include "talvoreader/QorDocViewNavigationState.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "QorNavigationRounding.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"

namespace talvoreader {

using nav::clamp32;
using nav::roundToInt;
using nav::truncToInt;
using utils::isEqualWithPrecision;

namespace {

// The gap between the pages of a two-up spread at the spread's fit zoom, in pixels.
constexpr double kSpreadGap = 6.0;
// The continuous page gap at the continuous fit zoom, in pixels.
constexpr double kInitialGapPixels = 4.0;
constexpr double kTabletZoomCap = 4.5;
constexpr double kPhoneZoomCap = 3.0;
constexpr double kTabletDoubleTapFloor = 1.0;
constexpr double kPhoneDoubleTapFloor = 0.7;
constexpr double kDoubleTapFactor = 1.4;
// A fit zoom on a screen with no room left (before the view has a size) is this small, never 0.
constexpr double kSmallestZoom = 0.01;
// Galley sizes stay below the 32-bit range with room for rounding.
constexpr double kLargestGalleyPixels = 2147483000.0;

// The table is a function-local static, so one set of margins serves all navigation states in the
// process. A mode without an entry, such as kViewModeContinuous at the start, gets one of 0.0 on
// its first lookup through operator[].
std::map<PDFViewMode, double>& marginTable() {
  static std::map<PDFViewMode, double> table{{kViewModeSinglePage, 6.0}, {kViewModeTwoUp, 6.0}};
  return table;
}

// Besides 0 and negative numbers this turns down NaN and infinity, so a zoom that passes can be
// used as a divisor.
bool usableZoom(double z) { return std::isfinite(z) && z > 0; }

double sanitizeFitZoom(double z) { return std::isfinite(z) && z >= kSmallestZoom ? z : kSmallestZoom; }

bool isTablet() {
  QorApp* app = QorApp::GetIfRegistered();
  return app && app->isTablet();
}

bool isKnownMode(PDFViewMode m) {
  return m == kViewModeContinuous || m == kViewModeSinglePage || m == kViewModeReflow || m == kViewModeTwoUp;
}

PDFViewMode preferredMode() {
  QorApp* app = QorApp::GetIfRegistered();
  const int m = app ? app->getPreferredViewMode() : kViewModeContinuous;
  return isKnownMode(m) ? m : kViewModeContinuous;
}

// Reads the page tables on the document thread.
class QorGetPagesGeometryRunnable final : public QorRunnable {
 public:
  // The runnable writes through a reference to the caller's tables, so the caller has to keep them
  // alive until it has run.
  QorGetPagesGeometryRunnable(QorDocument* document, QorPageTables& out) : QorRunnable(document), out_(out) {}
  void operator()() override {
    document_->getPagesGeometry(&out_.widths, &out_.heights, out_.uniformSize, &out_.geometry, out_.uniformGeometry);
    out_.pageCount = document_->GetNumPages();
  }

 private:
  QorPageTables& out_;
};

// Hands the continuous page gap to the renderer on the document thread.
class QorSetInitialPageGapRunnable final : public QorRunnable {
 public:
  // The gap is held by value because this runnable is posted without waiting and may outlive the
  // call that made it.
  QorSetInitialPageGapRunnable(QorDocument* document, double gap) : QorRunnable(document), gap_(gap) {}
  void operator()() override { document_->setInitialPageGap(gap_); }

 private:
  double gap_;
};

}  // namespace

// --- Construction and the margin table ---

QorDocViewNavigationState::QorDocViewNavigationState(QorDocViewNavigationListener* manager, QorDocument* document,
                                                     int32_t screenWidth, int32_t screenHeight)
    : manager_(manager), document_(document) {
  QorPageTables tables;
  // Waiting is required here: the runnable fills a local variable, and init() reads it straight
  // afterwards.
  QorThreadManager::postToBackgroundThreadAndWait(
      QorRunnableSmartPtr(new QorGetPagesGeometryRunnable(document, tables)));
  screen_ = visible_ = {std::max(screenWidth, 0), std::max(screenHeight, 0)};
  init(tables);
}

QorDocViewNavigationState::QorDocViewNavigationState(QorDocViewNavigationListener* manager, const QorPageTables& tables,
                                                     QorDocument* document, int32_t screenWidth, int32_t screenHeight)
    : manager_(manager), document_(document) {
  screen_ = visible_ = {std::max(screenWidth, 0), std::max(screenHeight, 0)};
  init(tables);
}

void QorDocViewNavigationState::init(const QorPageTables& tables) {
  // All three tables must be present, even when the uniform flags say that one entry stands for
  // the whole document.
  if (!tables.widths || !tables.heights || !tables.geometry) MIRA_CONSISTENCY_FAILURE();
  widths_ = tables.widths;
  heights_ = tables.heights;
  uniformSize_ = tables.uniformSize;
  geometry_ = tables.geometry;
  uniformGeometry_ = tables.uniformGeometry;
  pageCount_ = std::max(tables.pageCount, 0);
  QorApp* app = QorApp::GetIfRegistered();
  const double dpi = app ? app->getScreenDPI() : 72.0;
  // Page tables count 72 units to the inch, so 144 dpi gives a scale of 2. The scale has to be set
  // before the loops below, because layoutWidth() and layoutHeight() fall back on it.
  deviceScale_ = usableZoom(dpi) ? dpi / 72.0 : 1.0;
  // Uniform documents skip this: their widest page is page 0, and continuousPageTop() multiplies
  // instead of summing.
  if (!uniformSize_ && pageCount_ > 0) {
    double widest = layoutWidth(0);
    for (int32_t i = 1; i < pageCount_; ++i) {
      if (layoutWidth(i) > widest) {
        widest = layoutWidth(i);
        widestPage_ = i;
      }
    }
    // Entry i holds the height of the pages before page i, without gaps, and the extra last entry
    // holds the total. Heights of 100, 200 and 300 give 0, 100, 300, 600, so a page's top is found
    // without a loop.
    heightSums_.resize(static_cast<size_t>(pageCount_) + 1);
    heightSums_[0] = 0;
    for (int32_t i = 0; i < pageCount_; ++i) heightSums_[i + 1] = heightSums_[i] + layoutHeight(i);
  }
}

void QorDocViewNavigationState::setPageMarginForViewMode(PDFViewMode mode, double margin) {
  marginTable()[mode] = margin;
}

double QorDocViewNavigationState::getPageMarginForViewMode(PDFViewMode mode) { return marginTable()[mode]; }

void QorDocViewNavigationState::setSinglePageFitMode(int32_t mode) { singlePageFitMode_ = mode; }

// --- Page sizes and the layout ---

double QorDocViewNavigationState::layoutWidth(QorPageNum page) const {
  // A negative page never reaches the table, where the unsigned cast would turn it into a huge
  // index. A width that is not a positive number is replaced by deviceScale_, which init() keeps
  // above 0, so the fit zooms can divide by the result.
  const double w = page >= 0 ? mPagesWidthValueAtIndex(static_cast<uint32_t>(page)) : 0;
  return std::isfinite(w) && w > 0 ? w : deviceScale_;
}

double QorDocViewNavigationState::layoutHeight(QorPageNum page) const {
  const double h = page >= 0 ? mPagesHeightValueAtIndex(static_cast<uint32_t>(page)) : 0;
  return std::isfinite(h) && h > 0 ? h : deviceScale_;
}

double QorDocViewNavigationState::widestWidth() const { return layoutWidth(uniformSize_ ? 0 : widestPage_); }

void QorDocViewNavigationState::spreadOf(QorPageNum page, QorPageNum* left, QorPageNum* right) const {
  // Clearing the lowest bit gives the even page on the left: pages 4 and 5 both give left 4. With
  // five pages in the document, page 4 has no partner and right becomes -1. Negative pages count
  // as page 0.
  const QorPageNum l = std::max(page, 0) & ~1;
  *left = l;
  *right = l + 1 < pageCount_ ? l + 1 : -1;
}

double QorDocViewNavigationState::twoUpFitZoom(QorPageNum page) const {
  QorPageNum l = 0, r = 0;
  spreadOf(page, &l, &r);
  // In a uniform document with an odd page count the last page stands alone. It borrows the zoom
  // of the spread before it, so it is not shown larger than the other pages: with five pages, page
  // 4 is measured as spread 2 and 3.
  if (uniformSize_ && pageCount_ >= 3 && r < 0 && l >= 2) spreadOf(l - 2, &l, &r);
  const bool twoPages = r >= 0;
  double wl = layoutWidth(l), hl = layoutHeight(l);
  double wr = twoPages ? layoutWidth(r) : 0, hr = twoPages ? layoutHeight(r) : 0;
  // On a portrait screen only the left page is fitted, so the whole spread can be wider than the
  // screen and scroll sideways.
  if (screen_.width < screen_.height || !twoPages) wr = hr = 0;
  const double gap = twoPages ? kSpreadGap : 0;
  const double margin = getPageMarginForViewMode(kViewModeTwoUp);
  // Margins come off both sides before dividing. On a 1206 by 854 screen with margins of 6 and two
  // pages of 594 by 842, height gives 842 / 842 and width gives (1206 - 12 - 6) / 1188, so the
  // zoom is 1.
  const double byHeight = truncToInt(screen_.height - 2 * margin) / std::max(hl, hr);
  const double byWidth = truncToInt(screen_.width - 2 * margin - gap) / (wl + wr);
  return sanitizeFitZoom(std::min(byHeight, byWidth));
}

double QorDocViewNavigationState::spreadGap(QorPageNum page, double zoom) const {
  QorPageNum l = 0, r = 0;
  spreadOf(page, &l, &r);
  // The gap grows with the zoom like the pages do: 6 pixels at the spread's fit zoom, 12 at twice
  // that. A page standing alone has no gap.
  return r >= 0 ? kSpreadGap / twoUpFitZoom(page) * zoom : 0;
}

// Gives the top of a page in the continuous column at zoom 1, before centering. Each earlier page
// adds its height and one gap: uniform pages of 800 with a gap of 4 put page 3 at 2412.
double QorDocViewNavigationState::continuousPageTop(QorPageNum page) const {
  if (page <= 0) return 0;
  // A page past the end is read as pageCount_, the last index heightSums_ has, and gives the
  // position one gap below the last page.
  page = std::min(page, pageCount_);
  if (uniformSize_) return page * (layoutHeight(0) + pageGap_);
  return heightSums_[static_cast<size_t>(page)] + page * pageGap_;
}

// A zoom of -1 stands for the current zoom and kCurrentPage for the page being shown. The result
// is unrounded and linear in the zoom, which largestZoomThatFits() relies on.
zq::RealSize QorDocViewNavigationState::getLayoutSize(PDFViewMode mode, double zoom, QorPageNum page) const {
  mode = resolveMode(mode);
  if (zoom == -1) zoom = zoom_;
  if (page == kCurrentPage) page = clampedCurrentPage();
  if (mode == kViewModeContinuous) {
    if (pageCount_ == 0) return {widestWidth() * zoom, 0};
    // The column ends at the bottom of the last page, so no gap trails it. Heights of 100, 200 and
    // 300 with a gap of 4 give 308 + 300 = 608.
    const double height = continuousPageTop(pageCount_ - 1) + layoutHeight(uniformSize_ ? 0 : pageCount_ - 1);
    return {widestWidth() * zoom, height * zoom};
  }
  if (mode == kViewModeTwoUp) {
    QorPageNum l = 0, r = 0;
    spreadOf(page, &l, &r);
    const double w = layoutWidth(l) + (r >= 0 ? layoutWidth(r) : 0);
    const double h = std::max(layoutHeight(l), r >= 0 ? layoutHeight(r) : 0);
    // spreadGap() has already applied the zoom, so the gap is added after the multiplication.
    return {w * zoom + spreadGap(page, zoom), h * zoom};
  }
  return {layoutWidth(page) * zoom, layoutHeight(page) * zoom};
}

QorSize QorDocViewNavigationState::getLayoutSizeRounded(PDFViewMode mode, double zoom, QorPageNum page) const {
  const zq::RealSize s = getLayoutSize(mode, zoom, page);
  return {roundToInt(s.width), roundToInt(s.height)};
}

QorSize QorDocViewNavigationState::getContentSizeForZoom(double zoom, QorPageNum page) const {
  const QorSize s = getLayoutSizeRounded(viewMode_, zoom, page);
  return {std::max(s.width, screen_.width), std::max(s.height, screen_.height)};
}

// The galley is the scrollable area and is at least as large as the screen, which leaves room for
// the centering of a small layout.
QorSize QorDocViewNavigationState::getGalleySize() const {
  return {std::max(screen_.width, content_.width), std::max(screen_.height, content_.height)};
}

QorPoint QorDocViewNavigationState::getCenteringOffset(double zoom, QorPageNum page, PDFViewMode mode) const {
  // The offset is taken from the rounded size, the same one applyFitMode() stores in content_. A
  // layout 301 wide on a screen 400 wide is moved in by 49; an axis larger than the screen is not
  // centered.
  const QorSize s = getLayoutSizeRounded(mode, zoom, page);
  QorPoint c;
  if (s.width <= screen_.width) c.x = (screen_.width - s.width) / 2;
  if (s.height <= screen_.height) c.y = (screen_.height - s.height) / 2;
  return c;
}

QorPoint QorDocViewNavigationState::getCenteringOffsetForCurrentMode(double zoom) const {
  return getCenteringOffset(zoom, viewMode_ == kViewModeContinuous ? -1 : clampedCurrentPage(), viewMode_);
}

QorPoint QorDocViewNavigationState::getPageOrigin(QorPageNum page, double zoom, PDFViewMode mode) const {
  mode = resolveMode(mode);
  if (zoom == -1) zoom = zoom_;
  if (page == kCurrentPage) page = clampedCurrentPage();
  QorPageNum l = 0, r = 0;
  spreadOf(page, &l, &r);
  // When the question is about the layout on display, the stored centering_ is used; any other
  // mode, zoom or page has its offset worked out afresh. Continuous mode needs no page check,
  // since its layout is the whole column.
  bool stored = mode == viewMode_ && isEqualWithPrecision(zoom, zoom_);
  if (mode == kViewModeSinglePage) stored = stored && page == currentPage_;
  if (mode == kViewModeTwoUp) stored = stored && l == currentPage_;
  const QorPoint c = stored ? centering_ : getCenteringOffset(zoom, page, mode);
  double x = 0, y = 0;
  if (mode == kViewModeContinuous) {
    // A page narrower than the widest stands in the middle of the column, as the renderer draws it.
    if (page >= 0) x = (widestWidth() - layoutWidth(page)) * 0.5 * zoom;
    y = continuousPageTop(page) * zoom;
  } else if (mode == kViewModeTwoUp && r >= 0) {
    const double maxHeight = std::max(layoutHeight(l), layoutHeight(r));
    // The shorter page of a spread is centered against the taller one. With heights of 800 and 600
    // at zoom 2, the taller page gets 0 and the shorter one 200.
    y = std::fabs(layoutHeight(page) - maxHeight) * 0.5 * zoom;
    if (page == r) x = layoutWidth(l) * zoom + spreadGap(page, zoom);
  }
  // The sums are made in 64 bits and only then clamped, since a far page at a high zoom could
  // overflow a 32-bit addition.
  return {clamp32(int64_t{c.x} + roundToInt(x)), clamp32(int64_t{c.y} + roundToInt(y))};
}

// --- Fit zooms ---

double QorDocViewNavigationState::singlePageFitZoom(QorPageNum page) const {
  const double margin = getPageMarginForViewMode(kViewModeSinglePage);
  const double fitWidth = truncToInt(screen_.width - 2 * margin) / layoutWidth(page);
  if (singlePageFitMode_ == kFitWidth) return sanitizeFitZoom(fitWidth);
  // Only kFitWidth and kFitPage are accepted as the single page fit mode. setSinglePageFitMode()
  // stores its argument unchecked, so a wrong value shows up here.
  if (singlePageFitMode_ != kFitPage) MIRA_CONSISTENCY_FAILURE();
  const double fitHeight = truncToInt(screen_.height - 2 * margin) / layoutHeight(page);
  return sanitizeFitZoom(std::min(fitWidth, fitHeight));
}

// Returns the fit zoom of the current mode and, if fitMode is not null, the fit mode it belongs
// to. Callers use that mode when a custom zoom has to fall back to the fit.
double QorDocViewNavigationState::computeMinimumScale(QorPageNum page, int32_t* fitMode) const {
  if (page == kCurrentPage) page = clampedCurrentPage();
  int32_t mode = kFitPage;
  double zoom = 1.0;
  if (viewMode_ == kViewModeSinglePage) {
    mode = singlePageFitMode_;
    zoom = singlePageFitZoom(page);
  } else if (viewMode_ == kViewModeContinuous) {
    mode = kFitWidth;
    // The whole screen width is used, without margins, and the widest page decides, so the zoom
    // does not change from page to page.
    zoom = sanitizeFitZoom(screen_.width / widestWidth());
  } else {
    zoom = twoUpFitZoom(page);
  }
  if (fitMode) *fitMode = mode;
  return zoom;
}

double QorDocViewNavigationState::getFitZoom(QorPageNum page) const { return computeMinimumScale(page, nullptr); }

double QorDocViewNavigationState::zoomCap() const { return isTablet() ? kTabletZoomCap : kPhoneZoomCap; }

// A small page may need more than the cap to fill the screen. A fit zoom of 5 on a phone therefore
// raises the maximum from 3 to 5.
double QorDocViewNavigationState::getMaximumZoom() const { return std::max(getFitZoom(), zoomCap()); }

double QorDocViewNavigationState::getDoubleTapZoom() const {
  // A value of -1 means that no double-tap zoom was set. The computed one has a floor: on a phone
  // a fit of 0.4 gives 0.56, which becomes 0.7, while a fit of 1 gives 1.4.
  if (doubleTapZoom_ != -1) return doubleTapZoom_;
  return std::max(kDoubleTapFactor * getFitZoom(), isTablet() ? kTabletDoubleTapFloor : kPhoneDoubleTapFloor);
}

double QorDocViewNavigationState::largestZoomThatFits(PDFViewMode mode, QorPageNum page) const {
  const zq::RealSize one = getLayoutSize(mode, 1.0, page);
  const double largest = std::max(one.width, one.height);
  // Since the layout is linear in the zoom, one division finds the limit. A column 1,000,000 high
  // at zoom 1 may be zoomed to about 2147 before its pixel sizes come close to the 32-bit limit.
  return largest > 0 ? kLargestGalleyPixels / largest : INFINITY;
}

double QorDocViewNavigationState::capZoom(double zoom, PDFViewMode mode, QorPageNum page) const {
  return std::min(zoom, largestZoomThatFits(mode, page));
}

QorPageNum QorDocViewNavigationState::clampedCurrentPage() const {
  // Continuous mode keeps currentPage_ at -1, so code that needs a real page gets page 0 instead.
  return currentPage_ >= 0 && currentPage_ < pageCount_ ? currentPage_ : 0;
}

// Sets zoom, centering, scroll and content size together, so they agree with each other
// afterwards. It reads viewMode_, currentPage_ and screen_, which must be up to date before the
// call. Reflow has no fit, and there nothing changes, not even fitMode_.
void QorDocViewNavigationState::applyFitMode(int32_t fitMode) {
  if (viewMode_ == kViewModeReflow) return;
  fitMode_ = fitMode;
  const QorPageNum page = viewMode_ == kViewModeContinuous ? -1 : clampedCurrentPage();
  const double oldZoom = zoom_;
  int32_t fitsMode = kFitPage;
  const double fit = computeMinimumScale(page, &fitsMode);
  double zoom = fit;
  if (fitMode == kFitCustom) {
    // A custom zoom below the fit turns into the fit zoom and takes its fit mode, so later size
    // changes go on fitting the page.
    if (zoom_ < fit && !isEqualWithPrecision(zoom_, fit)) {
      fitMode_ = fitsMode;
    } else {
      // A custom zoom is held to the larger of the fit and the device's cap: with a fit of 0.5 on
      // a phone, a zoom of 5 becomes 3.
      zoom = std::min(zoom_, std::max(fit, zoomCap()));
    }
  }
  zoom = capZoom(zoom, viewMode_, page);
  const QorSize layout = getLayoutSizeRounded(viewMode_, zoom, page);
  // Scaling the scroll by the zoom ratio keeps roughly the same content at the top left: going
  // from zoom 1 to 2 moves a scroll of 100 to 200. An old zoom that cannot be a divisor leaves the
  // scroll unscaled.
  const double factor = usableZoom(oldZoom) ? zoom / oldZoom : 1.0;
  // Each axis is either centered with no scroll or scrolled with no centering, never both.
  if (layout.width <= screen_.width) {
    centering_.x = (screen_.width - layout.width) / 2;
    scroll_.x = 0;
  } else {
    centering_.x = 0;
    scroll_.x = truncToInt(factor * scroll_.x);
  }
  if (layout.height <= screen_.height) {
    centering_.y = (screen_.height - layout.height) / 2;
    scroll_.y = 0;
  } else {
    centering_.y = 0;
    scroll_.y = truncToInt(factor * scroll_.y);
  }
  zoom_ = zoom;
  // clampScroll() reads the galley size from content_, so the new size must be stored first.
  content_ = layout;
  clampScroll();
}

void QorDocViewNavigationState::refit() {
  if (fitMode_ != kFitCustom) return applyFitMode(fitMode_);
  int32_t fitsMode = kFitPage;
  const double fit = computeMinimumScale(viewMode_ == kViewModeContinuous ? -1 : clampedCurrentPage(), &fitsMode);
  // After a size change a custom zoom survives only while it is still above the new fit. If the
  // fit grows from 0.5 to 0.9, a custom zoom of 0.8 becomes the fit.
  applyFitMode(zoom_ > fit && !isEqualWithPrecision(zoom_, fit) ? kFitCustom : fitsMode);
}

void QorDocViewNavigationState::clampScroll() {
  const QorSize galley = getGalleySize();
  // The range depends on the visible size, not the screen size. A galley 1000 wide with 400
  // visible scrolls from 0 to 600, and one that is no larger than the visible area stays at 0.
  const int64_t maxX = std::max<int64_t>(int64_t{galley.width} - visible_.width, 0);
  const int64_t maxY = std::max<int64_t>(int64_t{galley.height} - visible_.height, 0);
  scroll_.x = clamp32(std::clamp<int64_t>(scroll_.x, 0, maxX));
  scroll_.y = clamp32(std::clamp<int64_t>(scroll_.y, 0, maxY));
}

void QorDocViewNavigationState::notifyZoom() {
  if (manager_) manager_->updateHandlersZoom(zoom_, getGalleySize(), scroll_, false);
}

// --- Pages at points ---

QorPageNum QorDocViewNavigationState::searchPageAtY(int32_t y, double zoom) const {
  if (pageCount_ <= 1) return 0;
  // Binary search over the page tops: lo is page 0 or starts at or above y, and hi is pageCount_
  // or starts below y. The gap under a page counts as that page. With tops at 0, 104 and 208, a y
  // of 102 gives page 0.
  QorPageNum hi = pageCount_, lo = 0, mid = hi / 2;
  while (lo != mid) {
    if (y < getPageOrigin(mid, zoom, kViewModeContinuous).y) {
      hi = mid;
    } else {
      lo = mid;
    }
    mid = lo + (hi - lo) / 2;
  }
  return lo;
}

QorPageNum QorDocViewNavigationState::getCurrentPage() const {
  if (viewMode_ == kViewModeNone) return 0;
  if (viewMode_ != kViewModeContinuous) return currentPage_;
  // The continuous page is derived from the scroll position each time, as currentPage_ holds -1 in
  // that mode.
  return searchPageAtY(scroll_.y, zoom_);
}

QorPageNum QorDocViewNavigationState::getPageAtGalleyY(int32_t y, double zoom, PDFViewMode mode) const {
  if (zoom == -1) zoom = zoom_;
  return resolveMode(mode) == kViewModeContinuous ? searchPageAtY(y, zoom) : getCurrentPage();
}

QorPageNum QorDocViewNavigationState::getPageAtGalleyPoint(int32_t x, int32_t y, double zoom, PDFViewMode mode) const {
  mode = resolveMode(mode);
  if (zoom == -1) zoom = zoom_;
  if (mode == kViewModeContinuous) return searchPageAtY(y, zoom);
  const QorPageNum page = getCurrentPage();
  if (mode == kViewModeTwoUp) {
    QorPageNum l = 0, r = 0;
    spreadOf(page, &l, &r);
    // The gap between the pages counts as the left page, because only points from the right page's
    // origin onwards select the right one.
    if (r >= 0 && x >= getPageOrigin(r, zoom, mode).x) return r;
  }
  return page;
}

// Unlike getPageAtGalleyPoint(), which settles on the nearest candidate by position, this requires
// the point to lie in the page's rectangle, edges included. Points in margins and gaps give
// kNoPage.
QorPageNum QorDocViewNavigationState::hitTestPage(int32_t x, int32_t y, double zoom, PDFViewMode mode) const {
  mode = resolveMode(mode);
  if (zoom == -1) zoom = zoom_;
  if (pageCount_ == 0) return kNoPage;
  QorPageNum candidates[2] = {-1, -1};
  if (mode == kViewModeContinuous) {
    candidates[0] = searchPageAtY(y, zoom);
  } else if (mode == kViewModeTwoUp) {
    spreadOf(getCurrentPage(), &candidates[0], &candidates[1]);
  } else {
    candidates[0] = getCurrentPage();
  }
  for (QorPageNum page : candidates) {
    if (page < 0 || page >= pageCount_) continue;
    const QorRect r = getPageRectAtZoom(page, zoom, mode);
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return page;
  }
  return kNoPage;
}

bool QorDocViewNavigationState::isScrolledToRightEnd() const {
  // A layout that fits in the visible width has no right end to reach and gives false.
  return content_.width > visible_.width && int64_t{scroll_.x} + visible_.width >= content_.width;
}

QorPageNum QorDocViewNavigationState::rightPageOrLeft(QorPageNum page) const {
  QorPageNum l = 0, r = 0;
  spreadOf(page, &l, &r);
  return r >= 0 ? r : l;
}

QorPageNum QorDocViewNavigationState::getIndicatorPage() const {
  if (viewMode_ == kViewModeTwoUp && isScrolledToRightEnd()) return rightPageOrLeft(currentPage_);
  // A short last page may never reach the top of the view, so being scrolled to the bottom counts
  // as being on it.
  if (viewMode_ == kViewModeContinuous && pageCount_ > 0 && content_.height > visible_.height &&
      int64_t{scroll_.y} + visible_.height >= content_.height)
    return pageCount_ - 1;
  return getPageAtGalleyPoint(scroll_.x, scroll_.y, zoom_, viewMode_);
}

// --- Navigation ---

bool QorDocViewNavigationState::goToPageCore(QorPageNum page, bool animate, bool notify, bool keepCustomZoom) {
  page = std::clamp(page, 0, std::max(pageCount_ - 1, 0));
  bool changed = true;
  if (viewMode_ == kViewModeTwoUp || viewMode_ == kViewModeSinglePage) {
    QorPageNum l = page, r = 0;
    if (viewMode_ == kViewModeTwoUp) spreadOf(page, &l, &r);
    const bool spreadChanged = l != currentPage_;
    // Going to the page already shown in single page mode leaves its scroll and zoom alone. In
    // two-up mode the code goes on, as the target may be the other half of the same spread.
    if (viewMode_ == kViewModeSinglePage && !spreadChanged) return false;
    currentPage_ = l;
    scroll_ = {0, 0};
    const double fit = computeMinimumScale(l, nullptr);
    // A custom zoom is kept if the caller asks for it or the spread stays the same, and only if it
    // is above the new page's fit.
    const bool keep = (keepCustomZoom || !spreadChanged) && fitMode_ == kFitCustom && zoom_ > fit &&
                      !isEqualWithPrecision(zoom_, fit);
    applyFitMode(keep ? kFitCustom : viewMode_ == kViewModeTwoUp ? kFitPage : singlePageFitMode_);
    if (viewMode_ == kViewModeTwoUp) {
      // The origin depends on the zoom and centering that applyFitMode() has just set, so it is
      // read after that call. On an axis where the spread fits, clampScroll() limits the scroll
      // again.
      scroll_ = getPageOrigin(page, zoom_, viewMode_);
      clampScroll();
    }
  } else if (viewMode_ == kViewModeContinuous) {
    // Only the vertical scroll moves, so a sideways position is kept. Continuous mode returns
    // false and sends no pageNumChanged from here.
    scroll_.y = getPageOrigin(page, zoom_, viewMode_).y;
    clampScroll();
    currentPage_ = -1;
    changed = false;
  } else {
    currentPage_ = page;
  }
  if (changed && notify && manager_) manager_->pageNumChanged(currentPage_, animate);
  return changed;
}

void QorDocViewNavigationState::goToPage(QorPageNum page, bool animate) {
  goToPageCore(page, animate, true, false);
  if (manager_) manager_->updateHandlersZoom(zoom_, getGalleySize(), scroll_, false);
}

void QorDocViewNavigationState::setViewModeAndPage(PDFViewMode mode, QorPageNum page) {
  mode = resolveMode(mode);
  if (!isKnownMode(mode)) return;
  if (mode == viewMode_ && getCurrentPage() == page) return;
  const bool modeChanged = mode != viewMode_;
  viewMode_ = mode;
  // The fit must be applied here as well as in goToPageCore(), which returns early in single page
  // mode if the page is already current, and which in continuous mode needs the new zoom to find
  // the page's top.
  applyFitMode(mode == kViewModeSinglePage ? singlePageFitMode_ : mode == kViewModeContinuous ? kFitWidth : kFitPage);
  const bool pageChanged = goToPageCore(page, false, false, false);
  // The listener hears of the new mode before the new page and the new zoom.
  if (modeChanged && manager_) manager_->notifyViewModeChanged(mode);
  if (pageChanged && manager_) manager_->pageNumChanged(getCurrentPage(), false);
  if (mode != kViewModeReflow) notifyZoom();
}

void QorDocViewNavigationState::setViewMode(PDFViewMode mode) {
  mode = resolveMode(mode);
  // The page to keep is read before the mode changes, because both the lookup and the scroll
  // offset belong to the old layout.
  QorPageNum keep = getPageAtGalleyPoint(scroll_.x, scroll_.y, zoom_, viewMode_);
  if (viewMode_ == kViewModeTwoUp && isScrolledToRightEnd()) keep = rightPageOrLeft(currentPage_);
  // Reflow is not stored as the preferred mode, so the last preference among the other modes stays
  // in place.
  if (QorApp* app = QorApp::GetIfRegistered();
      app && isKnownMode(mode) && mode != kViewModeReflow && mode != app->getPreferredViewMode())
    app->setPreferredViewMode(mode);
  setViewModeAndPage(mode, keep);
}

void QorDocViewNavigationState::setScreenSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == screen_.width && height == screen_.height && width == visible_.width && height == visible_.height)
    return;
  screen_ = visible_ = {width, height};
  refit();
  notifyZoom();
}

void QorDocViewNavigationState::setVisibleSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == visible_.width && height == visible_.height) return;
  // The fit zooms use screen_, so a change of the visible size alone mainly alters how far the
  // view can scroll.
  visible_ = {width, height};
  refit();
  notifyZoom();
}

void QorDocViewNavigationState::setZoomAndScrollOffset(double zoom, int32_t x, int32_t y) {
  // A zoom that is not a positive number (the -1 of "the current zoom" among them) keeps the zoom.
  const bool newZoom = usableZoom(zoom) && !isEqualWithPrecision(zoom, zoom_);
  if (!newZoom && scroll_.x == x && scroll_.y == y) return;
  if (newZoom) zoom_ = zoom;
  fitMode_ = kFitCustom;
  scroll_ = {x, y};
  // zoom_ already holds the requested zoom, so the scroll is rescaled only if refit() changes it.
  // On a phone whose fit is below 3, a zoom of 6 with a scroll of 600 becomes zoom 3 with a scroll
  // of 300, before clamping.
  refit();
  clampScroll();
  notifyZoom();
}

void QorDocViewNavigationState::setScrollOffset(int32_t x, int32_t y) {
  if (scroll_.x == x && scroll_.y == y) return;
  scroll_ = {x, y};
  clampScroll();
  notifyZoom();
}

void QorDocViewNavigationState::applyInitialPosition(const QorLastViewedPosition& position) {
  const double width = widestWidth();
  // Dividing by the continuous fit zoom turns 4 screen pixels into layout units: a widest page of
  // 800 on a screen 400 wide gives a gap of 8, drawn as 4 at zoom 0.5. The gap must be set before
  // any page is positioned, since the page tops include it.
  pageGap_ = kInitialGapPixels * width / std::max(screen_.width, 1);
  if (document_)
    QorThreadManager::postToBackgroundThread(
        QorRunnableSmartPtr(new QorSetInitialPageGapRunnable(document_, pageGap_)));

  // The stored position may come from another program: a page, mode or zoom that cannot be shown
  // reads as none stored.
  const bool pageStored = position.page >= 0 && position.page < pageCount_;
  PDFViewMode mode = preferredMode();
  QorPageNum page = 0;
  if (pageStored) {
    if (isKnownMode(position.viewMode)) mode = position.viewMode;
    page = position.page;
  }
  setViewModeAndPage(mode, page);
  // setViewModeAndPage() does nothing if mode and page already match, so the fit is applied again
  // to bring the content size in line with the new gap.
  applyFitMode(mode == kViewModeSinglePage ? singlePageFitMode_ : mode == kViewModeContinuous ? kFitWidth : kFitPage);
  notifyZoom();
  // The stored zoom and scroll come last, as they replace the position that the page change has
  // just set.
  if (mode != kViewModeReflow && pageStored && usableZoom(position.zoom))
    setZoomAndScrollOffset(position.zoom, position.scrollOffset.x, position.scrollOffset.y);
}

void QorDocViewNavigationState::navigateToLocation(const vellodoc::PDFDest& dest) {
  using vellodoc::PDFDest;
  if (dest.type == PDFDest::kInvalid || dest.type == PDFDest::kURI) return;
  const QorPageNum page = dest.page;
  if (page < 0 || page >= pageCount_) return;

  // Where the page is seen now, in page space.
  const QorRect visible = getVisiblePageRect(page);
  // An empty rectangle means the page is out of view; the scroll position is then converted
  // instead.
  const bool seen = visible.x0 != visible.x1 && visible.y0 != visible.y1;
  const zq::RealPoint start = galleyPointToPage(seen ? zq::RealPoint{double(visible.x0), double(visible.y0)}
                                                     : zq::RealPoint{double(scroll_.x), double(scroll_.y)},
                                                page);

  bool haveX = false, haveY = false, haveZoom = false;
  double x = 0, y = 0, zoom = 0;
  const double margin = getPageMarginForViewMode(viewMode_);
  const double fitWidth = truncToInt(screen_.width - 2 * margin) / layoutWidth(page);
  const double fitHeight = truncToInt(screen_.height - 2 * margin) / layoutHeight(page);
  switch (dest.type) {
    case PDFDest::kXYZ:
      haveX = haveY = true;
      // A coordinate the destination leaves out is taken from the current position, so that axis
      // stays about where it is.
      x = PDFDest::givesLeft(dest.given) ? dest.left : start.x;
      y = PDFDest::givesTop(dest.given) ? dest.top : start.y;
      if (PDFDest::givesZoom(dest.given)) {
        haveZoom = true;
        zoom = dest.zoom;
      }
      break;
    case PDFDest::kFitH:
    case PDFDest::kFitBH:
      haveZoom = haveY = true;
      zoom = fitWidth;
      y = dest.top;
      break;
    case PDFDest::kFitV:
    case PDFDest::kFitBV:
      haveZoom = haveX = true;
      zoom = fitHeight;
      x = dest.left;
      break;
    case PDFDest::kFitR: {
      const double w = std::fabs(double(dest.right) - dest.left), h = std::fabs(double(dest.bottom) - dest.top);
      // A rectangle without area gives no zoom, but its corner is still used as the target.
      if (w != 0 && h != 0 && std::isfinite(w) && std::isfinite(h)) {
        haveZoom = true;
        // The rectangle is scaled to layout units first. With a scale of 2, a 200 by 100 rectangle
        // on an 800 by 1200 screen allows 800 / 400 = 2 and 1200 / 200 = 6, so 2 is taken.
        zoom = std::min(screen_.height / (h * deviceScale_), screen_.width / (w * deviceScale_));
      }
      haveX = haveY = true;
      x = dest.left;
      y = dest.top;
      break;
    }
    default:
      haveZoom = true;
      zoom = std::min(fitWidth, fitHeight);
      break;
  }
  // A zoom of 0 (XYZ's "keep the zoom") or one that cannot be shown keeps the current zoom.
  if (haveZoom && !usableZoom(zoom)) haveZoom = false;

  if (viewMode_ == kViewModeSinglePage) {
    // The page is set before the fit below, which measures the current page.
    currentPage_ = page;
  } else if (viewMode_ == kViewModeTwoUp) {
    QorPageNum r = 0;
    spreadOf(page, &currentPage_, &r);
  } else if (viewMode_ == kViewModeContinuous) {
    currentPage_ = -1;
  } else {
    currentPage_ = page;
  }
  if (viewMode_ != kViewModeReflow) {
    int32_t fitMode = fitMode_;
    if (haveZoom) {
      int32_t fitsMode = kFitPage;
      const double fit = computeMinimumScale(page, &fitsMode);
      fitMode = kFitCustom;
      // A zoom at or below the fit becomes the fit itself, with its own fit mode instead of
      // kFitCustom.
      if (!(zoom > fit) || isEqualWithPrecision(zoom, fit)) {
        zoom = fit;
        fitMode = fitsMode;
      }
      // applyFitMode() takes a custom zoom from zoom_, so it is stored before the call.
      zoom_ = zoom;
    }
    applyFitMode(fitMode);

    // The page's origin, with each axis whose target coordinate lies on the page taken from it.
    const QorPageGeometry g = mPagesGeometryValueAtIndex(static_cast<uint32_t>(page));
    const QorPoint origin = getPageOrigin(page, zoom_, viewMode_);
    const bool xOnPage = haveX && x >= g.x0 && x <= g.x1;
    const bool yOnPage = haveY && y >= g.y0 && y <= g.y1;
    const zq::RealPoint target =
        pagePointToGalleyAtZoom({xOnPage ? x : g.x0, yOnPage ? y : g.y1}, page, zoom_, viewMode_);
    // On a page turned by 90 or 270 degrees, page x runs along the vertical of the galley, so the
    // coordinate checks swap axes.
    const bool sideways = g.rotation == 90 || g.rotation == 270;
    scroll_ = origin;
    if (sideways ? yOnPage : xOnPage) scroll_.x = roundToInt(target.x);
    if (sideways ? xOnPage : yOnPage) scroll_.y = roundToInt(target.y);
    clampScroll();
    // A point on the page's far edge (a top of 0 is the page's bottom) would scroll the page out
    // of view: that axis starts at the page instead, so the destination's page is always shown.
    const QorRect pageRect = getPageRect(page), view = getVisibleRect();
    if (pageRect.x1 <= view.x0 || pageRect.x0 >= view.x1) scroll_.x = origin.x;
    if (pageRect.y1 <= view.y0 || pageRect.y0 >= view.y1) scroll_.y = origin.y;
    clampScroll();
  }
  if ((viewMode_ == kViewModeSinglePage || viewMode_ == kViewModeTwoUp) && manager_)
    manager_->pageNumChanged(currentPage_, false);
  notifyZoom();
}

void QorDocViewNavigationState::navigateToHighlight(QorPageNum page, const zq::RealRect& rect) {
  if (page < 0 || page >= pageCount_) return;
  bool jump = false;
  if (viewMode_ == kViewModeSinglePage || viewMode_ == kViewModeTwoUp) {
    QorPageNum l = page, r = 0;
    if (viewMode_ == kViewModeTwoUp) spreadOf(page, &l, &r);
    if (l != currentPage_) {
      scroll_ = {0, 0};
      // The jump comes before the conversion below, because the target's galley position depends
      // on the zoom and centering it sets. A custom zoom is carried over if it is above the new
      // page's fit.
      goToPageCore(page, false, true, fitMode_ == kFitCustom);
      jump = true;
    }
  }
  const QorRect target = pageRectToGalleyIntegral(rect, page, zoom_, viewMode_);
  if (!jump) {
    const QorRect v = getVisibleRect();
    // A highlight that is already fully in view causes no scrolling, unless the page has just
    // changed.
    if (target.x0 >= v.x0 && target.y0 >= v.y0 && target.x1 <= v.x1 && target.y1 <= v.y1) return;
  }
  int64_t x = target.x0, y = target.y0;
  const int64_t width = int64_t{target.x1} - target.x0, height = int64_t{target.y1} - target.y0;
  // Centers a target that is smaller than the view: one 100 wide at 1000 in a view of 400 gives
  // 1000 - (200 - 50) = 850. A larger one starts at its own edge.
  if (width < visible_.width) x -= visible_.width / 2 - width / 2;
  if (height < visible_.height) y -= visible_.height / 2 - height / 2;
  scroll_ = {clamp32(x), clamp32(y)};
  clampScroll();
  notifyZoom();
}

}  // namespace talvoreader
