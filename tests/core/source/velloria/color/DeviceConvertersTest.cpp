/*
 * Pins the conversions among gray, RGB and CMYK in bytes and floats, the refused destinations, the
 * gamma runs and the table behind CMYK to RGB. The formula tests ask a source space for a
 * converter to a destination space and compare single colours with literal results. The region
 * test then uses the one-colour Convert as its reference, so it relies on those formulas and
 * checks only addressing and bounds. The CMYKToRGB test calls the packed-word function directly
 * and works out its expected values from the table itself.
 */
#include "velloria/color/DeviceConverters.h"

#include "ColorTestUtil.h"
#include "velloria/color/CMYKToRGB.h"
#include "velloria/color/UnmanagedColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velloria::color {
namespace {

using testing::ConvertByte;
using testing::ConvertFloat;
using testing::ErrorCode;

// The cache has to stay the first member: members are initialised in declaration order, and the
// three spaces below are obtained from it.
struct Spaces {
  DeviceColorSpaceCache cache;
  ColorSpaceRef gray = GetUnmanagedColorSpace(cache, kFamilyGray);
  ColorSpaceRef rgb = GetUnmanagedColorSpace(cache, kFamilyRGB);
  ColorSpaceRef cmyk = GetUnmanagedColorSpace(cache, kFamilyCMYK);
};

// Two requests for RGB give one shared object, while two for Lab give separate ones. Lab spaces
// carry ranges that set_extra_data changes in place, so a shared object would hand one user's
// ranges to another. IsEqual looks past those ranges, which is why lab1 still equals lab2.
TEST(DeviceConvertersTest, DeviceSpacesAreCachedAndCompareByFamily) {
  Spaces s;
  EXPECT_EQ(GetUnmanagedColorSpace(s.cache, kFamilyRGB).get(), s.rgb.get());
  EXPECT_EQ(s.gray->components(), 1);
  EXPECT_EQ(s.rgb->components(), 3);
  EXPECT_EQ(s.cmyk->components(), 4);
  EXPECT_TRUE(s.cmyk->IsSubtractive());
  EXPECT_FALSE(s.rgb->IsSubtractive());
  ColorSpaceRef lab1 = GetUnmanagedColorSpace(s.cache, kFamilyLab);
  ColorSpaceRef lab2 = GetUnmanagedColorSpace(s.cache, kFamilyLab);
  lab2->set_extra_data({0, 100, -50, 50, -50, 50});
  EXPECT_NE(lab1.get(), lab2.get());
  EXPECT_TRUE(lab1->IsEqual(*lab2));
  EXPECT_FALSE(lab1->IsEqual(*s.rgb));
}

// Byte results are floored: full cyan to gray is half of 255, or 127.5, and gives 127. For {200,
// 0, 0, 100} red is 0 and green and blue are 255 - 100 = 155, whose half, 77.5, gives 77. CMYK to
// RGB goes by the table instead, so full black alone gives (35, 31, 32) and not zero.
TEST(DeviceConvertersTest, ByteCornersAndFormulas) {
  Spaces s;
  struct Case {
    ColorSpaceRef from, to;
    std::vector<uint8_t> in;
    std::vector<int> out;
  } cases[] = {
      {s.rgb, s.gray, {255, 0, 0}, {76}},
      {s.rgb, s.gray, {255, 255, 255}, {255}},
      {s.rgb, s.gray, {0, 0, 0}, {0}},
      {s.cmyk, s.gray, {0, 0, 0, 255}, {0}},
      {s.cmyk, s.gray, {0, 0, 0, 0}, {255}},
      {s.cmyk, s.gray, {255, 0, 0, 0}, {127}},
      {s.cmyk, s.gray, {200, 0, 0, 100}, {77}},  // r = 0 when c + k exceeds 255
      {s.gray, s.rgb, {77}, {77, 77, 77}},
      {s.gray, s.gray, {77}, {77}},
      {s.cmyk, s.cmyk, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {s.cmyk, s.rgb, {0, 0, 0, 0}, {255, 255, 255}},
      {s.cmyk, s.rgb, {255, 255, 255, 255}, {0, 0, 0}},
      {s.cmyk, s.rgb, {255, 0, 0, 0}, {0, 174, 239}},
      {s.cmyk, s.rgb, {0, 255, 0, 0}, {236, 0, 140}},
      {s.cmyk, s.rgb, {0, 0, 255, 0}, {255, 242, 0}},
      {s.cmyk, s.rgb, {0, 0, 0, 255}, {35, 31, 32}},
      {s.cmyk, s.rgb, {255, 255, 0, 0}, {46, 49, 146}},
  };
  for (const Case& c : cases) {
    auto cv = c.from->MakeByteConverter(*c.to, 1, 1, false);
    EXPECT_EQ(ConvertByte(*cv, c.in), c.out) << int(c.in[0]) << " to family of " << c.to->components();
  }
}

// Float converters keep their results within 0 to 1 whatever comes in.
TEST(DeviceConvertersTest, FloatFormulasClampAndLinearise) {
  Spaces s;
  auto gray = s.gray->MakeFloatConverter(*s.gray, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*gray, {1.5f})[0], 1.0f);
  EXPECT_EQ(ConvertFloat(*gray, {-0.2f})[0], 0.0f);
  // NaN compares false with both bounds, so a clamp has to be written so that it ends at 0 instead
  // of letting NaN through.
  EXPECT_EQ(ConvertFloat(*gray, {NAN})[0], 0.0f);
  // With the last argument true the result is also raised to the power 2.2: 0.5 becomes 0.2176.
  auto linear = s.gray->MakeFloatConverter(*s.gray, 1, 1, true);
  EXPECT_NEAR(ConvertFloat(*linear, {0.5f})[0], 0.2176f, 1e-4);
  auto cmyk_gray = s.cmyk->MakeFloatConverter(*s.gray, 1, 1, false);
  // Cyan removes red alone, and red carries half of the gray weight on this path. RGB to gray
  // below weighs differently, with 0.59 for green.
  EXPECT_FLOAT_EQ(ConvertFloat(*cmyk_gray, {1, 0, 0, 0})[0], 0.5f);
  EXPECT_FLOAT_EQ(ConvertFloat(*cmyk_gray, {0, 0, 0, 0})[0], 1.0f);
  EXPECT_FLOAT_EQ(ConvertFloat(*cmyk_gray, {0, 0, 0, 1})[0], 0.0f);
  auto rgb_gray = s.rgb->MakeFloatConverter(*s.gray, 1, 1, false);
  EXPECT_FLOAT_EQ(ConvertFloat(*rgb_gray, {1, 1, 1})[0], 1.0f);
  EXPECT_FLOAT_EQ(ConvertFloat(*rgb_gray, {0, 1, 0})[0], 0.59f);
  auto cmyk_rgb = s.cmyk->MakeFloatConverter(*s.rgb, 1, 1, false);
  std::vector<float> r = ConvertFloat(*cmyk_rgb, {1, 0, 0, 0});
  EXPECT_FLOAT_EQ(r[1], 174 / 255.0f);
  auto gray_rgb = s.gray->MakeFloatConverter(*s.rgb, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*gray_rgb, {2.0f}), (std::vector<float>{1, 1, 1}));
}

// Gray, RGB and Lab cannot go to CMYK, nor RGB to Lab. CMYK is left out of the loop because CMYK
// to CMYK is supported and copies the inks. Both kinds of converter must refuse when they are
// made, before a pixel is touched.
TEST(DeviceConvertersTest, UnsupportedDestinationsAreRefused) {
  Spaces s;
  DeviceColorSpaceCache cache;
  ColorSpaceRef lab = GetUnmanagedColorSpace(cache, kFamilyLab);
  for (const ColorSpaceRef& from : {s.gray, s.rgb, lab}) {
    EXPECT_EQ(ErrorCode([&] { from->MakeByteConverter(*s.cmyk, 1, 1, false); }), kVellorRuntimeUnsupportedErr);
    EXPECT_EQ(ErrorCode([&] { from->MakeFloatConverter(*s.cmyk, 1, 1, false); }), kVellorRuntimeUnsupportedErr);
  }
  EXPECT_EQ(ErrorCode([&] { s.rgb->MakeByteConverter(*lab, 1, 1, false); }), kVellorRuntimeUnsupportedErr);
}

// The run calls take no component count; the converter supplies it, three here. Their steps are in
// bytes, hence sizeof(float) for floats and 1 for bytes.
TEST(DeviceConvertersTest, GammaRunsOverTheDestinationComponents) {
  Spaces s;
  auto cv = s.rgb->MakeFloatConverter(*s.rgb, 1, 1, false);
  float in[3] = {0.5f, 2.0f, -1.0f}, out[3];
  cv->GammaDecodeRun(out, sizeof(float), in, sizeof(float));
  EXPECT_NEAR(out[0], 0.2176f, 1e-4);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.0f);
  cv->GammaEncodeRun(out, sizeof(float), in, sizeof(float));
  EXPECT_NEAR(out[0], std::pow(0.5, 1 / 2.2), 1e-4);
  auto bytes = s.rgb->MakeByteConverter(*s.rgb, 1, 1, false);
  uint8_t bin[3] = {255, 128, 0}, bout[3];
  bytes->GammaDecodeRun(bout, 1, bin, 1);
  EXPECT_EQ(bout[0], 255);
  // The byte form floors too: 255 * (128 / 255)^2.2 is about 55.98 and gives 55, where rounding
  // would give 56.
  EXPECT_EQ(bout[1], static_cast<int>(std::floor(255 * std::pow(128 / 255.0, 2.2))));
  EXPECT_EQ(bout[2], 0);
}

// A null pointer or a count of zero is a parameter error and leaves the output untouched. Words
// hold cyan in the lowest byte and black in the highest on input; on output the lowest byte is 0
// and red sits in bits 8 to 15. Equal words stand side by side so that a repeated colour must give
// the same result as its first conversion.
TEST(CMYKToRGBTest, SimplexInterpolationAndRepeatedWords) {
  EXPECT_EQ(ConvertCMYKPixelsToRGB(nullptr, nullptr, 1), kCMYKToRGBParamErr);
  uint32_t in[4] = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, out[4] = {7, 7, 7, 7};
  EXPECT_EQ(ConvertCMYKPixelsToRGB(in, out, 0), kCMYKToRGBParamErr);
  EXPECT_EQ(out[0], 7u);
  EXPECT_EQ(ConvertCMYKPixelsToRGB(in, out, 4), 0);
  EXPECT_EQ(out[0], 0xFFFFFF00u);
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], 0u);
  EXPECT_EQ(out[3], 0u);
  // Cyan 127: cell 3, fraction 32252 towards grid point 4.
  uint32_t cyan = 127, rgb = 0;
  ConvertCMYKPixelsToRGB(&cyan, &rgb, 1);
  const uint32_t red = (rgb >> 8) & 0xFF;
  // The table has nine grid points per ink and four bytes per entry. Cyan varies slowest, so one
  // step along it skips 9 * 9 * 9 = 729 entries, while one step of black skips a single entry.
  const uint32_t red3 = kCMYKToRGBTable[3 * 729 * 4], red4 = kCMYKToRGBTable[4 * 729 * 4];
  // The weights 516 and 32252 add up to 32768, so adding 16384 before the shift by 15 rounds to
  // the nearest value.
  EXPECT_EQ(red, (516u * red3 + 32252u * red4 + 16384) >> 15);
  // Tints are linear in each ink between paper white and the full ink, as other readers draw
  // them: the cyan and black axes of the table.
  const int fullCyan[3] = {0, 174, 239}, fullBlack[3] = {35, 31, 32};
  // The tolerance is just above one half because table entries are whole numbers: red at cyan step
  // 4 is 127.5, and either neighbour is accepted.
  for (int g = 0; g <= 8; ++g) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(kCMYKToRGBTable[g * 729 * 4 + c], 255 - (255 - fullCyan[c]) * g / 8.0, 0.51) << "cyan " << g;
      EXPECT_NEAR(kCMYKToRGBTable[g * 4 + c], 255 - (255 - fullBlack[c]) * g / 8.0, 0.51) << "black " << g;
    }
  }
  uint32_t k = 150u << 24, o = 0;  // cell 4, fraction (150 * 1028) & 0x7FFC = 23336
  ConvertCMYKPixelsToRGB(&k, &o, 1);
  EXPECT_EQ((o >> 8) & 0xFF, ((32768u - 23336u) * kCMYKToRGBTable[4 * 4] + 23336u * kCMYKToRGBTable[5 * 4] + 16384) >> 15);
}

// The region forms equal the one-colour forms pixel by pixel, over interleaved and planar views,
// and leave pixels outside the rectangle alone.
TEST(DeviceConvertersTest, RegionFormsEqualTheOneColourFormsPerPixel) {
  Spaces s;
  constexpr int W = 5, H = 4;
  struct Case {
    const char* name;
    const ColorSpaceRef* from;
    const ColorSpaceRef* to;
    bool linear;
  } cases[] = {{"gray to RGB", &s.gray, &s.rgb, false}, {"CMYK to RGB", &s.cmyk, &s.rgb, false},
               {"RGB to gray, linear", &s.rgb, &s.gray, true}, {"RGB to RGB", &s.rgb, &s.rgb, false},
               {"CMYK to gray", &s.cmyk, &s.gray, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conv = (*c.from)->MakeByteConverter(**c.to, 1, 1, c.linear);
    const int sn = (*c.from)->components(), dn = (*c.to)->components();
    std::vector<uint8_t> src(size_t(W) * H * sn);
    // The product wraps at 256, which gives neighbouring samples different values, so a wrong step
    // or origin shows up.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    // Source interleaved; destination planar (component planes W x H apart), origin at (10, 20).
    ColorPlaneView sv{src.data(), 10, 20, sn, ptrdiff_t(W) * sn, 1};
    std::vector<uint8_t> dst(size_t(W) * H * dn, 0xEE);
    // After the origin come the steps to the next pixel, row and component. Planar data moves 1
    // byte per pixel and W * H per component, while the interleaved source moves sn and 1.
    ColorPlaneView dv{dst.data(), 10, 20, 1, W, ptrdiff_t(W) * H};
    // The right and bottom edges are exclusive: 3 columns by 2 rows, so 6 of the 20 pixels are
    // written.
    conv->ConvertRegion(dv, sv, 11, 21, 14, 23);
    for (int y = 20; y < 20 + H; ++y)
      for (int x = 10; x < 10 + W; ++x) {
        // Starts with the same filler as dst, so one comparison serves both the converted pixels
        // and those outside the rectangle.
        uint8_t one[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const bool inside = x >= 11 && x < 14 && y >= 21 && y < 23;
        if (inside) conv->Convert(one, 1, sv.At(x, y), 1);
        for (int k = 0; k < dn; ++k) EXPECT_EQ(dv.At(x, y)[k * dv.component_step], one[k]) << x << "," << y;
      }
    // Gamma over one row: encode then decode, each as the run form does it.
    std::vector<uint8_t> row(size_t(W) * dn), enc(row.size()), dec(row.size());
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 23);
    // A single row needs no row step, hence 0. Pixels are dn wide because gamma works on
    // destination components, even where the source has more or fewer.
    ColorPlaneView rv{row.data(), 0, 0, dn, 0, 1}, ev{enc.data(), 0, 0, dn, 0, 1}, cv{dec.data(), 0, 0, dn, 0, 1};
    conv->GammaEncodeRegion(ev, rv, 0, W);
    // Reads the original row, not the encoded one, and starts at x = 1 to test a left edge other
    // than 0. Pixel 0 of dec is not written, so the loop below skips it.
    conv->GammaDecodeRegion(cv, rv, 1, W);
    for (int x = 0; x < W; ++x) {
      uint8_t e[4], d[4];
      conv->GammaEncodeRun(e, 1, row.data() + x * dn, 1);
      conv->GammaDecodeRun(d, 1, row.data() + x * dn, 1);
      for (int k = 0; k < dn; ++k) {
        EXPECT_EQ(enc[size_t(x * dn + k)], e[k]);
        if (x > 0) {
          EXPECT_EQ(dec[size_t(x * dn + k)], d[k]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace velloria::color
