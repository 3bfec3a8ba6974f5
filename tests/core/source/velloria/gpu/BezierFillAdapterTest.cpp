#include "TessTestSupport.h"
#include "velloria/gpu/BezierFillAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "testkit/TessEvaluator.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/SeidelTessellator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BTessException.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierTessellator.h"

namespace {

using tess_test::Path;

using gpu::TessMatrix;
using gpu::TessPath;

// Area of the interior triangles: those whose corners all carry the interior pair (0, -20000) or
// no attributes at all (the scanline fill writes none).
double InteriorArea(const gpu::Tessellator& t) {
  std::vector<unsigned char> vb(t.vertexStream().Size()), ib(t.indexStream().Size()), ab(t.attributeStream().Size());
  t.vertexStream().CopyTo(vb.data());
  t.indexStream().CopyTo(ib.data());
  t.attributeStream().CopyTo(ab.data());
  std::vector<float> v(vb.size() / 4), at(ab.size() / 4);
  std::memcpy(v.data(), vb.data(), vb.size());
  std::memcpy(at.data(), ab.data(), ab.size());
  std::vector<uint32_t> idx(ib.size() / 4);
  std::memcpy(idx.data(), ib.data(), ib.size());
  auto interior = [&](uint32_t i) {
    return at.empty() || (2 * i + 1 < at.size() && at[2 * i] == 0 && at[2 * i + 1] == -20000.0f);
  };
  double area = 0;
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    if (!interior(idx[i]) || !interior(idx[i + 1]) || !interior(idx[i + 2])) continue;
    const float *a = &v[2 * idx[i]], *b = &v[2 * idx[i + 1]], *c = &v[2 * idx[i + 2]];
    area += std::fabs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0])) / 2;
  }
  return area;
}

TEST(BezierFillAdapter, SeveralContoursUnderEachRule) {
  // A square with a square hole: two contours, under each rule the hole stays empty when wound
  // the same way only under even-odd. The Bezier tessellator's general fill takes them.
  Path p;
  p.Square(0, 0, 30);
  p.Square(10, 10, 10);
  for (uint32_t rule : {0u, 1u}) {
    gpu::Tessellator out;
    gpu::SeidelTessellator seidel(out);
    gpu::CBezierTessellator<gpu::Tessellator, gpu::Seidel> adapter(out, seidel.triangulator());
    gpu::TessOptions options;
    options.fillRule = rule;
    adapter.Fill(TessMatrix::kIdentity, TessMatrix::kIdentity, uint32_t(p.ops.size()), p.points.data(), p.ops.data(),
                 options);
    EXPECT_NEAR(InteriorArea(out), rule ? 800 : 900, 1e-3) << "rule " << rule;
    EXPECT_GT(out.attributeStream().Size(), 0u) << "rule " << rule;
  }
}

// A star polygon of 151 corners each joined to the 75th after it (radius 190 about 200, 200): its
// sides cross each other far more often than the general fill of the Bezier tessellator allows.
Path CrossedStar() {
  Path p;
  const int n = 151;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * ((i * 75) % n) / n;
    p.Add(i == 0 ? TessPath::kOpMove : TessPath::kOpLine, static_cast<float>(200 + 190 * std::cos(a)),
          static_cast<float>(200 + 190 * std::sin(a)));
  }
  p.Add(TessPath::kOpClose, 0, 0);
  return p;
}

TEST(BezierFillAdapter, PathsTheGeneralFillGivesUpAreFilledByScanline) {
  // A star polygon whose sides cross each other far more often than its size allows the general
  // fill: the scanline fill (which writes no attributes) takes it.
  Path p = CrossedStar();
  gpu::Tessellator out;
  gpu::SeidelTessellator seidel(out);
  gpu::CBezierTessellator<gpu::Tessellator, gpu::Seidel> adapter(out, seidel.triangulator());
  adapter.Fill(TessMatrix::kIdentity, TessMatrix::kIdentity, uint32_t(p.ops.size()), p.points.data(), p.ops.data(),
               gpu::TessOptions{});
  EXPECT_GT(out.indexCount(), 0u);
  EXPECT_EQ(out.attributeStream().Size(), 0u);
  EXPECT_GT(InteriorArea(out), 0);
}

// Plays the path as it stands (points already in device space).
struct PathSource final : BTESS::IBTessSource_T {
  const Path& p;
  explicit PathSource(const Path& path) : p(path) {}
  int32_t Play(BTESS::ICubicSink_T<float>& sink) override {
    for (size_t i = 0; i < p.ops.size(); ++i) {
      const float x = p.points[2 * i], y = p.points[2 * i + 1];
      const int32_t r = p.ops[i] == TessPath::kOpMove ? sink.MoveTo(x, y)
                        : p.ops[i] == TessPath::kOpLine ? sink.LineTo(x, y)
                                                         : sink.Close();
      if (r != 1) return r;
    }
    return 1;
  }
  int32_t Count() override { return static_cast<int32_t>(p.ops.size()); }
};

TEST(BezierFillAdapter, PathTheBezierRouteThrowsOnIsFilledExactlyByScanline) {
  // A star polygon whose sides cross each other far more often than the Bezier tessellator's
  // general fill allows: it gives up with its exception; the adapter rolls back and the scanline
  // route fills the path under the non-zero rule with no gap and no overlap.
  Path p = CrossedStar();
  {
    BTESS::CBezierTessellator bezier;
    mira::testkit::RecordingTessSink sink;
    PathSource source(p);
    EXPECT_THROW(bezier.FillPath(source, sink, 0, 0.01f), BTESS::BTessBaseException);
  }
  gpu::Tessellator out;
  out.AddVertex(-1, -1);
  gpu::SeidelTessellator seidel(out);
  gpu::CBezierTessellator<gpu::Tessellator, gpu::Seidel> adapter(out, seidel.triangulator());
  gpu::TessOptions options;
  options.kindFlags = 4;  // no spreading: the triangles are the fill itself
  adapter.Fill(TessMatrix::kIdentity, TessMatrix::kIdentity, uint32_t(p.ops.size()), p.points.data(), p.ops.data(),
               options);
  EXPECT_EQ(out.attributeStream().Size(), 0u);  // nothing of the Bezier attempt is left
  mira::testkit::RecordingTessSink drawn;
  std::vector<float> v(out.vertexStream().Size() / 4);
  std::vector<uint32_t> idx(out.indexStream().Size() / 4);
  out.vertexStream().CopyTo(reinterpret_cast<unsigned char*>(v.data()));
  out.indexStream().CopyTo(reinterpret_cast<unsigned char*>(idx.data()));
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    BTESS::sTriangleVertex t;
    t.x = v[i], t.y = v[i + 1], t.aaV = -20000.0f;
    drawn.AddVertex(t);
  }
  for (uint32_t i : idx) drawn.triangles.push_back(static_cast<int32_t>(i));
  mira::testkit::RecordingTessSink expected;
  for (size_t i = 0; i < p.ops.size(); ++i) {
    if (p.ops[i] == TessPath::kOpMove) expected.MoveTo(p.points[2 * i], p.points[2 * i + 1]);
    else if (p.ops[i] == TessPath::kOpLine) expected.LineTo(p.points[2 * i], p.points[2 * i + 1]);
  }
  const auto got = mira::testkit::TessEvaluator::Rasterise(drawn, 0, 0, 400, 400);
  const auto want = mira::testkit::TessEvaluator::Rasterise(expected, 0, 0, 400, 400);
  int differ = 0, overlaps = 0;
  for (size_t i = 0; i < got.samples.size(); ++i) {
    differ += std::abs(got.samples[i] - want.samples[i]) > 24;  // points snap to 1/32 pixel
    overlaps += got.overlapSamples[i];
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(overlaps, 0);
}

TEST(BezierFillAdapter, UndrawablePathGoesToTheCpuWithNothingLeftBehind) {
  Path p;
  p.Add(TessPath::kOpMove, 0, 0);
  p.Add(TessPath::kOpLine, NAN, 10);
  p.Add(TessPath::kOpLine, 10, 10);
  p.Add(TessPath::kOpLine, 20, 5);
  p.Add(TessPath::kOpLine, 30, 0);
  p.Add(TessPath::kOpLine, 15, -5);
  p.Add(TessPath::kOpClose, 0, 0);
  gpu::Tessellator out;
  out.AddVertex(1, 1);
  gpu::SeidelTessellator seidel(out);
  gpu::CBezierTessellator<gpu::Tessellator, gpu::Seidel> adapter(out, seidel.triangulator());
  EXPECT_THROW(adapter.Fill(TessMatrix::kIdentity, TessMatrix::kIdentity, uint32_t(p.ops.size()), p.points.data(),
                            p.ops.data(), gpu::TessOptions{}),
               gpu::GLES2UnimplementedException);
  EXPECT_EQ(out.vertexCount(), 1u);
  EXPECT_EQ(out.indexCount(), 0u);
  EXPECT_EQ(out.vertexStream().Size(), 8u);
}

TEST(BezierFillAdapter, SmallPolygonsUnderAMatrix) {
  Path p;
  p.Square(0, 0, 10);
  TessMatrix m;
  m.a = 2, m.d = 2, m.tx = 3;
  TessMatrix::UpdateType(m);
  gpu::Tessellator out;
  gpu::SeidelTessellator seidel(out);
  gpu::CBezierTessellator<gpu::Tessellator, gpu::Seidel> adapter(out, seidel.triangulator());
  adapter.Fill(TessMatrix::kIdentity, m, uint32_t(p.ops.size()), p.points.data(), p.ops.data(), gpu::TessOptions{});
  EXPECT_GT(out.indexCount(), 0u);
  EXPECT_GE(InteriorArea(out), 400 - 1e-3);
}

}  // namespace
