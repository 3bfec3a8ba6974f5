/*
 * Tests the triangulator directly, with a recording hook in place of a real output.
 * TriangulateRing saves the hook's state, feeds in the ring and keeps the return value, triangle
 * count and recorded streams in a Result. ExpectCovers judges those by total area and by point
 * sampling against the ring, so no particular triangulation is expected. Other tests look at
 * refusal, degenerate rings, repeatability and the grown outline that spreading produces.
 */
#include "velloria/gpu/Seidel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ring = std::vector<std::pair<double, double>>;

// Records the output the triangulator writes, with the save/restore of the vertex stream.
class RecordingHook final : public gpu::SeidelHook {
 public:
  std::vector<std::pair<float, float>> vertices;
  std::vector<uint32_t> indices;
  // Vertex counts used as a stack of marks; restoring cuts the vertices back to the latest mark
  // and leaves the indices alone.
  std::vector<size_t> saved;
  bool spread = false;

  void AddIndex(uint32_t index) override { indices.push_back(index); }
  void SaveOutput() override { saved.push_back(vertices.size()); }
  void RestoreOutput() override {
    // A restore without a matching save does nothing, as back() on an empty vector is undefined.
    if (saved.empty()) return;
    vertices.resize(saved.back());
    saved.pop_back();
  }
  uint32_t AddVertex(float x, float y) override {
    vertices.emplace_back(x, y);
    // Returns the position of the vertex just stored, which is the number the triangulator later
    // hands to AddIndex.
    return static_cast<uint32_t>(vertices.size() - 1);
  }
  uint8_t WantsSpread() override { return spread; }
  uint8_t WantsHalfSpread() override { return 0; }
};

struct Result {
  int ok = 0;
  uint32_t triangles = 0;
  // Lives outside the triangulator, which gets just a pointer to it, so the output can be examined
  // after the run. Use a fresh Result per run: the vectors are not cleared, and the coverage check
  // expects indices from a single run.
  RecordingHook hook;
};

void TriangulateRing(const Ring& ring, Result& r, uint32_t mode = gpu::Seidel::kDetermine) {
  gpu::detail::SeidelPrivate<float> seidel(&r.hook);
  // Must come before the ring's points are added, so that a restore during spreading drops them
  // and leaves the grown outline alone.
  r.hook.SaveOutput();
  seidel.Reserve(static_cast<uint32_t>(ring.size()));
  // The hook stores the point first, and the index it returns travels with the point into the
  // triangulator.
  for (const auto& [x, y] : ring) seidel.AddVertex(x, y, r.hook.AddVertex(float(x), float(y)));
  r.ok = seidel.Triangulate(r.triangles, mode);
}

double RingArea(const Ring& ring) {
  double s = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const auto& [x0, y0] = ring[i];
    const auto& [x1, y1] = ring[(i + 1) % ring.size()];
    // Shoelace sum, with the modulo joining the last point to the first. The sign depends on
    // direction and is dropped on return, so a reversed ring has the same area.
    s += x0 * y1 - x1 * y0;
  }
  return std::fabs(s) / 2;
}

bool InsideRing(const Ring& ring, double px, double py) {
  bool in = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const auto& [xi, yi] = ring[i];
    const auto& [xj, yj] = ring[j];
    // Counts edges crossed by a ray towards larger x. The first test is false for horizontal
    // edges, so the division never meets yj == yi. For (5, 5) in a square from 0 to 10, the edge
    // at x = 10 toggles and the one at x = 0 does not: inside.
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Positive when the point lies left of the line from a to b, with y pointing up. The subtraction
// is done in double to keep precision at the huge coordinates.
double Cross(std::pair<float, float> a, std::pair<float, float> b, double px, double py) {
  return (double(b.first) - a.first) * (py - a.second) - (double(b.second) - a.second) * (px - a.first);
}

// Triangles must add up to the ring's area and cover every sample
// point inside the ring exactly once and every point outside not at all.
void ExpectCovers(const Ring& ring, const Result& r, const std::string& name) {
  ASSERT_EQ(r.ok, 1) << name;
  ASSERT_EQ(r.hook.indices.size(), r.triangles * 3u) << name;
  const auto& v = r.hook.vertices;
  double area = 0;
  for (size_t t = 0; t < r.hook.indices.size(); t += 3) {
    // at() throws on an index out of range, so this pass has vetted the indices before the
    // sampling below uses plain [].
    const auto a = v.at(r.hook.indices[t]), b = v.at(r.hook.indices[t + 1]), c = v.at(r.hook.indices[t + 2]);
    area += std::fabs(Cross(a, b, c.first, c.second)) / 2;
  }
  const double expected = RingArea(ring);
  // The area sum catches slivers and gaps that fall between samples. The tolerance is relative so
  // that it fits coordinates in the millions as well as fractions.
  EXPECT_NEAR(area, expected, expected * 1e-5 + 1e-9) << name;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const auto& [x, y] : ring) {
    minX = std::fmin(minX, x), maxX = std::fmax(maxX, x), minY = std::fmin(minY, y), maxY = std::fmax(maxY, y);
  }
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      // Offsets that never fall on the fixtures' edges.
      const double px = minX + (maxX - minX) * (i + 0.3183) / 40, py = minY + (maxY - minY) * (j + 0.2718) / 40;
      int cover = 0;
      for (size_t t = 0; t < r.hook.indices.size(); t += 3) {
        const auto a = v[r.hook.indices[t]], b = v[r.hook.indices[t + 1]], c = v[r.hook.indices[t + 2]];
        const double ab = Cross(a, b, px, py), bc = Cross(b, c, px, py), ca = Cross(c, a, px, py);
        if ((ab > 0 && bc > 0 && ca > 0) || (ab < 0 && bc < 0 && ca < 0)) ++cover;
      }
      EXPECT_EQ(cover, InsideRing(ring, px, py) ? 1 : 0) << name << " at " << px << "," << py;
    }
  }
}

Ring Reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

// Tips sit at even x and height 10, notches at odd x and height 1. A comb has 2 * teeth + 3
// points: one tooth gives (0, 0), (2, 0), (2, 10), (1, 1), (0, 10).
Ring Comb(int teeth, double scale) {
  Ring r = {{0, 0}, {teeth * 2.0 * scale, 0}};
  for (int t = teeth - 1; t >= 0; --t) {
    r.emplace_back((2 * t + 2) * scale, 10 * scale);
    r.emplace_back((2 * t + 1) * scale, 1 * scale);
  }
  r.emplace_back(0, 10 * scale);
  return r;
}

Ring Star(int points, double outer, double inner) {
  Ring r;
  for (int i = 0; i < 2 * points; ++i) {
    // Even steps take the outer radius and odd ones the inner, so Star(7, 50, 20) has 14 points.
    const double angle = M_PI * i / points, radius = i % 2 ? inner : outer;
    r.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
  }
  return r;
}

TEST(Seidel, SimpleRingsAreCoveredExactlyOnce) {
  const std::vector<std::pair<std::string, Ring>> cases = {
      {"triangle", {{0, 0}, {10, 0}, {0, 10}}},
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"L shape", {{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 10}, {0, 10}}},
      {"collinear and repeated points", {{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {0, 10}}},
      {"closed ring repeating its first point", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"concave star", Star(7, 50, 20)},
      {"comb with many spikes", Comb(50, 1)},
      {"combs of every size", Comb(17, 1)},
      {"huge coordinates", Comb(8, 1e6)},
      {"huge star", Star(5, 4e6, 1e6)},
      {"small polygon", {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0.25, 0.1}, {0, 0.5}}},
  };
  for (const auto& [name, ring] : cases) {
    // Both directions are run because the default mode leaves the triangulator to determine the
    // orientation itself.
    for (const Ring& r : {ring, Reversed(ring)}) {
      Result result;
      TriangulateRing(r, result);
      ExpectCovers(r, result, name);
    }
  }
}

// Many local extremes, several on one height: every shuffle of the segments must thread.
TEST(Seidel, CombsOfEverySizeAreTriangulated) {
  for (int teeth = 1; teeth <= 40; ++teeth) {
    for (const Ring& r : {Comb(teeth, 1), Reversed(Comb(teeth, 1))}) {
      Result result;
      TriangulateRing(r, result);
      ASSERT_EQ(result.ok, 1) << teeth << " teeth";
      // A simple ring of n points gives n - 2 triangles: 40 teeth make 83 points and 81 triangles.
      EXPECT_EQ(result.triangles, r.size() - 2) << teeth << " teeth";
    }
  }
}

TEST(Seidel, RotatedRectanglesUnderEveryGivenOrientation) {
  for (int step = 0; step < 24; ++step) {
    // Steps of 15 degrees; the extra 0.01 radians keeps the sides from being exactly horizontal or
    // vertical.
    const double a = step * M_PI / 12 + 0.01, c = std::cos(a), s = std::sin(a);
    Ring ring;
    for (const auto& [x, y] : Ring{{0, 0}, {40, 0}, {40, 7}, {0, 7}}) ring.emplace_back(100 + c * x - s * y, 100 + s * x + c * y);
    Result determined, told;
    TriangulateRing(ring, determined);
    ExpectCovers(ring, determined, "rotation " + std::to_string(step));
    // The base rectangle runs counterclockwise and rotation keeps that, so the stated orientation
    // is true at every step.
    TriangulateRing(ring, told, gpu::Seidel::kCounterClockwise);
    ExpectCovers(ring, told, "given orientation " + std::to_string(step));
  }
}

TEST(Seidel, RefusesWhatItCannotTriangulateWithoutTriangles) {
  const std::vector<std::pair<std::string, Ring>> cases = {
      {"pentagram", {{0, 0}, {2, 6}, {4, 0}, {-1, 4}, {5, 4}}},
      {"collinear points", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}},
      {"two squares touching at a corner", {{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 5}, {0, 5}}},
      {"a spike back along an edge", {{0, 0}, {10, 0}, {10, 10}, {10, -5}, {0, 10}}},
      {"not-a-number points", {{0, 0}, {NAN, 0}, {10, 10}, {0, 10}}},
  };
  for (const auto& [name, ring] : cases) {
    Result result;
    TriangulateRing(ring, result);
    EXPECT_EQ(result.ok, 0) << name;
    EXPECT_EQ(result.triangles, 0u) << name;
  }
}

TEST(Seidel, FewerThanThreeDistinctPointsSucceedEmpty) {
  // The last ring has three points, but they are only 0.001 apart and count as coinciding. Such
  // rings succeed with no triangles, unlike the collinear ring above, which is refused.
  for (const Ring& ring : {Ring{}, Ring{{1, 1}}, Ring{{0, 0}, {5, 5}}, Ring{{0, 0}, {0.001, 0}, {0, 0.001}}}) {
    Result result;
    TriangulateRing(ring, result);
    EXPECT_EQ(result.ok, 1);
    EXPECT_EQ(result.triangles, 0u);
    EXPECT_TRUE(result.hook.indices.empty());
  }
}

TEST(Seidel, SameRingGivesTheSameTrianglesWhateverCameBefore) {
  const Ring ring = Star(9, 30, 12);
  Result before;
  TriangulateRing(ring, before);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> coord(-100, 100);
  for (int i = 0; i < 1000; ++i) {
    Ring other;
    // Rings of 3 to 11 random points, many of them crossing themselves, so refused runs are likely
    // to be in the mix as well. The fixed seed makes the sequence repeatable.
    for (int k = 0; k < 3 + i % 9; ++k) other.emplace_back(coord(gen), coord(gen));
    Result ignored;
    TriangulateRing(other, ignored);
  }
  Result after;
  TriangulateRing(ring, after);
  // Compares the index order and not just coverage, so state carried over from the runs in between
  // would show up here.
  EXPECT_EQ(before.hook.indices, after.hook.indices);
}

TEST(Seidel, SpreadReplacesTheOutlineByItsDilation) {
  // A collinear point moves 0.9 along its normal; a right-angle corner 0.9 along its bisector.
  const Ring ring = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
  Result r;
  r.hook.spread = true;
  TriangulateRing(ring, r);
  ASSERT_EQ(r.ok, 1);
  // Without the rollback there would be 10 vertices, the five originals followed by the five grown
  // ones.
  ASSERT_EQ(r.hook.vertices.size(), 5u);  // the polygon's own points were rolled back
  EXPECT_NEAR(r.hook.vertices[1].first, 5, 1e-5);
  EXPECT_NEAR(r.hook.vertices[1].second, -0.9, 1e-5);
  // 0.9 along the diagonal is 0.9 / 1.4142 on each axis, the same as 0.45 * 1.4142, about 0.636.
  EXPECT_NEAR(r.hook.vertices[0].first, -0.45 * 1.4142, 1e-5);
  EXPECT_NEAR(r.hook.vertices[0].second, -0.45 * 1.4142, 1e-5);
  Ring grown;
  for (const auto& [x, y] : r.hook.vertices) grown.emplace_back(x, y);
  // The indices must refer to the vertices as numbered after the rollback, so the grown points
  // serve as both ring and vertex list.
  ExpectCovers(grown, r, "spread square");
}

}  // namespace
