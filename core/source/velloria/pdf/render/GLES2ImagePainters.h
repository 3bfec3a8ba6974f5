// The GPU image painters: with a GPU render context an image is not sampled on the CPU; its
// samples are cut into texture tiles, each visible tile is placed once in the draw state's image
// texture cache, and one textured quad per tile is added to the draw state. The painters do not
// take part in the scan-line protocol: those operations refuse, and so the page falls back to the
// CPU.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace gpu {
class ImageTextureCache;
class ImageTextureEntry;
struct gpuQuad;
}  // namespace gpu

namespace velloria::pdf::render {

class ImageTileSet;
struct ImageTile;

using imaging_model::Matrix;
using imaging_model::RasterPainter;

// Texture format codes of image tiles.
inline constexpr int kTileFormatCoverage = 1;
inline constexpr int kTileFormatOneBit = 2;
inline constexpr int kTileFormatGray = 3;
inline constexpr int kTileFormatRGB = 5;

// The format of a tile of `bitsPerPixel` samples: an image's own samples go to the gray (8) or
// RGB slot; coverage (stencils and the masks of images) to the coverage slot; 1-bit samples to the
// one-bit slot. Other depths have none (-1).
int TileFormatForRole(uint32_t bitsPerPixel, bool coverage);

// `SetupImageTileQuad`: the quad of a tile's image rectangle (x0, y0, x1, y1, in image pixels)
// under `matrix` (image pixels to device); an axis-aligned tile thinner than one device pixel is
// widened to one pixel about its middle. Kind 1 samples colour from `texCoords`, other kinds
// coverage.
void SetupImageTileQuad(gpu::gpuQuad& quad, uint32_t kind, const float (&imageRect)[4], const Matrix& matrix,
                        const float (&texCoords)[4]);

class GLES2ImagePipeRasterPainter : public RasterPainter {
 public:
  void SetYImpl(int32_t) override;
  void IncrementYImpl() override;
  int32_t SetXImpl(int32_t, int32_t) override;
  void CompositeClip(gpu::gpuDrawState*, gpu::gpuPaint*) override {}
  void CompositeMask(gpu::gpuDrawState*, gpu::gpuPaint*) override {}
  void CompositeColor(gpu::gpuDrawState*, gpu::gpuPaint*) override {}
  // The samples are magnified without filtering (squares, as on the CPU) rather than smoothly.
  void SetSharpSamples(bool sharp) { sharp_ = sharp; }

 protected:
  // `tiles` delivers the visible tiles of an image whose samples fill `width` x `height` pixels
  // (after reduction), mapped to device space by `matrix`. Not owned.
  GLES2ImagePipeRasterPainter(ImageTileSet& tiles, int32_t width, int32_t height, const Matrix& matrix);
  // Draws every tile of the set as quads of the painter's kind with `paint`.
  void CompositeImageTiles(gpu::gpuDrawState& state, gpu::gpuPaint& paint, uint32_t kind, bool coverage);
  // `DrawMaskedImageTiles`: draws the image's colour (kind 1) through the coverage tiles of
  // `mask`, whose samples cover the same unit square: the area is cut into cells along the tile
  // edges of both grids, and each cell is one quad sampling both tiles.
  void DrawMaskedImageTiles(gpu::gpuDrawState& state, gpu::gpuPaint& paint, GLES2ImagePipeRasterPainter& mask);

 private:
  // The texture of tile (column, row), placed when it is not yet: null when the atlas has no room.
  // `format` receives the tile's format code.
  gpu::ImageTextureEntry* PlaceTile(gpu::ImageTextureCache& cache, int32_t column, int32_t row, bool coverage,
                                    int& format);
  // The texture rectangle of image pixels [x0, x1) x [y0, y1) of tile (column, row) in `entry`.
  void TileTexCoords(const gpu::ImageTextureEntry& entry, int32_t column, int32_t row, const float (&rect)[4],
                     float (&tex)[4]) const;

  ImageTileSet& tiles_;
  int32_t width_, height_;
  Matrix matrix_;
  int32_t key_;  // the image's words of the tile keys, new for every painter
  bool sharp_ = false;
};

// The colour of an image (element kind 1).
class GLES2ImageRasterPainter final : public GLES2ImagePipeRasterPainter {
 public:
  GLES2ImageRasterPainter(ImageTileSet& tiles, int32_t width, int32_t height, const Matrix& matrix)
      : GLES2ImagePipeRasterPainter(tiles, width, height, matrix) {}
  int32_t GetAcceleratedObjectType() const override { return imaging_model::kAccelImage; }
  void CompositeColor(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;
};

// A stencil image mask: coverage quads (element kind 4) in the paint's colour.
class GLES2MaskRasterPainter final : public GLES2ImagePipeRasterPainter {
 public:
  GLES2MaskRasterPainter(ImageTileSet& tiles, int32_t width, int32_t height, const Matrix& matrix)
      : GLES2ImagePipeRasterPainter(tiles, width, height, matrix) {}
  int32_t GetAcceleratedObjectType() const override { return imaging_model::kAccelMask; }
  void CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;
};

// The mask of an image (its stencil /Mask, its /SMask or its colour key) as coverage tiles over
// the image's unit square: it hands itself to the image painter through the paint, after
// `opacity` (the element's opacity painter, or none) has given its constant opacity.
class GLES2ImageMaskRasterPainter final : public GLES2ImagePipeRasterPainter {
 public:
  GLES2ImageMaskRasterPainter(ImageTileSet& tiles, int32_t width, int32_t height, const Matrix& matrix,
                              RasterPainter* opacity)
      : GLES2ImagePipeRasterPainter(tiles, width, height, matrix), opacity_(opacity) {}
  void CompositeMask(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;

 private:
  RasterPainter* opacity_;
};

}  // namespace velloria::pdf::render
