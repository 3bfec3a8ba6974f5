#include "velloria/pdf/render/GLES2ImagePainters.h"

#include <gtest/gtest.h>

#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/gpuElements.h"

namespace velloria::pdf::render {
namespace {

TEST(GLES2ImagePainters, TileSlotsFollowThePaintersRole) {
  struct Case {
    uint32_t bpp;
    bool coverage;
    int format;
    int slot;
  } cases[] = {
      // An image's own 8-bit samples stay in the gray slot whatever mask it has; its mask, or a
      // stencil, goes to coverage.
      {8, false, kTileFormatGray, 2},
      {8, true, kTileFormatCoverage, 0},
      {24, false, kTileFormatRGB, 3},
      {1, true, kTileFormatOneBit, 1},
      {24, true, -1, 5},
      {32, false, -1, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TileFormatForRole(c.bpp, c.coverage), c.format) << c.bpp << " " << c.coverage;
    if (c.format > 0) {
      EXPECT_EQ(gpu::AtlasSlotForFormat(c.format), c.slot);
    }
  }
}

TEST(GLES2ImagePainters, TileQuadsFollowTheMatrixAndThinTilesCoverOnePixel) {
  const float tex[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gpu::gpuQuad q;
  const float tile[4] = {0, 0, 10, 20};
  SetupImageTileQuad(q, gpu::kElementImage, tile, Matrix{2, 0, 0, 3, 5, 7}, tex);
  EXPECT_FLOAT_EQ(q.lowerLeft[0], 5);
  EXPECT_FLOAT_EQ(q.lowerLeft[1], 7);
  EXPECT_FLOAT_EQ(q.upperRight[0], 25);
  EXPECT_FLOAT_EQ(q.upperRight[1], 67);
  EXPECT_EQ(q.usesColorTexture, 1);
  EXPECT_FLOAT_EQ(q.Rect(gpu::gpuQuad::kColorRect).x0, 0.25f);

  // 0.3 device pixels wide: one pixel about the middle. Coverage tiles take the clip rectangle.
  SetupImageTileQuad(q, gpu::kElementShape, tile, Matrix{0.03f, 0, 0, 1, 100, 0}, tex);
  EXPECT_FLOAT_EQ(q.lowerLeft[0], 99.65f);
  EXPECT_FLOAT_EQ(q.lowerRight[0], 100.65f);
  EXPECT_FLOAT_EQ(q.upperLeft[1], 20);
  EXPECT_EQ(q.usesColorTexture, 0);
  EXPECT_FLOAT_EQ(q.Rect(gpu::gpuQuad::kClipRect).y1, 1.0f);
}

}  // namespace
}  // namespace velloria::pdf::render
