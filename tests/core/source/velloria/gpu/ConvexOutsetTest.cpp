/*
 * Checks the outlines that ConvexOutset grows around rectangles, quadrilaterals and triangles,
 * against hand-worked coordinates or, for rotated shapes, against distances. Quadrilaterals and
 * triangles go in through a load call and come out of the matching spread call, so the load must
 * come first; a rectangle needs a single call. The point count returns through a reference, and a
 * null result means there is no outline.
 */
#include "velloria/gpu/ConvexOutset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using gpu::ConvexOutset;
using gpu::TessMatrix;

std::vector<std::pair<float, float>> Points(const float* out, uint32_t count) {
  std::vector<std::pair<float, float>> p;
  for (uint32_t i = 0; i < count; ++i) p.emplace_back(out[2 * i], out[2 * i + 1]);
  return p;
}

// Compares in order, so the start corner and direction of the outline matter as well as its shape.
// A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectPoints(const float* out, uint32_t count, const std::vector<std::pair<float, float>>& want,
                  const std::string& name) {
  ASSERT_NE(out, nullptr) << name;
  ASSERT_EQ(count, want.size()) << name;
  const auto got = Points(out, count);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 1e-4) << name << " point " << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-4) << name << " point " << i;
  }
}

TEST(ConvexOutset, UnitSquareAsRectangleGrowsByTheEdgeDistance) {
  ConvexOutset outset;
  const float square[] = {0, 0, 1, 0, 1, 1, 0, 1};
  uint32_t count = 0;
  const float* out = outset.SpreadRectangle(square, TessMatrix::kIdentity, count);
  ExpectPoints(out, count,
               {{-0.45f, -0.45f}, {1.45f, -0.45f}, {1.45f, 1.45f}, {-0.45f, 1.45f}}, "rectangle");
  // Listed from another corner and clockwise, the same outline comes out.
  const float turned[] = {1, 1, 1, 0, 0, 0, 0, 1};
  out = outset.SpreadRectangle(turned, TessMatrix::kIdentity, count);
  ExpectPoints(out, count,
               {{-0.45f, -0.45f}, {1.45f, -0.45f}, {1.45f, 1.45f}, {-0.45f, 1.45f}}, "rectangle from another corner");
}

TEST(ConvexOutset, QuadrilateralCornersMoveAlongTheirBisectors) {
  // Right angles (e = 0) move 0.45 x 1.4142 along each normal: 0.9 along the bisector.
  ConvexOutset outset;
  const float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
  outset.LoadQuad(square, TessMatrix::kIdentity);
  uint32_t count = 0;
  const float* out = outset.SpreadQuad(count);
  // k is about 0.636 in x and in y, which makes 0.9 along the diagonal. The expected ring starts
  // at the second input corner: (10, 0) becomes (10.636, -0.636).
  const float k = 0.45f * 1.4142f;
  ExpectPoints(out, count, {{10 + k, -k}, {10 + k, 10 + k}, {-k, 10 + k}, {-k, -k}}, "square");
  // A sharp corner (turning by about 125 degrees or more) is bevelled with two points.
  const float kite[] = {0, 0, 20, 5, 0, 10, -1, 5};
  outset.LoadQuad(kite, TessMatrix::kIdentity);
  out = outset.SpreadQuad(count);
  ASSERT_NE(out, nullptr);
  // Only the tip at (20, 5) is that sharp: its edges turn by about 152 degrees, the others by 93,
  // 23 and 93. The upper bound allows two points for each of four corners.
  EXPECT_GT(count, 4u);
  EXPECT_LE(count, 8u);
}

TEST(ConvexOutset, ShapesThatAreNotConvexGiveNoOutline) {
  ConvexOutset outset;
  // Starts non-zero so that the check for 0 below proves that SpreadQuad wrote it.
  uint32_t count = 7;
  const float dart[] = {0, 0, 10, 5, 0, 10, 3, 5};
  outset.LoadQuad(dart, TessMatrix::kIdentity);
  EXPECT_EQ(outset.SpreadQuad(count), nullptr);
  EXPECT_EQ(count, 0u);
  // Two edges cross at (5, 5), so two corners turn one way and two the other; the dart has one
  // reflex corner, at (3, 5).
  const float bowTie[] = {0, 0, 10, 10, 10, 0, 0, 10};
  outset.LoadQuad(bowTie, TessMatrix::kIdentity);
  EXPECT_EQ(outset.SpreadQuad(count), nullptr);
}

TEST(ConvexOutset, CollinearPointsGiveTheThinBoxAroundTheLongestSpan) {
  ConvexOutset outset;
  uint32_t count = 0;
  const float line[] = {0, 0, 4, 0, 10, 0};
  outset.LoadTriangle(line);
  const std::vector<std::pair<float, float>> box = {{-0.45f, 0.45f}, {-0.45f, -0.45f}, {10.45f, -0.45f}, {10.45f, 0.45f}};
  // The longest edge runs from the last point back to the first.
  const float* out = outset.SpreadTriangle(count);
  ExpectPoints(out, count, {{10.45f, -0.45f}, {10.45f, 0.45f}, {-0.45f, 0.45f}, {-0.45f, -0.45f}}, "triangle on a line");
  // A quadrilateral on one line whose longest span is a diagonal.
  const float quad[] = {0, 0, 4, 0, 10, 0, 6, 0};
  // The sides are 4, 6, 4 and 6 long but the diagonal from (0, 0) to (10, 0) is 10, so looking at
  // sides alone would give too short a box.
  outset.LoadQuad(quad, TessMatrix::kIdentity);
  out = outset.SpreadQuad(count);
  ExpectPoints(out, count, box, "quadrilateral on a line");
}

TEST(ConvexOutset, OutlineContainsTheShapeUnderRotatingMatrices) {
  ConvexOutset outset;
  const float quad[] = {0, 0, 30, 2, 28, 12, 3, 9};
  for (int step = 0; step < 16; ++step) {
    const float a = static_cast<float>(step * M_PI / 8);
    TessMatrix m;
    m.a = std::cos(a), m.b = std::sin(a), m.c = -std::sin(a), m.d = std::cos(a), m.tx = 50, m.ty = 50;
    TessMatrix::UpdateType(m);
    outset.LoadQuad(quad, m);
    uint32_t count = 0;
    const float* out = outset.SpreadQuad(count);
    ASSERT_NE(out, nullptr) << step;
    const auto ring = Points(out, count);
    // Every corner of the shape lies strictly inside the convex outline, at least 0.3 from each side.
    for (const auto& c : outset.corners) {
      for (size_t i = 0; i < ring.size(); ++i) {
        const auto& p = ring[i];
        const auto& q = ring[(i + 1) % ring.size()];
        const double len = std::hypot(q.first - p.first, q.second - p.second);
        // Signed distance of the corner from the line through p and q: the cross product divided
        // by the edge length.
        const double side = ((q.first - p.first) * (c.y - p.second) - (q.second - p.second) * (c.x - p.first)) / len;
        EXPECT_GT(std::fabs(side), 0.3) << step;
        // Multiplying by the turn at the ring's second point cancels the winding, so an inner
        // corner gives a positive product whichever way the ring runs.
        EXPECT_GT(side * ((ring[1].first - ring[0].first) * (ring[2].second - ring[1].second) -
                          (ring[1].second - ring[0].second) * (ring[2].first - ring[1].first)),
                  0)
            << step;
      }
    }
  }
}

}  // namespace
