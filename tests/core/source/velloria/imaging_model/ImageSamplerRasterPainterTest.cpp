/*
 * Checks how a sampler is chosen for an image and how painters hand its output on as colour, as
 * coverage or as an antialiased outline. A request describes the pixels, CreateImageSampler fills
 * a source from it, and a painter over that source is set to a row first and then to a span, after
 * which its plane set points at the results.
 */
#include "velloria/imaging_model/ImageSamplerRasterPainter.h"

#include <gtest/gtest.h>

#include <vector>

#include "PaintHelpers.h"

namespace velloria::imaging_model {
namespace {

using velloria::pdf::render::CreateImageSampler;
using velloria::pdf::render::ImageSamplerSource;

// A planar (or interleaved) source of w x h pixels with `planes` planes, no margins around it.
struct Source {
  int w, h, planes;
  std::vector<uint8_t> bytes;
  Source(int width, int height, int n) : w(width), h(height), planes(n), bytes(static_cast<size_t>(width * height * n)) {
    // Values run from 1 to 250 and are never 0, so a zero in the output shows a sample that was
    // not written.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 37) % 250);
  }
  // The request points into bytes, so this object must outlive any sampler made from it.
  // Interleaved data is marked by a plane count of -1, with the step between samples carrying the
  // number of components.
  ImageSamplingRequest Request(bool interleaved) const {
    ImageSamplingRequest r;
    r.source.data = bytes.data();
    r.source.data_rect = IntRect{0, 0, w, h};
    if (interleaved) {
      r.source.plane_count = -1;
      r.source.sample_step = planes;
      r.source.row_stride = w * planes;
    } else {
      r.source.plane_count = planes;
      r.source.sample_step = 1;
      r.source.row_stride = w;
      r.source.plane_stride = w * h;
    }
    r.source_rect = IntRect{0, 0, w, h};
    r.matrix = Matrix{2.5f, 0, 0, 2.5f, 0, 0};
    // Exactly covers a 20 x 10 image enlarged 2.5 times.
    r.clip = IntRect{0, 0, 50, 25};
    r.stay_inside = true;
    return r;
  }
};

TEST(ImageSamplerRasterPainterTest, SamplerChoice) {
  struct Case {
    const char* name;
    int planes;
    bool interleaved;
    bool filtering;
  } cases[] = {
      {"interleaved is nearest neighbour", 3, true, false},
      {"uncovered margins, one plane", 1, false, false},
      {"uncovered margins, several planes", 3, false, false},
  };
  for (const auto& c : cases) {
    TestHeap heap;
    Source src(20, 10, c.planes);
    ImageSamplerSource source;
    // Filtering is requested, but a filter also reads neighbours beyond the source rectangle.
    // Without data there, nearest neighbour takes over.
    CreateImageSampler(source, heap, src.Request(c.interleaved), 3, 2, 0);
    EXPECT_EQ(source.filtering, c.filtering) << c.name;
    // The output line is always written: every planar plane gets nonzero samples.
    ImageSamplerRasterPainter painter(source, false);
    painter.SetYImpl(5);
    EXPECT_EQ(painter.SetXImpl(0, 50), 50);
    const GraphicXWalker& set = painter.plane_sets[painter.current_set];
    for (int32_t x = 0; x < 50; ++x)
      for (int p = 0; p < c.planes; ++p)
        EXPECT_NE(set.color->Pixel(x)[p * set.color->geometry->channel_step], 0) << c.name << " " << x << " " << p;
  }
  // With margins covered (the whole source inside a larger data rectangle) the filter is used.
  TestHeap heap;
  Source big(40, 30, 1);
  ImageSamplingRequest r = big.Request(false);
  // Leaves 10 pixels of real data on every side for the filter to read.
  r.source_rect = IntRect{10, 10, 30, 20};
  ImageSamplerSource source;
  CreateImageSampler(source, heap, r, 3, 2, 0);
  EXPECT_TRUE(source.filtering);
}

TEST(ImageSamplerRasterPainterTest, MaskPainterGivesTheSampleAsCoverage) {
  TestHeap heap;
  Source src(20, 10, 1);
  ImageSamplerSource source;
  CreateImageSampler(source, heap, src.Request(false), 0, 0, 0);
  ImageSamplerMaskRasterPainter mask(source);
  mask.SetYImpl(2);
  mask.IncrementYImpl();  // row 3: source row 1
  mask.SetXImpl(0, 50);
  const GraphicXWalker& set = mask.plane_sets[0];
  EXPECT_EQ(set.color, nullptr);
  // The index is the pixel under the device pixel's centre in whole numbers: (x + 0.5) / 2.5
  // equals (2x + 1) / 5, so x = 2 gives column 1. Row 3 likewise gives 3.5 / 2.5 = 1.4, row 1.
  for (int32_t x = 0; x < 50; ++x) EXPECT_EQ(*set.shape->Pixel(x), src.bytes[static_cast<size_t>(1 * 20 + (2 * x + 1) / 5)]) << x;
}

TEST(ImageSamplerRasterPainterTest, EdgePainterCoversTheTransformedRectangle) {
  TestHeap heap;
  const IntRect rect{0, 0, 40, 40};
  // Maps the unit square to a parallelogram reaching from (2.5, 5.25) to (32.5, 25.25), inside the
  // 40 x 40 region, so clipping removes none of its area.
  RasterPainter* p = velloria::pdf::render::MakeImageEdgePainter(heap, DeviceRegion::FromRect(rect),
                                                                 Matrix{20, 0, 10, 20, 2.5f, 5.25f}, 0, 0, 1, 1);
  const testing::Coverage c = testing::BlitToCoverage(heap, *p, rect);
  double sum = 0;
  for (uint8_t v : c.px) sum += v;
  // Coverage of 255 counts as one full pixel, so the sum approximates the area; the tolerance of
  // 16 allows for partly covered edge pixels.
  EXPECT_NEAR(sum / 255.0, 400, 16);  // a parallelogram of area 20 x 20
}

}  // namespace
}  // namespace velloria::imaging_model
