/*
 * Checks colour spaces that turn one or more tints into an alternate space through a function, and
 * from there into the requested destination. The fixture supplies gray, RGB and CMYK as alternates
 * and destinations, and Ramp builds simple linear tint functions. A last constructor argument of
 * true selects the mode that paints every channel and needs no function. Mismatched functions must
 * be refused by the constructor, since the converters rely on the counts agreeing.
 */
#include "velloria/color/DeviceNColorSpace.h"

#include "ColorTestUtil.h"
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/functions/Type2Function.h"

#include <gtest/gtest.h>

namespace velloria::pdf::pdfcolor {
namespace {

using color::testing::ConvertByte;
using color::testing::ConvertFloat;
using color::testing::ErrorCode;

// With exponent 1 and c0 all zero, output i is the tint times c1[i].
content::FunctionRef Ramp(std::vector<float> c1) {
  content::ExponentialFunctionData d;
  d.domain = {0, 1};
  // Sized from c1 before the next line moves it away; the other order would leave c0 without its
  // outputs.
  d.c0 = std::vector<float>(c1.size(), 0.0f);
  d.c1 = std::move(c1);
  d.n = 1;
  return content::Type2Function::Create(d);
}

// The device spaces a DeviceN space falls back to, from one cache.
class DeviceNColorSpaceTest : public ::testing::Test {
 protected:
  color::DeviceColorSpaceCache cache;
  color::ColorSpaceRef gray = color::GetUnmanagedColorSpace(cache, color::kFamilyGray);
  color::ColorSpaceRef rgb = color::GetUnmanagedColorSpace(cache, color::kFamilyRGB);
  color::ColorSpaceRef cmyk = color::GetUnmanagedColorSpace(cache, color::kFamilyCMYK);
};

// Half a tint gives half magenta in CMYK. On the way to RGB a full tint becomes full magenta
// first, then takes that ink's table colour, (236, 0, 140).
TEST_F(DeviceNColorSpaceTest, TintsGoThroughTheTransformIntoTheAlternate) {
  DeviceNColorSpace spot(1, cmyk, Ramp({0, 1, 0, 0}), false);
  EXPECT_TRUE(spot.IsDeviceN());
  EXPECT_TRUE(spot.IsSubtractive());
  auto to_cmyk = spot.MakeFloatConverter(*cmyk, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*to_cmyk, {0.5f}), (std::vector<float>{0, 0.5f, 0, 0}));
  auto to_rgb = spot.MakeByteConverter(*rgb, 1, 1, false);
  EXPECT_EQ(ConvertByte(*to_rgb, {255}), (std::vector<int>{236, 0, 140}));
}

TEST_F(DeviceNColorSpaceTest, ChannelMapAndIdentityTransforms) {
  // One entry per channel of the alternate: the index of the tint that feeds it, or -1 for a
  // channel left at 0. Tints {128, 7} therefore give (0, 128, 0, 7).
  const int32_t map[] = {-1, 0, -1, 1};  // Magenta and Black
  DeviceNColorSpace process(2, cmyk, content::NChannelFunction::Create(2, map), false);
  auto bytes = process.MakeByteConverter(*cmyk, 1, 1, false);
  EXPECT_EQ(ConvertByte(*bytes, {128, 7}), (std::vector<int>{0, 128, 0, 7}));
  DeviceNColorSpace identity(1, gray, content::IdentityFunction::Create(1), false);
  auto g = identity.MakeFloatConverter(*gray, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*g, {0.25f}), (std::vector<float>{0.25f}));
}

// The tint acts as ink on the destination itself: 55 in RGB gives 255 - 55 = 200, and in CMYK all
// four inks take the tint. Gray has no conversion to CMYK, so going through the alternate could
// not give this result. A tint of 3 is clamped to 1.
TEST_F(DeviceNColorSpaceTest, SeparationAllPaintsEveryChannel) {
  DeviceNColorSpace all(1, gray, content::FunctionRef(), true);
  auto to_rgb = all.MakeFloatConverter(*rgb, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*to_rgb, {1}), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(ConvertFloat(*to_rgb, {0}), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(ConvertFloat(*to_rgb, {3}), (std::vector<float>{0, 0, 0}));
  auto to_cmyk = all.MakeByteConverter(*cmyk, 1, 1, false);
  EXPECT_EQ(ConvertByte(*to_cmyk, {255}), (std::vector<int>{255, 255, 255, 255}));
  auto bytes_rgb = all.MakeByteConverter(*rgb, 1, 1, false);
  EXPECT_EQ(ConvertByte(*bytes_rgb, {55}), (std::vector<int>{200, 200, 200}));
}

TEST_F(DeviceNColorSpaceTest, TransformMustMatchColorantsAndAlternate) {
  // Two outputs for a one-component alternate.
  EXPECT_EQ(ErrorCode([&] { DeviceNColorSpace(2, gray, content::IdentityFunction::Create(2), false); }),
            kVellorRuntimeCorruptDataErr);
  // One input for six colorants: the converter would read only the first tint.
  EXPECT_EQ(ErrorCode([&] { DeviceNColorSpace(6, cmyk, Ramp({1, 1, 1, 1}), false); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { DeviceNColorSpace(1, nullptr, Ramp({1}), false); }), kVellorRuntimeCorruptDataErr);
  // A missing function is accepted only together with the paint-all flag.
  EXPECT_EQ(ErrorCode([&] { DeviceNColorSpace(1, gray, content::FunctionRef(), false); }),
            kVellorRuntimeCorruptDataErr);
}

}  // namespace
}  // namespace velloria::pdf::pdfcolor
