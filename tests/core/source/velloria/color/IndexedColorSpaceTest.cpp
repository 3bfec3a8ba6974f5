/*
 * Checks a palette space: an index is clamped, its entry is read in the base space, and the base's
 * own converter takes it to the destination. Construction checks the highest index and the table
 * length, so lookups can rely on both.
 */
#include "velloria/color/IndexedColorSpace.h"

#include "ColorTestUtil.h"
#include "velloria/color/UnmanagedColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velloria::pdf::pdfcolor {
namespace {

using color::testing::ConvertByte;
using color::testing::ConvertFloat;
using color::testing::ErrorCode;

// With a highest index of 2 and three components, 9 of the 12 table bytes are kept. Fractions are
// cut off, so 1.7 reads entry 1. NaN reads entry 0 and 1e30 the last entry, which requires
// clamping before the value becomes an integer.
TEST(IndexedColorSpaceTest, LooksUpAndClampsIndexes) {
  color::DeviceColorSpaceCache cache;
  color::ColorSpaceRef rgb = color::GetUnmanagedColorSpace(cache, color::kFamilyRGB);
  color::ColorSpaceRef gray = color::GetUnmanagedColorSpace(cache, color::kFamilyGray);
  const uint8_t table[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};  // the last entry is beyond hival
  IndexedColorSpace space(rgb, 2, table);
  EXPECT_TRUE(space.IsIndexed());
  EXPECT_EQ(space.components(), 1);
  EXPECT_EQ(space.table().size(), 9u);
  auto bytes = space.MakeByteConverter(*rgb, 1, 1, false);
  auto floats = space.MakeFloatConverter(*rgb, 1, 1, false);
  struct Case {
    float index;
    std::vector<int> out;
  } cases[] = {{0, {255, 0, 0}}, {1, {0, 255, 0}}, {2, {0, 0, 255}}, {3, {0, 0, 255}}, {200, {0, 0, 255}},
               {1.7f, {0, 255, 0}}, {-4, {255, 0, 0}}, {NAN, {255, 0, 0}}, {1e30f, {0, 0, 255}}};
  for (const Case& c : cases) {
    std::vector<float> f = ConvertFloat(*floats, {c.index});
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::lround(f[k] * 255), c.out[k]) << c.index;
    // Only whole numbers from 0 to 255 can be given as a byte; NaN fails the comparisons and is
    // skipped before the cast.
    if (c.index >= 0 && c.index <= 255 && c.index == std::floor(c.index)) {
      EXPECT_EQ(ConvertByte(*bytes, {static_cast<uint8_t>(c.index)}), c.out) << c.index;
    }
  }
  // Through the base's own conversion into another destination.
  auto to_gray = space.MakeByteConverter(*gray, 1, 1, false);
  EXPECT_EQ(ConvertByte(*to_gray, {0}), (std::vector<int>{76}));
}

// Six bytes hold two RGB entries. A highest index of 2 needs nine bytes and is refused; an index
// of 1 needs exactly six and is accepted, for which ErrorCode gives -1. Values outside 0 to 255
// are refused whatever the table.
TEST(IndexedColorSpaceTest, RefusesBadHivalAndShortTables) {
  color::DeviceColorSpaceCache cache;
  color::ColorSpaceRef rgb = color::GetUnmanagedColorSpace(cache, color::kFamilyRGB);
  const uint8_t table[6] = {};
  EXPECT_EQ(ErrorCode([&] { IndexedColorSpace(rgb, 2, table); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { IndexedColorSpace(rgb, -1, table); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { IndexedColorSpace(rgb, 256, table); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { IndexedColorSpace(rgb, 1, table); }), -1);
}

}  // namespace
}  // namespace velloria::pdf::pdfcolor
