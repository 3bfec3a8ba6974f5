#include "velloria/pdf/render/GLES2ImagePainters.h"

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

void Apply(const Matrix& m, float x, float y, float& ox, float& oy) {
  ox = m.a * x + m.c * y + m.e;
  oy = m.b * x + m.d * y + m.f;
}

std::atomic<int32_t> g_nextImageKey{1};

}  // namespace

int TileFormatForRole(uint32_t bitsPerPixel, bool coverage) {
  if (bitsPerPixel == 1) return kTileFormatOneBit;
  if (bitsPerPixel == 8) return coverage ? kTileFormatCoverage : kTileFormatGray;
  if (bitsPerPixel == 24 && !coverage) return kTileFormatRGB;
  return -1;
}

void SetupImageTileQuad(gpu::gpuQuad& quad, uint32_t kind, const float (&r)[4], const Matrix& m,
                        const float (&tex)[4]) {
  quad = gpu::gpuQuad();
  Apply(m, r[0], r[1], quad.lowerLeft[0], quad.lowerLeft[1]);
  Apply(m, r[0], r[3], quad.upperLeft[0], quad.upperLeft[1]);
  Apply(m, r[2], r[1], quad.lowerRight[0], quad.lowerRight[1]);
  Apply(m, r[2], r[3], quad.upperRight[0], quad.upperRight[1]);
  const bool axisAligned = (m.a == 0 && m.d == 0) || (m.b == 0 && m.c == 0);
  if (axisAligned) {
    // Thin tiles cover exactly one pixel, about their middle.
    float* xs[4] = {&quad.lowerLeft[0], &quad.upperLeft[0], &quad.lowerRight[0], &quad.upperRight[0]};
    float* ys[4] = {&quad.lowerLeft[1], &quad.upperLeft[1], &quad.lowerRight[1], &quad.upperRight[1]};
    const float w = quad.lowerRight[0] - quad.lowerLeft[0];
    if (w != 0 && std::fabs(w) < 1) {
      const float mid = (quad.lowerRight[0] + quad.lowerLeft[0]) / 2;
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

GLES2ImagePipeRasterPainter::GLES2ImagePipeRasterPainter(ImageTileSet& tiles, int32_t width, int32_t height,
                                                         const Matrix& matrix)
    : tiles_(tiles), width_(width), height_(height), matrix_(matrix), key_(g_nextImageKey.fetch_add(1)) {
  flags = imaging_model::kPainterNoAttach;
}

void GLES2ImagePipeRasterPainter::SetYImpl(int32_t) { throw gpu::GLES2UnimplementedException("SetYImpl"); }
void GLES2ImagePipeRasterPainter::IncrementYImpl() { throw gpu::GLES2UnimplementedException("IncrementYImpl"); }
int32_t GLES2ImagePipeRasterPainter::SetXImpl(int32_t, int32_t) { throw gpu::GLES2UnimplementedException("SetXImpl"); }

void GLES2ImagePipeRasterPainter::CompositeImageTiles(gpu::gpuDrawState& state, gpu::gpuPaint& paint, uint32_t kind,
                                                      bool coverage) {
  if (!state.imageTextureCache) throw gpu::GLES2UnimplementedException(kNoTile);
  gpu::ImageTextureCache& cache = *state.imageTextureCache;
  const int c0 = tiles_.first_column(), c1 = tiles_.end_column(), r0 = tiles_.first_row(), r1 = tiles_.end_row();
  auto keyOf = [&](int32_t column, int32_t row, int format) {
    gpu::ImageTileKey key;
    key.words[0] = key_;
    key.words[6] = format;
    key.words[7] = column;
    key.words[8] = row;
    return key;
  };
  int format = -1;
  auto draw = [&](const gpu::ImageTextureEntry& entry, int32_t column, int32_t row) {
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
      for (int f : {kTileFormatCoverage, kTileFormatOneBit, kTileFormatGray, kTileFormatRGB}) {
        entry = cache.Lookup(keyOf(column, row, f), true);
        if (entry && entry->placement().valid) {
          format = f;
          break;
        }
        entry = nullptr;
      }
      if (entry) {
        draw(*entry, column, row);
      } else {
        needed[static_cast<size_t>(row - r0) * static_cast<size_t>(c1 - c0) + static_cast<size_t>(column - c0)] = true;
      }
    }
  }
  for (int32_t row = r0; row < r1; ++row) {
    for (int32_t column = c0; column < c1; ++column) {
      if (!needed[static_cast<size_t>(row - r0) * static_cast<size_t>(c1 - c0) + static_cast<size_t>(column - c0)])
        continue;
      const ImageTile& tile = tiles_.GetTile(column, row);
      const int32_t w = tile.rect.x1 - tile.rect.x0, h = tile.rect.y1 - tile.rect.y0;
      const uint32_t bpp = w > 0 ? static_cast<uint32_t>(tile.row_bytes * 8 / static_cast<uint32_t>(w)) : 0;
      format = TileFormatForRole(bpp, coverage);
      if (format != kTileFormatGray && format != kTileFormatRGB && format != kTileFormatCoverage)
        throw gpu::GLES2UnimplementedException("GLES2ImagePipeRasterPainter - image samples without a tile format");
      const gpu::GlyphBounds bounds{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
      gpu::ImageTextureEntry* entry = cache.Lookup(keyOf(column, row, format), false);
      if (!gpu::ImageTextureEntry::Place(*entry, bounds, format, tile.pixels.data(), 1)) {
        // No room: draw what uses the atlas now, empty the format's slot and try once more.
        state.Flush();
        cache.RemoveFormat(format);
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

void GLES2ImageRasterPainter::CompositeColor(gpu::gpuDrawState* state, gpu::gpuPaint* paint) {
  if (!state || !paint) throw gpu::GLES2UnimplementedException(kNoTile);
  CompositeImageTiles(*state, *paint, gpu::kElementImage, false);
}

}  // namespace velloria::pdf::render
