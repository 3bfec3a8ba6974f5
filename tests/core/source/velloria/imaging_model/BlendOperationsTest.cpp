/*
 * Checks the integer blend functions on 8-bit premultiplied colours. Tables of fixed bytes pin
 * single results, while the Ref functions recompute the formulas in signed 64-bit arithmetic and
 * are compared with the looked-up channel functions over grids of valid inputs. Further tests hold
 * the limits: a transparent source or backdrop, black and white backdrops, and results bounded by
 * the source alpha. The non-separable modes need a whole pixel at once, so they run through a
 * small four-byte adapter instead of a channel function.
 */
#include "velloria/imaging_model/BlendOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace velloria::imaging_model {
namespace {

// The expected value is a * b / 255 rounded to nearest in pure integers: doubling both sides lets
// 255 stand for the half. For 128 * 128 it is (32768 + 255) / 510 = 64. No tie can occur, because
// 255 is odd.
TEST(BlendArithmeticTest, RoundedDivisionBy255) {
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; ++b) ASSERT_EQ(MulDiv255(a, b), (a * b * 2 + 255) / 510) << a << " " << b;
  // The largest product of two bytes has to come back as exactly 255, or opaque over opaque would
  // lose alpha.
  EXPECT_EQ(DivRound255(255 * 255), 255u);
}

// Field order follows the argument order of the channel function, so a row reads as a call.
// Colours are premultiplied, hence cs <= as and cb <= ab in valid rows.
struct SeparableCase {
  int32_t mode;
  bool subtractive;
  uint32_t as, ab, cs, cb;
  uint8_t expected;
};

// Bytes (As, Ab, Cs, Cb) -> output colour; these pin the rounding of every class.
TEST(SeparableBlendTest, ResultTable) {
  // Multiply with both alphas at 128 shows the uncovered backdrop at work: 64 * (255 - 128 + 32) /
  // 255 = 39.9, so 40. Subtractive Difference gives 127 where the additive one gives 128, because
  // it is 255 minus the difference of the complements, 191 - 63.
  const SeparableCase cases[] = {
      {kBlendMultiply, false, 255, 255, 128, 128, 64},
      {kBlendScreen, false, 255, 255, 128, 128, 192},
      {kBlendLighten, false, 255, 255, 64, 192, 192},
      {kBlendDarken, false, 255, 255, 64, 192, 64},
      {kBlendDifference, false, 255, 255, 64, 192, 128},
      {kBlendDifference, true, 255, 255, 64, 192, 127},
      {kBlendExclusion, false, 255, 255, 128, 128, 128},
      {kBlendExclusion, true, 255, 255, 128, 128, 127},
      {kBlendHardLight, false, 255, 255, 64, 192, 96},
      {kBlendHardLight, true, 255, 255, 64, 192, 96},
      {kBlendOverlay, false, 255, 255, 64, 192, 161},
      {kBlendOverlay, true, 255, 255, 64, 192, 161},
      {kBlendSoftLight, false, 255, 255, 64, 192, 169},
      {kBlendSoftLight, true, 255, 255, 64, 192, 161},
      {kBlendColorDodge, false, 255, 255, 255, 1, 255},
      {kBlendColorBurn, false, 255, 255, 0, 200, 0},
      {kBlendColorBurn, false, 255, 255, 128, 128, 2},
      {kBlendColorDodge, false, 255, 255, 128, 128, 255},
      {kBlendMultiply, false, 128, 128, 64, 32, 40},
      // Subtractive twins: Screen uses Multiply's additive formula and the reverse.
      {kBlendScreen, true, 255, 255, 128, 128, 64},
      {kBlendMultiply, true, 255, 255, 128, 128, 192},
      {kBlendDarken, true, 255, 255, 64, 192, 192},
      {kBlendLighten, true, 255, 255, 64, 192, 64},
  };
  for (const auto& c : cases) {
    const BlendChannelFn fn = SeparableBlendChannel(c.mode, c.subtractive);
    // A fatal assertion, since the next statement calls through the pointer.
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(c.as, c.ab, c.cs, c.cb), c.expected) << "mode " << c.mode << (c.subtractive ? " subtractive" : "");
  }
  // Normal and Hue have no per-channel function and the lookup answers null, so a caller must test
  // the pointer before using it.
  EXPECT_EQ(SeparableBlendChannel(kBlendNormal, false), nullptr);
  EXPECT_EQ(SeparableBlendChannel(kBlendHue, false), nullptr);
}

// The documented reference values: opaque Sc = 200 over Dc = 64, a half-transparent source over an
// opaque backdrop, the CMYK twins, and the branch boundaries of Overlay, HardLight and SoftLight.
TEST(SeparableBlendTest, ReferenceValues) {
  // For the half-transparent rows over an opaque backdrop, Multiply is 64 * 100 / 255 = 25 and
  // Screen is (255 * 64 + 100 * (128 - 64)) / 255 = 89. The Overlay boundary row takes the lower
  // arm: 2 * 100 * 100 / 255 rounds to 78, then (100 * 55 + 255 * 78) / 255 rounds to 100.
  const SeparableCase cases[] = {
      {kBlendMultiply, false, 255, 255, 200, 64, 50},    {kBlendScreen, false, 255, 255, 200, 64, 214},
      {kBlendOverlay, false, 255, 255, 200, 64, 100},    {kBlendDarken, false, 255, 255, 200, 64, 64},
      {kBlendLighten, false, 255, 255, 200, 64, 200},    {kBlendColorDodge, false, 255, 255, 200, 64, 255},
      {kBlendColorBurn, false, 255, 255, 200, 64, 11},   {kBlendHardLight, false, 255, 255, 200, 64, 173},
      {kBlendSoftLight, false, 255, 255, 200, 64, 100},  {kBlendDifference, false, 255, 255, 200, 64, 136},
      {kBlendExclusion, false, 255, 255, 200, 64, 164},
      {kBlendMultiply, false, 128, 255, 64, 100, 25},    {kBlendScreen, false, 128, 255, 64, 100, 89},
      {kBlendDifference, false, 128, 255, 64, 100, 14},
      {kBlendDarken, true, 255, 255, 200, 64, 200},      {kBlendLighten, true, 255, 255, 200, 64, 64},
      {kBlendMultiply, true, 255, 255, 200, 64, 214},    {kBlendScreen, true, 255, 255, 200, 64, 50},
      {kBlendColorDodge, true, 255, 255, 200, 64, 11},   {kBlendColorBurn, true, 255, 255, 200, 64, 255},
      // ColorDodge with Sc = Sa writes Sa; ColorBurn with Sc = 0 writes 0.
      {kBlendColorDodge, false, 90, 255, 90, 17, 90},    {kBlendColorBurn, false, 90, 200, 0, 170, 0},
      // Branch boundaries (Overlay at 2 Dc = Da, HardLight at 2 Sc = Sa), with the mixing of
      // the source over the part of the backdrop that is transparent.
      {kBlendOverlay, false, 255, 200, 100, 100, 100},   {kBlendHardLight, false, 200, 255, 100, 100, 78},
  };
  for (const auto& c : cases) {
    const BlendChannelFn fn = SeparableBlendChannel(c.mode, c.subtractive);
    EXPECT_EQ(fn(c.as, c.ab, c.cs, c.cb), c.expected)
        << "mode " << c.mode << (c.subtractive ? " subtractive" : "") << " " << c.as << " " << c.ab << " " << c.cs
        << " " << c.cb;
  }
}

// The blend formulas written out directly (signed 64-bit, no wrapping), as a second opinion on
// the integer forms over a grid of valid premultiplied inputs.
int64_t D(int64_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }
// Returns only the part where source and backdrop overlap, already scaled by both alphas; the
// caller adds the source's share over the uncovered backdrop. D divides by 255 with rounding, and
// where it is applied matters: moving a D can shift a result by one and break the exact
// comparison.
int64_t RefZ(int32_t mode, int64_t sa, int64_t da, int64_t sc, int64_t dc) {
  switch (mode) {
    case kBlendOverlay:
      // With opaque inputs, source 64 over 192 takes the upper arm: (64 * 255 + 191 * 129) / 255 =
      // 160.6, the 161 of the result table. At 2 dc = da both arms reduce to sc * da, so there is
      // no jump.
      return 2 * dc <= da ? D(2 * sc * dc) : D(sc * da + (sa - sc) * (2 * dc - da));
    case kBlendHardLight:
      // The same shape as Overlay, but the source picks the arm. At 2 sc = sa both arms equal sa *
      // dc.
      return 2 * sc <= sa ? D(2 * sc * dc) : D(sa * dc + (2 * sc - sa) * (da - dc));
    case kBlendDifference:
      // Both products are rounded before the subtraction. For alphas 128 and 255 with colours 64
      // and 100 that is 64 - 50 = 14.
      return std::llabs(D(sc * da) - D(sa * dc));
    case kBlendExclusion:
      return D(dc * (sa - sc)) + D(sc * (da - dc));
    default: {  // SoftLight
      // The backdrop colour with its alpha divided out, rounded to nearest: 64 at alpha 128
      // becomes 128. A zero alpha yields 0 instead of a division by zero.
      const int64_t e = da > 0 ? (255 * dc + da / 2) / da : 0;
      if (2 * sc > sa) {
        int64_t f;
        if (4 * dc > da) {
          // The root is truncated, not rounded: for e = 64 it is 127.7 and becomes 127. Source 200
          // over 64 then adds 63 * 145 / 255 = 36 to the backdrop and gives 100.
          f = da * static_cast<int64_t>(std::floor(255.0f * std::sqrt(static_cast<float>(e) / 255.0f)));
        } else {
          f = 4 * dc * (255 - 3 * e + D((2 * e) * (2 * e)));
        }
        const int64_t c = D((D(f) - dc) * (2 * sc - sa)), g = D(sa * da), h = D(sa * dc);
        // Caps the lightened value at g, the rounded product of the alphas, so that the sum cannot
        // pass full coverage.
        return c <= g - h ? h + c : g;
      }
      // Darkening arm. Opaque 64 over 192 has u = 63, so 63 * 127 / 255 rounds to 31 and 192 *
      // (255 - 31) / 255 rounds to 169.
      const int64_t u = da > 0 ? 255 - e : 255;
      return D(dc * (sa - D(u * (sa - 2 * sc))));
    }
  }
}

TEST(SeparableBlendTest, HelperModesMatchTheWrittenFormulas) {
  for (int32_t mode : {kBlendOverlay, kBlendHardLight, kBlendSoftLight, kBlendDifference, kBlendExclusion})
    for (bool sub : {false, true}) {
      const BlendChannelFn fn = SeparableBlendChannel(mode, sub);
      // Bounding sc by sa and dc by da keeps the inputs premultiplied. Steps of 15 and 17 both
      // land on 255, and sc reaches sa each time because 5 divides 15, so the equality branches
      // are visited.
      for (int64_t sa = 0; sa < 256; sa += 15)
        for (int64_t da = 0; da < 256; da += 17)
          for (int64_t sc = 0; sc <= sa; sc += 5)
            for (int64_t dc = 0; dc <= da; dc += 3) {
              // A subtractive space complements each colour within its own alpha, blends
              // additively and subtracts the outcome from the rounded product of the alphas.
              const int64_t z = sub ? D(sa * da) - RefZ(mode, sa, da, sa - sc, da - dc) : RefZ(mode, sa, da, sc, dc);
              // The source over the uncovered backdrop and the blended part are summed first and
              // rounded once.
              const int64_t expected = D(sc * (255 - da) + 255 * z);
              ASSERT_EQ(fn(static_cast<uint32_t>(sa), static_cast<uint32_t>(da), static_cast<uint32_t>(sc),
                           static_cast<uint32_t>(dc)),
                        expected)
                  << "mode " << mode << " sub " << sub << " Sa " << sa << " Da " << da << " Sc " << sc << " Dc " << dc;
            }
    }
}

// The remaining additive classes, written out; a subtractive space uses the twin of each.
int64_t RefOther(int32_t mode, int64_t sa, int64_t da, int64_t sc, int64_t dc) {
  // Unlike RefZ, this returns the finished colour, uncovered share included. Multiply and Screen
  // fold that share into one product sum and round once; Darken and Lighten round both products
  // before choosing between them.
  switch (mode) {
    case kBlendMultiply: return D(sc * (255 - da + dc));
    case kBlendScreen: return D(255 * sc + dc * (sa - sc));
    case kBlendDarken: return D(sc * (255 - da) + 255 * std::min(D(sc * da), D(sa * dc)));
    case kBlendLighten: return D(sc * (255 - da) + 255 * std::max(D(sc * da), D(sa * dc)));
    case kBlendColorDodge: {
      // Must come before the sc == sa test: a full source over a black backdrop would otherwise
      // return sa instead of just its share of the uncovered part.
      if (dc == 0) return D(sc * (255 - da));
      // Also keeps the divisor d below from being zero.
      if (sc == sa) return sa;
      // A rounded quotient capped at the backdrop alpha. Opaque 128 over 128 gives (255 * 128 +
      // 63) / 127 = 257, capped to 255.
      const int64_t d = sa - sc, q = D(sa * dc), m = std::min(da, (255 * q + d / 2) / d);
      return D(sc * (255 - da) + 255 * D(sa * m));
    }
    default: {  // ColorBurn
      // Tested before sc == 0, so a white backdrop stays white even under a black source.
      if (dc == da) return D(sc * (255 - da) + 255 * D(sa * da));
      // Guards the division by sc. The uncovered share is zero here too, so 0 is the whole result.
      if (sc == 0) return 0;
      // Opaque 128 over 128: q = 127, m = (255 * 127 + 64) / 128 = 253, and 255 - 253 leaves 2.
      const int64_t q = D(sa * (da - dc)), m = std::min(da, (255 * q + sc / 2) / sc);
      return D(sc * (255 - da) + 255 * D(sa * (da - m)));
    }
  }
}

TEST(SeparableBlendTest, OtherClassesMatchTheWrittenFormulas) {
  const int32_t twins[][2] = {{kBlendMultiply, kBlendScreen},    {kBlendScreen, kBlendMultiply},
                              {kBlendDarken, kBlendLighten},     {kBlendLighten, kBlendDarken},
                              {kBlendColorDodge, kBlendColorBurn}, {kBlendColorBurn, kBlendColorDodge}};
  for (const auto& t : twins)
    for (bool sub : {false, true}) {
      const BlendChannelFn fn = SeparableBlendChannel(t[0], sub);
      // No complementing is needed for these modes: the twin's formula runs on the unchanged
      // bytes. Subtractive Multiply of 200 over 64 is therefore 214, the additive Screen value.
      const int32_t formula = sub ? t[1] : t[0];
      for (int64_t sa = 0; sa < 256; sa += 15)
        for (int64_t da = 0; da < 256; da += 17)
          for (int64_t sc = 0; sc <= sa; sc += 5)
            for (int64_t dc = 0; dc <= da; dc += 3)
              ASSERT_EQ(fn(static_cast<uint32_t>(sa), static_cast<uint32_t>(da), static_cast<uint32_t>(sc),
                           static_cast<uint32_t>(dc)),
                        RefOther(formula, sa, da, sc, dc))
                  << "mode " << t[0] << " sub " << sub << " Sa " << sa << " Da " << da << " Sc " << sc << " Dc " << dc;
    }
}

// ColorDodge keeps a black backdrop black and ColorBurn a white one white, before the source's
// own cases (a white source dodging, a black one burning); between those the usual quotients.
// Opaque (backdrop, source) pairs, the colour as the page holds it, in both kinds of space: a
// subtractive space blends the complements, so its bytes are the complements of the additive
// result of the complemented inputs.
TEST(SeparableBlendTest, DodgeAndBurnAtBlackAndWhite) {
  // The results are those of the additive space; the subtractive checks derive theirs as
  // complements.
  struct Pair {
    uint32_t backdrop, source;
    uint8_t dodge, burn;
  };
  const Pair pairs[] = {
      {0, 0, 0, 0},       {0, 255, 0, 0},       {0, 128, 0, 0},     {255, 0, 255, 255},
      {255, 255, 255, 255}, {255, 128, 255, 255}, {128, 255, 255, 128}, {128, 0, 128, 0},
      {128, 128, 255, 2},   {64, 200, 255, 11},   {1, 255, 255, 1},     {254, 0, 254, 0},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(::testing::Message() << "backdrop " << p.backdrop << " source " << p.source);
    EXPECT_EQ(SeparableBlendChannel(kBlendColorDodge, false)(255, 255, p.source, p.backdrop), p.dodge);
    EXPECT_EQ(SeparableBlendChannel(kBlendColorBurn, false)(255, 255, p.source, p.backdrop), p.burn);
    // For backdrop 64 and source 200 the call receives 191 and 55, and has to return 255 - 255 =
    // 0.
    EXPECT_EQ(SeparableBlendChannel(kBlendColorDodge, true)(255, 255, 255 - p.source, 255 - p.backdrop),
              255 - p.dodge);
    EXPECT_EQ(SeparableBlendChannel(kBlendColorBurn, true)(255, 255, 255 - p.source, 255 - p.backdrop),
              255 - p.burn);
  }
  // Over a half-covered black or white backdrop the source keeps its share of the uncovered part.
  EXPECT_EQ(SeparableBlendChannel(kBlendColorDodge, false)(255, 128, 255, 0), 127);
  // Here the backdrop colour equals its alpha, so the white case wins and 128 remains; the
  // black-source case alone would give 0.
  EXPECT_EQ(SeparableBlendChannel(kBlendColorBurn, false)(255, 128, 0, 128), 128);
}

TEST(SeparableBlendTest, TransparentSourceWritesZero) {
  // The loop calls without a null check, so it relies on each mode value from Multiply to
  // Exclusion having a channel function. The source colour must be 0 because its alpha is.
  for (int32_t mode = kBlendMultiply; mode <= kBlendExclusion; ++mode)
    for (bool sub : {false, true})
      for (uint32_t ab : {0u, 128u, 255u}) EXPECT_EQ(SeparableBlendChannel(mode, sub)(0, ab, 0, ab / 2), 0) << mode;
}

TEST(SeparableBlendTest, TransparentBackdropLeavesTheSourceInEveryClass) {
  // With no backdrop alpha the overlap term vanishes and only sc * 255 / 255 is left.
  for (int32_t mode = kBlendMultiply; mode <= kBlendExclusion; ++mode)
    for (bool sub : {false, true})
      EXPECT_EQ(SeparableBlendChannel(mode, sub)(255, 0, 100, 0), 100) << mode << " " << sub;
}

TEST(SeparableBlendTest, ValidInputsStayWithinTheSourceAlpha) {
  // For premultiplied inputs the blended source colour never exceeds the source alpha (a
  // wrapped intermediate would show up here).
  for (int32_t mode = kBlendMultiply; mode <= kBlendExclusion; ++mode)
    for (bool sub : {false, true}) {
      const BlendChannelFn fn = SeparableBlendChannel(mode, sub);
      // The alpha steps are swapped against the formula grids, which brings in other alpha pairs
      // while still reaching 255 on both sides.
      for (uint32_t as = 0; as < 256; as += 17)
        for (uint32_t ab = 0; ab < 256; ab += 15)
          for (uint32_t cs = 0; cs <= as; cs += 7)
            for (uint32_t cb = 0; cb <= ab; cb += 11)
              ASSERT_LE(fn(as, ab, cs, cb), as + 1) << mode << " " << sub << " " << as << " " << ab << " " << cs
                                                   << " " << cb;
    }
}

// Runs one pixel operation on arrays, with alpha given per channel. The output starts as zeros, so
// a byte the operation leaves alone compares as 0; the RGB expectations depend on that for their
// fourth byte.
template <class Op>
std::array<uint8_t, 4> BlendPixel(std::array<uint8_t, 4> as, std::array<uint8_t, 4> ab, std::array<uint8_t, 4> cs,
                           std::array<uint8_t, 4> cb) {
  std::array<uint8_t, 4> out{};
  Op::Pixel(as.data(), ab.data(), cs.data(), cb.data(), out.data());
  return out;
}

using A4 = std::array<uint8_t, 4>;
constexpr A4 kOpaque{255, 255, 255, 255};

TEST(NonSeparableBlendTest, RgbBlueOverRed) {
  const A4 blue{0, 0, 255, 0}, red{255, 0, 0, 0};
  // With the usual weights 0.30, 0.59 and 0.11, blue's luminosity is about 28, and pure red
  // reaches it at 93 (0.30 * 93 = 27.9).
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<LuminosityBlendMode>>(kOpaque, kOpaque, blue, red), (A4{93, 0, 0, 0}));
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<ColorBlendMode>>(kOpaque, kOpaque, blue, red), (A4{54, 54, 255, 0}));
  // Equal to the Color result because both colours are fully saturated; for the same reason
  // Saturation leaves red unchanged.
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<HueBlendMode>>(kOpaque, kOpaque, blue, red), (A4{54, 54, 255, 0}));
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<SaturationBlendMode>>(kOpaque, kOpaque, blue, red), (A4{255, 0, 0, 0}));
  const A4 half{128, 128, 128, 128};
  // Blue lifted to red's luminosity is 54, 54, 255 as above; a source alpha of 128 over an opaque
  // backdrop halves that to 27, 27, 128.
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<LuminosityBlendMode>>(half, kOpaque, A4{128, 0, 0, 0}, blue),
            (A4{27, 27, 128, 0}));
}

TEST(NonSeparableBlendTest, TransparentBackdropLeavesTheSource) {
  const A4 zero{0, 0, 0, 0}, src{10, 200, 90, 0};
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<HueBlendMode>>(kOpaque, zero, src, zero), src);
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<SaturationBlendMode>>(kOpaque, zero, src, zero), src);
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<ColorBlendMode>>(kOpaque, zero, src, zero), src);
  EXPECT_EQ(BlendPixel<NonSeparableBlendRGBOperation<LuminosityBlendMode>>(kOpaque, zero, src, zero), src);
}

TEST(NonSeparableBlendTest, GrayAndCmyk) {
  const A4 s{200, 0, 0, 0}, b{50, 0, 0, 0};
  // In gray only Luminosity takes the source value; the other modes stay at the backdrop, with
  // Color pinned one below it.
  EXPECT_EQ(BlendPixel<NonSeparableBlendGrayOperation<LuminosityBlendMode>>(kOpaque, kOpaque, s, b)[0], 200);
  EXPECT_EQ(BlendPixel<NonSeparableBlendGrayOperation<HueBlendMode>>(kOpaque, kOpaque, s, b)[0], 50);
  EXPECT_EQ(BlendPixel<NonSeparableBlendGrayOperation<SaturationBlendMode>>(kOpaque, kOpaque, s, b)[0], 50);
  EXPECT_EQ(BlendPixel<NonSeparableBlendGrayOperation<ColorBlendMode>>(kOpaque, kOpaque, s, b)[0], 49);

  const A4 half{128, 128, 128, 128}, cs{64, 0, 0, 64}, cb{0, 64, 0, 32};
  // Index 3 is black, which Luminosity takes from the source: 64 * 127 / 255 + 64 * 128 / 255 =
  // 64. The other modes take it from the backdrop, so the second term becomes 128 * 32 / 255 = 16
  // and the sum 48.
  EXPECT_EQ(BlendPixel<NonSeparableBlendCMYKOperation<LuminosityBlendMode>>(half, half, cs, cb)[3], 64);
  EXPECT_EQ(BlendPixel<NonSeparableBlendCMYKOperation<HueBlendMode>>(half, half, cs, cb)[3], 48);
  EXPECT_EQ(BlendPixel<NonSeparableBlendCMYKOperation<SaturationBlendMode>>(half, half, cs, cb)[3], 48);
  EXPECT_EQ(BlendPixel<NonSeparableBlendCMYKOperation<ColorBlendMode>>(half, half, cs, cb)[3], 48);

  const A4 src{255, 0, 0, 0}, back{0, 255, 0, 128};
  EXPECT_EQ(BlendPixel<NonSeparableBlendCMYKOperation<LuminosityBlendMode>>(kOpaque, kOpaque, src, back)[3], 0);
  EXPECT_EQ(BlendPixel<NonSeparableBlendCMYKOperation<HueBlendMode>>(kOpaque, kOpaque, src, back)[3], 128);
  // A transparent source (Cs = 0) gives colour 0.
  const A4 none{0, 0, 0, 0};
  EXPECT_EQ(BlendPixel<NonSeparableBlendCMYKOperation<HueBlendMode>>(none, kOpaque, none, back), none);
}

}  // namespace
}  // namespace velloria::imaging_model
