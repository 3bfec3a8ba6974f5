// Glyph bitmaps of the CFF-family caches at 12, 24 and 48 pixels per em against FreeType's gray
// rendering of the same (hinted) outlines, within the 16 x 16 overscan painter's tolerance: an edge
// pixel may differ by up to 5/16 of full coverage (80 levels) and the mean over edge pixels by 3/32.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include <unistd.h>

#include "FreeTypeOracle.h"
#include "testkit/InstalledFontFile.h"
#include "velloria/fonts/CFFBitmapCache.h"
#include "velloria/fonts/Font.h"

namespace velloria::fonts {
namespace {

constexpr int kPixelTolerance = 80;
constexpr double kMeanTolerance = 24.0;

struct RasterCase {
  const char* file;
  int32_t kind;
};

class GlyphRasterOracleTest : public mira::testkit::InstalledFontFileTest<RasterCase> {};

TEST_P(GlyphRasterOracleTest, BitmapsAgreeWithFreeTypeGray) {
  const std::string file = GetParam().file;
  const std::vector<uint8_t> bytes = testing::ReadFile(file);
  testing::FreeTypeFace ft(bytes);
  ASSERT_TRUE(ft.ok());
  std::shared_ptr<Font> font;
  CreateFontProgram(font, GetParam().kind, testing::StoreOf(bytes), false);
  ASSERT_TRUE(font);
  const std::vector<std::string> names = font->GetGlyphNames();
  int compared = 0;
  for (int px : {12, 24, 48}) {
    auto cache = font->GetBitmapCache(Matrix{static_cast<float>(px), 0, 0, -static_cast<float>(px), 0, 0});
    for (uint32_t g = 1; g < font->GetGlyphCount(); g += 5) {
      const Bitmap* b = cache->GetGlyph(BitmapCacheKey{g, 0, 0, {}}, font);
      ASSERT_NE(b, nullptr);
      // The cache's glyph matrix (font matrix times the device matrix); the outline comes upright.
      const float* f = font->GetFontMatrix();
      const float s = static_cast<float>(px);
      GlyphPath path;
      Matrix answer;
      font->GetGlyphOutline(path, answer, g, Matrix{f[0] * s, -f[1] * s, f[2] * s, -f[3] * s, 0, 0});
      ASSERT_EQ(answer.d, -1.0f);
      std::vector<uint8_t> gray;
      ft.RenderPath(path, b->rect, gray);
      int64_t abs_sum = 0, touched = 0;
      int worst = 0;
      for (int32_t y = 0; y < b->height(); ++y) {
        for (int32_t x = 0; x < b->width(); ++x) {
          const int ours = b->coverage()[y * b->width() + x];
          const int theirs = gray[static_cast<size_t>(y * b->width() + x)];
          if ((ours > 0 && ours < 255) || (theirs > 0 && theirs < 255)) {
            abs_sum += std::abs(ours - theirs);
            ++touched;
          }
          worst = std::max(worst, std::abs(ours - theirs));
        }
      }
      ASSERT_LE(worst, kPixelTolerance) << file << " glyph " << g << " at " << px << "px";
      if (touched) {
        EXPECT_LE(static_cast<double>(abs_sum) / touched, kMeanTolerance) << file << " glyph " << g;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Urw, GlyphRasterOracleTest,
    ::testing::Values(RasterCase{"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", kFontProgramType1},
                      RasterCase{"/usr/share/fonts/type1/urw-base35/C059-Italic.t1", kFontProgramType1},
                      RasterCase{"/usr/share/fonts/opentype/urw-base35/NimbusRoman-Bold.otf", kFontProgramCFF},
                      RasterCase{"/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf", kFontProgramCFF}));

// Sub-pixel phases: at 12 pixels the scale is (4, 1) and the four phases shift the glyph by
// quarter pixels, so the coverage's horizontal centroid moves by a quarter pixel each time.
TEST(GlyphRasterTest, PhasesShiftByQuarterPixels) {
  const std::string file = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  if (access(file.c_str(), R_OK) != 0) GTEST_SKIP();
  std::shared_ptr<Font> font;
  CreateFontProgram(font, kFontProgramType1, testing::StoreOf(testing::ReadFile(file)), false);
  ASSERT_TRUE(font);
  auto cache = font->GetBitmapCache(Matrix{12, 0, 0, -12, 0, 0});
  EXPECT_EQ(cache->raster_scale(), (std::pair<int32_t, int32_t>{4, 1}));
  const std::vector<std::string> names = font->GetGlyphNames();
  uint32_t glyph = 0;
  for (uint32_t g = 0; g < names.size(); ++g)
    if (names[g] == "l") glyph = g;
  double previous = 0;
  for (int phase = 0; phase < 4; ++phase) {
    const Bitmap* b = cache->GetGlyph(BitmapCacheKey{glyph, phase, 0, {}}, font);
    double sum = 0, weighted = 0;
    for (int32_t y = 0; y < b->height(); ++y)
      for (int32_t x = 0; x < b->width(); ++x) {
        const double c = b->coverage()[y * b->width() + x];
        sum += c;
        weighted += c * (b->rect.x0 + x + 0.5);
      }
    const double centroid = weighted / sum;
    if (phase) {
      EXPECT_NEAR(centroid - previous, 0.25, 0.08) << "phase " << phase;
    }
    previous = centroid;
  }
  // Explicit bounds narrower than the glyph clip the bitmap; the space glyph has no coverage.
  const Bitmap* clipped = cache->GetGlyph(BitmapCacheKey{glyph, 0, 1, IntRect{0, -3, 1, 0}}, font);
  EXPECT_LE(clipped->width(), 1);
  EXPECT_LE(clipped->height(), 3);
  uint32_t space = 0;
  for (uint32_t g = 0; g < names.size(); ++g)
    if (names[g] == "space") space = g;
  const Bitmap* empty = cache->GetGlyph(BitmapCacheKey{space, 0, 0, {}}, font);
  EXPECT_TRUE(empty->rect.Empty());
  EXPECT_EQ(empty->total_size, Bitmap::kHeaderSize);
}

}  // namespace
}  // namespace velloria::fonts

namespace velloria::fonts {
namespace {

// Several threads render glyphs of one program through one shared cache at once (the worker pool's
// use): every bitmap equals the one rendered alone.
TEST(GlyphRasterTest, ThreadsShareOneCache) {
  const std::string file = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (access(file.c_str(), R_OK) != 0) GTEST_SKIP();
  std::shared_ptr<Font> font;
  CreateFontProgram(font, kFontProgramCFF, testing::StoreOf(testing::ReadFile(file)), false);
  ASSERT_TRUE(font);
  const Matrix m{20, 0, 0, -20, 0, 0};
  auto alone = font->CreateBitmapCache(m, false);
  auto shared = font->GetBitmapCache(m);
  EXPECT_EQ(shared, font->GetBitmapCache(m));
  const uint32_t glyphs = std::min<uint32_t>(font->GetGlyphCount(), 200);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (uint32_t g = static_cast<uint32_t>(t); g < glyphs; g += 2) shared->GetGlyph(BitmapCacheKey{g, 0, 0, {}}, font);
    });
  for (auto& th : threads) th.join();
  for (uint32_t g = 0; g < glyphs; ++g) {
    const Bitmap* a = alone->GetGlyph(BitmapCacheKey{g, 0, 0, {}}, font);
    const Bitmap* b = shared->GetGlyph(BitmapCacheKey{g, 0, 0, {}}, font);
    ASSERT_EQ(a->total_size, b->total_size) << g;
    EXPECT_EQ(std::memcmp(a->coverage(), b->coverage(), a->total_size - Bitmap::kHeaderSize), 0) << g;
  }
}

}  // namespace
}  // namespace velloria::fonts
