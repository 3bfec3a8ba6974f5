// Glyph outlines of installed fonts, filled by the 16-sub-sample painter, against FreeType's gray
// rendering of the same outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FreeTypeOutlines.h"
#include "PaintHelpers.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

namespace velloria::imaging_model {
namespace {

// Tolerance. FreeType computes exact areas; we count 16 x 16 sub-samples, and the overscan rule
// counts every sub-pixel that an edge touches within its sub-row as covered. So each edge crossing
// a pixel may add up to one sub-pixel row or column there (1/16 of full coverage, 16 levels: a
// shallow edge fills the whole sub-row band it passes through, a steep one the sub-pixel column),
// and rounding to whole sub-pixels another 1/16; a pixel crossed by two edges (thin stems, serifs)
// may so differ by 4/16, and flattening curves to within one sub-sample adds 1/16: 5/16 of full
// coverage (80 levels) in all. More is a fault (a lost contour, a wrong winding or a shifted row
// shows as differences near 255). Over a glyph's edge pixels (partly covered on either side) the
// mean absolute difference must stay within 3/32 (24 levels): the overscan adds on average about
// half a sub-pixel row and column per edge pixel; a systematic shift would exceed it.
constexpr int kPixelTolerance = 80;
constexpr double kMeanTolerance = 24.0;

struct FontCase {
  const char* file;
};

class GlyphFillDifferentialTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(GlyphFillDifferentialTest, AgreesWithFreeTypeGray) {
  const std::string file = GetParam().file;
  if (access(file.c_str(), R_OK) != 0) GTEST_SKIP() << file << " not installed";
  testing::FreeTypeFont font(file);
  ASSERT_TRUE(font.ok());
  const uint32_t glyphs = std::min<uint32_t>(font.glyph_count(), 400);
  int compared = 0, max_seen = 0;
  int64_t total_abs = 0, total_touched = 0;
  for (int px : {9, 12, 17, 24, 33, 48, 72}) {
    for (uint32_t gid = 1; gid < glyphs; gid += (px > 30 ? 13 : 7)) {
      testing::GlyphImage g;
      if (!font.Load(gid, px, g)) continue;
      TransientArena heap;
      const IntRect rect{0, 0, g.width, g.height};
      TextPathRasterPainter painter(heap, nullptr, DeviceRegion::FromRect(rect),
                                    PathRange(g.path.data(), g.path.size()), Matrix{}, nullptr, false);
      testing::Coverage ours = testing::BlitToCoverage(heap, painter, rect);
      int64_t sum_ours = 0, sum_ft = 0, abs_sum = 0, touched = 0;
      int worst = 0, wx = 0, wy = 0;
      for (int32_t y = 0; y < g.height; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
          const int a = ours.at(x, y), b = g.gray[static_cast<size_t>(y * g.width + x)];
          sum_ours += a;
          sum_ft += b;
          if ((a > 0 && a < 255) || (b > 0 && b < 255)) {
            abs_sum += std::abs(a - b);
            ++touched;
          }
          if (std::abs(a - b) > worst) {
            worst = std::abs(a - b);
            wx = x;
            wy = y;
          }
        }
      }
      // Overscan only adds coverage: our total may not fall short of FreeType's by more than the
      // flattening error (1/16 per edge pixel).
      EXPECT_GE(sum_ours - sum_ft, -16 * touched) << file << " glyph " << gid << " at " << px;
      ASSERT_LE(worst, kPixelTolerance) << file << " glyph " << gid << " at " << px << "px, pixel " << wx << ","
                                        << wy;
      if (touched) {
        EXPECT_LE(static_cast<double>(abs_sum) / static_cast<double>(touched), kMeanTolerance)
            << file << " glyph " << gid << " at " << px;
        total_abs += abs_sum;
        total_touched += touched;
      }
      max_seen = std::max(max_seen, worst);
      ++compared;
    }
  }
  EXPECT_GT(compared, 20);
  RecordProperty("max_pixel_difference", max_seen);
  RecordProperty("mean_difference_x100", static_cast<int>(100 * total_abs / std::max<int64_t>(total_touched, 1)));
  std::printf("%s: %d glyphs, max %d, mean %.2f\n", file.c_str(), compared, max_seen,
              static_cast<double>(total_abs) / static_cast<double>(std::max<int64_t>(total_touched, 1)));
}

INSTANTIATE_TEST_SUITE_P(Fonts, GlyphFillDifferentialTest,
                         ::testing::Values(FontCase{"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
                                           FontCase{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf"},
                                           FontCase{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"},
                                           FontCase{"/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf"}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace velloria::imaging_model
