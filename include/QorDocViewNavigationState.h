// The page layout and viewport of one document view: every page's size and geometry, the view
// mode, fit mode, zoom, scroll offset and screen size, and the conversions between page space
// (PDF units, y up), galley space (all pages laid out as integer pixels at the current zoom) and
// view space (galley minus the scroll offset). UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorLastViewedPosition.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/RendererInterface.h"
#include "zq/Geometry.h"

namespace talvoreader {

class QorDocument;

// What the navigation state tells the document-view manager, which passes it on to its handlers.
class QorDocViewNavigationListener {
 public:
  virtual ~QorDocViewNavigationListener() = default;
  virtual void updateHandlersZoom(double /*zoom*/, QorSize /*galleySize*/, QorPoint /*scrollOffset*/,
                                  bool /*animate*/) {}
  virtual void pageNumChanged(QorPageNum /*page*/, bool /*animate*/) {}
  virtual void notifyViewModeChanged(PDFViewMode /*mode*/) {}
};

// The page tables of a document. The arrays are borrowed (the renderer client owns them) and hold
// one entry when the matching flag says every page shares it.
struct QorPageTables {
  const double* widths = nullptr;   // pixels at zoom 1
  const double* heights = nullptr;  // pixels at zoom 1
  bool uniformSize = true;
  const QorPageGeometry* geometry = nullptr;
  bool uniformGeometry = true;
  int32_t pageCount = 0;
};

class QorDocViewNavigationState {
 public:
  // Not a mode: no mode chosen yet, or as an argument, the current mode.
  static constexpr PDFViewMode kViewModeNone = 4;
  // Page arguments: the current page.
  static constexpr QorPageNum kCurrentPage = -2;
  // hitTestPage's answer when no page is hit.
  static constexpr QorPageNum kNoPage = -2;

  // Fetches the page tables from the document thread and waits for them.
  QorDocViewNavigationState(QorDocViewNavigationListener* manager, QorDocument* document, int32_t screenWidth,
                            int32_t screenHeight);
  // Over tables already at hand; the initial page gap then reaches no document when it is null.
  QorDocViewNavigationState(QorDocViewNavigationListener* manager, const QorPageTables& tables, QorDocument* document,
                            int32_t screenWidth, int32_t screenHeight);
  QorDocViewNavigationState(const QorDocViewNavigationState&) = delete;
  QorDocViewNavigationState& operator=(const QorDocViewNavigationState&) = delete;

  // The per-mode page margin in pixels (process-wide; 6 for single-page and two-up at start-up).
  static void setPageMarginForViewMode(PDFViewMode mode, double margin);
  static double getPageMarginForViewMode(PDFViewMode mode);

  // --- State ---
  PDFViewMode getViewMode() const { return viewMode_; }
  int32_t getFitMode() const { return fitMode_; }
  double getZoom() const { return zoom_; }
  QorPageNum getCurrentPage() const;
  int32_t getNumPages() const { return pageCount_; }
  QorPoint getScrollOffset() const { return scroll_; }
  QorSize getScreenSize() const { return screen_; }
  QorSize getVisibleSize() const { return visible_; }
  QorPoint getCurrentCenteringOffset() const { return centering_; }
  QorSize getContentSize() const { return content_; }
  QorSize getGalleySize() const;
  double getPageGap() const { return pageGap_; }
  double getDeviceScale() const { return deviceScale_; }
  int32_t getWidestPage() const { return widestPage_; }
  int32_t getSinglePageFitMode() const { return singlePageFitMode_; }
  // 1 fit width or 2 fit page; anything else is a programming error.
  void setSinglePageFitMode(int32_t mode);

  // --- Navigation ---
  void setViewMode(PDFViewMode mode);
  void setViewModeAndPage(PDFViewMode mode, QorPageNum page);
  void goToPage(QorPageNum page, bool animate);
  void setScreenSize(int32_t width, int32_t height);
  void setVisibleSize(int32_t width, int32_t height);
  void setZoomAndScrollOffset(double zoom, int32_t x, int32_t y);
  void setScrollOffset(int32_t x, int32_t y);
  void applyFitMode(int32_t fitMode);
  void applyInitialPosition(const QorLastViewedPosition& position);
  void navigateToLocation(const vellodoc::PDFDest& destination);
  // A rectangle in the page space of `page`.
  void navigateToHighlight(QorPageNum page, const zq::RealRect& rect);

  // --- Zooms ---
  double getFitZoom(QorPageNum page = kCurrentPage) const;
  // The fit zoom of a page in the current mode and the fit mode it stands for.
  double computeMinimumScale(QorPageNum page, int32_t* fitMode) const;
  double getMaximumZoom() const;
  double getDoubleTapZoom() const;
  void setDoubleTapZoom(double zoom) { doubleTapZoom_ = zoom; }

  // --- Pages in the galley ---
  QorPageNum getIndicatorPage() const;
  QorPageNum getPageAtGalleyPoint(int32_t x, int32_t y, double zoom, PDFViewMode mode) const;
  QorPageNum getPageAtGalleyY(int32_t y, double zoom, PDFViewMode mode) const;
  QorPageNum hitTestPage(int32_t x, int32_t y, double zoom, PDFViewMode mode) const;
  QorPoint getPageOrigin(QorPageNum page, double zoom, PDFViewMode mode) const;
  QorRect getPageRect(QorPageNum page) const;
  QorRect getPageRectAtZoom(QorPageNum page, double zoom) const;
  QorRect getPageRectAtZoom(QorPageNum page, double zoom, PDFViewMode mode) const;
  QorRect getVisiblePageRect(QorPageNum page) const;
  QorRect getVisibleRect() const;
  zq::RealSize getLayoutSize(PDFViewMode mode, double zoom, QorPageNum page) const;
  QorSize getLayoutSizeRounded(PDFViewMode mode, double zoom, QorPageNum page) const;
  QorSize getContentSizeForZoom(double zoom, QorPageNum page) const;
  QorPoint getCenteringOffset(double zoom, QorPageNum page, PDFViewMode mode) const;
  QorPoint getCenteringOffsetForCurrentMode(double zoom) const;
  zqdoc::Matrix getNavigationMatrix() const;

  // --- Page tables ---
  double mPagesWidthValueAtIndex(uint32_t index) const;
  double mPagesHeightValueAtIndex(uint32_t index) const;
  QorPageGeometry mPagesGeometryValueAtIndex(uint32_t index) const;
  zq::RealSize getPageSizeAtZoom(QorPageNum page, double zoom) const;

  // --- Conversions ---
  zq::RealPoint pagePointToGalley(const zq::RealPoint& point, QorPageNum page) const;
  zq::RealPoint pagePointToGalleyAtZoom(const zq::RealPoint& point, QorPageNum page, double zoom,
                                        PDFViewMode mode) const;
  zq::RealPoint pagePointToView(const zq::RealPoint& point, QorPageNum page) const;
  zq::RealPoint galleyPointToPage(const zq::RealPoint& point, QorPageNum page) const;
  zq::RealPoint galleyPointToPageAtZoom(const zq::RealPoint& point, QorPageNum page, double zoom,
                                        PDFViewMode mode) const;
  zq::RealPoint viewPointToPage(const zq::RealPoint& point, QorPageNum page) const;
  QorRect pageRectToGalleyIntegral(const zq::RealRect& rect, QorPageNum page, double zoom, PDFViewMode mode) const;
  bool isDocPointOnPage(const zq::RealPoint& point, QorPageNum page) const;
  double pixelsToDocUnits(int32_t pixels, bool ignoreZoom) const;
  double docLengthToView(double length, bool ignoreZoom) const;
  int32_t docLengthToViewRounded(double length, bool ignoreZoom) const;
  QorPoint docPointToView(const zq::RealPoint& point) const;
  // The spread of a page: its left page and the right one (-1 when the spread has one page).
  void spreadOf(QorPageNum page, QorPageNum* left, QorPageNum* right) const;

 private:
  void init(const QorPageTables& tables);
  PDFViewMode resolveMode(PDFViewMode mode) const { return mode == kViewModeNone ? viewMode_ : mode; }
  // A page's size at zoom 1 as the layout uses it: an empty or unreadable dimension counts as one
  // point, so no zoom or coordinate derived from it is ever infinite or not a number.
  double layoutWidth(QorPageNum page) const;
  double layoutHeight(QorPageNum page) const;
  double widestWidth() const;
  double twoUpFitZoom(QorPageNum page) const;
  double spreadGap(QorPageNum page, double zoom) const;
  double continuousPageTop(QorPageNum page) const;  // at zoom 1, without the centring offset
  double singlePageFitZoom(QorPageNum page) const;
  double zoomCap() const;  // 4.5 on a tablet, 3.0 on a phone
  // The largest zoom at which the mode's layout stays inside the 32-bit pixel range.
  double largestZoomThatFits(PDFViewMode mode, QorPageNum page) const;
  double capZoom(double zoom, PDFViewMode mode, QorPageNum page) const;
  QorPageNum clampedCurrentPage() const;
  QorPageNum searchPageAtY(int32_t y, double zoom) const;
  bool goToPageCore(QorPageNum page, bool animate, bool notify, bool keepCustomZoom);
  void refit();
  void clampScroll();
  bool isScrolledToRightEnd() const;
  QorPageNum rightPageOrLeft(QorPageNum left) const;
  zq::RealPoint pageToGalleyBeforeOrigin(const zq::RealPoint& point, QorPageNum page, double zoom) const;
  void notifyZoom();

  QorDocViewNavigationListener* manager_;
  QorDocument* document_;
  const double* widths_ = nullptr;
  const double* heights_ = nullptr;
  bool uniformSize_ = true;
  const QorPageGeometry* geometry_ = nullptr;
  bool uniformGeometry_ = true;
  int32_t pageCount_ = 0;
  std::vector<double> heightSums_;  // non-uniform sizes: the heights of the pages before each page
  double pageGap_ = 0;
  int32_t widestPage_ = 0;
  QorPageNum currentPage_ = 0;
  double zoom_ = 1.0;
  QorPoint scroll_;
  PDFViewMode viewMode_ = kViewModeNone;
  int32_t fitMode_ = kFitWidth;
  QorSize content_;
  QorPoint centering_;
  QorSize screen_;
  QorSize visible_;
  double doubleTapZoom_ = -1;
  double deviceScale_ = 1.0;
  int32_t singlePageFitMode_ = kFitPage;
};

}  // namespace talvoreader
