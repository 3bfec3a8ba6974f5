/*
 * Checks Lab to RGB and Lab to gray in three layers, each resting on the one before. Float results
 * are held against a double-precision CIE formula, then ranged spaces against an unranged one, and
 * byte results against the float converter. The byte converter keeps recent results in a cache, so
 * its colours are converted repeatedly, with another colour in between.
 */
#include "ColorTestUtil.h"
#include "velloria/color/DeviceConverters.h"
#include "velloria/color/UnmanagedColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velloria::color {
namespace {

using testing::ConvertByte;
using testing::ConvertFloat;

// Reference CIE Lab (D65) to sRGB, in double precision.
void Reference(double L, double a, double b, double rgb[3]) {
  // Cubes above 6/29 and follows a straight line below, where the two pieces meet without a jump.
  auto finv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
  const double fy = (L + 16) / 116;
  const double X = 0.95047 * finv(fy + a / 500), Y = finv(fy), Z = 1.08883 * finv(fy - b / 200);
  const double lin[3] = {3.24071 * X - 1.53726 * Y - 0.498571 * Z, -0.969258 * X + 1.87599 * Y + 0.0415557 * Z,
                         0.0556352 * X - 0.203996 * Y + 1.05707 * Z};
  for (int c = 0; c < 3; ++c) {
    // Colours outside sRGB can give negative light. They take the linear branch, so pow gets no
    // negative base, and are clamped to 0 afterwards.
    const double v = lin[c] > 0.0031308 ? 1.055 * std::pow(lin[c], 1 / 2.4) - 0.055 : 12.92 * lin[c];
    rgb[c] = v < 0 ? 0 : v > 1 ? 1 : v;
  }
}

// Lab, RGB and gray spaces from one cache.
class LabConvertersTest : public ::testing::Test {
 protected:
  DeviceColorSpaceCache cache;
  ColorSpaceRef lab = GetUnmanagedColorSpace(cache, kFamilyLab);
  ColorSpaceRef rgb = GetUnmanagedColorSpace(cache, kFamilyRGB);
  ColorSpaceRef gray = GetUnmanagedColorSpace(cache, kFamilyGray);
};

TEST_F(LabConvertersTest, FloatFollowsTheCIEFormula) {
  auto to_rgb = lab->MakeFloatConverter(*rgb, 1, 1, false);
  auto to_gray = lab->MakeFloatConverter(*gray, 1, 1, false);
  const float colours[][3] = {{100, 0, 0}, {0, 0, 0}, {50, 20, -30}, {75, -60, 40}, {30, 60, 20}, {90, 0, 90}};
  for (const auto& c : colours) {
    double ref[3];
    Reference(c[0], c[1], c[2], ref);
    std::vector<float> got = ConvertFloat(*to_rgb, {c[0], c[1], c[2]});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], ref[k], 2e-3) << c[0] << " " << c[1] << " " << c[2];
    const float g = ConvertFloat(*to_gray, {c[0], c[1], c[2]})[0];
    // The weights come to 0.5 red, 0.3335 green and 0.1665 blue. Gray is compared with the
    // converter's own RGB and not with the reference, which allows a much tighter tolerance.
    EXPECT_NEAR(g, got[0] + 0.5 * ((got[1] + 0.333 * (got[2] - got[1])) - got[0]), 1e-5);
  }
  EXPECT_NEAR(ConvertFloat(*to_gray, {100, 0, 0})[0], 1.0, 1e-3);
  // L is clamped to 0..100.
  EXPECT_EQ(ConvertFloat(*to_rgb, {150, 0, 0}), ConvertFloat(*to_rgb, {100, 0, 0}));
}

TEST_F(LabConvertersTest, RangesRescaleAAndB) {
  // The pairs are the low and high ends for L, a and b. They stay with this object: the next
  // request for Lab returns a separate space without them.
  lab->set_extra_data({0, 100, -100, 100, -100, 100});
  ColorSpaceRef plain = GetUnmanagedColorSpace(cache, kFamilyLab);
  auto ranged = lab->MakeFloatConverter(*rgb, 1, 1, false);
  auto unranged = plain->MakeFloatConverter(*rgb, 1, 1, false);
  // a = 100 in [-100, 100] becomes a' = 127; b = -100 becomes -128.
  EXPECT_EQ(ConvertFloat(*ranged, {50, 100, -100}), ConvertFloat(*unranged, {50, 127, -128}));
  // Beyond the range the value is clamped first.
  EXPECT_EQ(ConvertFloat(*ranged, {50, 300, -100}), ConvertFloat(*unranged, {50, 127, -128}));
}

TEST_F(LabConvertersTest, BytesUseTheFixedEncodingAndTheSlotCache) {
  auto bytes = lab->MakeByteConverter(*rgb, 1, 1, false);
  auto floats = lab->MakeFloatConverter(*rgb, 1, 1, false);
  const uint8_t samples[][3] = {{255, 128, 128}, {0, 128, 128}, {128, 150, 90}, {200, 60, 190}, {0, 0, 0}};
  for (const auto& s : samples) {
    // Undoes the byte encoding: L covers 0 to 100 over 0 to 255, and a and b are offset by 128.
    // {128, 150, 90} thus means L of about 50.2, a = 22 and b = -38.
    std::vector<float> f = ConvertFloat(*floats, {s[0] / 255.0f * 100.0f, s[1] - 128.0f, s[2] - 128.0f});
    std::vector<int> b = ConvertByte(*bytes, {s[0], s[1], s[2]});
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b[k], static_cast<int>(std::floor(255.0f * f[k]))) << int(s[0]);
    // Again, now from the cache; and a colour sharing the slot evicts it without changing results.
    EXPECT_EQ(ConvertByte(*bytes, {s[0], s[1], s[2]}), b);
    // Flips one bit of L, for example 200 to 192, while a and b stay the same. The result is
    // dropped; the call matters only for what it leaves in the cache.
    ConvertByte(*bytes, {static_cast<uint8_t>(s[0] ^ 8), s[1], s[2]});
    EXPECT_EQ(ConvertByte(*bytes, {s[0], s[1], s[2]}), b);
  }
  // White may come out slightly below 1.0 in float, and flooring then gives 254.
  for (int v : ConvertByte(*bytes, {255, 128, 128})) EXPECT_GE(v, 254);  // white, floored
  auto to_gray = lab->MakeByteConverter(*gray, 1, 1, false);
  EXPECT_GE(ConvertByte(*to_gray, {255, 128, 128})[0], 254);
  EXPECT_EQ(ConvertByte(*to_gray, {0, 128, 128}), (std::vector<int>{0}));
}

}  // namespace
}  // namespace velloria::color
