/*
 * Fills paths with EdgeListFillPainter and compares the coverage with areas known from geometry. A
 * test selects a row with SetYImpl and then asks for runs with SetXImpl or for one pixel's covered
 * fraction with CoverageAt, both of which refer to that row. BlitToCoverage instead paints a whole
 * rectangle into bytes, where 255 is full coverage. Curves, transforms, winding rules and clipping
 * are each checked this way.
 */
#include "velloria/imaging_model/BezierRasterPainter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "PaintHelpers.h"

namespace velloria::imaging_model {
namespace {

using testing::PathBuilder;

TEST(EdgeListPainterTest, IntegerRectangleIsOneFullRunWithoutPartialPixels) {
  PathBuilder p;
  p.Rect(2, 1, 7, 4);
  TestHeap heap;
  EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect({0, 0, 10, 6}), p.range(), Matrix{}, false);
  for (int32_t y = 0; y < 6; ++y) {
    painter.SetYImpl(y);
    const bool inside = y >= 1 && y < 4;
    int32_t x = 0;
    std::vector<std::pair<int32_t, int32_t>> runs;
    while (x < 10) {
      // SetXImpl returns where the run starting at x ends, and current_set describes that run. The
      // end becomes the next start, so the loop relies on each run being at least one pixel long.
      const int32_t end = painter.SetXImpl(x, 10);
      runs.push_back({x, painter.current_set});
      EXPECT_NE(painter.current_set, EdgeListFillPainter::kRunPartial);
      x = end;
    }
    if (inside) {
      // Row 1 splits into 0 to 2 empty, 2 to 7 full and 7 to 10 empty. Right and bottom edges are
      // exclusive, so column 7 and row 4 are already outside.
      ASSERT_EQ(runs.size(), 3u) << y;
      EXPECT_EQ(runs[1], std::make_pair(2, 1));
      EXPECT_EQ(runs[2], std::make_pair(7, 0));
    } else {
      EXPECT_EQ(runs.size(), 1u) << y;
    }
  }
}

// One pixel to probe and the fraction of it, from 0 to 1, that the fill should cover.
struct AreaCase {
  const char* name;
  PathBuilder path;
  bool even_odd;
  int32_t x, y;
  double coverage;
};

TEST(EdgeListPainterTest, ExactAreaTable) {
  // Fractions are exact areas: the corner at (1.5, 1.5) leaves 0.5 * 0.5 = 0.25 of pixel (1, 1).
  // Where the two rectangles overlap the winding is 2, which fills under nonzero but not under
  // even-odd; with opposite directions it is 1 - 1 = 0, empty even under nonzero. At the bow tie's
  // centre, pixel (1, 1) is filled from x = 1 to x = y, which averages to 0.5.
  const AreaCase cases[] = {
      {"left side at half", PathBuilder().Rect(2.5f, 0, 6, 4), false, 2, 1, 0.5},
      {"right side at quarter", PathBuilder().Rect(1, 0, 3.25f, 4), false, 3, 1, 0.25},
      {"top at 0.75", PathBuilder().Rect(0, 2.75f, 5, 5), false, 1, 2, 0.25},
      {"corner quarter", PathBuilder().Rect(1.5f, 1.5f, 5, 5), false, 1, 1, 0.25},
      {"triangle half pixel", PathBuilder().Polygon({{0, 0}, {1, 0}, {1, 1}}), false, 0, 0, 0.5},
      {"overlap nonzero", PathBuilder().Rect(0, 0, 6, 6).Rect(3, 3, 9, 9), false, 4, 4, 1.0},
      {"overlap even-odd", PathBuilder().Rect(0, 0, 6, 6).Rect(3, 3, 9, 9), true, 4, 4, 0.0},
      {"opposite windings cancel", PathBuilder().Rect(0, 0, 6, 6).Polygon({{3, 3}, {3, 9}, {9, 9}, {9, 3}}), false, 4,
       4, 0.0},
      // Bow tie (0,0)-(4,4)-(4,0)-(0,4): two lobes meeting at (2, 2).
      {"bow tie left lobe", PathBuilder().Polygon({{0, 0}, {4, 4}, {4, 0}, {0, 4}}), false, 0, 1, 1.0},
      {"bow tie centre", PathBuilder().Polygon({{0, 0}, {4, 4}, {4, 0}, {0, 4}}), false, 1, 1, 0.5},
      {"bow tie centre even-odd", PathBuilder().Polygon({{0, 0}, {4, 4}, {4, 0}, {0, 4}}), true, 1, 1, 0.5},
      // (0,0)-(4,5)-(4,0)-(0,5) crosses itself at (2, 2.5), inside row 2: pixel 1 of that row is
      // covered 0.6 to 1.0 wide above the crossing and 1.0 to 0.6 below it.
      {"bow tie crossing inside row", PathBuilder().Polygon({{0, 0}, {4, 5}, {4, 0}, {0, 5}}), false, 1, 2, 0.8},
      {"bow tie crossing inside row even-odd", PathBuilder().Polygon({{0, 0}, {4, 5}, {4, 0}, {0, 5}}), true, 1, 2,
       0.8},
  };
  for (const AreaCase& c : cases) {
    TestHeap heap;
    EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect({0, 0, 10, 10}), c.path.range(), Matrix{},
                                c.even_odd);
    painter.SetYImpl(c.y);
    EXPECT_NEAR(painter.CoverageAt(c.x), c.coverage, 1e-9) << c.name;
  }
  // The byte of a half-covered pixel is floor(0.5 x 255).
  TestHeap heap;
  PathBuilder p;
  p.Rect(2.5f, 0, 6, 4);
  EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect({0, 0, 10, 4}), p.range(), Matrix{}, false);
  testing::Coverage cov = testing::BlitToCoverage(heap, painter, {0, 0, 10, 4});
  EXPECT_EQ(cov.at(2, 1), 127);
  EXPECT_EQ(cov.at(3, 1), 255);
  // The rectangle ends at x = 6, so pixel 6 lies wholly outside it.
  EXPECT_EQ(cov.at(6, 1), 0);
}

TEST(EdgeListPainterTest, AreaSumsMatchShapesUnderTransforms) {
  // Identity, a rotation with determinant 1, and a skewed mirror with determinant -2.25. The
  // mirror reverses the path's direction, which must not change what is filled.
  const Matrix ms[] = {{1, 0, 0, 1, 0, 0}, {0.8f, 0.6f, -0.6f, 0.8f, 30, 5}, {1.5f, 0, 0.4f, -1.5f, 10, 90}};
  for (const Matrix& m : ms) {
    const float k = 0.5522847f * 20;
    PathBuilder p;
    p.Move(40, 20).Cubic(40, 20 + k, 20 + k, 40, 20, 40).Cubic(20 - k, 40, 0, 20 + k, 0, 20)
        .Cubic(0, 20 - k, 20 - k, 0, 20, 0).Cubic(20 + k, 0, 40, 20 - k, 40, 20).Close();
    TestHeap heap;
    // Large enough to hold the shape under each matrix, so that clipping takes nothing from the
    // sum.
    const IntRect rect{-50, -50, 150, 150};
    EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect(rect), p.range(), m, false);
    double sum = 0;
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
      painter.SetYImpl(y);
      for (int32_t x = rect.x0; x < rect.x1; ++x) sum += painter.CoverageAt(x);
    }
    // A circle of radius 20 scaled by the absolute determinant: about 1257 for the first two
    // matrices and 2827 for the third. The 0.1% allowance takes in the small difference between
    // four cubics and a true circle.
    const double area = M_PI * 400 * std::fabs(m.a * m.d - m.b * m.c);
    EXPECT_NEAR(sum, area, area * 1e-3);
  }
}

// A path that lies outside the clip, encloses no area, has no starting move or holds non-finite
// points must leave the coverage at zero.
TEST(EdgeListPainterTest, NothingToPaint) {
  struct Case {
    const char* name;
    PathBuilder path;
  } cases[] = {
      {"above the clip", PathBuilder().Rect(0, -20, 10, -5)},
      {"degenerate cubic", PathBuilder().Move(3, 3).Cubic(3, 3, 3, 3, 3, 3).Close()},
      {"starts with a line", PathBuilder().Line(0, 0).Line(9, 0).Line(9, 9).Close()},
      {"non-finite points", PathBuilder().Move(NAN, 1).Line(INFINITY, 5).Line(2, NAN).Close()},
  };
  for (const Case& c : cases) {
    TestHeap heap;
    EdgeListFillPainter painter(heap, nullptr, DeviceRegion::FromRect({0, 0, 10, 10}), c.path.range(), Matrix{},
                                false);
    testing::Coverage cov = testing::BlitToCoverage(heap, painter, {0, 0, 10, 10}, nullptr, false, 0);
    for (uint8_t v : cov.px) ASSERT_EQ(v, 0) << c.name;
  }
}

TEST(EdgeListPainterTest, ClippedEqualsUnclippedInsideTheClip) {
  PathBuilder p;
  // The closing edge from (-20, 30.2) to (3.3, 1.2) lies wholly left of the smaller clip, which
  // starts at x = 5. It still sets the winding of pixels to its right, so dropping it with the
  // clipped part would change the fill inside.
  p.Move(3.3f, 1.2f).Cubic(60, -10, 50, 70, 20.5f, 37.7f).Line(-20, 30.2f).Close();
  p.Polygon({{10, 10}, {30, 12}, {12, 28}});
  TestHeap heap;
  const IntRect full{-30, -20, 70, 60};
  EdgeListFillPainter whole(heap, nullptr, DeviceRegion::FromRect(full), p.range(), Matrix{}, false);
  testing::Coverage ref = testing::BlitToCoverage(heap, whole, full);
  const IntRect part{5, 5, 33, 30};
  EdgeListFillPainter clipped(heap, nullptr, DeviceRegion::FromRect(part), p.range(), Matrix{}, false);
  testing::Coverage got = testing::BlitToCoverage(heap, clipped, part);
  // Cutting edges at the clip may round differently, so one byte step of difference is accepted.
  for (int32_t y = part.y0; y < part.y1; ++y)
    for (int32_t x = part.x0; x < part.x1; ++x) EXPECT_NEAR(got.at(x, y), ref.at(x, y), 1) << x << "," << y;
}

}  // namespace
}  // namespace velloria::imaging_model
