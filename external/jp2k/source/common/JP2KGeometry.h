// Reference grid of one codestream (SIZ) and the rectangles of tiles, tile-components and
// resolutions derived from it.
#pragma once

#include <cstdint>

#include "jp2k/source/common/JP2KMemFuncDefs.h"

struct JP2KRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t width() const { return x1 - x0; }
  int32_t height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

inline int32_t JP2KCeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }
inline int32_t JP2KCeilDivPow2(int64_t a, int n) { return static_cast<int32_t>((a + (int64_t{1} << n) - 1) >> n); }

struct JP2KGeometry {
  int32_t Xsiz = 0, Ysiz = 0, XOsiz = 0, YOsiz = 0;
  int32_t XTsiz = 0, YTsiz = 0, XTOsiz = 0, YTOsiz = 0;
  int32_t numComps = 0;
  int32_t numTilesX = 0, numTilesY = 0;
  JP2KVector<int32_t> depth;  // precision in bits per component
  JP2KVector<int32_t> XRsiz, YRsiz;

  int32_t NumTiles() const { return numTilesX * numTilesY; }
  // Stores a grid, copies the three per-component arrays (of numComponents entries each) and derives
  // the tile counts. A grid whose tiles or image area do not fit the reference grid raises 15 with
  // severity 1; the values stay stored.
  void Set(int32_t xsiz, int32_t ysiz, int32_t xosiz, int32_t yosiz, int32_t xtsiz, int32_t ytsiz, int32_t xtosiz,
           int32_t ytosiz, const int32_t* xrsiz, const int32_t* yrsiz, int32_t numComponents, const int32_t* precision);
  // Set with every field of `other`.
  void CopyFrom(const JP2KGeometry& other);
  // Frees the per-component arrays.
  void Release();
  // Tile rectangle on the reference grid (T.800 B-7..B-10).
  JP2KRect TileRect(int32_t tile) const;
  // Tile-component rectangle (B-12) and its rectangle at resolution r of levels (B-14).
  JP2KRect TileCompRect(int32_t tile, int32_t comp) const;
  static JP2KRect Reduce(const JP2KRect& r, int shift);
};
