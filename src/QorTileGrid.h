// The tile manager's grid arithmetic: tile rectangles, half-open intersection, and the grid of
// tile-size cells anchored at the galley origin laid over an area.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorTileKey.h"
#include "talvoreader/QorUtils.h"
#include "zq/Geometry.h"

namespace talvoreader::tilegrid {

inline int32_t clampInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

inline QorRect keyRect(const QorTileKey& k) {
  return {k.mPos.x, k.mPos.y, clampInt(int64_t{k.mPos.x} + k.mTileSize.width),
          clampInt(int64_t{k.mPos.y} + k.mTileSize.height)};
}

inline bool isEmpty(const QorRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

// Half-open: an empty rectangle meets nothing.
inline bool intersects(const QorRect& a, const QorRect& b) {
  if (a.x0 >= a.x1 || a.y0 >= a.y1 || b.x0 >= b.x1 || b.y0 >= b.y1) return false;
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

inline QorRect intersection(const QorRect& a, const QorRect& b) {
  QorRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (isEmpty(r)) return {};
  return r;
}

inline QorRect offset(const QorRect& r, int64_t dx, int64_t dy) {
  return {clampInt(r.x0 + dx), clampInt(r.y0 + dy), clampInt(r.x1 + dx), clampInt(r.y1 + dy)};
}

inline zq::IntegralRect toCanvas(const QorRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

inline bool sameZoom(double a, double b) { return utils::isEqualWithPrecision(a, b); }

// The cells of size tw x th over an area: the start moves toward zero for a negative edge (the
// remainder takes the dividend's sign), and the counts are those of the tile walk.
struct Grid {
  int32_t startX = 0, startY = 0, columns = 0, rows = 0;
};

inline Grid gridOver(const QorRect& area, int32_t tw, int32_t th) {
  Grid g;
  if (tw <= 0 || th <= 0) return g;
  g.startX = area.x0 - area.x0 % tw;
  g.startY = area.y0 - area.y0 % th;
  const double cols = std::ceil((double(area.x1) - g.startX - tw) / tw) + 1;
  const double rows = std::ceil((double(area.y1) - g.startY - th) / th) + 1;
  // Bounded: an area never holds more cells than its pixels.
  g.columns = cols > 0 ? static_cast<int32_t>(std::min(cols, 1e6)) : 0;
  g.rows = rows > 0 ? static_cast<int32_t>(std::min(rows, 1e6)) : 0;
  return g;
}

inline QorRect cellAt(const Grid& g, int32_t column, int32_t row, int32_t tw, int32_t th) {
  const int64_t x = g.startX + int64_t{column} * tw, y = g.startY + int64_t{row} * th;
  return {clampInt(x), clampInt(y), clampInt(x + tw), clampInt(y + th)};
}

inline QorTileKey makeKey(int32_t x, int32_t y, double zoom, QorPageNum page, PDFViewMode mode, int32_t tw, int32_t th,
                          int32_t memoryClass = 1) {
  QorTileKey k;
  k.mPos = zq::IntegralPoint(x, y);
  k.mZoomLevel = zoom;
  k.mPageNum = page;
  k.mViewMode = mode;
  k.mTileSize = zq::IntegralSize(tw, th);
  k.mMemoryInfo = memoryClass;
  k.mTileType = kTileTypePage;
  return k;
}

}  // namespace talvoreader::tilegrid
