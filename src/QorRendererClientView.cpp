// The renderer client's zoom, view-mode and painting operations.
#include <algorithm>
#include <cmath>

#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorRendererEvents.h"
#include "vellodoc/PDFRenderer.h"

namespace talvoreader {

namespace {

// The fit-page margin on each side, in pixels.
constexpr double kFitMargin = 6.0;
// A zoom-out that lands this close to the fit zoom snaps to it.
constexpr double kFitSnap = 0.01;

// Background fills by layout mode.
constexpr int kPagedBackground = 0xC0C0C0;
constexpr int kReflowBackground = 0xFFFFFF;

// NaN, infinity, zero and negatives all fail, so a value that passes can be used as a divisor.
bool validZoom(double z) { return std::isfinite(z) && z > 0; }

// A page dimension as the zoom arithmetic uses it: an empty or unreadable one counts as 1 point.
double dimension(double v) { return std::isfinite(v) && v > 0 ? v : 1.0; }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The range is tested before the cast
// because converting an out-of-range double to an integer is undefined; NaN and infinities become
// 0.
int32_t roundHalfAway(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);
  return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
}

bool sameMatrix(const zqdoc::Matrix& x, const zqdoc::Matrix& y) {
  return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e && x.f == y.f;
}

}  // namespace

// A negative page stands for the one getPageRange returns. Only a PDF renderer is asked for the
// size of that single page; another kind reports its natural size whatever the page. Both results
// are 0 without a renderer, so callers that divide by them go through dimension first.
void QorRendererClient::pageSize(zqdoc::Renderer* renderer, QorPageNum page, double* width, double* height) {
  *width = *height = 0;
  if (!renderer) return;
  if (page < 0) page = renderer->getPageRange(nullptr, nullptr);
  if (auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer)) {
    pdf->getPageSize(width, height, page);
  } else {
    renderer->getNaturalSize(width, height, nullptr);
  }
}

// One page is measured only in single-page mode with an explicit page. Passing -1 therefore asks
// for the renderer's natural size in every mode, which is what the clamp and zoom methods do.
void QorRendererClient::contentSize(zqdoc::Renderer* renderer, int32_t mode, QorPageNum page, double* width,
                                    double* height) {
  *width = *height = 0;
  if (!renderer) return;
  if (mode == kViewModeSinglePage && page >= 0) return pageSize(renderer, page, width, height);
  renderer->getNaturalSize(width, height, nullptr);
}

// setFitMode and zoomAboutPoint call this only while busy_ is false, so a matrix change made under
// busy_ is not sent on to the document from there.
void QorRendererClient::reportViewMatrix() {
  if (!renderer_) return;
  zqdoc::Matrix m;
  renderer_->getNavigationMatrix(&m);
  document_->adjustZoomAndScroll(m, scale_, false);
}

// The size is kept in pixels even without a renderer, because setViewMode and the fit arithmetic
// read it later. The renderer gets it divided by scale_: 1080 pixels at a scale of 1.5 are 720
// units. A reflowed column is left alone, since its screen is measured with the reflow scale
// instead.
void QorRendererClient::setScreenSize(int32_t width, int32_t height) {
  screenWidth_ = width;
  screenHeight_ = height;
  if (!renderer_ || renderer_->getPagingMode() == zqdoc::kReflowMode) return;
  renderer_->setScreenSize(static_cast<float>(width / scale_), static_cast<float>(height / scale_));
}

void QorRendererClient::setViewMode(PDFViewMode mode) {
  busy_ = true;
  // viewMode_ still holds the mode being left, so this test must come before the assignment below.
  // Reflow replaced both the screen size and the environment matrix with its own scale, and the
  // page modes need the ones based on scale_ back.
  if (renderer_ && viewMode_ == kViewModeReflow) {
    renderer_->setScreenSize(static_cast<float>(screenWidth_ / scale_), static_cast<float>(screenHeight_ / scale_));
    renderer_->setEnvironmentMatrix(zqdoc::Matrix{scale_, 0, 0, scale_, 0, 0});
  }
  viewMode_ = mode;
  if (renderer_) {
    switch (mode) {
      case kViewModeContinuous:
        renderer_->setPagingMode(zqdoc::kContinuousMode);
        break;
      case kViewModeSinglePage:
      case kViewModeTwoUp:
        renderer_->setPagingMode(zqdoc::kSinglePageMode);
        break;
      case kViewModeReflow: {
        renderer_->setPagingMode(zqdoc::kReflowMode);
        QorApp* app = QorApp::GetIfRegistered();
        const double r = app && app->isTablet() ? 2.5 : 2.0;
        // With a resolution of 320 the scale is 2.0 * 320 / 240 = 2.67, or 3.33 on a tablet. A
        // screen 1080 pixels wide then gives a column of 405 units, so a larger scale means bigger
        // text and shorter lines.
        const double reflowScale = r * resolution_ / 240.0;
        if (validZoom(reflowScale)) {
          renderer_->setEnvironmentMatrix(zqdoc::Matrix{reflowScale, 0, 0, reflowScale, 0, 0});
          renderer_->setScreenSize(static_cast<float>(screenWidth_ / reflowScale),
                                   static_cast<float>(screenHeight_ / reflowScale));
        }
        break;
      }
      default:
        break;
    }
  }
  busy_ = false;
}

// Here r takes the place of the fixed 2.0 or 2.5 of setViewMode. Both the client's mode and the
// renderer's paging mode must be reflow, because the matrix set here would otherwise rescale a
// page view.
void QorRendererClient::setReflowTextScale(double r) {
  if (!renderer_ || viewMode_ != kViewModeReflow || renderer_->getPagingMode() != zqdoc::kReflowMode) return;
  const double reflowScale = r * resolution_ / 240.0;
  if (!validZoom(reflowScale) || screenWidth_ <= 0 || screenHeight_ <= 0) return;
  busy_ = true;
  // The first text on the screen stays the first after the column is laid out anew.
  zqdoc::Location* keep = renderer_->getScreenBeginning();
  renderer_->setEnvironmentMatrix(zqdoc::Matrix{reflowScale, 0, 0, reflowScale, 0, 0});
  renderer_->setScreenSize(static_cast<float>(screenWidth_ / reflowScale), static_cast<float>(screenHeight_ / reflowScale));
  // The location is taken before the new layout and belongs to this method, which releases it
  // after navigating. Without one the column stays where the layout leaves it.
  if (keep) {
    renderer_->navigateToLocation(keep);
    keep->release();
  }
  busy_ = false;
}

bool QorRendererClient::turnReflowScreen(bool forward) {
  if (!renderer_ || viewMode_ != kViewModeReflow || renderer_->getPagingMode() != zqdoc::kReflowMode) return false;
  return forward ? renderer_->nextPage() : renderer_->previousPage();
}

// Link focus is switched on before the event is sent. The result is the inverse of the event's
// flag, read after the renderer has handled it.
bool QorRendererClient::stepLinkFocus(int type) {
  if (!renderer_) return false;
  renderer_->setURILinkFocus(true);
  QorFocusStepEvent event(type);
  renderer_->handleEvent(&event);
  return !event.flagged();
}

void QorRendererClient::trackPointer(int type, int x, int y, bool held) {
  if (!renderer_) return;
  QorPointerEvent event(type, x, y, held ? zqdoc::kPointerButtonHeld : 0);
  renderer_->handleEvent(&event);
}

bool QorRendererClient::pressAt(int x, int y) {
  if (!renderer_) return false;
  // The answer below is read from lastPointer_, which reportPointerState overwrites. Clearing it
  // first keeps the state of an earlier event from being taken for the outcome of this press.
  lastPointer_ = zqdoc::PointerState{};
  lastPointer_.cursor = 0;
  // Screen annotations that open on a press open now; no selection follows a tap's press.
  QorPointerEvent press(zqdoc::kPointerMoved, x, y, 0, 1);
  renderer_->handleEvent(&press);
  // The renderer's own tracking reports the pointer's position (over a link, the link handler
  // takes the tap); a Screen annotation that takes the point reports its active cursor alone.
  return lastPointer_.cursor == 4 && !(lastPointer_.x == x && lastPointer_.y == y);
}

void QorRendererClient::tapAt(int x, int y) {
  if (!renderer_) return;
  // Those that open on activation (an /A or /U action) open now.
  QorPointerEvent tap(zqdoc::kPointerTapped, x, y, 0, 1);
  renderer_->handleEvent(&tap);
}

void QorRendererClient::reportPointerState(const zqdoc::PointerState& state) { lastPointer_ = state; }

// The gap is stored as given and divided by scale_ only for the renderer: 12 at a scale of 2
// becomes 6.
void QorRendererClient::setInitialPageGap(double gap) {
  pageGap_ = gap;
  if (renderer_) renderer_->setPageDecoration(layoutParameters(gap / scale_));
}

void QorRendererClient::syncDocNavigationMatrixWithViewState(const zqdoc::Matrix& matrix, QorPageNum page) {
  if (!renderer_ || !engineDocument_) return;
  // The reflowed column keeps its own navigation (its identity matrix and screen offset): a zoom
  // or scroll of the page views would move it off the screen. Only a change of page is taken.
  if (renderer_->getPagingMode() == zqdoc::kReflowMode) {
    // A negative page or the one already shown changes nothing, so the reader's place inside the
    // column is kept.
    if (page < 0 || page == renderer_->getPageRange(nullptr, nullptr)) return;
    busy_ = true;
    if (zqdoc::Location* location = engineDocument_->getLocationFromPagePosition(page)) {
      renderer_->navigateToLocation(location);
      location->release();
    }
    busy_ = false;
    return;
  }
  busy_ = true;
  // The page is navigated to before the matrix is set, so that the matrix has the last word on
  // zoom and offset.
  if (zqdoc::Location* location = engineDocument_->getLocationFromPagePosition(page)) {
    renderer_->navigateToLocation(location);
    location->release();
  }
  // An unusable zoom or offset drops the matrix alone; the page change above still stands.
  if (validZoom(matrix.a) && validZoom(matrix.d) && std::isfinite(matrix.e) && std::isfinite(matrix.f))
    renderer_->setNavigationMatrix(matrix);
  busy_ = false;
}

// Continuous mode fits the width whatever the preference. The other modes fit the whole page
// inside the margins, except for the case of a tall page on a wide screen. The mode that goes with
// the zoom is written through fitMode, which may be null, and an unusable zoom is returned as 1.0.
double QorRendererClient::getFitZoom(int32_t* fitMode, QorPageNum page) {
  if (!renderer_) return 1.0;
  const double w = screenWidth_ / scale_, h = screenHeight_ / scale_;
  double cw = 0, ch = 0;
  contentSize(renderer_, viewMode_, page < 0 ? renderer_->getPageRange(nullptr, nullptr) : page, &cw, &ch);
  cw = dimension(cw);
  ch = dimension(ch);
  double zoom = 0;
  int32_t mode = fitPreference_;
  if (viewMode_ == kViewModeContinuous) {
    mode = kFitWidth;
    zoom = w / cw;
  } else {
    double pw = 0, ph = 0;
    pageSize(renderer_, page, &pw, &ph);
    // A tall page on a wide screen would become small if fitted whole. For 1920 by 1080 pixels at
    // scale 1.5 and a page of 612 by 792, the width gives 1280 / 612 = 2.09, while the height
    // would give 712 / 792 = 0.90.
    if (fitPreference_ != kFitPage && ph > pw && screenWidth_ > screenHeight_) {
      zoom = w / cw;
    } else {
      // The margin is in pixels, so it is brought to view units: 12 pixels at scale 1.5 are 8
      // units. On a screen of 1080 by 1920 pixels, a 612 by 792 page gets the smaller of 712 / 612
      // = 1.16 and 1272 / 792 = 1.61.
      const double margin = 2 * kFitMargin / scale_;
      zoom = std::min((w - margin) / cw, (h - margin) / ch);
    }
  }
  if (fitMode) *fitMode = mode;
  return validZoom(zoom) ? zoom : 1.0;
}

// Pulls the content back when scrolling or zooming has opened a gap beside it. The offsets m.e and
// m.f place its left and top edges in view units. With a view 720 wide, content 1000 wide and an
// offset of -400, the right edge lies at 600, so the offset becomes 720 - 1000 = -280.
void QorRendererClient::clampViewMatrix() {
  if (!renderer_) return;
  zqdoc::Matrix m;
  renderer_->getNavigationMatrix(&m);
  const zqdoc::Matrix before = m;
  double cw = 0, ch = 0;
  contentSize(renderer_, viewMode_, -1, &cw, &ch);
  const double w = screenWidth_ / scale_, h = screenHeight_ / scale_;
  const double contentW = cw * m.a, contentH = ch * m.d;
  if (m.e > 0 && w <= contentW) {
    m.e = 0;
  } else if (m.e < 0 && w > contentW + m.e) {
    m.e = w - contentW;
  }
  if (m.f > 0 && h <= contentH) {
    m.f = 0;
  } else if (m.f < 0 && h > contentH + m.f) {
    m.f = h - contentH;
  }
  // An exact comparison is enough, as untouched fields are plain copies; an unchanged matrix is
  // not set again.
  if (!sameMatrix(m, before)) renderer_->setNavigationMatrix(m);
}

void QorRendererClient::setFitMode(int32_t mode) {
  if (!renderer_) return;
  zqdoc::Matrix old;
  renderer_->getNavigationMatrix(&old);
  const double oldZoom = old.a;
  double cw = 0, ch = 0;
  contentSize(renderer_, viewMode_, -1, &cw, &ch);
  const double w = screenWidth_ / scale_, h = screenHeight_ / scale_;
  double zoom = 1.0;
  if (mode == kFitPage || mode == 3) {
    fitMode_ = mode;
    // getFitZoom writes the mode it really used over the requested one, so in continuous mode
    // fitMode_ ends as kFitWidth.
    zoom = getFitZoom(&fitMode_, -1);
  } else if (mode == kFitCustom) {
    fitMode_ = kFitCustom;
    int32_t reported = kFitCustom;
    const double fit = getFitZoom(&reported, -1);
    // The negated form also catches a NaN zoom. A view below the fit zoom is raised to it and
    // takes the reported mode; otherwise the user's zoom is kept, up to maximumZoom_.
    if (!(oldZoom >= fit)) {
      zoom = fit;
      fitMode_ = reported;
    } else {
      zoom = std::min(oldZoom, maximumZoom_);
    }
  } else if (mode == kFitWidth) {
    fitMode_ = kFitWidth;
    zoom = w / dimension(cw);
  }
  if (!validZoom(zoom)) zoom = 1.0;
  zqdoc::Matrix m{zoom, 0, 0, zoom, 0, 0};
  // Scaling the old offset by the change in zoom keeps the same content at the view's left and top
  // edges: an offset of -200 becomes -300 when the zoom goes from 1 to 1.5.
  const double ratio = validZoom(oldZoom) ? zoom / oldZoom : 1.0;
  if (zoom * cw <= w) {
    m.e = (w - zoom * cw) / 2;
  } else if (old.e < 0) {
    m.e = old.e * ratio;
  }
  if (zoom * ch <= h) {
    m.f = (h - zoom * ch) / 2;
  } else if (old.f < 0) {
    m.f = old.f * ratio;
  }
  renderer_->setNavigationMatrix(m);
  // The clamp reads the matrix back from the renderer, so it has to follow the set, and the report
  // follows both to carry the final values.
  clampViewMatrix();
  if (!busy_) reportViewMatrix();
}

void QorRendererClient::zoomAboutPoint(double factor, double x, double y) {
  if (!renderer_) return;
  const double w = screenWidth_ / scale_, h = screenHeight_ / scale_;
  // Written as a negated range test so that a NaN coordinate is refused as well. The point is in
  // view units, not pixels.
  if (!(x >= 0 && x <= w && y >= 0 && y <= h) || !validZoom(factor)) return;
  fitMode_ = kFitCustom;
  zqdoc::Matrix m;
  renderer_->getNavigationMatrix(&m);
  const double z = m.a;
  if (!validZoom(z)) return;
  if (factor > 1) {
    // The factor is cut, not the zoom, since the offsets below are computed from it: a zoom of 3
    // doubled under a maximum of 4 gets the factor 4 / 3.
    if (z * factor > maximumZoom_) factor = maximumZoom_ / z;
  } else {
    int32_t reported = kFitCustom;
    const double fit = getFitZoom(&reported, -1);
    // Any zoom-out that ends below the fit zoom, or just above it, ends exactly on it. From a zoom
    // already below the fit the factor turns out above 1: 0.5 times 0.9 with a fit of 1 gives a
    // factor of 2.
    if (z * factor - fit < kFitSnap) {
      fitMode_ = reported;
      factor = fit / z;
    }
  }
  if (!validZoom(factor) || !validZoom(factor * z) || !validZoom(factor * m.d)) return;
  double cw = 0, ch = 0;
  contentSize(renderer_, viewMode_, -1, &cw, &ch);
  m.a = factor * z;
  m.d = factor * m.d;
  if (m.a * cw <= w) {
    // The content under the point stays under it. With an offset of -100, a point at 300 and a
    // factor of 2, the new offset is -200 - 300 = -500; the content 400 from the edge moves to
    // 800, and -500 + 800 is 300 again. Content that fits the view is centred instead.
    m.e = (w - m.a * cw) / 2;
  } else if (const double e = factor * m.e + (1 - factor) * x; e < 0) {
    m.e = e;
  }
  if (m.d * ch <= h) {
    m.f = (h - m.d * ch) / 2;
  } else if (const double f = factor * m.f + (1 - factor) * y; f < 0) {
    m.f = f;
  }
  renderer_->setNavigationMatrix(m);
  // Shrinking can draw the far edge into the view, for example when the point lies at the near
  // edge, so the offsets are checked again.
  if (factor < 1) clampViewMatrix();
  if (!busy_) reportViewMatrix();
}

void QorRendererClient::navigateToBookmarkLocation(zqdoc::TOCItem* item) {
  if (!item || !renderer_) return;
  zqdoc::Location* location = item->getLocation();
  if (!location) return;
  renderer_->navigateToLocation(location);
  location->release();
  // The fit and maximum zooms apply to page views only; in reflow the navigation alone is the
  // whole job.
  if (viewMode_ == kViewModeReflow) return;
  int32_t reported = kFitCustom;
  const double fit = getFitZoom(&reported, -1);
  zqdoc::Matrix m;
  renderer_->getNavigationMatrix(&m);
  // A zoom of zero or less counts as the fit zoom, which also keeps it out of the divisions below.
  const double z = m.a > 0 ? m.a : fit;
  const double cx = screenWidth_ / scale_ / 2, cy = screenHeight_ / scale_ / 2;
  // The zoom is brought into range about the view's centre first, then setFitMode records the mode
  // and settles the offsets.
  if (z < fit) {
    zoomAboutPoint(fit / z, cx, cy);
    setFitMode(reported);
  } else {
    if (z > maximumZoom_) zoomAboutPoint(maximumZoom_ / z, cx, cy);
    setFitMode(kFitCustom);
  }
}

// Shared by the page, overlay and thumbnail paints. The rectangle is in surface pixels and origin
// is the scroll offset in pixels, hence the negative offsets in the matrix. False means bad input
// or a rectangle that misses the page; true means the renderer was asked to paint, and painted
// tells whether it drew.
bool QorRendererClient::paintWithRenderer(zqdoc::Renderer* renderer, zqdoc::Surface* surface, QorRect rect,
                                          double zoom, QorPoint origin, int32_t viewWidth, int32_t viewHeight,
                                          PDFViewMode mode, QorPageNum page, int flags, bool* painted) {
  if (painted) *painted = false;
  if (!renderer || !surface || !validZoom(zoom)) return false;
  // An overlay paint keeps the pixels the surface already holds, so only the other paints lay a
  // background.
  if (!(flags & zqdoc::kPaintOverlay)) {
    const int layout = renderer->getPagingMode();
    if (layout == zqdoc::kSinglePageMode || layout == zqdoc::kContinuousMode) {
      surface->fill(rect.x0, rect.y0, rect.x1, rect.y1, kPagedBackground);
    } else if (layout == zqdoc::kReflowMode) {
      surface->fill(rect.x0, rect.y0, rect.x1, rect.y1, kReflowBackground);
    }
  }
  // Cleared before the renderer starts, because the callers read it afterwards to tell a finished
  // paint from an interrupted one.
  paintInterrupted_ = false;
  zqdoc::Matrix m{zoom, 0, 0, zoom, -origin.x / scale_, -origin.y / scale_};
  if (mode != kViewModeReflow) {
    double cw = 0, ch = 0;
    contentSize(renderer, mode, page, &cw, &ch);
    const double vw = viewWidth / scale_, vh = viewHeight / scale_;
    // hasOverlayContent centres small content by the same rule; the two must agree, or the overlay
    // test would look at a different place from the one painted.
    if (cw * zoom <= vw) m.e += (vw - cw * zoom) / 2;
    if (ch * zoom <= vh) m.f += (vh - ch * zoom) / 2;
    if (mode == kViewModeSinglePage) {
      if (page < 0) page = renderer->getPageRange(nullptr, nullptr);
      double pw = 0, ph = 0;
      pageSize(renderer, page, &pw, &ph);
      // The page's pixels inside the view: centred when narrower, else from the view's edge.
      auto span = [&](double pageLength, int32_t viewLength, int32_t& first, int32_t& end) {
        const double margin = (viewLength / scale_ - pageLength * zoom) / 2;
        if (margin > 0) {
          first = roundHalfAway(margin * scale_);
          end = viewLength - first;
        } else {
          first = 0;
          end = roundHalfAway(pageLength * zoom * scale_);
        }
      };
      int32_t left = 0, right = 0, top = 0, bottom = 0;
      span(pw, viewWidth, left, right);
      span(ph, viewHeight, top, bottom);
      // The sums are made in 64 bits because a rectangle plus a large scroll offset can exceed 32.
      // A page 600 pixels wide in a view of 1000 spans 200 to 800, so an unscrolled tile from 0 to
      // 256 is cut to 200 to 256.
      const int64_t x0 = std::max<int64_t>(int64_t{rect.x0} + origin.x, left);
      const int64_t x1 = std::min<int64_t>(int64_t{rect.x1} + origin.x, right);
      const int64_t y0 = std::max<int64_t>(int64_t{rect.y0} + origin.y, top);
      const int64_t y1 = std::min<int64_t>(int64_t{rect.y1} + origin.y, bottom);
      // The background is already filled at this point, so a tile wholly outside the page still
      // gets its colour.
      if (x1 - x0 < 1 || y1 - y0 < 1) return false;
      rect = QorRect{static_cast<int32_t>(x0 - origin.x), static_cast<int32_t>(y0 - origin.y),
                     static_cast<int32_t>(x1 - origin.x), static_cast<int32_t>(y1 - origin.y)};
    } else if (mode == kViewModeContinuous) {
      page = -1;
    }
  }
  const bool drawn = renderer->paint(m, rect.x0, rect.y0, rect.x1, rect.y1, surface, page, flags);
  if (painted) *painted = drawn;
  return true;
}

bool QorRendererClient::paintRect(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin,
                                  QorPageNum page) {
  // The page content, and over it the pages of the nested documents that the page's Screen
  // annotations show.
  if (!paintWithRenderer(renderer_, surface, rect, zoom, origin, screenWidth_, screenHeight_, viewMode_, page,
                         zqdoc::kPaintPage | zqdoc::kPaintNested, nullptr))
    return false;
  return !paintInterrupted_;
}

bool QorRendererClient::paintRectForOverlayContent(zqdoc::Surface* surface, QorRect rect, double zoom,
                                                   QorPoint origin, QorPageNum page, bool& painted) {
  // Comments and form items, the renderer's highlights (the text selection, the focused link, the
  // search hit) multiplied into the pixels, and the nested pages again over comment appearances
  // that cover them.
  if (!paintWithRenderer(renderer_, surface, rect, zoom, origin, screenWidth_, screenHeight_, viewMode_, page,
                         zqdoc::kPaintOverlay | zqdoc::kPaintHighlights | zqdoc::kPaintNested, &painted))
    return false;
  return !paintInterrupted_;
}

// Uses the matrix paintWithRenderer would build for the same arguments, so a caller can ask before
// painting. Highlights are not tested against the rectangle: any one in the document answers true.
bool QorRendererClient::hasOverlayContent(QorRect rect, double zoom, QorPoint origin, QorPageNum page) {
  if (!renderer_ || !validZoom(zoom)) return false;
  zqdoc::Matrix m{zoom, 0, 0, zoom, -origin.x / scale_, -origin.y / scale_};
  if (viewMode_ != kViewModeReflow) {
    double cw = 0, ch = 0;
    contentSize(renderer_, viewMode_, page, &cw, &ch);
    const double vw = screenWidth_ / scale_, vh = screenHeight_ / scale_;
    if (cw * zoom <= vw) m.e += (vw - cw * zoom) / 2;
    if (ch * zoom <= vh) m.f += (vh - ch * zoom) / 2;
    if (viewMode_ == kViewModeContinuous) page = -1;
  }
  if (renderer_->hasOverlayContent(m, rect.x0, rect.y0, rect.x1, rect.y1, page, zqdoc::kPaintOverlay)) return true;
  // A highlight may meet the tile: the overlay paint tells, and a tile it leaves untouched keeps
  // no overlay.
  return holdsHighlights();
}

bool QorRendererClient::holdsHighlights() const {
  if (!renderer_) return false;
  for (int type : {1, 2, 3})
    if (renderer_->getHighlightCount(type) > 0) return true;
  return false;
}

bool QorRendererClient::paintRectForThumbnail(zqdoc::Surface* surface, int32_t width, int32_t height,
                                              QorPageNum page) {
  if (page < 0 || width < 1 || height < 1) return false;
  // Made at the first thumbnail and kept, so thumbnails never disturb the page view's mode or
  // position. After a failure the pointer stays null, and the next call tries and reports again.
  if (!thumbnailRenderer_ && engineDocument_) {
    thumbnailRenderer_ = engineDocument_->createRenderer(static_cast<zqdoc::RendererClient*>(this));
    if (!thumbnailRenderer_) {
      reportError(8, 0, zq::String(""));
    } else {
      thumbnailRenderer_->setEnvironmentMatrix(zqdoc::Matrix{scale_, 0, 0, scale_, 0, 0});
      thumbnailRenderer_->setPageDecoration(layoutParameters(4.0));
      thumbnailRenderer_->setPagingMode(zqdoc::kSinglePageMode);
    }
  }
  // Without a thumbnail renderer nothing is painted.
  if (!thumbnailRenderer_) return false;
  double pw = 0, ph = 0;
  pageSize(thumbnailRenderer_, page, &pw, &ph);
  // The smaller ratio shows the whole page: at scale 1, a 612 by 792 page in 150 by 200 pixels
  // gets 0.245 from the width rather than 0.253 from the height.
  const double zoom = std::min(width / scale_ / dimension(pw), height / scale_ / dimension(ph));
  // The thumbnail's own size serves as the view, which centres the page in it.
  if (!paintWithRenderer(thumbnailRenderer_, surface, QorRect{0, 0, width, height}, zoom, QorPoint{}, width, height,
                         kViewModeSinglePage, page, zqdoc::kPaintPage, nullptr))
    return false;
  return !paintInterrupted_;
}

}  // namespace talvoreader
