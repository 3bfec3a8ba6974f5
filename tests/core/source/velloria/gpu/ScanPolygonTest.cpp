/*
 * Checks polygon filling by sampling instead of comparing triangle lists, so the triangulation
 * itself may change freely. Shapes go contour by contour through ScanPolygon into a Tessellator,
 * whose two streams are read back as floats and indices. ExpectCovers then compares the triangles
 * over each sample point with what the winding number and fill rule predict. Refused and
 * degenerate input is checked through the return value and the output counts.
 */
#include "TessTestSupport.h"
#include "velloria/gpu/ScanPolygon.h"
#include "velloria/gpu/Tessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tess_test::Contour;
using tess_test::Shape;
using tess_test::Read;
using tess_test::Winding;

using gpu::ScanPolygon;

struct Fill {
  std::vector<float> v;
  std::vector<uint32_t> idx;
};

// An empty shape is allowed and reaches Fill with no contours, but a contour must hold at least
// one point because c[0] is read unchecked.
Fill FillShape(const Shape& shape, int32_t rule, int* ok = nullptr) {
  ScanPolygon poly;
  for (const Contour& c : shape) {
    poly.MoveTo(c[0].first, c[0].second);
    for (size_t i = 1; i < c.size(); ++i) poly.LineTo(c[i].first, c[i].second);
    poly.Close();
  }
  gpu::Tessellator out;
  const int r = poly.Fill(out, rule);
  if (ok) *ok = r;
  return {Read<float>(out.vertexStream()), Read<uint32_t>(out.indexStream())};
}

// Every sample point is covered once inside (under the rule) and never outside: no gaps, no overlaps.
void ExpectCovers(const Shape& shape, int32_t rule, const std::string& name) {
  int ok = 0;
  const Fill f = FillShape(shape, rule, &ok);
  // ASSERT leaves just this helper, so a failing shape does not keep the caller's remaining cases
  // from running.
  ASSERT_EQ(ok, 1) << name;
  ASSERT_EQ(f.idx.size() % 3, 0u) << name;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const Contour& c : shape) {
    for (const auto& [x, y] : c) {
      minX = std::fmin(minX, x), maxX = std::fmax(maxX, x), minY = std::fmin(minY, y), maxY = std::fmax(maxY, y);
    }
  }
  for (int i = 0; i < 48; ++i) {
    for (int j = 0; j < 48; ++j) {
      // The uneven fractions keep samples off the fixtures' edges, where the strict side tests
      // would count no triangle. For a box from 0 to 30 the first px is 30 * 0.3183 / 48, about
      // 0.199.
      const double px = minX + (maxX - minX) * (i + 0.3183) / 48, py = minY + (maxY - minY) * (j + 0.2718) / 48;
      int cover = 0;
      for (size_t t = 0; t < f.idx.size(); t += 3) {
        const float* a = &f.v[2 * f.idx[t]];
        const float* b = &f.v[2 * f.idx[t + 1]];
        const float* c = &f.v[2 * f.idx[t + 2]];
        auto side = [&](const float* p, const float* q) {
          return (double(q[0]) - p[0]) * (py - p[1]) - (double(q[1]) - p[1]) * (px - p[0]);
        };
        const double ab = side(a, b), bc = side(b, c), ca = side(c, a);
        // Either orientation counts, since the triangles' direction is not part of what is
        // checked.
        if ((ab > 0 && bc > 0 && ca > 0) || (ab < 0 && bc < 0 && ca < 0)) ++cover;
      }
      const int w = Winding(shape, px, py);
      // The low bit also works for negative windings: -1 & 1 is 1, so a contour wound the other
      // way is still odd.
      const bool in = rule == ScanPolygon::kEvenOdd ? (w & 1) != 0 : w != 0;
      EXPECT_EQ(cover, in ? 1 : 0) << name << " at " << px << "," << py;
    }
  }
}

Contour Square(double x, double y, double s, bool reversed = false) {
  Contour c = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  // Reversal flips the sign of the winding. A hole wound like its outer square has winding 2 and
  // is filled under non-zero; a reversed one has 0 and stays empty.
  if (reversed) std::reverse(c.begin(), c.end());
  return c;
}

TEST(ScanPolygon, CoversTheInsideUnderEitherRule) {
  Contour comb = {{0, 0}, {60, 0}};
  // Goes back from right to left, from (60, 10) and (59, 1) down to (2, 10) and (1, 1); Close
  // supplies the last edge to the origin.
  for (int t = 29; t >= 0; --t) comb.insert(comb.end(), {{2.0 * t + 2, 10}, {2.0 * t + 1, 1}});
  const std::vector<std::pair<std::string, Shape>> cases = {
      {"pentagram", {{{0, 0}, {20, 60}, {40, 0}, {-10, 40}, {50, 40}}}},
      {"square with a hole wound the same way", {Square(0, 0, 30), Square(10, 10, 10)}},
      {"square with a hole wound against", {Square(0, 0, 30), Square(10, 10, 10, true)}},
      {"two touching squares", {Square(0, 0, 10), Square(10, 10, 10)}},
      {"overlapping squares", {Square(0, 0, 20), Square(10, 5, 20)}},
      {"bow tie", {{{0, 0}, {30, 30}, {30, 0}, {0, 30}}}},
      {"collinear and repeated points", {{{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}}}},
      {"comb with many spikes", {comb}},
      {"huge coordinates", {Square(-4e6, -4e6, 8e6), Square(-1e6, -1e6, 2e6, true)}},
  };
  for (const auto& [name, shape] : cases) {
    ExpectCovers(shape, ScanPolygon::kEvenOdd, name + " (even-odd)");
    ExpectCovers(shape, ScanPolygon::kNonZero, name + " (non-zero)");
  }
}

TEST(ScanPolygon, PentagramCentreDependsOnTheRule) {
  const Shape star = {{{0, 0}, {20, 60}, {40, 0}, {-10, 40}, {50, 40}}};
  EXPECT_EQ(std::abs(Winding(star, 20, 30)), 2);  // the fixture's centre is wound twice
  ExpectCovers(star, ScanPolygon::kEvenOdd, "centre empty");
  ExpectCovers(star, ScanPolygon::kNonZero, "centre filled");
}

TEST(ScanPolygon, RefusesNonFinitePointsAndLeavesTheOutputAlone) {
  // 1e30 is finite even as a float, so it tests a refusal by size and not just by finiteness.
  for (double bad : {double(NAN), double(INFINITY), 1e30}) {
    ScanPolygon poly;
    poly.MoveTo(0, 0);
    poly.LineTo(10, 0);
    poly.LineTo(bad, 5);
    gpu::Tessellator out;
    out.AddVertex(1, 1);
    EXPECT_EQ(poly.Fill(out, ScanPolygon::kNonZero), 0);
    EXPECT_EQ(out.vertexCount(), 1u);
    EXPECT_EQ(out.indexCount(), 0u);
  }
}

TEST(ScanPolygon, TinyAndEmptyShapesGiveNothingOrSnappedSpans) {
  int ok = 0;
  // Below the 1/32 grid everything snaps onto one line: nothing to fill, but no failure.
  Fill f = FillShape({{{0, 0}, {0.01, 0}, {0.01, 0.01}}}, ScanPolygon::kNonZero, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(f.idx.empty());
  f = FillShape({}, ScanPolygon::kEvenOdd, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(f.idx.empty());
  // 0.25 is 8 steps of the 1/32 grid, so the corners do not move and exact coverage can be
  // expected.
  ExpectCovers({Square(0, 0, 0.25)}, ScanPolygon::kNonZero, "quarter-pixel square");
}

}  // namespace
