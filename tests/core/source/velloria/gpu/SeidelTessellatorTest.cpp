/*
 * Runs whole paths through SeidelTessellator into a Tessellator and checks counts, area and
 * rollback. Paths are parallel lists of ops and points, built by Polygon or by hand for curves. A
 * fill that returns 1 appends to the output, and one that returns 0 must leave earlier vertices
 * and indices as they were. Default options grow the outline, so tests that need the exact shape
 * pass NoSpread.
 */
#include "TessTestSupport.h"
#include "velloria/gpu/SeidelTessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tess_test::Path;

using gpu::SeidelTessellator;
using gpu::TessMatrix;
using gpu::TessOptions;
using gpu::TessPath;

// The close op carries the first point again, so ops and points stay in step. The ring must not be
// empty, as ring[0] is read unconditionally.
Path Polygon(const std::vector<std::pair<float, float>>& ring) {
  Path p;
  for (size_t i = 0; i < ring.size(); ++i) p.Add(i ? TessPath::kOpLine : TessPath::kOpMove, ring[i].first, ring[i].second);
  p.Add(TessPath::kOpClose, ring[0].first, ring[0].second);
  return p;
}

std::vector<float> Floats(const gpu::TessChunkList& list) { return tess_test::Read<float>(list); }
std::vector<uint32_t> Indices(const gpu::TessChunkList& list) { return tess_test::Read<uint32_t>(list); }

// The area the emitted triangles cover (they never overlap for a simple ring).
double TriangleArea(const gpu::Tessellator& t) {
  const auto v = Floats(t.vertexStream());
  const auto idx = Indices(t.indexStream());
  double area = 0;
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    const float *a = &v[2 * idx[i]], *b = &v[2 * idx[i + 1]], *c = &v[2 * idx[i + 2]];
    // Half the absolute cross product, so triangle direction does not matter; overlapping
    // triangles would be counted twice and push the sum above the shape's area.
    area += std::fabs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0])) / 2;
  }
  return area;
}

TessOptions NoSpread() {
  TessOptions o;
  o.kindFlags = SeidelTessellator::kNoSpreadFlag;
  return o;
}

TEST(SeidelTessellator, FillsThroughTheMatrix) {
  gpu::Tessellator out;
  SeidelTessellator seidel(out);
  TessMatrix m;
  m.a = 2, m.d = 3, m.tx = 5;
  TessMatrix::UpdateType(m);
  const Path l = Polygon({{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 10}, {0, 10}});
  ASSERT_EQ(seidel.Fill(m, uint32_t(l.ops.size()), l.points.data(), l.ops.data(), NoSpread()), 1);
  // A simple ring of 6 points splits into 6 - 2 = 4 triangles, hence 12 indices.
  EXPECT_EQ(out.vertexCount(), 6u);
  EXPECT_EQ(out.indexCount(), 12u);
  // The L is 10 * 3 + 3 * 7 = 51 before the matrix, which scales areas by 2 * 3 = 6, giving 306.
  EXPECT_NEAR(TriangleArea(out), 51.0 * 6, 1e-3);
  // The first point has x = 0, so it lands at 0 * 2 + 5.
  EXPECT_EQ(Floats(out.vertexStream())[0], 5.0f);
}

TEST(SeidelTessellator, CurvesAreFlattenedIntoTheRing) {
  gpu::Tessellator out;
  SeidelTessellator seidel(out);
  // A circle of radius 10 from four cubics.
  const float k = 10 * 0.5522847f;
  Path p;
  p.Add(TessPath::kOpMove, 10, 0);
  const float arcs[4][6] = {{10, k, k, 10, 0, 10}, {-k, 10, -10, k, -10, 0}, {-10, -k, -k, -10, 0, -10}, {k, -10, 10, -k, 10, 0}};
  for (const auto& a : arcs) {
    // One cubic takes three entries, two control points and the end point, all under the same op.
    for (int i = 0; i < 3; ++i) p.Add(TessPath::kOpCubic, a[2 * i], a[2 * i + 1]);
  }
  ASSERT_EQ(seidel.Fill(TessMatrix::kIdentity, uint32_t(p.ops.size()), p.points.data(), p.ops.data(), NoSpread()), 1);
  // Two segments per cubic would give 8 vertices, so more than 8 means at least one arc was split
  // further.
  EXPECT_GT(out.vertexCount(), 8u);
  EXPECT_NEAR(TriangleArea(out), M_PI * 100, M_PI * 100 * 0.05);
}

TEST(SeidelTessellator, RefusedFillsLeaveTheOutputAsItWas) {
  Path twoContours = Polygon({{0, 0}, {5, 0}, {5, 5}});
  const Path second = Polygon({{10, 10}, {15, 10}, {15, 15}});
  twoContours.ops.insert(twoContours.ops.end(), second.ops.begin(), second.ops.end());
  twoContours.points.insert(twoContours.points.end(), second.points.begin(), second.points.end());
  std::vector<std::pair<float, float>> many;
  // 39 * 0.157 is about 6.12, short of a full turn, so the 40 points make a simple ring and their
  // number is what gets it refused.
  for (int i = 0; i < 40; ++i) many.emplace_back(std::cos(i * 0.157f) * 50, std::sin(i * 0.157f) * 50);
  const std::vector<std::pair<std::string, Path>> cases = {
      {"self-intersecting", Polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}})},
      {"two contours", twoContours},
      {"more than thirty points", Polygon(many)},
      {"collinear", Polygon({{0, 0}, {1, 1}, {2, 2}, {3, 3}})},
  };
  for (bool spread : {false, true}) {
    for (const auto& [name, path] : cases) {
      gpu::Tessellator out;
      SeidelTessellator seidel(out);
      // Something must already be in both streams, or a refusal that wiped the whole output would
      // look the same as a correct rollback.
      out.AddVertex(1, 2);
      out.AddIndex(0);
      TessOptions options = spread ? TessOptions{} : NoSpread();
      EXPECT_EQ(seidel.Fill(TessMatrix::kIdentity, uint32_t(path.ops.size()), path.points.data(), path.ops.data(), options), 0)
          << name;
      EXPECT_EQ(out.vertexCount(), 1u) << name;
      EXPECT_EQ(out.indexCount(), 1u) << name;
      // Reads the streams themselves as well, since the counters could be reset while stale data
      // stayed behind.
      EXPECT_EQ(Floats(out.vertexStream()).size(), 2u) << name;
      EXPECT_EQ(Indices(out.indexStream()).size(), 1u) << name;
    }
  }
}

TEST(SeidelTessellator, SpreadOutputHoldsOnlyTheGrownOutline) {
  gpu::Tessellator out;
  SeidelTessellator seidel(out);
  out.AddVertex(100, 100);  // an earlier path's vertex stays
  const Path square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  ASSERT_EQ(seidel.Fill(TessMatrix::kIdentity, uint32_t(square.ops.size()), square.points.data(), square.ops.data(),
                        TessOptions{}),
            1);
  // One earlier vertex plus four grown corners; had the square's own corners stayed, there would
  // be 9.
  EXPECT_EQ(out.vertexCount(), 5u);
  const auto v = Floats(out.vertexStream());
  EXPECT_EQ(v[0], 100.0f);
  // Each corner moves 0.45 * 1.4142, about 0.636, outwards on both axes, so the side becomes about
  // 11.27 and the area about 127.08.
  EXPECT_NEAR(TriangleArea(out), (10 + 2 * 0.45 * 1.4142) * (10 + 2 * 0.45 * 1.4142), 1e-3);
  // Index 0 belongs to the earlier vertex, so the new triangles must start from 1.
  for (uint32_t i : Indices(out.indexStream())) EXPECT_GE(i, 1u);
}

}  // namespace
