/*
 * Checks line and quad segments, and the helper that splits and flattens curves, mostly against
 * answers worked out independently. Segments are built from float point arrays and intersected
 * into an sIntersection, whose tFirst and tSecond are parameters on the calling segment and on the
 * argument, and whose pts are the points themselves. Curve pieces arrive through an ISegmentSink_T
 * that records them, so a test can read their order, degree and coordinates afterwards. The random
 * tests use fixed seeds and stop at the first failing trial.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/Segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"

namespace {

using namespace BTESS;
using Line = CSegmentLine_T<float>;
using Quad = CSegmentQuad_T<float>;

TEST(Segments, LineEdgeCases) {
  float h[2][2] = {{0, 5}, {10, 5}};
  Line horizontal(h, 1);
  EXPECT_TRUE(horizontal.flags & CSegment_T<float>::kHorizontal);
  EXPECT_EQ(horizontal.ParamAtPoint(10, 5), 1.0);  // right end of a left-to-right line
  float v[2][2] = {{3, 0}, {3, 8}};
  Line vertical(v, 2);
  // A vertical line has no finite slope, so the largest finite float stands in for it.
  EXPECT_EQ(vertical.SlopeAt(0.5), 3.4028235e38f);
  float d[2][2] = {{0, 0}, {4, 8}};
  Line diag(d, 3);
  // Heights outside the line must clamp to its ends: y = -100 and y = 1e6 still have to give an x
  // between 0 and 4. Inside, x = y / 2, so y = 2 gives 1.
  for (float y : {-100.0f, 0.0f, 2.0f, 8.0f, 1e6f}) {
    const float x = diag.XAtY(y);
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 4);
  }
  EXPECT_FLOAT_EQ(diag.XAtY(2), 1);
  float out[2][2];
  // The sub-segment runs from (1, 2) to (2, 4), and the result 2 matches the two points written to
  // out.
  ASSERT_EQ(diag.SubSegment(0.25, 0.5, out), 2);
  EXPECT_FLOAT_EQ(out[0][0], 1);
  EXPECT_FLOAT_EQ(out[1][1], 4);
}

TEST(Segments, LineIntersectionTable) {
  struct Case {
    const char* name;
    float a[2][2], b[2][2];
    int count;
    uint8_t overlap;
    // tA and tB are compared just for rows with a crossing, so the zeros in the overlap and apart
    // rows carry no expectation.
    double tA, tB;
  };
  const Case cases[] = {
      {"shared end point only", {{0, 0}, {4, 4}}, {{4, 4}, {8, 0}}, 1, 0, 1, 0},
      {"crossing", {{0, 0}, {4, 4}}, {{0, 4}, {4, 0}}, 1, 0, 0.5, 0.5},
      {"collinear overlap", {{0, 0}, {4, 0}}, {{2, 0}, {6, 0}}, 0, 1, 0, 0},
      {"apart", {{0, 0}, {1, 1}}, {{3, 0}, {4, 1}}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    float a[2][2], b[2][2];
    std::copy(&c.a[0][0], &c.a[0][0] + 4, &a[0][0]);
    std::copy(&c.b[0][0], &c.b[0][0] + 4, &b[0][0]);
    Line la(a, 1), lb(b, 2);
    sIntersection r;
    la.Intersect(lb, r);
    EXPECT_EQ(r.count, c.count) << c.name;
    EXPECT_EQ(r.overlap, c.overlap) << c.name;
    if (c.count) {
      EXPECT_DOUBLE_EQ(r.tFirst[0], c.tA) << c.name;
      EXPECT_DOUBLE_EQ(r.tSecond[0], c.tB) << c.name;
    }
    // An overlap is reported with count 0, and pts then holds the ends of the common stretch: x
    // from 0 to 4 and from 2 to 6 share 2 to 4.
    if (c.overlap) {
      EXPECT_EQ(r.pts[0][0], 2);
      EXPECT_EQ(r.pts[1][0], 4);
    }
  }
}

// Random monotone quads and lines against a long-double reference.
TEST(Segments, RandomQueriesAgainstLongDouble) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 100);
  int crossings = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    // A monotone quad: control point inside the box of its ends.
    float q[3][2];
    q[0][0] = u(rng), q[0][1] = u(rng), q[2][0] = u(rng), q[2][1] = u(rng);
    const float s = u(rng) / 100, t = u(rng) / 100;
    // Placing the control between the ends in x and in y keeps the derivative from changing sign,
    // so each y has one x for the reference to find.
    q[1][0] = q[0][0] + (q[2][0] - q[0][0]) * s;
    q[1][1] = q[0][1] + (q[2][1] - q[0][1]) * t;
    Quad quad(q, 1);
    const float y = quad.YMin() + (quad.YMax() - quad.YMin()) * (u(rng) / 100);
    // Reference: bisection in long double on the monotone y(t).
    long double lo = 0, hi = 1;
    const bool up = q[2][1] >= q[0][1];
    for (int i = 0; i < 200; ++i) {
      const long double m = (lo + hi) / 2, w = 1 - m;
      const long double ym = w * w * q[0][1] + 2 * w * m * q[1][1] + m * m * q[2][1];
      // On a rising curve a value below y means the root lies later; on a falling curve it lies
      // earlier. Comparing with up handles both directions, and 200 halvings go past the precision
      // of long double.
      if ((ym < y) == up) lo = m;
      else hi = m;
    }
    const long double tr = (lo + hi) / 2, w = 1 - tr;
    const long double xr = w * w * q[0][0] + 2 * w * tr * q[1][0] + tr * tr * q[2][0];
    // On a nearly flat quad a tiny error in y becomes a large one in x. With a width of 100 and a
    // height of 0.01, an error of 1e-6 in y moves x by about 0.01, beyond the 2e-3 allowed.
    if (quad.YMax() - quad.YMin() > 1) {
      EXPECT_NEAR(quad.XAtY(y), static_cast<double>(xr), 2e-3) << trial;
    }
    // A line crossing the quad.
    float l[2][2] = {{u(rng), u(rng)}, {u(rng), u(rng)}};
    Line line(l, 2);
    sIntersection r;
    line.Intersect(quad, r);
    for (int i = 0; i < r.count; ++i) {
      ++crossings;
      // The point lies on both within a small distance.
      double px, py;
      quad.PointAt(r.tSecond[i], px, py);
      EXPECT_NEAR(px, r.pts[i][0], 1e-2) << trial;
      EXPECT_NEAR(py, r.pts[i][1], 1e-2) << trial;
      const double lx = l[0][0] + (l[1][0] - l[0][0]) * r.tFirst[i];
      const double ly = l[0][1] + (l[1][1] - l[0][1]) * r.tFirst[i];
      EXPECT_NEAR(lx, r.pts[i][0], 1e-2) << trial;
      EXPECT_NEAR(ly, r.pts[i][1], 1e-2) << trial;
    }
    if (HasFailure()) return;
  }
  // Without this floor the test would pass even if Intersect never reported a crossing.
  EXPECT_GT(crossings, 100);
}

// Random crossing lines against the crossing computed in long double.
TEST(Segments, RandomLineCrossingsAgainstLongDouble) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-50, 50);
  int checked = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    float a[2][2] = {{u(rng), u(rng)}, {u(rng), u(rng)}};
    float b[2][2] = {{u(rng), u(rng)}, {u(rng), u(rng)}};
    const long double dax = a[1][0] - (long double)a[0][0], day = a[1][1] - (long double)a[0][1];
    const long double dbx = b[1][0] - (long double)b[0][0], dby = b[1][1] - (long double)b[0][1];
    // The cross product of the two directions. Crossing both sides of a0 + ta * da = b0 + tb * db
    // with db leaves ta, and with da leaves tb. The casts come before the subtractions so that no
    // float rounding enters the reference.
    const long double den = dax * dby - day * dbx;
    if (std::fabs((double)den) < 1) continue;  // nearly parallel: the reference itself is unsteady
    const long double ta = ((b[0][0] - (long double)a[0][0]) * dby - (b[0][1] - (long double)a[0][1]) * dbx) / den;
    const long double tb = ((b[0][0] - (long double)a[0][0]) * day - (b[0][1] - (long double)a[0][1]) * dax) / den;
    Line la(a, 1), lb(b, 2);
    sIntersection r;
    la.Intersect(lb, r);
    // Crossings within 1e-4 of a segment end are neither inside nor outside and go unjudged,
    // because float rounding may decide them either way.
    const bool inside = ta > 1e-4 && ta < 1 - 1e-4 && tb > 1e-4 && tb < 1 - 1e-4;
    const bool outside = ta < -1e-4 || ta > 1 + 1e-4 || tb < -1e-4 || tb > 1 + 1e-4;
    if (inside) {
      ASSERT_EQ(r.count, 1) << trial;
      EXPECT_NEAR(r.tFirst[0], (double)ta, 1e-4) << trial;
      EXPECT_NEAR(r.tSecond[0], (double)tb, 1e-4) << trial;
      EXPECT_NEAR(r.pts[0][0], (double)(a[0][0] + ta * dax), 1e-3) << trial;
      EXPECT_NEAR(r.pts[0][1], (double)(a[0][1] + ta * day), 1e-3) << trial;
      ++checked;
    } else if (outside) {
      EXPECT_EQ(r.count, 0) << trial;
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(checked, 500);
}

// Random quads split at their extrema: monotone pieces that join up, with the split points where
// the long-double derivative vanishes.
TEST(BezierHelperRandom, QuadSplitsAgainstLongDouble) {
  // Tells pieces apart by length: 4 numbers for a line, 6 for a quad. A cubic is not recorded and
  // answers 0 where the other calls answer 1.
  struct Pieces : ISegmentSink_T<double> {
    std::vector<std::vector<double>> p;
    int32_t LineTo(double x0, double y0, double x1, double y1) override {
      p.push_back({x0, y0, x1, y1});
      return 1;
    }
    int32_t QuadTo(double x0, double y0, double x1, double y1, double x2, double y2) override {
      p.push_back({x0, y0, x1, y1, x2, y2});
      return 1;
    }
    int32_t CubicTo(double, double, double, double, double, double, double, double) override { return 0; }
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-100, 100);
  for (int trial = 0; trial < 3000; ++trial) {
    const double p0[2] = {u(rng), u(rng)}, p1[2] = {u(rng), u(rng)}, p2[2] = {u(rng), u(rng)};
    Pieces out;
    ASSERT_EQ(BezierHelper<float>::SplitQuad(p0, p1, p2, out, 1e-6), 1);
    ASSERT_FALSE(out.p.empty());
    EXPECT_EQ(out.p.front()[0], p0[0]);
    EXPECT_EQ(out.p.front()[1], p0[1]);
    const auto& last = out.p.back();
    // The end point is the last two numbers of a piece, whatever its degree. It may differ by
    // rounding, while the first point must be exact.
    EXPECT_NEAR(last[last.size() - 2], p2[0], 1e-9);
    EXPECT_NEAR(last[last.size() - 1], p2[1], 1e-9);
    for (size_t i = 0; i < out.p.size(); ++i) {
      const auto& q = out.p[i];
      if (i > 0) {
        const auto& prev = out.p[i - 1];
        EXPECT_NEAR(q[0], prev[prev.size() - 2], 1e-9);
        EXPECT_NEAR(q[1], prev[prev.size() - 1], 1e-9);
      }
      if (q.size() == 6) {
        // Monotone: the control point lies within the box of the piece's ends.
        for (int k = 0; k < 2; ++k) {
          EXPECT_GE(q[2 + k], std::min(q[k], q[4 + k]) - 1e-9) << trial;
          EXPECT_LE(q[2 + k], std::max(q[k], q[4 + k]) + 1e-9) << trial;
        }
      }
    }
    // The first split lies where the long-double derivative of x or y vanishes.
    if (out.p.size() > 1) {
      const long double sx = out.p[0][out.p[0].size() - 2], sy = out.p[0][out.p[0].size() - 1];
      bool atExtremum = false;
      for (int k = 0; k < 2; ++k) {
        // Half the derivative is (p1 - p0) + t * den, which vanishes at t = -(p1 - p0) / den. For
        // 0, 10, 0 that is -10 / -20 = 0.5. A zero den means a constant derivative and so no
        // extremum.
        const long double den = (long double)p0[k] - 2.0L * p1[k] + p2[k];
        if (den == 0) continue;
        const long double t = -((long double)p1[k] - p0[k]) / den;
        if (t <= 0 || t >= 1) continue;
        const long double w = 1 - t;
        const long double ex = w * w * p0[0] + 2 * w * t * p1[0] + t * t * p2[0];
        const long double ey = w * w * p0[1] + 2 * w * t * p1[1] + t * t * p2[1];
        atExtremum |= std::fabs((double)(ex - sx)) < 1e-7 && std::fabs((double)(ey - sy)) < 1e-7;
      }
      EXPECT_TRUE(atExtremum) << trial;
    }
    if (HasFailure()) return;
  }
}

TEST(Segments, QuadQuadCrossing) {
  // Two arcs crossing once near (5, 5).
  float a[3][2] = {{0, 0}, {5, 0}, {10, 10}};
  float b[3][2] = {{0, 10}, {0, 5}, {10, 0}};
  // The first arc is y = x² / 10 and the second x = (10 - y)² / 10, so they meet at about (5.25,
  // 2.76). The checks compare the two curves with each other rather than with that point.
  Quad qa(a, 1), qb(b, 2);
  sIntersection r;
  qa.Intersect(qb, r);
  ASSERT_EQ(r.count, 1);
  double ax, ay, bx, by;
  qa.PointAt(r.tFirst[0], ax, ay);
  qb.PointAt(r.tSecond[0], bx, by);
  EXPECT_NEAR(ax, bx, 1e-3);
  EXPECT_NEAR(ay, by, 1e-3);
  EXPECT_NEAR(ax, r.pts[0][0], 1e-3);
}

TEST(Segments, InBandCrossingAtTheBandEdge) {
  float a[2][2] = {{0, 0}, {10, 10}};
  float b[2][2] = {{10, 0}, {0, 10}};
  Line la(a, 1), lb(b, 2);
  sIntersection r;
  // The lines cross at (5, 5), exactly on the limit 5 passed in, and the crossing must still be
  // counted.
  IntersectSegmentsInBand(la, lb, 0, 5, 1.0f / 32, r, false);
  ASSERT_EQ(r.count, 1);
  EXPECT_NEAR(r.pts[0][0], 5, 1e-4);
  EXPECT_NEAR(r.pts[0][1], 5, 1e-4);
}

// Records each piece with its degree as kind and its points as a flat x, y list, so p[2] and p[3]
// are a line's end but a curve's first control point. Returning 1 reports success to the caller.
struct Collect : ISegmentSink_T<double> {
  struct Piece {
    int kind;
    std::vector<double> p;
  };
  std::vector<Piece> pieces;
  int32_t LineTo(double x0, double y0, double x1, double y1) override {
    pieces.push_back({1, {x0, y0, x1, y1}});
    return 1;
  }
  int32_t QuadTo(double x0, double y0, double x1, double y1, double x2, double y2) override {
    pieces.push_back({2, {x0, y0, x1, y1, x2, y2}});
    return 1;
  }
  int32_t CubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) override {
    pieces.push_back({3, {x0, y0, x1, y1, x2, y2, x3, y3}});
    return 1;
  }
};

TEST(BezierHelper, SplittingAndApproximation) {
  using H = BezierHelper<float>;
  {
    // Already monotone: unchanged however small.
    Collect c;
    const double p0[2] = {0, 0}, p1[2] = {0.001, 0.0005}, p2[2] = {0.002, 0.002};
    H::SplitQuad(p0, p1, p2, c, 0.1);
    ASSERT_EQ(c.pieces.size(), 1u);
    EXPECT_EQ(c.pieces[0].kind, 2);
  }
  {
    // A y extremum at t = 1/2: two pieces whose shared control y is the extremum's.
    Collect c;
    // The extremum is at y = 5. Halving gives the controls (2.5, 5) and (7.5, 5) and the joint (5,
    // 5), so p[3] is 5 in both pieces and the second starts at x = 5.
    const double p0[2] = {0, 0}, p1[2] = {5, 10}, p2[2] = {10, 0};
    H::SplitQuad(p0, p1, p2, c, 0.01);
    ASSERT_EQ(c.pieces.size(), 2u);
    EXPECT_DOUBLE_EQ(c.pieces[0].p[3], 5);
    EXPECT_DOUBLE_EQ(c.pieces[1].p[3], 5);
    EXPECT_DOUBLE_EQ(c.pieces[1].p[0], 5);
  }
  {
    // A cubic that is exactly a quad: one QuadTo.
    Collect c;
    const double p0[2] = {0, 0}, p1[2] = {2, 4}, p2[2] = {4, 4}, p3[2] = {6, 0};  // from quad (0,0),(3,6),(6,0)
    H::CubicToQuads(p0, p1, p2, p3, c, 0.01);
    ASSERT_EQ(c.pieces.size(), 1u);
    // The quad's control comes back as (3 * p1 - p0) / 2, here (6 / 2, 12 / 2) = (3, 6).
    EXPECT_NEAR(c.pieces[0].p[2], 3, 1e-12);
    EXPECT_NEAR(c.pieces[0].p[3], 6, 1e-12);
  }
  {
    // Flattening stays within the depth bound (16 halvings), even for huge curves.
    Collect c;
    const double p0[2] = {0, 0}, p1[2] = {1e30, 1e30}, p2[2] = {-1e30, 1e30}, p3[2] = {1, 0};
    H::FlattenCubic(p0, p1, p2, p3, c, 0.25, 0);
    // 16 halvings give at most 2^16 = 65536 lines. The last x must be exactly 1, a value that
    // would vanish if added to 1e30 in double, so the end point has to survive unrounded.
    EXPECT_LE(c.pieces.size(), 65536u);
    EXPECT_EQ(c.pieces.back().p[2], 1);
  }
  {
    // A circle quarter cubic flattened: every line end lies on the curve's neighbourhood.
    Collect c;
    const double k = 0.5522847 * 100;
    const double p0[2] = {100, 0}, p1[2] = {100, k}, p2[2] = {k, 100}, p3[2] = {0, 100};
    H::FlattenCubic(p0, p1, p2, p3, c, 0.1, 0);
    // The cubic itself strays from the circle by about 0.03 at this radius, so 0.2 leaves room for
    // that as well as for flattening.
    for (const auto& piece : c.pieces) EXPECT_NEAR(std::hypot(piece.p[2], piece.p[3]), 100, 0.2);
  }
}

TEST(BezierHelper, CubicSplitAtCoincidentExtrema) {
  // Symmetric cubic whose x and y extrema fall together at t = 1/2.
  Collect c;
  const double p0[2] = {0, 0}, p1[2] = {10, 10}, p2[2] = {10, 10}, p3[2] = {0, 0.0};
  BezierHelper<float>::SplitCubic(p0, p1, p2, p3, c, 0.01);
  // Equal split parameters for x and y must give one cut, not an empty piece between two cuts.
  // Both derivatives vanish there, so the first piece's second control falls on its end, at (7.5,
  // 7.5).
  ASSERT_EQ(c.pieces.size(), 2u);
  EXPECT_EQ(c.pieces[0].kind, 3);
  EXPECT_DOUBLE_EQ(c.pieces[0].p[4], c.pieces[0].p[6]);
  EXPECT_DOUBLE_EQ(c.pieces[0].p[5], c.pieces[0].p[7]);
}

}  // namespace
