/*
 * Checks that a painter built from shape, alpha and colour planes gives the same values through
 * the CPU and GPU routes. The CPU test blits a patterned raster through the painter and compares
 * every pixel. The GPU test passes a paint through the composite calls, which fold constant planes
 * into its colour or opacity and throw for planes that vary. Painters, rasters and planes are
 * built on a heap local to each test or case, so nothing carries over between tests.
 */
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"

#include <gtest/gtest.h>

#include <vector>

#include "PaintHelpers.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/gpuElements.h"
#include "velloria/imaging_model/Blitter.h"

namespace velloria::imaging_model {
namespace {

TEST(FastPixelBufferRasterPainterTest, ConstantOpacityReportsWhichPlanesAreOne) {
  const struct {
    float alpha;
    uint8_t full_alpha;
    // The byte is alpha times 255 with the fraction dropped, after clamping to 0..1: 0.5 gives
    // 127.5 and so 127, while 2.0 gives 255 and -1.0 gives 0.
    uint8_t byte;
  } cases[] = {{1.0f, 1, 255}, {0.5f, 0, 127}, {0.0f, 0, 0}, {2.0f, 1, 255}, {-1.0f, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    TestHeap heap;
    FastPixelBufferRasterPainter* p = FastPixelBufferRasterPainter::CreateConstantOpacity({}, c.alpha, heap);
    EXPECT_EQ(p->full_shape, 1);
    EXPECT_EQ(p->full_alpha, c.full_alpha);
    EXPECT_EQ(p->flags, kPainterSingleSet | kPainterNoAttach);
    EXPECT_EQ(p->plane_set_count, 1);
    EXPECT_EQ(p->entry.color, nullptr);
    ASSERT_NE(p->entry.alpha, nullptr);
    // A constant plane has no extent, so even a far pixel index must land on the same single byte.
    EXPECT_EQ(*p->entry.alpha->Pixel(12345), c.byte);
    // With a single plane set there is nothing to switch to: the second argument comes back
    // unchanged and the current set stays 0.
    EXPECT_EQ(p->SetXImpl(5, 9), 9);
    EXPECT_EQ(p->current_set, 0);
  }
}

// A painter over a raster shows the raster's row y on row y: the blit context steps its walkers.
TEST(FastPixelBufferRasterPainterTest, BlitShowsEachRowOfTheUnderlyingRaster) {
  TestHeap heap;
  // The origin is off zero and differs in x and y, so a walker that ignores it or swaps the axes
  // reads the wrong pixels.
  const IntRect rect{3, 2, 40, 30};
  Raster* src = Raster::Create(heap, heap, rect, testing::BgraLayout());
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      // Neighbouring rows differ by 13 in each channel, modulo 256, so a slip of one row shows: at
      // x 3, channel 0 is 47 on row 2 and 60 on row 3.
      for (int32_t k = 0; k < 3; ++k) *src->color_ref.Address(x, y, k) = static_cast<uint8_t>(x * 7 + y * 13 + k * 50);
      *src->alpha_ref.Address(x, y) = static_cast<uint8_t>(x ^ y);
    }
  FastPixelBufferRasterPainter painter(&ConstantOnePlane(), src->stored.alpha, src->stored.color, heap);
  EXPECT_EQ(painter.full_alpha, 0);
  Raster* dst = Raster::Create(heap, heap, rect, testing::BgraLayout());
  BlitPainter(DeviceRegion::FromRect(rect), dst->stored, nullptr, painter, heap);
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      ASSERT_EQ(*dst->alpha_ref.Address(x, y), *src->alpha_ref.Address(x, y)) << x << "," << y;
      for (int32_t k = 0; k < 3; ++k)
        ASSERT_EQ(*dst->color_ref.Address(x, y, k), *src->color_ref.Address(x, y, k)) << x << "," << y;
    }
}

TEST(FastPixelBufferRasterPainterTest, OnTheGpuOnlyConstantPlanesDraw) {
  TestHeap heap;
  // A constant RGB colour, stored in reversed channel order as the colour painters store it.
  uint8_t rgb[4] = {30, 20, 10, 0};
  // Channel 0 is read at byte 2 and later channels step back by one, so the stored 30, 20, 10
  // comes out as 10, 20, 30.
  const PlaneGeometry rgbGeometry{3, 2, -1, 0, 0, 0};
  const PlaneRef rgbPlane{&UnboundedOrigin(), &rgbGeometry, rgb, 0};
  FastPixelBufferRasterPainter colour(&ConstantOnePlane(), &ConstantOnePlane(), &rgbPlane, heap);
  gpu::gpuPaint paint;
  colour.CompositeColor(nullptr, &paint);
  EXPECT_EQ(paint.hasColor, 1);
  EXPECT_EQ(paint.color[0], 10);
  EXPECT_EQ(paint.color[1], 20);
  EXPECT_EQ(paint.color[2], 30);
  // Gray gives the same byte in every channel.
  uint8_t g = 77;
  const PlaneGeometry grayGeometry{1, 0, 0, 0, 0, 0};
  const PlaneRef grayPlane{&UnboundedOrigin(), &grayGeometry, &g, 0};
  FastPixelBufferRasterPainter gray(&ConstantOnePlane(), &ConstantOnePlane(), &grayPlane, heap);
  // The paint still holds the previous colour, so these checks also prove that it is overwritten.
  gray.CompositeColor(nullptr, &paint);
  EXPECT_EQ(paint.color[0], 77);
  EXPECT_EQ(paint.color[2], 77);

  // Constant opacities multiply into the paint; full coverage draws nothing and passes.
  FastPixelBufferRasterPainter* half = FastPixelBufferRasterPainter::CreateConstantOpacity({}, 0.5f, heap);
  gpu::gpuPaint p;
  half->CompositeMask(nullptr, &p);
  EXPECT_EQ(p.opacity, 127);
  // The second call multiplies into the first result: 127 * 127 / 255 is 63.25, kept as 63.
  half->CompositeMask(nullptr, &p);
  EXPECT_EQ(p.opacity, 63);
  FastPixelBufferRasterPainter* full = FastPixelBufferRasterPainter::CreateConstantOpacity({}, 1.0f, heap);
  EXPECT_NO_THROW(full->CompositeClip(nullptr, &p)) << "full coverage";
  EXPECT_EQ(p.opacity, 63);

  // Planes that vary (a coverage raster, a soft mask) refuse, so the page goes to the CPU.
  std::vector<uint8_t> bytes(16, 128);
  // All 16 bytes are equal, yet the calls below must throw: the decision rests on the plane's
  // geometry, not on its contents.
  const IntRect origin{0, 0, 4, 4};
  const PlaneGeometry varying{1, 0, 0, 1, 4, 0};
  const PlaneRef raster{&origin, &varying, bytes.data(), 0};
  FastPixelBufferRasterPainter coverage(&raster, nullptr, nullptr, heap);
  EXPECT_THROW(coverage.CompositeClip(nullptr, &p), gpu::GLES2UnimplementedException);
  FastPixelBufferRasterPainter mask(&ConstantOnePlane(), &raster, nullptr, heap);
  EXPECT_THROW(mask.CompositeMask(nullptr, &p), gpu::GLES2UnimplementedException);
  FastPixelBufferRasterPainter image(&ConstantOnePlane(), &ConstantOnePlane(), &raster, heap);
  EXPECT_THROW(image.CompositeColor(nullptr, &p), gpu::GLES2UnimplementedException);
  // A missing colour plane is refused like a varying one, since there is no constant colour to
  // give the paint.
  FastPixelBufferRasterPainter noColour(&ConstantOnePlane(), &ConstantOnePlane(), nullptr, heap);
  EXPECT_THROW(noColour.CompositeColor(nullptr, &p), gpu::GLES2UnimplementedException);
}

}  // namespace
}  // namespace velloria::imaging_model
