// Tile keys for the platform tile tests: a single-page tile in the first row of tiles at zoom 1.
#pragma once

#include "talvoreader/QorTileKey.h"

namespace talvoreader::testing {

// The single-page key of a w x h tile at (x, 0), zoom 1, of `type` on `page`.
inline QorTileKey TileKey(int x, int w = 64, int h = 64, int type = kTileTypePage, int page = 0) {
  QorTileKey k;
  k.mPos = zq::IntegralPoint(x, 0);
  k.mTileSize = zq::IntegralSize(w, h);
  k.mZoomLevel = 1.0;
  k.mPageNum = page;
  k.mViewMode = kViewModeSinglePage;
  k.mTileType = type;
  return k;
}

}  // namespace talvoreader::testing
