/*
 * Holds the image and tile grid of a codestream and derives rectangles from it. Set stores the
 * sizes, works out the tile counts and checks the grid; the rectangle methods build on those
 * counts, going from a tile to a component's samples or to a reduced resolution. The plain
 * functions below wrap this for callers that hold a pointer, answering null with a neutral result
 * and turning exceptions from a copy into codes.
 */
#include "jp2k/source/common/JP2KGeometry.h"

#include <algorithm>

void JP2KGeometry::Set(int32_t xsiz, int32_t ysiz, int32_t xosiz, int32_t yosiz, int32_t xtsiz, int32_t ytsiz,
                       int32_t xtosiz, int32_t ytosiz, const int32_t* xrsiz, const int32_t* yrsiz,
                       int32_t numComponents, const int32_t* precision) {
  if (numComponents < 0 || (numComponents > 0 && (!xrsiz || !yrsiz || !precision)))
    JP2KRaise(kJP2KInvalidArgument, __LINE__, __FILE__, 1);
  const auto n = static_cast<size_t>(numComponents);
  depth.assign(precision, precision + n);
  XRsiz.assign(xrsiz, xrsiz + n);
  YRsiz.assign(yrsiz, yrsiz + n);
  numComps = numComponents;
  Xsiz = xsiz, Ysiz = ysiz, XOsiz = xosiz, YOsiz = yosiz;
  XTsiz = xtsiz, YTsiz = ytsiz, XTOsiz = xtosiz, YTOsiz = ytosiz;
  // Tile counts (T.800 B-5); an empty tile size leaves none.
  numTilesX = xtsiz > 0 ? JP2KCeilDiv(std::max<int64_t>(int64_t{xsiz} - xtosiz, 0), xtsiz) : 0;
  numTilesY = ytsiz > 0 ? JP2KCeilDiv(std::max<int64_t>(int64_t{ysiz} - ytosiz, 0), ytsiz) : 0;
  // The grid must start at or before the image origin, and the first tile must reach past that
  // origin, so the first column and row are not empty. The fields are already overwritten when
  // this check raises.
  const bool valid = xtosiz >= 0 && xtosiz <= xosiz && ytosiz >= 0 && ytosiz <= yosiz &&
                     int64_t{xtosiz} + xtsiz > xosiz && int64_t{ytosiz} + ytsiz > yosiz && xosiz >= 0 &&
                     xosiz <= xsiz && yosiz >= 0 && yosiz <= ysiz;
  if (!valid) JP2KRaise(kJP2KInvalidArgument, __LINE__, __FILE__, 1);
}

void JP2KGeometry::CopyFrom(const JP2KGeometry& other) {
  if (&other == this) return;
  try {
    // Goes through Set so that the tile counts are derived and checked again for the copy.
    Set(other.Xsiz, other.Ysiz, other.XOsiz, other.YOsiz, other.XTsiz, other.YTsiz, other.XTOsiz, other.YTOsiz,
        other.XRsiz.data(), other.YRsiz.data(), other.numComps, other.depth.data());
  } catch (const IJP2KException& e) {
    if (e.record.severity >= 1) throw;
  }
}

void JP2KGeometry::Release() {
  // Swapping with an empty vector gives the storage back, which clear() need not do.
  JP2KVector<int32_t>().swap(depth);
  JP2KVector<int32_t>().swap(XRsiz);
  JP2KVector<int32_t>().swap(YRsiz);
}

// Needs a tile index within a grid of at least one column. With XTOsiz 0, XTsiz 256, XOsiz 10 and
// Xsiz 1000 there are four columns: tile 0 spans x 10 to 256 and tile 3 spans 768 to 1000. The
// 64-bit sums matter because a last tile's unclipped edge can exceed 32 bits.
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
  // Both edges round up, so neighbouring tiles share an edge without gap or overlap: x 10 to 256
  // at a step of 2 becomes 5 to 128.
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
  // A refused call leaves the outputs untouched, so callers should set them beforehand.
  if (!g || column < 0 || row < 0 || column >= g->numTilesX || row >= g->numTilesY) return;
  // Level 0 is the coarsest and level == levels is full size: with 5 levels, level 0 shifts by 5
  // and divides by 32. A level above levels counts as full size.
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
  // The first tile supplies the upper left corner and the last tile the lower right one, which
  // together bound the whole image.
  JP2KRect a = JP2KGeometry::Reduce(g->TileRect(0), shift);
  JP2KRect b = JP2KGeometry::Reduce(g->TileRect(g->NumTiles() - 1), shift);
  if (x0) *x0 = a.x0;
  if (y0) *y0 = a.y0;
  if (x1) *x1 = b.x1;
  if (y1) *y1 = b.y1;
}
}

int JP2KGeometrySet(JP2KGeometry* g, const JP2KGeometry* source) {
  if (!g || !source) return 0;
  try {
    g->CopyFrom(*source);
  } catch (const IJP2KException& e) {
    return e.record.code;
  } catch (...) {
    return kJP2KForeignException;
  }
  return 0;
}

int JP2KGeometryDestroy(JP2KGeometry* g) {
  if (!g) return 0;
  g->Release();
  // The destructor is called by hand because the memory goes back through JP2KMemFree, so g must
  // come from the library's allocator and not from new.
  g->~JP2KGeometry();
  JP2KMemFree(g);
  return 0;
}

void JP2KGeometryGetInfo(JP2KGeometryInfo* info, const JP2KGeometry* g) {
  if (!info) return;
  *info = JP2KGeometryInfo{};
  if (!g) return;
  info->numComponents = g->numComps;
  // This pointer and the two step arrays are borrowed from the geometry's vectors; they go stale
  // once it is set again, released or destroyed.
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
