// Pattern cells sampled with periods repeat over the whole clip, in nearest-neighbour and
// filtered sampling alike.
#include "velloria/imaging_model/ImageSampler.h"
#include "velloria/imaging_model/RasterEdges.h"

#include <gtest/gtest.h>

#include <vector>

#include "PaintHelpers.h"

namespace velloria::imaging_model {
namespace {

TEST(ImageSamplerWrapTest, CellsRepeatAtTheirPeriodAcrossTheClip) {
  // A 5 x 4 cell with a wrapped border of 6 pixels (filled one period away, so windows that cross
  // the cell's edge see the neighbouring cell).
  constexpr int kW = 5, kH = 4, kPad = 6, kStride = kW + 2 * kPad;
  std::vector<uint8_t> bytes(static_cast<size_t>(kStride * (kH + 2 * kPad)));
  ImageSourceRaster src;
  src.data = bytes.data();
  src.plane_count = 1;
  src.row_stride = kStride;
  src.data_rect = IntRect{-kPad, -kPad, kW + kPad, kH + kPad};
  auto cell = [](int x, int y) { return 20 * x + 40 * y + 7; };
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) bytes[static_cast<size_t>((y + kPad) * kStride + x + kPad)] = static_cast<uint8_t>(cell(x, y));
  WrapPatternCellEdges(bytes.data(), src, IntRect{0, 0, kW, kH}, src.data_rect, kW, kH);

  for (int32_t kind : {-1, 2, 3}) {  // -1: nearest neighbour
    TestHeap heap;
    ImageSamplingRequest r;
    r.source = src;
    r.source_rect = IntRect{0, 0, kW, kH};
    r.matrix = Matrix{1, 0, 0, 1, 0, 0};
    r.clip = IntRect{-12, -9, 23, 17};  // far beyond the cell's own device bounds
    r.stay_inside = true;
    r.has_periods = true;
    r.period_x = kW;
    r.period_y = kH;
    base_image_sampler* s = kind < 0 ? static_cast<base_image_sampler*>(new (heap.Allocate(sizeof(nn_image_sampler), 16))
                                                                           nn_image_sampler(heap, r))
                                     : new (heap.Allocate(sizeof(filtering_image_sampler), 16))
                                           filtering_image_sampler(heap, r, kind, 2, 0);
    ASSERT_TRUE(s->usable);
    ASSERT_EQ(s->span_bounds.x0, r.clip.x0);
    ASSERT_EQ(s->span_bounds.x1, r.clip.x1);
    for (int32_t y = r.clip.y0; y < r.clip.y1; ++y) {
      s->SampleSpan(y, r.clip.x0, r.clip.x1);
      for (int32_t x = r.clip.x0; x < r.clip.x1; ++x) {
        const int cx = ((x % kW) + kW) % kW, cy = ((y % kH) + kH) % kH;
        ASSERT_NEAR(s->Output(x)[0], cell(cx, cy), 1) << "kind " << kind << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace velloria::imaging_model
