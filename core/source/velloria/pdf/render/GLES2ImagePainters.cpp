/*
 * Turns the visible tiles of an image into textured quads for the draw state, uploading those that
 * have no texture in the image cache yet. CompositeColor takes one of two paths: one quad per
 * tile, or, when the paint already carries a mask painter, one quad per cell cut along both tile
 * grids. CompositeMask therefore has to run before CompositeColor on the same paint. Both paths
 * treat a full atlas alike: flush the queued quads, empty the slot of the format, place once more,
 * and throw if that fails too.
 */
#include "velloria/pdf/render/GLES2ImagePainters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuElements.h"
#include "velloria/pdf/render/ImageTileSet.h"

namespace velloria::pdf::render {

namespace {

constexpr const char* kNoTile = "GLES2ImagePipeRasterPainter::CompositeImageTiles - unable to create tile";

// The translation is added last: with a = d = 2, b = c = 0, e = 10 and f = 0 the point (3, 4)
// becomes (16, 8).
void Apply(const Matrix& m, float x, float y, float& ox, float& oy) {
  ox = m.a * x + m.c * y + m.e;
  oy = m.b * x + m.d * y + m.f;
}

// Atomic, so that painters made on different threads still get distinct keys. The key keeps tile
// (0, 0) of one image from being taken for tile (0, 0) of another in the cache.
std::atomic<int32_t> g_nextImageKey{1};

}  // namespace

// One-bit samples get their code in either role, but both placing methods below refuse that code,
// so a one-bit tile ends in an exception just like a depth that maps to -1.
int TileFormatForRole(uint32_t bitsPerPixel, bool coverage) {
  if (bitsPerPixel == 1) return kTileFormatOneBit;
  if (bitsPerPixel == 8) return coverage ? kTileFormatCoverage : kTileFormatGray;
  if (bitsPerPixel == 24 && !coverage) return kTileFormatRGB;
  return -1;
}

void SetupImageTileQuad(gpu::gpuQuad& quad, uint32_t kind, const float (&r)[4], const Matrix& m,
                        const float (&tex)[4]) {
  // Whatever the caller put in the quad before is lost here, so the texture and the mask rectangle
  // have to be set after this call.
  quad = gpu::gpuQuad();
  Apply(m, r[0], r[1], quad.lowerLeft[0], quad.lowerLeft[1]);
  Apply(m, r[0], r[3], quad.upperLeft[0], quad.upperLeft[1]);
  Apply(m, r[2], r[1], quad.lowerRight[0], quad.lowerRight[1]);
  Apply(m, r[2], r[3], quad.upperRight[0], quad.upperRight[1]);
  // Widening moves corners in pairs, which keeps the shape only when the edges run along the axes;
  // under a skew or an oblique rotation the corners stay as mapped.
  const bool axisAligned = (m.a == 0 && m.d == 0) || (m.b == 0 && m.c == 0);
  if (axisAligned) {
    // Thin tiles cover exactly one pixel, about their middle.
    float* xs[4] = {&quad.lowerLeft[0], &quad.upperLeft[0], &quad.lowerRight[0], &quad.upperRight[0]};
    float* ys[4] = {&quad.lowerLeft[1], &quad.upperLeft[1], &quad.lowerRight[1], &quad.upperRight[1]};
    const float w = quad.lowerRight[0] - quad.lowerLeft[0];
    // A width of exactly 0 is left alone. A mirrored image gives a negative width, hence the fabs.
    if (w != 0 && std::fabs(w) < 1) {
      const float mid = (quad.lowerRight[0] + quad.lowerLeft[0]) / 2;
      // Corners at 10.2 and 10.6 have their middle at 10.4 and move to 9.9 and 10.9. For a
      // negative width lo and hi swap sides, so the widened tile stays mirrored.
      const float lo = w > 0 ? mid - 0.5f : mid + 0.5f, hi = w > 0 ? mid + 0.5f : mid - 0.5f;
      *xs[0] = *xs[1] = lo;
      *xs[2] = *xs[3] = hi;
    }
    const float h = quad.upperLeft[1] - quad.lowerLeft[1];
    if (h != 0 && std::fabs(h) < 1) {
      const float mid = (quad.upperLeft[1] + quad.lowerLeft[1]) / 2;
      const float lo = h > 0 ? mid - 0.5f : mid + 0.5f, hi = h > 0 ? mid + 0.5f : mid - 0.5f;
      *ys[0] = *ys[2] = lo;
      *ys[1] = *ys[3] = hi;
    }
  }
  const gpu::gpuRect t{tex[0], tex[1], tex[2], tex[3]};
  if (kind == gpu::kElementImage) {
    quad.SetColorTexRect(t);
  } else {
    quad.SetClipTexRect(t);
  }
}

// A fresh key per painter means that textures are found again only when the same painter
// composites again, not when a second painter is made for the same image.
GLES2ImagePipeRasterPainter::GLES2ImagePipeRasterPainter(ImageTileSet& tiles, int32_t width, int32_t height,
                                                         const Matrix& matrix)
    : tiles_(tiles), width_(width), height_(height), matrix_(matrix), key_(g_nextImageKey.fetch_add(1)) {
  flags = imaging_model::kPainterNoAttach;
}

void GLES2ImagePipeRasterPainter::SetYImpl(int32_t) { throw gpu::GLES2UnimplementedException("SetYImpl"); }
void GLES2ImagePipeRasterPainter::IncrementYImpl() { throw gpu::GLES2UnimplementedException("IncrementYImpl"); }
int32_t GLES2ImagePipeRasterPainter::SetXImpl(int32_t, int32_t) { throw gpu::GLES2UnimplementedException("SetXImpl"); }

// Failure is reported by exception, and quads added before it are not taken back here.
void GLES2ImagePipeRasterPainter::CompositeImageTiles(gpu::gpuDrawState& state, gpu::gpuPaint& paint, uint32_t kind,
                                                      bool coverage) {
  if (!state.imageTextureCache) throw gpu::GLES2UnimplementedException(kNoTile);
  gpu::ImageTextureCache& cache = *state.imageTextureCache;
  const int c0 = tiles_.first_column(), c1 = tiles_.end_column(), r0 = tiles_.first_row(), r1 = tiles_.end_row();
  // PlaceTile fills the same words in the same way; if the two differed, one path would not find
  // the tiles placed by the other. The format is part of the key, so one tile position can have an
  // entry per format.
  auto keyOf = [&](int32_t column, int32_t row, int format) {
    gpu::ImageTileKey key;
    key.words[0] = key_;
    key.words[6] = format;
    key.words[7] = column;
    key.words[8] = row;
    return key;
  };
  int format = -1;
  paint.sharpSamples = sharp_ ? 1 : 0;
  auto draw = [&](const gpu::ImageTextureEntry& entry, int32_t column, int32_t row) {
    // The quad covers the tile without its border, and the texture rectangle is inset by the same
    // amount. With a border of 1, an outer span of 99 to 201 gives a quad from 100 to 200 that
    // samples tile pixels 1 to 101.
    const IntRect outer = TileRect(column, row, width_, height_);
    const float rect[4] = {float(outer.x0 + kImageTileBorder), float(outer.y0 + kImageTileBorder),
                           float(outer.x1 - kImageTileBorder), float(outer.y1 - kImageTileBorder)};
    const float w = float(outer.x1 - outer.x0), h = float(outer.y1 - outer.y0);
    const auto t =
        gpu::TextureAtlasPlacement::GetTexCoords(entry.placement(), float(kImageTileBorder), float(kImageTileBorder),
                                                 w - kImageTileBorder, h - kImageTileBorder);
    const float tex[4] = {t.u0, t.v0, t.u1, t.v1};
    gpu::gpuQuad quad;
    SetupImageTileQuad(quad, kind, rect, matrix_, tex);
    quad.SetTexture(gpu::ImageTextureEntry::GetTexture(entry));
    state.AddQuad(quad, kind, paint);
  };
  // First the tiles already in the cache (every tile of an image drawn before), then the others
  // in row order, so that the image's rows are read once from the top.
  std::vector<bool> needed(static_cast<size_t>(c1 - c0) * static_cast<size_t>(r1 - r0), false);
  for (int32_t row = r0; row < r1; ++row) {
    for (int32_t column = c0; column < c1; ++column) {
      const gpu::ImageTextureEntry* entry = nullptr;
      // The format follows from the tile's samples, which are not fetched in this pass, so each
      // format code is tried in turn.
      for (int f : {kTileFormatCoverage, kTileFormatOneBit, kTileFormatGray, kTileFormatRGB}) {
        entry = cache.Lookup(keyOf(column, row, f), true);
        // An entry without a valid placement has no texture to draw from and counts as missing.
        if (entry && entry->placement().valid) {
          format = f;
          break;
        }
        entry = nullptr;
      }
      if (entry) {
        draw(*entry, column, row);
      } else {
        // Row-major within the visible range: with c0 = 2, c1 = 5 and r0 = 1, the tile at column
        // 3, row 2 has index (2 - 1) * 3 + (3 - 2) = 4.
        needed[static_cast<size_t>(row - r0) * static_cast<size_t>(c1 - c0) + static_cast<size_t>(column - c0)] = true;
      }
    }
  }
  for (int32_t row = r0; row < r1; ++row) {
    for (int32_t column = c0; column < c1; ++column) {
      // A tile drawn in the first pass must not get a second quad, which would blend twice under a
      // translucent paint.
      if (!needed[static_cast<size_t>(row - r0) * static_cast<size_t>(c1 - c0) + static_cast<size_t>(column - c0)])
        continue;
      const ImageTile& tile = tiles_.GetTile(column, row);
      const int32_t w = tile.rect.x1 - tile.rect.x0, h = tile.rect.y1 - tile.rect.y0;
      // The depth is derived from the row size: 300 bytes for 100 pixels give 2400 / 100 = 24. The
      // division truncates, so 13 bytes for 100 one-bit pixels give 104 / 100 = 1. An empty tile
      // gives 0, which has no format and is refused below.
      const uint32_t bpp = w > 0 ? static_cast<uint32_t>(tile.row_bytes * 8 / static_cast<uint32_t>(w)) : 0;
      format = TileFormatForRole(bpp, coverage);
      if (format != kTileFormatGray && format != kTileFormatRGB && format != kTileFormatCoverage)
        throw gpu::GLES2UnimplementedException("GLES2ImagePipeRasterPainter - image samples without a tile format");
      const gpu::GlyphBounds bounds{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
      // Unlike the lookup of the first pass, this one is relied on to return an entry, which Place
      // then fills.
      gpu::ImageTextureEntry* entry = cache.Lookup(keyOf(column, row, format), false);
      if (!gpu::ImageTextureEntry::Place(*entry, bounds, format, tile.pixels.data(), 1)) {
        // No room: draw what uses the atlas now, empty the format's slot and try once more.
        state.Flush();
        // The flush has to come first, because queued quads, including those of the first pass,
        // may still sample this slot.
        cache.RemoveFormat(format);
        // The earlier entry belonged to the slot just emptied, so it is looked up anew.
        entry = cache.Lookup(keyOf(column, row, format), false);
        if (!gpu::ImageTextureEntry::Place(*entry, bounds, format, tile.pixels.data(), 1)) {
          cache.RemoveFormat(format);
          throw gpu::GLES2UnimplementedException(kNoTile);
        }
      }
      draw(*entry, column, row);
    }
  }
}

// Lack of room is returned as null instead of thrown, so that the caller can flush and evict for
// the image and mask tiles together. `format` is set before that point, since the caller needs it
// to know which slot to empty.
gpu::ImageTextureEntry* GLES2ImagePipeRasterPainter::PlaceTile(gpu::ImageTextureCache& cache, int32_t column,
                                                               int32_t row, bool coverage, int& format) {
  const ImageTile& tile = tiles_.GetTile(column, row);
  const int32_t w = tile.rect.x1 - tile.rect.x0, h = tile.rect.y1 - tile.rect.y0;
  const uint32_t bpp = w > 0 ? static_cast<uint32_t>(tile.row_bytes * 8 / static_cast<uint32_t>(w)) : 0;
  format = TileFormatForRole(bpp, coverage);
  if (format != kTileFormatGray && format != kTileFormatRGB && format != kTileFormatCoverage)
    throw gpu::GLES2UnimplementedException("GLES2ImagePipeRasterPainter - image samples without a tile format");
  gpu::ImageTileKey key;
  key.words[0] = key_;
  key.words[6] = format;
  key.words[7] = column;
  key.words[8] = row;
  gpu::ImageTextureEntry* entry = cache.Lookup(key, false);
  // Several cells can fall in one tile, and the caller may place again after an eviction; a tile
  // that still has its texture is not uploaded twice.
  if (entry->placement().valid) return entry;
  const gpu::GlyphBounds bounds{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
  return gpu::ImageTextureEntry::Place(*entry, bounds, format, tile.pixels.data(), 1) ? entry : nullptr;
}

// `rect` is in this painter's own pixels, so a mask painter must be given mask pixels, not image
// pixels.
void GLES2ImagePipeRasterPainter::TileTexCoords(const gpu::ImageTextureEntry& entry, int32_t column, int32_t row,
                                                const float (&rect)[4], float (&tex)[4]) const {
  const IntRect outer = TileRect(column, row, width_, height_);
  const float w = float(outer.x1 - outer.x0), h = float(outer.y1 - outer.y0);
  const auto t = gpu::TextureAtlasPlacement::GetTexCoords(entry.placement(), float(kImageTileBorder),
                                                          float(kImageTileBorder), w - kImageTileBorder,
                                                          h - kImageTileBorder);
  // The tile's inner pixels span its texture rectangle: linear in between.
  const float x0 = float(outer.x0 + kImageTileBorder), x1 = float(outer.x1 - kImageTileBorder);
  const float y0 = float(outer.y0 + kImageTileBorder), y1 = float(outer.y1 - kImageTileBorder);
  // For a tile spanning 0 to 100 with u from 0.5 to 0.7, pixel 25 gives 0.5 + 0.25 * 0.2 = 0.55. A
  // tile without inner width returns the start and avoids a division by zero.
  auto along = [](float v, float a, float b, float ta, float tb) { return b > a ? ta + (v - a) / (b - a) * (tb - ta) : ta; };
  tex[0] = along(rect[0], x0, x1, t.u0, t.u1);
  tex[1] = along(rect[1], y0, y1, t.v0, t.v1);
  tex[2] = along(rect[2], x0, x1, t.u0, t.u1);
  tex[3] = along(rect[3], y0, y1, t.v0, t.v1);
}

void GLES2ImagePipeRasterPainter::DrawMaskedImageTiles(gpu::gpuDrawState& state, gpu::gpuPaint& paint,
                                                       GLES2ImagePipeRasterPainter& mask) {
  if (!state.imageTextureCache) throw gpu::GLES2UnimplementedException(kNoTile);
  gpu::ImageTextureCache& cache = *state.imageTextureCache;
  // Empty sizes draw nothing, and the ratios below never divide by zero.
  if (mask.width_ <= 0 || mask.height_ <= 0 || width_ <= 0 || height_ <= 0) return;
  // Mask pixels to image pixels.
  const double rx = double(width_) / double(mask.width_), ry = double(height_) / double(mask.height_);
  // The cell edges along one axis, in image pixels: the image's tile edges over its tile range and
  // the mask's, scaled, within the same span.
  auto edges = [](int32_t first, int32_t end, int32_t size, int32_t maskFirst, int32_t maskEnd, int32_t maskSize,
                  double ratio) {
    // If tiles were 100 pixels, an image 250 wide with a mask 500 wide (ratio 0.5) would have
    // image edges 0, 100, 200, 250 and mask edges 0, 50, 100, 150, 200, 250, which merge into five
    // cells of 50.
    std::vector<double> out;
    const double lo = double(first) * kImageTileSize, hi = std::min(double(end) * kImageTileSize, double(size));
    for (int32_t i = first; i <= end; ++i) out.push_back(std::min(double(i) * kImageTileSize, double(size)));
    for (int32_t i = maskFirst; i <= maskEnd; ++i)
      out.push_back(std::min(double(i) * kImageTileSize, double(maskSize)) * ratio);
    // Mask edges outside the image's visible span would make cells that have no image tile.
    std::erase_if(out, [&](double v) { return v < lo || v > hi; });
    out.push_back(lo);
    out.push_back(hi);
    // std::unique removes only adjacent duplicates, so the sort comes first; an edge left in twice
    // would make a cell of no width.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  const std::vector<double> xs = edges(tiles_.first_column(), tiles_.end_column(), width_, mask.tiles_.first_column(),
                                       mask.tiles_.end_column(), mask.width_, rx);
  const std::vector<double> ys =
      edges(tiles_.first_row(), tiles_.end_row(), height_, mask.tiles_.first_row(), mask.tiles_.end_row(), mask.height_, ry);
  auto tileOf = [](double a, double b, double scale) {
    // The cell's midpoint decides, because its ends lie on tile edges where rounding could pick
    // the neighbour. With 100-pixel tiles and scale 0.5, the cell 50 to 100 has its middle at 75:
    // image tile 0, mask tile 75 / 50 = 1.
    return static_cast<int32_t>(std::floor((a + b) / (2.0 * kImageTileSize * scale)));
  };
  paint.imageMask = &mask;
  paint.sharpSamples = sharp_ ? 1 : 0;
  paint.sharpMask = mask.sharp_ ? 1 : 0;
  for (size_t j = 0; j + 1 < ys.size(); ++j) {
    const int32_t row = tileOf(ys[j], ys[j + 1], 1.0), maskRow = tileOf(ys[j], ys[j + 1], ry);
    if (row < tiles_.first_row() || row >= tiles_.end_row()) continue;
    if (maskRow < mask.tiles_.first_row() || maskRow >= mask.tiles_.end_row()) continue;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      const int32_t column = tileOf(xs[i], xs[i + 1], 1.0), maskColumn = tileOf(xs[i], xs[i + 1], rx);
      if (column < tiles_.first_column() || column >= tiles_.end_column()) continue;
      // A cell is drawn only where both sets have a visible tile; elsewhere neither tile is
      // requested.
      if (maskColumn < mask.tiles_.first_column() || maskColumn >= mask.tiles_.end_column()) continue;
      // `CompositeMaskedImageCell`: both tiles placed (one flush and eviction when there is no
      // room), then one quad sampling both.
      int imageFormat = -1, maskFormat = -1;
      gpu::ImageTextureEntry *image = nullptr, *coverage = nullptr;
      // The image tile goes to the gray or RGB slot and the mask tile to the coverage slot, so
      // emptying the slot of one does not drop the other.
      auto place = [&] {
        image = PlaceTile(cache, column, row, false, imageFormat);
        coverage = mask.PlaceTile(cache, maskColumn, maskRow, true, maskFormat);
      };
      // Empties the slot of each tile that found no room.
      auto evict = [&] {
        if (!image) cache.RemoveFormat(imageFormat);
        if (!coverage) cache.RemoveFormat(maskFormat);
      };
      place();
      if (!image || !coverage) {
        // Quads of earlier cells may still sample the slots about to be emptied, so they are drawn
        // first.
        state.Flush();
        evict();
        place();
        if (!image || !coverage) {
          evict();
          throw gpu::GLES2UnimplementedException(kNoTile);
        }
      }
      const float rect[4] = {float(xs[i]), float(ys[j]), float(xs[i + 1]), float(ys[j + 1])};
      // Dividing by the ratio returns to mask pixels: with rx = 0.5 the image span 50 to 100 is
      // the mask span 100 to 200.
      const float maskRect[4] = {float(xs[i] / rx), float(ys[j] / ry), float(xs[i + 1] / rx), float(ys[j + 1] / ry)};
      float tex[4], maskTex[4];
      TileTexCoords(*image, column, row, rect, tex);
      mask.TileTexCoords(*coverage, maskColumn, maskRow, maskRect, maskTex);
      gpu::gpuQuad quad;
      SetupImageTileQuad(quad, gpu::kElementImage, rect, matrix_, tex);
      quad.SetImageMaskTexRect(gpu::gpuRect{maskTex[0], maskTex[1], maskTex[2], maskTex[3]});
      quad.SetTexture(gpu::ImageTextureEntry::GetTexture(*image));
      state.AddQuad(quad, gpu::kElementImage, paint);
    }
  }
}

void GLES2ImageRasterPainter::CompositeColor(gpu::gpuDrawState* state, gpu::gpuPaint* paint) {
  if (!state || !paint) throw gpu::GLES2UnimplementedException(kNoTile);
  // The image's mask painter, when it has one, came first and handed itself over.
  if (paint->imageMask) {
    // The cast must name the very type that CompositeMask stored, since a void pointer keeps no
    // type to convert from.
    auto* mask = static_cast<GLES2ImagePipeRasterPainter*>(const_cast<void*>(paint->imageMask));
    DrawMaskedImageTiles(*state, *paint, *mask);
    return;
  }
  CompositeImageTiles(*state, *paint, gpu::kElementImage, false);
}

void GLES2MaskRasterPainter::CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) {
  if (!state || !paint) throw gpu::GLES2UnimplementedException(kNoTile);
  // Any kind but kElementImage makes SetupImageTileQuad fill the clip texture rectangle, so the
  // samples act as coverage.
  CompositeImageTiles(*state, *paint, gpu::kElementShape, true);
}

void GLES2ImageMaskRasterPainter::CompositeMask(gpu::gpuDrawState* state, gpu::gpuPaint* paint) {
  if (!state || !paint) throw gpu::GLES2UnimplementedException(kNoTile);
  if (opacity_) opacity_->CompositeMask(state, paint);
  // Converted to the base class before it becomes a void pointer, to match the cast in
  // CompositeColor. The paint only borrows the painter, which must live until the colour is drawn.
  paint->imageMask = static_cast<const GLES2ImagePipeRasterPainter*>(this);
}

}  // namespace velloria::pdf::render
