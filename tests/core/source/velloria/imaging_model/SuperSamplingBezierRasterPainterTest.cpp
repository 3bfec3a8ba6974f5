#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "PaintHelpers.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::imaging_model {
namespace {

using testing::BlitToCoverage;
using testing::Coverage;
using testing::PathBuilder;

template <class P>
Coverage Paint(const PathBuilder& path, const IntRect& rect, bool even_odd = false, const Matrix& m = Matrix{}) {
  TestHeap heap;
  P painter(heap, nullptr, DeviceRegion::FromRect(rect), path.range(), m, nullptr, even_odd);
  return BlitToCoverage(heap, painter, rect);
}

Coverage PaintN(int n, const PathBuilder& path, const IntRect& rect, bool even_odd = false,
                const Matrix& m = Matrix{}) {
  return n == 4 ? Paint<FillPathRasterPainter>(path, rect, even_odd, m)
                : Paint<TextPathRasterPainter>(path, rect, even_odd, m);
}

// Coverage arithmetic of single edge pixels: the closing edge's own sub-pixel column counts.
struct EdgeCase {
  const char* name;
  int n;
  float x0, x1;   // a rectangle [x0, x1] x [0, 4]
  int32_t pixel;  // probed on row 1
  uint8_t expected;
};

class CoverageStepTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CoverageStepTest, EdgePixelByte) {
  const EdgeCase& c = GetParam();
  PathBuilder p;
  p.Rect(c.x0, 0, c.x1, 4);
  Coverage cov = PaintN(c.n, p, IntRect{0, 0, 10, 6});
  EXPECT_EQ(cov.at(c.pixel, 1), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoverageStepTest,
    ::testing::Values(EdgeCase{"left half N4", 4, 2.5f, 6, 2, 128}, EdgeCase{"right half N4", 4, 1, 3.5f, 3, 128},
                      EdgeCase{"left half N16", 16, 2.5f, 6, 2, 128},
                      EdgeCase{"right half N16", 16, 1, 3.5f, 3, 144},
                      // Fills take half-open sub-pixel columns; glyphs (N16) keep every touched column.
                      EdgeCase{"right on integer N4", 4, 1, 3, 3, 0},
                      EdgeCase{"right on integer N16", 16, 1, 3, 3, 16},
                      EdgeCase{"interior N4", 4, 1, 3, 2, 255}, EdgeCase{"left on integer N4", 4, 1, 3, 0, 0},
                      EdgeCase{"quarter left N4", 4, 2.25f, 6, 2, 192}),
    [](const auto& info) {
      std::string s = info.param.name;
      for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(SuperSamplingTest, FifteenOfSixteenGives240AndFullGivesConstantOne) {
  // A unit square at (0,0) with its top-left quarter-by-quarter notch: 15 of 16 sub-pixels (N=4).
  PathBuilder p;
  p.Polygon({{0.25f, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.25f}, {0.25f, 0.25f}});
  TestHeap heap;
  FillPathRasterPainter painter(heap, nullptr, DeviceRegion::FromRect({0, 0, 4, 4}), p.range(), Matrix{}, nullptr,
                                false);
  painter.SetYImpl(0);
  EXPECT_EQ(painter.CountAt(0), 15);
  EXPECT_EQ(painter.SetXImpl(0, 4), 1);  // the right side on x = 1 leaves pixel 1 untouched
  EXPECT_EQ(painter.current_set, 2);
  // A full pixel is reported through the constant-one set, never stored.
  PathBuilder q;
  q.Rect(0, 0, 2, 2);
  FillPathRasterPainter full(heap, nullptr, DeviceRegion::FromRect({0, 0, 4, 4}), q.range(), Matrix{}, nullptr, false);
  full.SetYImpl(0);
  EXPECT_EQ(full.SetXImpl(0, 4), 2);
  EXPECT_EQ(full.current_set, 1);
  EXPECT_TRUE(IsConstantOne(full.plane_sets[1].shape->data));
}

TEST(SuperSamplingTest, RowsOutsideRegionAndEmptyPathsAnswerConstantZero) {
  PathBuilder p;
  p.Rect(0, 0, 8, 8);
  TestHeap heap;
  FillPathRasterPainter painter(heap, nullptr, DeviceRegion::FromRect({0, 2, 8, 6}), p.range(), Matrix{}, nullptr,
                                false);
  painter.SetYImpl(0);
  EXPECT_EQ(painter.SetXImpl(0, 100), 100);
  EXPECT_EQ(painter.current_set, 0);
  painter.SetYImpl(6);
  EXPECT_EQ(painter.SetXImpl(3, 50), 50);
  EXPECT_EQ(painter.current_set, 0);

  // A range that starts with a line element paints nothing.
  PathBuilder bad;
  bad.Line(0, 0).Line(8, 0).Line(8, 8).Line(0, 8).Close();
  Coverage c = Paint<FillPathRasterPainter>(bad, {0, 0, 8, 8});
  for (uint8_t v : c.px) EXPECT_EQ(v, 0);
}

TEST(SuperSamplingTest, FillRulesDifferOnOverlapsAndStarCentre) {
  PathBuilder squares;
  squares.Rect(0, 0, 6, 6).Rect(3, 3, 9, 9);  // same direction
  Coverage nz = Paint<FillPathRasterPainter>(squares, {0, 0, 10, 10}, false);
  Coverage eo = Paint<FillPathRasterPainter>(squares, {0, 0, 10, 10}, true);
  EXPECT_EQ(nz.at(4, 4), 255);
  EXPECT_EQ(eo.at(4, 4), 0);
  EXPECT_EQ(nz.at(1, 1), 255);
  EXPECT_EQ(eo.at(1, 1), 255);

  PathBuilder star;
  const float cx = 20, cy = 20, r = 18;
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const float x = cx + r * static_cast<float>(std::cos(a)), y = cy + r * static_cast<float>(std::sin(a));
    if (i == 0) star.Move(x, y); else star.Line(x, y);
  }
  star.Close();
  Coverage snz = Paint<FillPathRasterPainter>(star, {0, 0, 40, 40}, false);
  Coverage seo = Paint<FillPathRasterPainter>(star, {0, 0, 40, 40}, true);
  EXPECT_EQ(snz.at(20, 20), 255);
  EXPECT_EQ(seo.at(20, 20), 0);
  EXPECT_EQ(seo.at(20, 5), 255);  // a point of the star is covered under both rules
}

TEST(SuperSamplingTest, AreaMatchesShapeUnderTransformsAndClipping) {
  // A circle of radius 30 drawn through scale/rotation matrices, partly outside the region: the
  // sum of coverage inside the region stays close to the exact area inside it.
  struct Case {
    Matrix m;
    const char* name;
  } cases[] = {{Matrix{1, 0, 0, 1, 0, 0}, "identity"},
               {Matrix{2, 0, 0, -2, 0, 100}, "flip scale"},
               {Matrix{0, 1, -1, 0, 100, 0}, "quarter turn"},
               {Matrix{0.8f, 0.6f, -0.6f, 0.8f, 20, 10}, "rotation"}};
  for (const Case& c : cases) {
    const float k = 0.5522847f * 30;
    PathBuilder p;
    p.Move(60, 30).Cubic(60, 30 + k, 30 + k, 60, 30, 60).Cubic(30 - k, 60, 0, 30 + k, 0, 30)
        .Cubic(0, 30 - k, 30 - k, 0, 30, 0).Cubic(30 + k, 0, 60, 30 - k, 60, 30).Close();
    const IntRect big{-200, -200, 300, 300};
    Coverage full = Paint<TextPathRasterPainter>(p, big, false, c.m);
    double total = 0;
    for (uint8_t v : full.px) total += v / 255.0;
    const double det = std::fabs(c.m.a * c.m.d - c.m.b * c.m.c);
    const double area = M_PI * 30 * 30 * det;
    EXPECT_NEAR(total, area, area * 0.02 + 2) << c.name;

    // Clipped to a sub-rectangle: equal to the unclipped result there, byte for byte.
    const IntRect part{10, 15, 70, 60};
    Coverage clipped = Paint<TextPathRasterPainter>(p, part, false, c.m);
    for (int32_t y = part.y0; y < part.y1; ++y)
      for (int32_t x = part.x0; x < part.x1; ++x)
        ASSERT_EQ(clipped.at(x, y), full.at(x, y)) << c.name << " at " << x << "," << y;
  }
}

TEST(SuperSamplingTest, ThinStrokeCoversEveryColumnTheLinePassesThrough) {
  PathBuilder p;
  p.Move(0.5f, 0.5f).Line(9.5f, 3.5f);
  Coverage c = Paint<ThinStrokeRasterPainter>(p, {0, 0, 10, 5});
  for (int32_t x = 0; x < 10; ++x) {
    int covered_rows = 0;
    for (int32_t y = 0; y < 5; ++y) covered_rows += c.at(x, y) > 0;
    EXPECT_GE(covered_rows, 1) << "column " << x;
  }
  EXPECT_EQ(c.at(5, 0), 0);
  EXPECT_EQ(c.at(0, 4), 0);
  // A horizontal hairline inside one sub-row still covers its columns.
  PathBuilder h;
  h.Move(1.1f, 2.1f).Line(7.9f, 2.1f);
  Coverage ch = Paint<ThinStrokeRasterPainter>(h, {0, 0, 10, 5});
  for (int32_t x = 1; x < 8; ++x) EXPECT_GT(ch.at(x, 2), 0) << x;
  EXPECT_EQ(ch.at(9, 2), 0);

  // Sub-pixel counts (N = 4): a vertical hairline covers one sub-pixel column on each of the four
  // sub-rows; a horizontal one inside one sub-row covers the columns it spans on that sub-row.
  struct Case {
    PathBuilder path;
    std::vector<std::pair<int32_t, uint8_t>> row1;  // (pixel, byte) on row 1
  } cases[] = {
      {PathBuilder().Move(2.5f, 0.2f).Line(2.5f, 3.8f), {{1, 0}, {2, 64}, {3, 0}}},
      {PathBuilder().Move(0.5f, 1.6f).Line(3.5f, 1.6f), {{0, 32}, {1, 64}, {2, 64}, {3, 32}, {4, 0}}},
  };
  for (const Case& c : cases) {
    Coverage cov = Paint<ThinStrokeRasterPainter>(c.path, {0, 0, 6, 4});
    for (auto [x, byte] : c.row1) EXPECT_EQ(cov.at(x, 1), byte) << x;
  }
}

TEST(SuperSamplingTest, HostileCoordinatesNeitherCrashNorHang) {
  const float inf = INFINITY, nan = NAN;
  PathBuilder p;
  p.Move(0, 0).Line(inf, 5).Line(nan, nan).Line(3e38f, -3e38f).Cubic(1e30f, 0, -1e30f, 5, 4, 4).Close();
  p.Rect(1, 1, 3, 3);
  TestHeap heap;
  try {
    FillPathRasterPainter painter(heap, nullptr, DeviceRegion::FromRect({0, 0, 8, 8}), p.range(), Matrix{}, nullptr,
                                  false);
    BlitToCoverage(heap, painter, {0, 0, 8, 8});
  } catch (const error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
  }
  // A singular matrix collapses the square onto the diagonal: at most the overscan band along it.
  PathBuilder q;
  q.Rect(0, 0, 3, 3);
  Coverage c = Paint<FillPathRasterPainter>(q, {0, 0, 8, 8}, false, Matrix{1, 1, 1, 1, 0, 0});
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      if (std::abs(x - y) >= 2) {
        EXPECT_EQ(c.at(x, y), 0) << x << "," << y;
      }
    }
}

TEST(SuperSamplingTest, GpuContextIsRefused) {
  PathBuilder p;
  p.Rect(0, 0, 2, 2);
  TestHeap heap;
  EXPECT_EQ(mira::testkit::ErrorCode([&] {
    FillPathRasterPainter painter(heap, reinterpret_cast<gpu::gpuRenderContext*>(&heap),
                                  DeviceRegion::FromRect({0, 0, 4, 4}), p.range(), Matrix{}, nullptr, false);
  }), kVellorRuntimeUnsupportedErr);
}

}  // namespace
}  // namespace velloria::imaging_model

namespace velloria::imaging_model {
namespace {

// Pins the painters' exact output on a few outlines (curves, both fill rules, transforms, a region
// cutting the shape), so that speed work on the span operation cannot change a single byte.
TEST(SuperSamplingTest, OutputIsPinnedOnSampleOutlines) {
  auto hash = [](const Coverage& c) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t v : c.px) h = (h ^ v) * 1099511628211ull;
    return h;
  };
  const float k = 0.5522847f * 9;
  PathBuilder ring;  // a ring: outer and inner circle wound the same way
  ring.Move(19, 10).Cubic(19, 10 + k, 10 + k, 19, 10, 19).Cubic(10 - k, 19, 1, 10 + k, 1, 10)
      .Cubic(1, 10 - k, 10 - k, 1, 10, 1).Cubic(10 + k, 1, 19, 10 - k, 19, 10).Close();
  ring.Move(14, 10).Cubic(14, 12, 12, 14, 10, 14).Cubic(8, 14, 6, 12, 6, 10).Cubic(6, 8, 8, 6, 10, 6)
      .Cubic(12, 6, 14, 8, 14, 10).Close();
  PathBuilder star;
  star.Polygon({{10, 0.3f}, {15.7f, 19.1f}, {0.4f, 7.2f}, {19.6f, 7.2f}, {4.3f, 19.1f}});
  PathBuilder glyph;  // an 'S'-like open-then-closed outline with thin features
  glyph.Move(3.1f, 2.2f).Line(16.9f, 2.05f).Cubic(17.5f, 6, 8, 5, 8.3f, 9).Cubic(8.6f, 12, 17, 11, 16.2f, 18.7f)
      .Line(2.8f, 18.3f).Line(2.8f, 17.9f).Line(15.7f, 18.1f).Cubic(15, 12.5f, 7.4f, 13, 7.6f, 9)
      .Cubic(7.8f, 4.5f, 16, 6, 16.4f, 2.6f).Close();
  struct Case {
    const char* name;
    int n;
    const PathBuilder* path;
    bool even_odd;
    Matrix m;
    IntRect rect;
    uint64_t expected;
  };
  const Matrix id{1, 0, 0, 1, 0, 0};
  const Matrix scaled{1.37f, 0, 0, -1.21f, 3.3f, 26.6f}, rotated{0.8f, 0.6f, -0.6f, 0.8f, 14.2f, 1.7f};
  const Case cases[] = {
      {"ring nonzero N16", 16, &ring, false, id, {0, 0, 21, 21}, 0x56835fe9256dd43aull},
      {"ring even-odd N16", 16, &ring, true, id, {0, 0, 21, 21}, 0xcf5800661c1d2a5cull},
      {"star nonzero N16", 16, &star, false, id, {0, 0, 21, 21}, 0x6fa6cf56908ae8f0ull},
      {"star even-odd N4", 4, &star, true, id, {0, 0, 21, 21}, 0xf6cea289746bcfd5ull},
      {"glyph scaled N16", 16, &glyph, false, scaled, {0, 0, 32, 30}, 0xe5ab2c7d72892d9dull},
      {"glyph rotated N16", 16, &glyph, false, rotated, {0, 0, 30, 30}, 0x41200e36350e809ull},
      {"glyph rotated cut N16", 16, &glyph, false, rotated, {5, 4, 17, 21}, 0x506223cddf0d67bdull},
      {"ring scaled N4", 4, &ring, false, Matrix{2.5f, 0, 0, 2.5f, 0.3f, 0.6f}, {0, 0, 52, 52}, 0x25079da4b98eb8dbull},
  };
  for (const Case& c : cases) {
    const Coverage cov = PaintN(c.n, *c.path, c.rect, c.even_odd, c.m);
    EXPECT_EQ(hash(cov), c.expected) << c.name << " 0x" << std::hex << hash(cov);
  }
}

}  // namespace
}  // namespace velloria::imaging_model

namespace velloria::imaging_model {
namespace {

// Wide rows of a large shape are read pixel by pixel with cursors, narrow ones are summed at once;
// the same shape painted whole (wide rows) and in narrow strips (summed rows) is byte-identical.
TEST(SuperSamplingTest, WideAndNarrowRowsGiveTheSameBytes) {
  const float r = 100, c = 101, k = 0.5522847f * r;
  PathBuilder p;  // a circle with a hole that the even-odd rule leaves open
  p.Move(c + r, c).Cubic(c + r, c + k, c + k, c + r, c, c + r).Cubic(c - k, c + r, c - r, c + k, c - r, c)
      .Cubic(c - r, c - k, c - k, c - r, c, c - r).Cubic(c + k, c - r, c + r, c - k, c + r, c).Close();
  p.Rect(60.3f, 70.6f, 150.2f, 90.1f);
  for (int n : {4, 16}) {
    for (bool even_odd : {false, true}) {
      const IntRect whole{0, 0, 203, 203};
      const Coverage full = PaintN(n, p, whole, even_odd);
      for (int32_t x0 = 0; x0 < whole.x1; x0 += 7) {
        const IntRect strip{x0, 0, std::min(x0 + 7, whole.x1), whole.y1};
        const Coverage part = PaintN(n, p, strip, even_odd);
        for (int32_t y = strip.y0; y < strip.y1; ++y)
          for (int32_t x = strip.x0; x < strip.x1; ++x)
            ASSERT_EQ(part.at(x, y), full.at(x, y)) << "N" << n << " even-odd " << even_odd << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace velloria::imaging_model
