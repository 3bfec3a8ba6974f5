#include "velloria/imaging_model/LuminosityMask.h"

#include <gtest/gtest.h>

#include <vector>

namespace velloria::imaging_model {
namespace {

struct LumCase {
  const char* name;
  int32_t components;
  bool subtractive;
  std::vector<uint8_t> colour;
  uint8_t expected;
};

// The mask of an RGB group is its luminosity, not its first channel: red is dark, green bright.
TEST(LuminosityMaskTest, PixelTable) {
  const LumCase cases[] = {
      {"gray", 1, false, {123}, 123},
      {"red", 3, false, {255, 0, 0}, 77},
      {"green", 3, false, {0, 255, 0}, 150},
      {"blue", 3, false, {0, 0, 255}, 28},
      {"white", 3, false, {255, 255, 255}, 255},
      {"black", 3, false, {0, 0, 0}, 0},
      {"mid grey", 3, false, {128, 128, 128}, 128},
      {"cyan ink", 4, true, {255, 0, 0, 0}, 179},
      {"black ink", 4, true, {0, 0, 0, 255}, 0},
      {"no ink", 4, true, {0, 0, 0, 0}, 255},
  };
  for (const auto& c : cases) EXPECT_EQ(LuminosityOf(c.colour.data(), 1, c.components, c.subtractive), c.expected) << c.name;
}

TEST(LuminosityMaskTest, WritesEveryPixelOfTheRectangleFromAnInterleavedGroup) {
  // Two rows of three BGRA pixels (colour reversed, as the group rasters store it), origin (10, 20).
  const IntRect origin{10, 20, 13, 22};
  std::vector<uint8_t> group(3 * 2 * 4, 255);
  PlaneGeometry colour_geo{3, 2, -1, 4, 12, 0};
  PlaneRef colour{&origin, &colour_geo, group.data(), 0};
  const uint8_t rgb[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {10, 20, 30}};
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) *colour.Address(10 + i % 3, 20 + i / 3, c) = rgb[i][c];
  std::vector<uint8_t> mask(4 * 2, 0xEE);
  PlaneGeometry alpha_geo{-1, 0, 0, 1, 4, 1};
  PlaneRef alpha{&origin, &alpha_geo, mask.data(), 0};
  WriteLuminosityMask(colour, 3, false, alpha, origin);
  EXPECT_EQ(mask, (std::vector<uint8_t>{77, 150, 28, 0xEE, 255, 0, 18, 0xEE}));
}

}  // namespace
}  // namespace velloria::imaging_model
