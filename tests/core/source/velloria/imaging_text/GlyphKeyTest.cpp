/*
 * Pins down how a glyph's position, the phase counts and an optional clip become a bitmap cache
 * key, and which whole pixel the bitmap lands on. The first two tests send the same coordinates
 * through MakeBitmapCacheKey and GlyphPixelOrigin, because the two must round alike: a position
 * that rounds up to the next pixel has to come with phase 0, or the glyph would land almost a
 * pixel off. The rest cover the clip stored in the key, key equality and order, and origins that
 * are not finite.
 */
#include "velloria/imaging_text/GlyphKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace velloria::imaging_model {
namespace {

struct PhaseCase {
  float x, y;
  int32_t nx, ny;
  int32_t phase;     // x phase + 256 * y phase
  int32_t ox, oy;    // integer position of the bitmap
};

TEST(GlyphKeyTest, PhaseAndPixelOriginAgree) {
  const PhaseCase cases[] = {
      {10.9f, 0, 4, 1, 0, 11, 0},        // rounds up to the next pixel, phase 0
      {10.6f, 0, 4, 1, 2, 10, 0},        // floor(2.4 + 0.5) = 2
      {10.3f, 5.5f, 1, 1, 0, 10, 6},     // one phase per axis: phase 0, nearest pixel
      {-0.1f, 0, 4, 1, 0, 0, 0},         // frac 0.9 of a negative coordinate
      {3.25f, 7.5f, 1, 4, 2 * 256, 3, 7},  // vertical phases
      {2.0f, 2.0f, 4, 4, 0, 2, 2},
  };
  for (const PhaseCase& c : cases) {
    fonts::BitmapCacheKey key;
    MakeBitmapCacheKey(key, {c.nx, c.ny}, 7, c.x, c.y, nullptr);
    EXPECT_EQ(key.phase, c.phase) << c.x << "," << c.y;
    EXPECT_EQ(key.glyph, 7u);
    EXPECT_EQ(key.explicit_bounds, 0);
    EXPECT_EQ(GlyphPixelOrigin(c.x, c.nx), c.ox) << c.x;
    EXPECT_EQ(GlyphPixelOrigin(c.y, c.ny), c.oy) << c.y;
  }
}

// Phases and pixel origins follow their definitions (through the library floor) for coordinates
// across the float range: negative, near whole pixels, around 2^24 and 2^31, huge and not finite.
TEST(GlyphKeyTest, PhaseAndOriginFollowTheFloorDefinition) {
  std::vector<float> values = {0.0f, -0.0f, 1e-30f, -1e-30f, 0.5f, -0.5f, 0.999999f, -0.999999f,
                               16777215.5f, 16777216.0f, -16777215.5f, -16777217.0f, 2147483520.0f,
                               -2147483648.0f, 2147483648.0f, 4e9f, -4e9f, 3e38f, -3e38f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  uint32_t s = 12345;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps, so the sequence is the same on each run and a failure can be
    // reproduced.
    s = s * 1103515245u + 12345u;
    const float scale = (i % 3 == 0) ? 1.0f : (i % 3 == 1 ? 1000.0f : 1e7f);
    // s >> 8 keeps 24 bits, which a float holds exactly; the quotient lies in [0, 1), so the value
    // lies within half of scale on either side of zero.
    values.push_back((static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * scale);
    // A whole number from -524288 to 524287 moved one float step towards zero, which is where a
    // floor taken with too little precision would slip to the neighbouring pixel.
    values.push_back(std::nextafter(static_cast<float>(static_cast<int32_t>(s >> 12) - 524288), 0.0f));
  }
  // For -1e-30f the subtraction rounds frac to exactly 1, so with n = 4 the bin is 4; the final
  // modulo folds it back to phase 0.
  auto phase = [](float v, int32_t n) {
    if (n <= 1 || !std::isfinite(v)) return 0;
    const float frac = v - std::floor(v);
    const auto bin = static_cast<int32_t>(std::floor(static_cast<double>(frac * static_cast<float>(n)) + 0.5));
    return ((bin % n) + n) % n;
  };
  // Adding half a phase step makes the pixel change where the phase wraps: 10.9 with n = 4 gives
  // 11.025, so pixel 11, while its bin 4 wraps to 0. The negated comparison also catches NaN, and
  // both limits keep the cast within int32_t.
  auto origin = [](float v, int32_t n) {
    const double d = static_cast<double>(v) + 0.5 / n;
    if (!(d > -2e9)) return -2000000000;
    if (d > 2e9) return 2000000000;
    return static_cast<int32_t>(std::floor(d));
  };
  for (const float v : values) {
    for (const int32_t n : {1, 2, 4}) {
      fonts::BitmapCacheKey key;
      MakeBitmapCacheKey(key, {n, 4}, 1, v, v, nullptr);
      ASSERT_EQ(key.phase, phase(v, n) + 256 * phase(v, 4)) << v << " n " << n;
      ASSERT_EQ(GlyphPixelOrigin(v, n), origin(v, n)) << v << " n " << n;
    }
  }
}

// The origins are 10 (from 10.725) and 20 (from 20.7). Subtracting them from the clip gives
// -10..90 by -20..30, and two pixels more on each side give the expected bounds.
TEST(GlyphKeyTest, ClipIsRelativeToTheIntegerOriginAndWidened) {
  fonts::BitmapCacheKey key;
  const IntRect clip{0, 0, 100, 50};
  MakeBitmapCacheKey(key, {4, 1}, 3, 10.6f, 20.2f, &clip);
  EXPECT_EQ(key.explicit_bounds, 1);
  EXPECT_EQ(key.bounds.x0, -12);
  EXPECT_EQ(key.bounds.y0, -22);
  EXPECT_EQ(key.bounds.x1, 92);
  EXPECT_EQ(key.bounds.y1, 32);
}

TEST(GlyphKeyTest, DuplicatesNeedEqualClipPresenceAndValue) {
  const IntRect a{0, 0, 10, 10}, b{0, 0, 11, 10};
  fonts::BitmapCacheKey plain1, plain2, clip_a, clip_a2, clip_b;
  MakeBitmapCacheKey(plain1, {4, 1}, 5, 1.0f, 1.0f, nullptr);
  MakeBitmapCacheKey(plain2, {4, 1}, 5, 9.0f, 3.0f, nullptr);  // other pixel, same phase
  MakeBitmapCacheKey(clip_a, {4, 1}, 5, 1.0f, 1.0f, &a);
  MakeBitmapCacheKey(clip_a2, {4, 1}, 5, 1.0f, 1.0f, &a);
  MakeBitmapCacheKey(clip_b, {4, 1}, 5, 1.0f, 1.0f, &b);
  EXPECT_TRUE(SameGlyphKey(plain1, plain2));
  EXPECT_TRUE(SameGlyphKey(clip_a, clip_a2));
  EXPECT_FALSE(SameGlyphKey(plain1, clip_a));
  EXPECT_FALSE(SameGlyphKey(clip_a, clip_b));
  EXPECT_TRUE(plain1 < clip_a);  // an absent clip orders first
}

// Both axes have four phases here, so the zero comes from the coordinates not being finite and not
// from an axis with a single phase.
TEST(GlyphKeyTest, NonFiniteOriginsGetPhaseZero) {
  fonts::BitmapCacheKey key;
  MakeBitmapCacheKey(key, {4, 4}, 1, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity(), nullptr);
  EXPECT_EQ(key.phase, 0);
}

}  // namespace
}  // namespace velloria::imaging_model
