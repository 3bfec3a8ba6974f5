#include "velloria/imaging_text/GlyphKey.h"

#include <gtest/gtest.h>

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

TEST(GlyphKeyTest, NonFiniteOriginsGetPhaseZero) {
  fonts::BitmapCacheKey key;
  MakeBitmapCacheKey(key, {4, 4}, 1, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity(), nullptr);
  EXPECT_EQ(key.phase, 0);
}

}  // namespace
}  // namespace velloria::imaging_model
