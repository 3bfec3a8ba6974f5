// The navigation state's page tables, page rectangles and the conversions between page, galley and
// view space.
#include <algorithm>
#include <cmath>

#include "QorNavigationRounding.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewNavigationState.h"

namespace talvoreader {

using nav::clamp32;
using nav::roundToInt;

namespace {

// 0, 90, 180 or 270; anything else is shown unrotated.
int32_t quarterTurns(int32_t rotation) {
  const int32_t r = ((rotation % 360) + 360) % 360;
  return r % 90 == 0 ? r / 90 : 0;
}

QorRect intersect(const QorRect& a, const QorRect& b) {
  const QorRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.x0 < r.x1 && r.y0 < r.y1 ? r : QorRect{};
}

}  // namespace

// --- Page tables ---

double QorDocViewNavigationState::mPagesWidthValueAtIndex(uint32_t index) const {
  if (!widths_) MIRA_CONSISTENCY_FAILURE();
  if (pageCount_ == 0 || index >= static_cast<uint32_t>(pageCount_)) return 0;
  return widths_[uniformSize_ ? 0 : index];
}

double QorDocViewNavigationState::mPagesHeightValueAtIndex(uint32_t index) const {
  if (!heights_) MIRA_CONSISTENCY_FAILURE();
  if (pageCount_ == 0 || index >= static_cast<uint32_t>(pageCount_)) return 0;
  return heights_[uniformSize_ ? 0 : index];
}

QorPageGeometry QorDocViewNavigationState::mPagesGeometryValueAtIndex(uint32_t index) const {
  if (!geometry_) MIRA_CONSISTENCY_FAILURE();
  if (pageCount_ == 0 || index >= static_cast<uint32_t>(pageCount_)) return {};
  return geometry_[uniformGeometry_ ? 0 : index];
}

zq::RealSize QorDocViewNavigationState::getPageSizeAtZoom(QorPageNum page, double zoom) const {
  if (page < 0) return {};
  const auto i = static_cast<uint32_t>(page);
  return {mPagesWidthValueAtIndex(i) * zoom, mPagesHeightValueAtIndex(i) * zoom};
}

// --- Rectangles ---

QorRect QorDocViewNavigationState::getPageRectAtZoom(QorPageNum page, double zoom, PDFViewMode mode) const {
  if (zoom == -1) zoom = zoom_;
  if (page == kCurrentPage) page = clampedCurrentPage();
  const QorPoint o = getPageOrigin(page, zoom, mode);
  const int32_t w = roundToInt(layoutWidth(page) * zoom), h = roundToInt(layoutHeight(page) * zoom);
  return {o.x, o.y, clamp32(int64_t{o.x} + w), clamp32(int64_t{o.y} + h)};
}

QorRect QorDocViewNavigationState::getPageRectAtZoom(QorPageNum page, double zoom) const {
  return getPageRectAtZoom(page, zoom, viewMode_);
}

QorRect QorDocViewNavigationState::getPageRect(QorPageNum page) const {
  return getPageRectAtZoom(page, zoom_, viewMode_);
}

QorRect QorDocViewNavigationState::getVisibleRect() const {
  const QorRect view{scroll_.x, scroll_.y, clamp32(int64_t{scroll_.x} + screen_.width),
                     clamp32(int64_t{scroll_.y} + screen_.height)};
  const QorSize galley = getGalleySize();
  const QorRect clipped = intersect(view, QorRect{0, 0, galley.width, galley.height});
  return clipped.x0 < clipped.x1 ? clipped : view;
}

QorRect QorDocViewNavigationState::getVisiblePageRect(QorPageNum page) const {
  return intersect(getPageRect(page), getVisibleRect());
}

zqdoc::Matrix QorDocViewNavigationState::getNavigationMatrix() const {
  zqdoc::Matrix m;
  m.a = m.d = zoom_;
  m.e = (double(centering_.x) - scroll_.x) / deviceScale_;
  m.f = (double(centering_.y) - scroll_.y) / deviceScale_;
  return m;
}

// --- Points ---

zq::RealPoint QorDocViewNavigationState::pageToGalleyBeforeOrigin(const zq::RealPoint& p, QorPageNum page,
                                                                  double zoom) const {
  const QorPageGeometry g = page >= 0 ? mPagesGeometryValueAtIndex(static_cast<uint32_t>(page)) : QorPageGeometry{};
  const double s = zoom * deviceScale_;
  switch (quarterTurns(g.rotation)) {
    case 1:
      return {(p.y - g.y0) * s, (p.x - g.x0) * s};
    case 2:
      return {(g.x1 - p.x) * s, (p.y - g.y0) * s};
    case 3:
      return {(g.y1 - p.y) * s, (g.x1 - p.x) * s};
    default:
      return {(p.x - g.x0) * s, (g.y1 - p.y) * s};
  }
}

zq::RealPoint QorDocViewNavigationState::pagePointToGalleyAtZoom(const zq::RealPoint& point, QorPageNum page,
                                                                 double zoom, PDFViewMode mode) const {
  if (zoom == -1) zoom = zoom_;
  const zq::RealPoint t = pageToGalleyBeforeOrigin(point, page, zoom);
  const QorPoint o = getPageOrigin(page, zoom, mode);
  return {double(clamp32(int64_t{o.x} + roundToInt(t.x))), double(clamp32(int64_t{o.y} + roundToInt(t.y)))};
}

zq::RealPoint QorDocViewNavigationState::pagePointToGalley(const zq::RealPoint& point, QorPageNum page) const {
  return pagePointToGalleyAtZoom(point, page, zoom_, viewMode_);
}

zq::RealPoint QorDocViewNavigationState::pagePointToView(const zq::RealPoint& point, QorPageNum page) const {
  const zq::RealPoint g = pagePointToGalley(point, page);
  return {g.x - scroll_.x, g.y - scroll_.y};
}

zq::RealPoint QorDocViewNavigationState::galleyPointToPageAtZoom(const zq::RealPoint& point, QorPageNum page,
                                                                 double zoom, PDFViewMode mode) const {
  if (zoom == -1) zoom = zoom_;
  const QorPageGeometry g = page >= 0 ? mPagesGeometryValueAtIndex(static_cast<uint32_t>(page)) : QorPageGeometry{};
  const QorPoint o = getPageOrigin(page, zoom, mode);
  const double s = zoom * deviceScale_;
  const double dx = (point.x - o.x) / s, dy = (point.y - o.y) / s;
  switch (quarterTurns(g.rotation)) {
    case 1:
      return {g.x0 + dy, g.y0 + dx};
    case 2:
      return {g.x1 - dx, g.y0 + dy};
    case 3:
      return {g.x1 - dy, g.y1 - dx};
    default:
      return {g.x0 + dx, g.y1 - dy};
  }
}

zq::RealPoint QorDocViewNavigationState::galleyPointToPage(const zq::RealPoint& point, QorPageNum page) const {
  return galleyPointToPageAtZoom(point, page, zoom_, viewMode_);
}

zq::RealPoint QorDocViewNavigationState::viewPointToPage(const zq::RealPoint& point, QorPageNum page) const {
  return galleyPointToPage({point.x + scroll_.x, point.y + scroll_.y}, page);
}

QorRect QorDocViewNavigationState::pageRectToGalleyIntegral(const zq::RealRect& rect, QorPageNum page, double zoom,
                                                            PDFViewMode mode) const {
  if (zoom == -1) zoom = zoom_;
  const zq::RealPoint a = pageToGalleyBeforeOrigin({rect.x1, rect.y1}, page, zoom);
  const zq::RealPoint b = pageToGalleyBeforeOrigin({rect.x2, rect.y2}, page, zoom);
  const int64_t ax = roundToInt(a.x), ay = roundToInt(a.y), bx = roundToInt(b.x), by = roundToInt(b.y);
  const QorPoint o = getPageOrigin(page, zoom, mode);
  return {clamp32(o.x + std::min(ax, bx)), clamp32(o.y + std::min(ay, by)), clamp32(o.x + std::max(ax, bx)),
          clamp32(o.y + std::max(ay, by))};
}

bool QorDocViewNavigationState::isDocPointOnPage(const zq::RealPoint& point, QorPageNum page) const {
  if (page < 0 || page >= pageCount_) return false;
  const QorPageGeometry g = mPagesGeometryValueAtIndex(static_cast<uint32_t>(page));
  return point.x >= g.x0 && point.x <= g.x1 && point.y >= g.y0 && point.y <= g.y1;
}

// --- Lengths ---

double QorDocViewNavigationState::pixelsToDocUnits(int32_t pixels, bool ignoreZoom) const {
  return pixels / (deviceScale_ * (ignoreZoom ? 1.0 : zoom_));
}

double QorDocViewNavigationState::docLengthToView(double length, bool ignoreZoom) const {
  return length * deviceScale_ * (ignoreZoom ? 1.0 : zoom_);
}

int32_t QorDocViewNavigationState::docLengthToViewRounded(double length, bool ignoreZoom) const {
  return roundToInt(docLengthToView(length, ignoreZoom));
}

QorPoint QorDocViewNavigationState::docPointToView(const zq::RealPoint& point) const {
  return {roundToInt(point.x * deviceScale_ * zoom_), roundToInt(point.y * deviceScale_ * zoom_)};
}

}  // namespace talvoreader
