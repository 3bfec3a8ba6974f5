// The same polygon gives the same triangles through the triangulator route and the scanline
// route whatever was filled before it, on one thread or on several at once (each painting thread
// has its own tessellator; the triangulator's shuffle is seeded per polygon).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "velloria/gpu/SeidelTessellator.h"
#include "velloria/gpu/ShapesTessellator.h"
#include "velloria/gpu/Tessellator.h"

namespace {

using gpu::TessPath;

// Each op, the close included, has one x, y pair in points, so points holds twice as many floats
// as ops has entries.
struct Path {
  std::vector<uint32_t> ops;
  std::vector<float> points;
};

// Even steps lie on the outer radius and odd ones on the inner. Seven points give 14 corners plus
// a close that repeats the first corner: 15 ops and 30 floats.
Path Star(int points, float cx, float cy, float outer, float inner, float turn) {
  Path p;
  for (int i = 0; i < 2 * points; ++i) {
    const double a = M_PI * i / points + turn, r = i % 2 ? inner : outer;
    p.ops.push_back(i == 0 ? TessPath::kOpMove : TessPath::kOpLine);
    p.points.push_back(static_cast<float>(cx + r * std::cos(a)));
    p.points.push_back(static_cast<float>(cy + r * std::sin(a)));
  }
  p.ops.push_back(TessPath::kOpClose);
  p.points.push_back(p.points[0]);
  p.points.push_back(p.points[1]);
  return p;
}

// Draws 3 to 14 points with no close op; the edges may cross. The result depends only on the
// generator's state, so a seed fixes the whole sequence.
Path Random(std::mt19937& gen) {
  std::uniform_real_distribution<float> coord(-50, 150);
  Path p;
  const int n = 3 + static_cast<int>(gen() % 12);
  for (int i = 0; i < n; ++i) {
    p.ops.push_back(i == 0 ? TessPath::kOpMove : TessPath::kOpLine);
    p.points.push_back(coord(gen));
    p.points.push_back(coord(gen));
  }
  return p;
}

struct Result {
  int seidel = 0, scan = 0;
  std::vector<unsigned char> seidelVertices, seidelIndices, scanVertices, scanIndices;
  bool operator==(const Result&) const = default;
};

std::vector<unsigned char> Bytes(const gpu::TessChunkList& list) {
  std::vector<unsigned char> out(list.Size());
  list.CopyTo(out.data());
  return out;
}

// The triangulator must have been built on the same out, since its result is read from out's
// streams. Each route's bytes are copied before the next Reset, so neither result contains the
// other's output.
Result Fill(gpu::Tessellator& out, gpu::SeidelTessellator& seidel, const Path& p) {
  Result r;
  gpu::TessOptions options;
  const auto n = static_cast<uint32_t>(p.ops.size());
  out.Reset();
  r.seidel = seidel.Fill(gpu::TessMatrix::kIdentity, n, p.points.data(), p.ops.data(), options);
  r.seidelVertices = Bytes(out.vertexStream());
  r.seidelIndices = Bytes(out.indexStream());
  out.Reset();
  options.fillRule = 1;
  r.scan = out.Shapes().FillPath(gpu::TessMatrix::kIdentity, n, p.points.data(), p.ops.data(), options);
  r.scanVertices = Bytes(out.vertexStream());
  r.scanIndices = Bytes(out.indexStream());
  out.Reset();
  return r;
}

// Before and after a thousand other polygons on a tessellator of this thread's own.
void Churn(const Path& probe, uint32_t seed, Result& before, Result& after) {
  gpu::Tessellator out;
  gpu::SeidelTessellator seidel(out);
  before = Fill(out, seidel, probe);
  std::mt19937 gen(seed);
  // Every third polygon is a star of 5 to 11 points, the rest are random, so the probe's second
  // fill follows a mix of shapes and sizes.
  for (int i = 0; i < 1000; ++i) Fill(out, seidel, i % 3 ? Random(gen) : Star(5 + i % 7, 50, 50, 40, 15, 0.01f * i));
  after = Fill(out, seidel, probe);
}

TEST(PolygonFillDeterminism, SamePolygonSameTrianglesOnEveryThread) {
  const Path probe = Star(7, 60, 60, 50, 20, 0.3f);
  Result reference, again;
  Churn(probe, 1, reference, again);
  // Two refused or empty fills would compare equal as well, so success and non-empty indices are
  // checked first.
  ASSERT_EQ(reference.seidel, 1);
  ASSERT_EQ(reference.scan, 1);
  EXPECT_FALSE(reference.seidelIndices.empty());
  EXPECT_FALSE(reference.scanIndices.empty());
  EXPECT_TRUE(reference == again);

  constexpr int kThreads = 4;
  // Sized before the threads start, so the references handed to them stay valid; each thread
  // writes only its own two elements, which are read after the joins.
  std::vector<Result> before(kThreads), after(kThreads);
  std::vector<std::thread> threads;
  // Seeds 100 to 103 give each thread different polygons between its two probes, and none repeats
  // the reference run's seed 1.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Churn, std::cref(probe), 100 + t, std::ref(before[t]), std::ref(after[t]));
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(before[t] == reference) << "thread " << t;
    EXPECT_TRUE(after[t] == reference) << "thread " << t;
  }
}

}  // namespace
