#include "jp2k/source/common/JP2KGeometry.h"

#include <algorithm>

JP2KRect JP2KGeometry::TileRect(int32_t tile) const {
  int32_t p = tile % numTilesX, q = tile / numTilesX;
  JP2KRect r;
  r.x0 = static_cast<int32_t>(std::max<int64_t>(int64_t{XTOsiz} + int64_t{p} * XTsiz, XOsiz));
  r.y0 = static_cast<int32_t>(std::max<int64_t>(int64_t{YTOsiz} + int64_t{q} * YTsiz, YOsiz));
  r.x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{XTOsiz} + int64_t{p + 1} * XTsiz, Xsiz));
  r.y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{YTOsiz} + int64_t{q + 1} * YTsiz, Ysiz));
  return r;
}

JP2KRect JP2KGeometry::TileCompRect(int32_t tile, int32_t comp) const {
  JP2KRect t = TileRect(tile);
  return JP2KRect{JP2KCeilDiv(t.x0, XRsiz[comp]), JP2KCeilDiv(t.y0, YRsiz[comp]), JP2KCeilDiv(t.x1, XRsiz[comp]),
                  JP2KCeilDiv(t.y1, YRsiz[comp])};
}

JP2KRect JP2KGeometry::Reduce(const JP2KRect& r, int shift) {
  return JP2KRect{JP2KCeilDivPow2(r.x0, shift), JP2KCeilDivPow2(r.y0, shift), JP2KCeilDivPow2(r.x1, shift),
                  JP2KCeilDivPow2(r.y1, shift)};
}

extern "C" {
int32_t JP2KGetTileGridWidth(const JP2KGeometry* g) { return g ? g->numTilesX : -1; }
int32_t JP2KGetTileGridHeight(const JP2KGeometry* g) { return g ? g->numTilesY : -1; }
int32_t JP2KGetTileColumn(const JP2KGeometry* g, int32_t tile) {
  return g && g->numTilesX > 0 ? tile % g->numTilesX : -1;
}
int32_t JP2KGetTileRow(const JP2KGeometry* g, int32_t tile) {
  return g && g->numTilesX > 0 ? tile / g->numTilesX : -1;
}
void JP2KGetTileRect(const JP2KGeometry* g, int32_t column, int32_t row, int32_t level, int32_t levels, int32_t* x0,
                     int32_t* x1, int32_t* y0, int32_t* y1) {
  if (!g || column < 0 || row < 0 || column >= g->numTilesX || row >= g->numTilesY) return;
  int shift = std::clamp(levels - level, 0, 31);
  JP2KRect r = JP2KGeometry::Reduce(g->TileRect(row * g->numTilesX + column), shift);
  if (x0) *x0 = r.x0;
  if (x1) *x1 = r.x1;
  if (y0) *y0 = r.y0;
  if (y1) *y1 = r.y1;
}
void JP2KGeometryGetImageRect(const JP2KGeometry* g, int32_t level, int32_t levels, int32_t* x0, int32_t* x1,
                              int32_t* y0, int32_t* y1) {
  if (!g || g->numTilesX <= 0 || g->numTilesY <= 0) return;
  int shift = std::clamp(levels - level, 0, 31);
  JP2KRect a = JP2KGeometry::Reduce(g->TileRect(0), shift);
  JP2KRect b = JP2KGeometry::Reduce(g->TileRect(g->NumTiles() - 1), shift);
  if (x0) *x0 = a.x0;
  if (y0) *y0 = a.y0;
  if (x1) *x1 = b.x1;
  if (y1) *y1 = b.y1;
}
}

void JP2KGeometryGetInfo(JP2KGeometryInfo* info, const JP2KGeometry* g) {
  if (!info) return;
  *info = JP2KGeometryInfo{};
  if (!g) return;
  info->numComponents = g->numComps;
  info->precision = g->depth.data();
  info->Xsiz = g->Xsiz;
  info->Ysiz = g->Ysiz;
  info->XOsiz = g->XOsiz;
  info->YOsiz = g->YOsiz;
  info->XRsiz = g->XRsiz.data();
  info->YRsiz = g->YRsiz.data();
  info->XTsiz = g->XTsiz;
  info->YTsiz = g->YTsiz;
  info->XTOsiz = g->XTOsiz;
  info->YTOsiz = g->YTOsiz;
}
