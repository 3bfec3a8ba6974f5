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

namespace velloria::imaging_model {
namespace {

// A 4 x 3 cell in a 10 x 7 raster (3 columns and 2 rows of band on every side).
struct Cell {
  ImageSourceRaster r;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(70, 9);
  Cell() {
    r.plane_count = 1;
    r.row_stride = 10;
    r.data_rect = IntRect{-3, -2, 7, 5};
    r.data = bytes.data();
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x) At(x, y) = static_cast<uint8_t>(40 * y + 10 * x + 10);
  }
  uint8_t& At(int32_t x, int32_t y) { return bytes[static_cast<size_t>((y + 2) * 10 + x + 3)]; }
};

TEST(RasterEdgesTest, WholePeriodsCopyTheCellOnePeriodAway) {
  Cell c;
  WrapPatternCellEdges(c.bytes.data(), c.r, IntRect{0, 0, 4, 3}, c.r.data_rect, 4, 3);
  for (int32_t y = -2; y < 5; ++y)
    for (int32_t x = -3; x < 7; ++x) {
      const int32_t sx = ((x % 4) + 4) % 4, sy = ((y % 3) + 3) % 3;
      EXPECT_EQ(c.At(x, y), 40 * sy + 10 * sx + 10) << x << "," << y;
    }
}

TEST(RasterEdgesTest, FractionalPeriodsBlendNeighboursAndClearWhatNoCopyReaches) {
  Cell c;
  // x period 3.5: the right band's column 4 reads position 0.5, between columns 0 and 1
  // (f = 127); column 5 reads 1.5, column 6 reads 2.5. The left band's column -1 reads 2.5,
  // -2 reads 1.5, -3 reads 0.5.
  WrapPatternCellEdges(c.bytes.data(), c.r, IntRect{0, 0, 4, 3}, IntRect{-3, 0, 7, 3}, 3.5f, 0);
  auto blend = [](int s0, int s1) {
    const uint32_t v = static_cast<uint32_t>(s0 * 255 + (s1 - s0) * 127 + 128);
    return static_cast<int>((v + (v >> 8)) >> 8);
  };
  for (int32_t y = 0; y < 3; ++y) {
    const int row = 40 * y + 10;
    EXPECT_EQ(c.At(4, y), blend(row, row + 10));
    EXPECT_EQ(c.At(6, y), blend(row + 20, row + 30));
    EXPECT_EQ(c.At(-1, y), blend(row + 20, row + 30));
    EXPECT_EQ(c.At(-3, y), blend(row, row + 10));
  }
  // Rows outside the wanted rectangle are untouched.
  EXPECT_EQ(c.At(-3, -1), 9);
  // A period larger than the cell: the band copies from beyond the cell, which gives 0; the
  // column whose pair straddles the cell's edge keeps only its inside share.
  Cell d;
  WrapPatternCellEdges(d.bytes.data(), d.r, IntRect{0, 0, 4, 3}, IntRect{0, 0, 7, 3}, 1.5f + 4, 0);
  // Column 4 reads -1.5: both samples outside. Column 5 reads -0.5: only column 0 (weight 127,
  // value 10) is inside. Column 6 reads 0.5: columns 0 and 1 blended.
  EXPECT_EQ(d.At(4, 0), 0);
  const uint32_t share = 127 * 10 + 128;
  EXPECT_EQ(d.At(5, 0), (share + (share >> 8)) >> 8);
  EXPECT_EQ(d.At(6, 0), blend(10, 20));
}

}  // namespace
}  // namespace velloria::imaging_model
