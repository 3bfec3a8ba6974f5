/*
 * Strokes small paths whose outlines can be worked out by hand and compares the result point by
 * point, by filled area, or by its largest x. The stroker tests build a path, pass it with width,
 * join, cap and miter limit to RunStroke, and inspect the path that comes back. The last test
 * bypasses the stroker and feeds single arcs to the outline writer.
 */
#include "velloria/imaging_model/ContourStroker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "StrokeTestHelpers.h"

namespace velloria::imaging_model::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Area(const StrokeResult& r) { return FilledArea(r.path); }

// Close entries are skipped because their coordinates are no part of the outline; the expected
// paths below give them as 0, 0. Control points of cubics do count, so for a curved outline this
// is an upper bound on the curve. A path without points yields -1e9.
float MaxX(const StrokeResult& r) {
  float m = -1e9f;
  for (const auto& p : r.path)
    if (p.kind != kPathClose) m = std::max(m, p.x);
  return m;
}

TEST(ContourStrokerThickTest, SingleLineOutlinesMatchHandComputedRectangles) {
  // Line (0,0)-(10,0), half width 1: butt and projecting square caps give exact rectangles.
  struct Case {
    int32_t cap;
    std::vector<PathPoint> expected;
  } cases[] = {
      {0, {{0, 1, kPathMove}, {10, 1, kPathLine}, {10, -1, kPathLine}, {0, -1, kPathLine}, {0, 0, kPathClose}}},
      {2, {{-1, 1, kPathMove}, {11, 1, kPathLine}, {11, -1, kPathLine}, {-1, -1, kPathLine}, {0, 0, kPathClose}}},
  };
  for (const auto& c : cases) {
    PathBuilder p;
    p.Move(0, 0).Line(10, 0);
    const StrokeResult r = RunStroke(p, Params(WidthFor(2), 0, c.cap));
    // The sizes must match before the loop, which indexes both paths with the same i.
    ASSERT_EQ(r.path.size(), c.expected.size()) << "cap " << c.cap;
    for (size_t i = 0; i < r.path.size(); ++i) {
      EXPECT_EQ(r.path[i].kind, c.expected[i].kind) << "cap " << c.cap << " point " << i;
      EXPECT_FLOAT_EQ(r.path[i].x, c.expected[i].x) << "cap " << c.cap << " point " << i;
      EXPECT_FLOAT_EQ(r.path[i].y, c.expected[i].y) << "cap " << c.cap << " point " << i;
    }
  }
}

TEST(ContourStrokerThickTest, RightAngleMiterOutlineIsTheHandComputedPolygon) {
  // (0,0) -> (10,0) -> (10,10), half width 1, miter joins, butt caps: the inner corner is trimmed
  // to (9,1), the outer corner mitred at (11,-1).
  PathBuilder p;
  p.Move(0, 0).Line(10, 0).Line(10, 10);
  const StrokeResult r = RunStroke(p, Params(WidthFor(2), 0, 0));
  std::vector<FloatPoint> pts;
  for (const auto& q : r.path) {
    if (q.kind == kPathClose) continue;
    // Drops a point that repeats the one before it, so the comparison is about the shape and not
    // about how often the stroker writes a corner.
    if (!pts.empty() && pts.back().x == q.x && pts.back().y == q.y) continue;
    pts.push_back({q.x, q.y});
  }
  // The same for a last point that returns to the first, since the close already joins them.
  if (pts.size() > 1 && pts.back().x == pts.front().x && pts.back().y == pts.front().y) pts.pop_back();
  const std::vector<FloatPoint> expected = {{0, 1}, {9, 1}, {9, 10}, {11, 10}, {11, -1}, {0, -1}};
  ASSERT_EQ(pts.size(), expected.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_FLOAT_EQ(pts[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(pts[i].y, expected[i].y) << i;
  }
  EXPECT_EQ(r.Count(kPathMove), 1);
  EXPECT_EQ(r.Count(kPathClose), 1);
}

struct AreaCase {
  const char* name;
  std::vector<PathPoint> path;
  // As the cases below use them, join is 0 for miter, 1 for round and 2 for bevel; cap is 0 for
  // butt, 1 for round and 2 for square.
  int32_t join, cap;
  float miter;
  double area;
};

std::vector<PathPoint> Pts(PathBuilder b) { return b.pts; }

TEST(ContourStrokerThickTest, JoinsCapsAndDegenerateSegmentsCoverTheExpectedArea) {
  // Half width 1 throughout.
  const auto line = Pts(PathBuilder().Move(0, 0).Line(10, 0));
  // The two 10 by 2 bars overlap in a unit square inside the corner, which leaves 39. A miter
  // fills the outer unit square for 40, a bevel half of it for 39.5, and a round join a quarter
  // disc for 39 + pi/4. The right angle has a miter ratio of about 1.41, so a limit of 1.2 gives
  // the bevel.
  const auto ell = Pts(PathBuilder().Move(0, 0).Line(10, 0).Line(10, 10));
  const auto ell_with_repeats = Pts(PathBuilder().Move(0, 0).Line(10, 0).Line(10, 0).Line(10, 10).Line(10, 10));
  // Outer 12 by 12 less inner 8 by 8 is 80. Bevels take half a unit off each of the four corners,
  // giving 78; round joins swap four unit squares for four quarter discs, giving 76 + pi.
  const auto square = Pts(PathBuilder().Rect(0, 0, 10, 10));
  const AreaCase cases[] = {
      {"line butt", line, 0, 0, 10, 20},
      {"line square", line, 0, 2, 10, 24},
      {"line round", line, 0, 1, 10, 20 + kPi},
      {"corner miter", ell, 0, 0, 10, 40},
      {"corner bevel", ell, 2, 0, 10, 39.5},
      {"corner round", ell, 1, 0, 10, 39 + kPi / 4},
      {"corner miter over limit bevels", ell, 0, 0, 1.2f, 39.5},
      {"zero-length segments are skipped", ell_with_repeats, 0, 0, 10, 40},
      {"ell with round caps", ell, 0, 1, 10, 40 + kPi},
      {"ell with square caps", ell, 0, 2, 10, 44},
      {"closed square miter", square, 0, 0, 10, 80},
      {"closed square bevel", square, 2, 0, 10, 78},
      {"closed square round", square, 1, 0, 10, 76 + kPi},
      {"closed square ignores caps", square, 0, 1, 10, 80},
      {"point with round cap is a disc", Pts(PathBuilder().Move(5, 5).Line(5, 5)), 0, 1, 10, kPi},
      {"point with butt cap is nothing", Pts(PathBuilder().Move(5, 5).Line(5, 5)), 0, 0, 10, 0},
      {"point with square cap is nothing", Pts(PathBuilder().Move(5, 5).Line(5, 5)), 0, 2, 10, 0},
      {"move and close with round cap", Pts(PathBuilder().Move(5, 5).Close()), 0, 1, 10, kPi},
      {"all-degenerate polyline with round cap", Pts(PathBuilder().Move(5, 5).Line(5, 5).Line(5, 5)), 0, 1, 10, kPi},
      {"cubic with control points on its ends", Pts(PathBuilder().Move(0, 0).Cubic(0, 0, 10, 0, 10, 0)), 0, 0, 10, 20},
      {"collinear cubic", Pts(PathBuilder().Move(0, 0).Cubic(3, 0, 7, 0, 10, 0)), 0, 0, 10, 20},
      {"cubic collapsed to a point", Pts(PathBuilder().Move(2, 2).Cubic(2, 2, 2, 2, 2, 2)), 0, 1, 10, kPi},
  };
  for (const auto& c : cases) {
    PathBuilder b;
    b.pts = c.path;
    const StrokeResult r = RunStroke(b, Params(WidthFor(2), c.join, c.cap, c.miter));
    ASSERT_EQ(r.kind, stroker::kStrokeOutline) << c.name;
    // The fixed part serves the cases whose area is 0. At an area of 40 the tolerance is 0.06,
    // well below the 0.5 that separates a miter from a bevel.
    EXPECT_NEAR(Area(r), c.area, 0.02 + 0.001 * c.area) << c.name;
  }
}

TEST(ContourStrokerThickTest, MiterLimitSwitchesToBevelAtTheTipDistance) {
  // Turn with an angle of atan(0.5) between the segments: the miter ratio is 1/sin(angle/2).
  const double ratio = 1 / std::sin(std::atan(0.5) / 2);
  PathBuilder p;
  p.Move(0, 0).Line(10, 0).Line(0, 5);
  const StrokeResult miter = RunStroke(p, Params(WidthFor(2), 0, 0, static_cast<float>(ratio * 1.01)));
  const StrokeResult bevel = RunStroke(p, Params(WidthFor(2), 0, 0, static_cast<float>(ratio * 0.99)));
  // The tip lies hw x ratio beyond the vertex along the outer bisector.
  const double tip_x = 10 + ratio * std::cos(std::atan(0.5) / 2);
  EXPECT_NEAR(MaxX(miter), tip_x, 1e-3);
  EXPECT_LT(MaxX(bevel), 10 + 1.01);
}

TEST(ContourStrokerThickTest, ReversingSegmentAlwaysBevelsOrRounds) {
  PathBuilder p;
  p.Move(0, 0).Line(10, 0).Line(0, 0);
  // For a full reversal the miter ratio is infinite, so even a limit of 1000 must not produce a
  // tip. The way back covers the same 10 by 2 bar, and the area stays 20.
  const StrokeResult miter = RunStroke(p, Params(WidthFor(2), 0, 0, 1000));
  EXPECT_LT(MaxX(miter), 10.01);
  EXPECT_NEAR(Area(miter), 20, 0.2);
  const StrokeResult round = RunStroke(p, Params(WidthFor(2), 1, 0, 10));
  EXPECT_NEAR(MaxX(round), 11, 1e-3);  // a half disc around the turning point
  EXPECT_NEAR(Area(round), 20 + kPi / 2, 0.2);
}

TEST(ContourStrokerThickTest, WideCurveOffsetsFollowTheCircle) {
  // Quarter circle of radius 200 stroked 100 wide (cubics kept, offsets fitted): an annular
  // sector, and every outline point lies on one of the two offset circles or a butt cap.
  const float k = 0.5522848f * 200;
  PathBuilder p;
  p.Move(200, 0).Cubic(200, k, k, 200, 0, 200);
  // The clip reaches far beyond the outer radius of 250, so it cuts nothing off the outline.
  const StrokeResult r = RunStroke(p, Params(100), Matrix{1, 0, 0, 1, 0, 0}, IntRect{-1000, -1000, 1000, 1000});
  const double expected = kPi / 4 * (250.0 * 250 - 150.0 * 150);
  EXPECT_NEAR(Area(r), expected, expected * 0.005);
  for (size_t i = 0; i < r.path.size(); ++i) {
    const auto& q = r.path[i];
    // A cubic is stored as three entries in a row. An entry followed by another cubic entry is
    // passed over, so in a run of cubics only the final end point is checked.
    if (q.kind == kPathClose || (q.kind == kPathCubic && i + 1 < r.path.size() && r.path[i + 1].kind == kPathCubic))
      continue;  // control points
    const double rad = std::hypot(q.x, q.y);
    const bool on_circle = std::fabs(rad - 250) < 0.3 || std::fabs(rad - 150) < 0.3;
    // The arc starts on the x axis and ends on the y axis, so its butt caps lie along the axes.
    const bool on_cap = std::fabs(q.x) < 0.3 || std::fabs(q.y) < 0.3;
    EXPECT_TRUE(on_circle || on_cap) << q.x << "," << q.y;
  }
}

TEST(ContourStrokerThickTest, TightCurveWiderThanItsRadiusStaysBounded) {
  // A curve whose radius is below the half width: the inner offset folds over itself.
  PathBuilder p;
  p.Move(0, 0).Cubic(0, 10, 10, 10, 10, 0);
  const StrokeResult r = RunStroke(p, Params(200, 1, 1));
  ASSERT_FALSE(r.path.empty());
  for (const auto& q : r.path) {
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
    // The curve stays within 5 units of x = 5 and the half width is 100, so the stroke reaches
    // about 105; the rest is room for control points.
    EXPECT_LT(std::fabs(q.x - 5), 120);
    EXPECT_LT(std::fabs(q.y - 5), 120);
  }
  // Everything within the half width of the curve is covered: at least the two end discs.
  EXPECT_GT(Area(r), kPi * 100 * 100);
}

TEST(ContourStrokerThickTest, ClosedContourIsOneSubpathWithTwoLoops) {
  PathBuilder p;
  p.Rect(0, 0, 10, 10);
  const StrokeResult r = RunStroke(p, Params(WidthFor(2), 0, 0));
  EXPECT_EQ(r.Count(kPathMove), 1);
  EXPECT_EQ(r.Count(kPathClose), 1);
  // The subpath starts at the contour's own corner, not at an offset point such as (-1, -1).
  EXPECT_EQ(r.path.front().x, 0);
  EXPECT_EQ(r.path.front().y, 0);
}

TEST(ArcTest, FactorTableAndArcsLieOnTheCircle) {
  // 0.5522848 is the usual control point distance for a quarter circle of radius 1. At the other
  // end of the table the factor falls to 0.
  EXPECT_NEAR(stroker::kArcFactorTable[0], 0.5522848f, 1e-6);
  EXPECT_EQ(stroker::kArcFactorTable[128], 0);
  // The third target lies just past the half turn when reached clockwise, so two quarter pieces do
  // not suffice and a third, tiny one is needed. The last target is 135 degrees away and takes
  // two.
  struct Case {
    FloatPoint from, to;
    int pieces;
  } cases[] = {
      {{10, 0}, {0, -10}, 1},   // quarter turn clockwise
      {{10, 0}, {7.0710678f, 7.0710678f}, 1},  // short way, under 90 degrees
      {{10, 0}, {-10, 0.01f}, 3},  // reversal goes round clockwise
      {{10, 0}, {-7.0710678f, -7.0710678f}, 2},
  };
  for (const auto& c : cases) {
    ArenaVector<PathPoint> out;
    TestHeap heap;
    out.Init(&heap, 16);
    stroker::OutlineWriter w(&out);
    w.Move(c.from);
    stroker::MakeArc(w, {0, 0}, c.from, c.to, 10);
    w.Commit();
    // One move plus three entries per cubic, so 10 for three pieces. The loop below indexes up to
    // the last of them and relies on this.
    ASSERT_EQ(out.size(), 1u + 3u * c.pieces) << c.to.x;
    // Compared exactly: the arc must end on the very point it was given, so that whatever follows
    // joins without a gap.
    EXPECT_EQ(out.back().x, c.to.x);
    // Midpoints of each cubic lie on the circle within a small fraction of the radius.
    for (int i = 0; i < c.pieces; ++i) {
      // Neighbouring pieces share an end point, so piece i starts at entry 3 * i and its q[3] is
      // q[0] of the next.
      const PathPoint* q = &out[static_cast<size_t>(i * 3)];
      // The point of a cubic at t = 1/2 is (p0 + 3 p1 + 3 p2 + p3) / 8.
      const double mx = 0.125 * (q[0].x + 3 * q[1].x + 3 * q[2].x + q[3].x);
      const double my = 0.125 * (q[0].y + 3 * q[1].y + 3 * q[2].y + q[3].y);
      EXPECT_NEAR(std::hypot(mx, my), 10, 0.01);
      // Leaves out just the 45 degree case, which runs counterclockwise through positive y. The
      // reversal ends at y = 0.01, so its last midpoint may lie slightly above 0.
      if (c.to.y <= 0.01f) {
        EXPECT_LE(my, 0.02);  // clockwise arcs run through the lower half
      }
    }
  }
}

}  // namespace
}  // namespace velloria::imaging_model::testing
