// Glyph outlines of installed fonts, filled by the 16-sub-sample painter, against FreeType's gray
// rendering of the same outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "FreeTypeOutlines.h"
#include "PaintHelpers.h"
#include "testkit/InstalledFontFile.h"
#include "velloria/imaging_model/BezierRasterPainter.h"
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

class GlyphFillDifferentialTest : public mira::testkit::InstalledFontFileTest<FontCase> {};

TEST_P(GlyphFillDifferentialTest, AgreesWithFreeTypeGray) {
  const std::string file = GetParam().file;
  testing::FreeTypeFont font(file);
  ASSERT_TRUE(font.ok());
  const uint32_t glyphs = std::min<uint32_t>(font.glyph_count(), 400);
  int compared = 0, max_seen = 0;
  int64_t total_abs = 0, total_touched = 0;
  for (int px : {9, 12, 17, 24, 33, 48, 72}) {
    for (uint32_t gid = 1; gid < glyphs; gid += (px > 30 ? 13 : 7)) {
      testing::GlyphImage g;
      if (!font.Load(gid, px, g)) continue;
      TestHeap heap;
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

// Coverage of pixel (px, py) by point sampling (n x n points) of the path, curves cut into 48
// chords, nonzero rule: an independent estimate of the exact area for a few pixels.
double SampledArea(const std::vector<PathPoint>& path, int px, int py, int n) {
  std::vector<std::vector<std::pair<double, double>>> polys;
  double cx = 0, cy = 0;
  for (size_t i = 0; i < path.size();) {
    const PathPoint& p = path[i];
    if (p.kind == kPathMove) {
      polys.emplace_back();
      polys.back().push_back({p.x, p.y});
      cx = p.x, cy = p.y;
      ++i;
    } else if (p.kind == kPathLine) {
      polys.back().push_back({p.x, p.y});
      cx = p.x, cy = p.y;
      ++i;
    } else if (p.kind == kPathCubic) {
      const PathPoint &a = path[i], &b = path[i + 1], &c = path[i + 2];
      for (int k = 1; k <= 48; ++k) {
        const double t = k / 48.0, u = 1 - t;
        polys.back().push_back({u * u * u * cx + 3 * u * u * t * a.x + 3 * u * t * t * b.x + t * t * t * c.x,
                                u * u * u * cy + 3 * u * u * t * a.y + 3 * u * t * t * b.y + t * t * t * c.y});
      }
      cx = c.x, cy = c.y;
      i += 3;
    } else {
      ++i;
    }
  }
  int inside = 0;
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) {
      const double x = px + (k + 0.5) / n, y = py + (j + 0.5) / n;
      int w = 0;
      for (const auto& pl : polys) {
        for (size_t e = 0; e < pl.size(); ++e) {
          const auto a = pl[e], b = pl[(e + 1) % pl.size()];
          const double side = (b.first - a.first) * (y - a.second) - (x - a.first) * (b.second - a.second);
          if (a.second <= y) {
            if (b.second > y && side > 0) ++w;
          } else if (b.second <= y && side < 0) {
            --w;
          }
        }
      }
      inside += w != 0;
    }
  }
  return static_cast<double>(inside) / (n * n);
}

// The edge-list painter computes exact areas, as FreeType's gray rasterizer does, so most pixels
// agree within rounding (3 levels: FreeType rounds its cell areas, we take floor(area x 255)).
// FreeType is not exact everywhere: it flattens curves coarsely at small sizes and sums the
// signed areas of overlapping contours inside a pixel (counting an overlap twice), which moves a
// pixel by 40 levels and more. So where the two differ by more than 3 levels an independent
// point-sampled area decides (48 x 48 points over curves cut into 48 chords: good to about 4
// levels on an edge pixel), and ours must agree with it within 5 levels. To keep the test fast
// only the worst pixel of each glyph is decided that way, for up to 20 glyphs per font.
TEST_P(GlyphFillDifferentialTest, EdgeListPainterMatchesFreeTypeGray) {
  const std::string file = GetParam().file;
  testing::FreeTypeFont font(file);
  ASSERT_TRUE(font.ok());
  const uint32_t glyphs = std::min<uint32_t>(font.glyph_count(), 400);
  int worst_all = 0, compared = 0, arbitrated = 0;
  for (int px : {9, 16, 33, 72}) {
    for (uint32_t gid = 1; gid < glyphs; gid += 11) {
      testing::GlyphImage g;
      if (!font.Load(gid, px, g)) continue;
      TestHeap heap;
      const IntRect rect{0, 0, g.width, g.height};
      EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect(rect), PathRange(g.path.data(), g.path.size()),
                                  Matrix{}, false);
      testing::Coverage ours = testing::BlitToCoverage(heap, painter, rect);
      int worst = 0, wx = 0, wy = 0;
      for (int32_t y = 0; y < g.height; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
          const int d = std::abs(ours.at(x, y) - g.gray[static_cast<size_t>(y * g.width + x)]);
          if (d > worst) {
            worst = d;
            wx = x;
            wy = y;
          }
        }
      }
      worst_all = std::max(worst_all, worst);
      if (worst > 3 && arbitrated < 20) {
        ++arbitrated;
        const double exact = 255.0 * SampledArea(g.path, wx, wy, 48);
        EXPECT_NEAR(ours.at(wx, wy), exact, 5.0)
            << file << " glyph " << gid << " at " << px << "px, pixel " << wx << "," << wy;
      }
      ++compared;
    }
  }
  std::printf("%s: edge list, %d glyphs, max %d, %d worst pixels sampled\n", file.c_str(), compared, worst_all,
              arbitrated);
  EXPECT_GT(compared, 10);
}

INSTANTIATE_TEST_SUITE_P(Fonts, GlyphFillDifferentialTest,
                         ::testing::Values(FontCase{"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
                                           FontCase{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf"},
                                           FontCase{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"},
                                           FontCase{"/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf"}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace velloria::imaging_model
