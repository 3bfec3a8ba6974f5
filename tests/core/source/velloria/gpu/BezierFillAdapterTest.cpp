#include "velloria/gpu/BezierFillAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/SeidelTessellator.h"

namespace {

using gpu::TessMatrix;
using gpu::TessPath;

struct Path {
  std::vector<uint32_t> ops;
  std::vector<float> points;
  void Add(uint32_t op, float x, float y) {
    ops.push_back(op);
    points.push_back(x);
    points.push_back(y);
  }
  void Square(float x, float y, float s) {
    Add(TessPath::kOpMove, x, y);
    Add(TessPath::kOpLine, x + s, y);
    Add(TessPath::kOpLine, x + s, y + s);
    Add(TessPath::kOpLine, x, y + s);
    Add(TessPath::kOpClose, x, y);
  }
};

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

TEST(BezierFillAdapter, PathsTheGeneralFillGivesUpAreFilledByScanline) {
  // A star polygon whose sides cross each other far more often than its size allows the general
  // fill: the scanline fill (which writes no attributes) takes it.
  Path p;
  const int n = 151;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * ((i * 75) % n) / n;
    p.Add(i == 0 ? TessPath::kOpMove : TessPath::kOpLine, static_cast<float>(200 + 190 * std::cos(a)),
          static_cast<float>(200 + 190 * std::sin(a)));
  }
  p.Add(TessPath::kOpClose, 0, 0);
  gpu::Tessellator out;
  gpu::SeidelTessellator seidel(out);
  gpu::CBezierTessellator<gpu::Tessellator, gpu::Seidel> adapter(out, seidel.triangulator());
  adapter.Fill(TessMatrix::kIdentity, TessMatrix::kIdentity, uint32_t(p.ops.size()), p.points.data(), p.ops.data(),
               gpu::TessOptions{});
  EXPECT_GT(out.indexCount(), 0u);
  EXPECT_EQ(out.attributeStream().Size(), 0u);
  EXPECT_GT(InteriorArea(out), 0);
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
