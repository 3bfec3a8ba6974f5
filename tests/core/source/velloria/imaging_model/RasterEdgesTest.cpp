#include "velloria/imaging_model/RasterEdges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velloria::imaging_model {
namespace {

// A 3 x 2 valid block inside a 7 x 6 raster, interleaved two bytes per pixel and planar with two
// planes: every byte outside the block takes the value of the nearest valid pixel.
TEST(RasterEdgesTest, ReplicatesTheNearestValidPixelInEveryLayout) {
  struct Layout {
    int32_t plane_count, sample_step, plane_stride;
  };
  for (const Layout& l : {Layout{-1, 2, 0}, Layout{2, 1, 7 * 6}}) {
    const int32_t bytes_per_pixel = l.plane_count < 0 ? l.sample_step : 1;
    const int32_t planes = l.plane_count < 0 ? 1 : l.plane_count;
    ImageSourceRaster r;
    r.plane_count = l.plane_count;
    r.sample_step = l.sample_step;
    r.plane_stride = l.plane_stride;
    r.row_stride = 7 * bytes_per_pixel;
    r.data_rect = IntRect{-2, -2, 5, 4};
    std::vector<uint8_t> bytes(static_cast<size_t>(7 * 6 * 2), 0);
    r.data = bytes.data();
    auto at = [&](int32_t p, int32_t x, int32_t y, int32_t c) -> uint8_t& {
      return bytes[static_cast<size_t>(p * l.plane_stride + (y + 2) * r.row_stride + (x + 2) * l.sample_step + c)];
    };
    const IntRect valid{0, 0, 3, 2};
    for (int32_t p = 0; p < planes; ++p)
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
          for (int32_t c = 0; c < bytes_per_pixel; ++c) at(p, x, y, c) = static_cast<uint8_t>(100 * p + 10 * y + x + 1 + 50 * c);
    ExtendRasterEdges(bytes.data(), r, valid, IntRect{-5, -5, 9, 9});  // wider than the data: clipped to it
    for (int32_t p = 0; p < planes; ++p)
      for (int32_t y = -2; y < 4; ++y)
        for (int32_t x = -2; x < 5; ++x)
          for (int32_t c = 0; c < bytes_per_pixel; ++c) {
            const int32_t sx = std::clamp(x, 0, 2), sy = std::clamp(y, 0, 1);
            EXPECT_EQ(at(p, x, y, c), 100 * p + 10 * sy + sx + 1 + 50 * c) << p << " " << x << "," << y;
          }
  }
}

}  // namespace
}  // namespace velloria::imaging_model
