/*
 * Defines when two tile keys name the same tile and when their areas overlap.
 */
#include "talvoreader/QorTileKey.h"

#include "talvoreader/QorUtils.h"

namespace talvoreader {

bool QorTileKey::operator==(const QorTileKey& o) const {
  // The far corners are compared as 64-bit sums: keys near the 32-bit edge never wrap.
  const auto right = [](const QorTileKey& k) { return int64_t{k.mPos.x} + k.mTileSize.width; };
  const auto bottom = [](const QorTileKey& k) { return int64_t{k.mPos.y} + k.mTileSize.height; };
  // With equal origins, equal far corners mean equal sizes. Zooms match within a tolerance, so
  // keys from slightly different zoom arithmetic find the same tile.
  return mPos.x == o.mPos.x && mPos.y == o.mPos.y && right(*this) == right(o) && bottom(*this) == bottom(o) &&
         mViewMode == o.mViewMode && mPageNum == o.mPageNum && mMemoryInfo == o.mMemoryInfo &&
         mTileType == o.mTileType && utils::isEqualWithPrecision(mZoomLevel, o.mZoomLevel);
}

// Edges are half-open: spans 0 to 256 and 256 to 512 do not overlap. Memory class is not compared.
bool QorTileKey::overlaps(const QorTileKey& o) const {
  const int64_t ax0 = mPos.x, ay0 = mPos.y, ax1 = ax0 + mTileSize.width, ay1 = ay0 + mTileSize.height;
  const int64_t bx0 = o.mPos.x, by0 = o.mPos.y, bx1 = bx0 + o.mTileSize.width, by1 = by0 + o.mTileSize.height;
  return ax0 < bx1 && bx0 < ax1 && ay0 < by1 && by0 < ay1 && mViewMode == o.mViewMode &&
         utils::isEqualWithPrecision(mZoomLevel, o.mZoomLevel) && mPageNum == o.mPageNum && mTileType == o.mTileType;
}

}  // namespace talvoreader
