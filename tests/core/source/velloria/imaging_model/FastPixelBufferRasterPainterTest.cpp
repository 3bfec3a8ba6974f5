#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"

#include <gtest/gtest.h>

#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/Blitter.h"

namespace velloria::imaging_model {
namespace {

TEST(FastPixelBufferRasterPainterTest, ConstantOpacityReportsWhichPlanesAreOne) {
  const struct {
    float alpha;
    uint8_t full_alpha;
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
    EXPECT_EQ(*p->entry.alpha->Pixel(12345), c.byte);
    EXPECT_EQ(p->SetXImpl(5, 9), 9);
    EXPECT_EQ(p->current_set, 0);
  }
}

// A painter over a raster shows the raster's row y on row y: the blit context steps its walkers.
TEST(FastPixelBufferRasterPainterTest, BlitShowsEachRowOfTheUnderlyingRaster) {
  TestHeap heap;
  const IntRect rect{3, 2, 40, 30};
  Raster* src = Raster::Create(heap, heap, rect, testing::BgraLayout());
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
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

}  // namespace
}  // namespace velloria::imaging_model
