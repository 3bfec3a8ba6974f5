#include "velloria/gpu/PathElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "RootContextTest.h"
#include "GLTestSupport.h"
#include "TestRenderContext.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/gpuDrawState.h"

namespace gpu_test {
namespace {

using gpu::TessMatrix;
using gpu::TessPath;
using gpu::TessStrokeStyle;

constexpr uint32_t M = TessPath::kOpMove, L = TessPath::kOpLine, C = TessPath::kOpClose;

// A pooled path with an optional stroke style, released with the test.
struct Path {
  Path(std::vector<float> points, std::vector<uint32_t> ops, float width = -1, std::vector<float> dashes = {}) {
    TessStrokeStyle* style = nullptr;
    if (width >= 0)
      TessPath::SetStrokeStyle(&style, width, 0, static_cast<uint32_t>(dashes.size()),
                               dashes.empty() ? nullptr : dashes.data(), 0, 0, 0, 10, 0, 0.75f);
    TessPath::SetPath(&path, static_cast<uint32_t>(ops.size()), points.data(), ops.data(), false, &style, -1, false);
    TessPath::DestroyStyleSlot(&style);
  }
  ~Path() { TessPath::DestroySlot(&path); }
  TessPath* path = nullptr;
};

TessMatrix Make(float a, float b, float c, float d, float tx = 0, float ty = 0) {
  TessMatrix m;
  m.a = a, m.b = b, m.c = c, m.d = d, m.tx = tx, m.ty = ty;
  TessMatrix::UpdateType(m);
  return m;
}

TessMatrix Rotation(double degrees, float scale = 1) {
  const double r = degrees * M_PI / 180;
  return Make(static_cast<float>(std::cos(r)) * scale, static_cast<float>(std::sin(r)) * scale,
              static_cast<float>(-std::sin(r)) * scale, static_cast<float>(std::cos(r)) * scale);
}

TEST(PathElement, RequestAnalysis) {
  const std::vector<float> line = {0, 0, 10, 0};
  const std::vector<float> back = {0, 0, 10, 0, 0, 0};
  const std::vector<float> corner = {0, 0, 10, 0, 10, 5};
  const std::vector<float> rect = {0, 0, 10, 0, 10, 5, 0, 5, 0, 0};
  const std::vector<float> stairs = {0, 0, 10, 0, 10, 10, 20, 10};
  struct Case {
    const char* name;
    std::vector<float> points;
    std::vector<uint32_t> ops;
    float width;
    std::vector<float> dashes;
    TessMatrix matrix;
    uint32_t fillFlags;
    uint32_t flags;
    bool stroked;
  };
  const TessMatrix id = TessMatrix::kIdentity;
  const Case cases[] = {
      {"a fill that is one line is a hairline", line, {M, L}, -1, {}, id, 1, 0x01 | 0x10 | 0x40, true},
      {"a line and back is a hairline", back, {M, L, L}, -1, {}, id, 0, 0x01 | 0x40, true},
      {"a corner is an ordinary fill", corner, {M, L, L}, -1, {}, id, 1, 0, false},
      {"an axis-aligned rectangle fill", rect, {M, L, L, L, C}, -1, {}, id, 0, 0x04, false},
      {"supersampled fill", corner, {M, L, L}, -1, {}, id, 3, 0x20, false},
      {"width 0.5 under 2x is thin", corner, {M, L, L}, 0.5f, {}, Make(2, 0, 0, 2), 0, 0x01 | 0x40, true},
      {"width 0.5 under 3x is not", corner, {M, L, L}, 0.5f, {}, Make(3, 0, 0, 3), 0, 0x40, true},
      {"dashed strokes are never thin", corner, {M, L, L}, 0.1f, {2, 1}, id, 0, 0x40, true},
      {"polyline under a quarter turn", stairs, {M, L, L, L}, 4, {}, Make(0, 1, -1, 0), 0, 0x40, true},
      {"polyline under 45 degrees", stairs, {M, L, L, L}, 4, {}, Rotation(45), 0, 0, true},
      {"polyline under a shear of x", stairs, {M, L, L, L}, 4, {}, Make(1, 0, 0.5f, 1), 0, 0, true},
      {"polyline under a shear of y", stairs, {M, L, L, L}, 4, {}, Make(1, 0.5f, 0, 1), 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path p(c.points, c.ops, c.width, c.dashes);
    gpu::TessMatrixRecord record;
    record.matrix = c.matrix;
    gpu::GPUQueueTessellateItem item;
    gpu::PrepareTessellation(record, &p.path, TessMatrix::kIdentity, c.fillFlags, item);
    EXPECT_EQ(item.flags, c.flags);
    EXPECT_EQ(item.strokeStyle != nullptr, c.stroked);
    if (c.width < 0 && c.stroked) {
      EXPECT_EQ(item.strokeStyle, TessStrokeStyle::DefaultHairline());
    }
  }
}

// Tessellates a request into the thread's tessellator without a batch and reads the output back.
struct Output {
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
};
Output Tessellate(const TessPath* const* slot, const TessMatrix& matrix, uint32_t fillFlags = 0) {
  gpu::Tessellator& t = gpu::GetTessellator();
  t.Reset();
  gpu::TessMatrixRecord record;
  record.matrix = matrix;
  gpu::GPUQueueTessellateItem item;
  gpu::PrepareTessellation(record, const_cast<TessPath* const*>(slot), TessMatrix::kIdentity, fillFlags, item);
  Output out;
  t.AttachBatch(nullptr);
  // TessellateItem resets the tessellator: read the streams from inside its call by tessellating
  // through the entry directly.
  uint32_t kind = (item.flags & gpu::kAnalysisRectangle) ? (item.matrix.type < 4 ? 7u : 3u) : 2u;
  if (item.strokeStyle) kind += 4;
  gpu::TessOptions options;
  gpu::TessOptions::Init(options, &record, 0, gpu::TessOptions::kDrawStateOptions, kind, nullptr, 0, 0, item.flags);
  const TessPath& path = **slot;
  t.TessellatePath(options, item, path.count, path.points, path.ops, item.strokeStyle);
  out.vertices.resize(t.vertexStream().Size() / sizeof(float));
  t.vertexStream().CopyTo(reinterpret_cast<unsigned char*>(out.vertices.data()));
  out.indices.resize(t.indexStream().Size() / sizeof(uint32_t));
  t.indexStream().CopyTo(reinterpret_cast<unsigned char*>(out.indices.data()));
  t.Reset();
  return out;
}

TEST(PathElement, RectangleRoutes) {
  Path rect({0, 0, 10, 0, 10, 5, 0, 5, 0, 0}, {M, L, L, L, C});
  // Under a matrix that keeps axes the rectangle is drawn as it is: four vertices, two triangles.
  const Output exact = Tessellate(&rect.path, Make(2, 0, 0, 2, 1, 1));
  EXPECT_EQ(exact.vertices, (std::vector<float>{1, 1, 21, 1, 21, 11, 1, 11}));
  EXPECT_EQ(exact.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  // Under a rotation it is spread for anti-aliasing: a fan over an outline larger than the
  // rectangle's 50 square units.
  const Output rotated = Tessellate(&rect.path, Rotation(30));
  const size_t n = rotated.vertices.size() / 2;
  ASSERT_GE(n, 4u);
  EXPECT_EQ(rotated.indices.size(), 3 * (n - 2));
  double area = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    area += rotated.vertices[2 * i] * rotated.vertices[2 * j + 1] - rotated.vertices[2 * j] * rotated.vertices[2 * i + 1];
  }
  EXPECT_GT(std::fabs(area) / 2, 55.0);
}

// A stroke under a matrix that collapses a direction covers nothing: no vertices and no
// infinite widths, whatever route the stroke would take.
TEST(PathElement, SingularMatrixStrokesDrawNothing) {
  struct Case {
    float width;
    std::vector<float> dashes;
  };
  for (const Case& c : {Case{0, {}}, Case{0.2f, {}}, Case{3, {}}, Case{3, {2, 1}}, Case{200, {}}}) {
    for (const TessMatrix& m : {Make(1, 0, 0, 0), Make(0, 0, 0, 0), Make(1, 2, 2, 4)}) {
      SCOPED_TRACE(testing::Message() << "width " << c.width << " matrix " << m.a << " " << m.b << " " << m.c);
      Path p({0, 0, 10, 0, 10, 10}, {M, L, L}, c.width, c.dashes);
      const Output out = Tessellate(&p.path, m);
      EXPECT_TRUE(out.vertices.empty());
      EXPECT_TRUE(out.indices.empty());
    }
  }
  EXPECT_EQ(gpu::AdjustStrokeWidth(true, 2, Make(1, 0, 0, 0), 0, 0), 0.0f);
}

TEST(PathElement, StrokeWidthRules) {
  EXPECT_FALSE(gpu::IsThinStroke(2, 1, false, TessMatrix::kIdentity));
  EXPECT_TRUE(gpu::IsThinStroke(2, 1, true, TessMatrix::kIdentity));
  EXPECT_TRUE(gpu::IsThinStroke(1, 1.4f, true, TessMatrix::kIdentity));
  EXPECT_FLOAT_EQ(gpu::AdjustStrokeWidth(true, 2.6f, TessMatrix::kIdentity, 0, 0), 2.0f);
  EXPECT_FLOAT_EQ(gpu::AdjustStrokeWidth(true, 2.6f, Make(2, 0, 0, 1), 0, 0), 2.6f);
  EXPECT_FLOAT_EQ(gpu::AdjustStrokeWidth(false, 2.6f, TessMatrix::kIdentity, 0, 0), 2.6f);
}

// Every painting thread has its own tessellator (and path pools): two render contexts on two
// threads never share one.
TEST(PathElement, TessellatorPerThread) {
  gpu::Tessellator* mine = &gpu::GetTessellator();
  gpu::Tessellator* other = nullptr;
  std::thread([&] { other = &gpu::GetTessellator(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(mine, &gpu::GetTessellator());
}

class PathElementGL : public RootContextTest {};

TEST_F(PathElementGL, EmptyPathLeavesTheBatchAsItWas) {
  Path empty({}, {});
  gpu::gpuPaint paint;
  paint.SetColor(0, 0, 255);
  gpu::TessMatrixRecord record;
  state().AddPath(record, &empty.path, 3, paint);
  EXPECT_EQ(state().Kind(), static_cast<uint32_t>(gpu::kElementNone));
  EXPECT_TRUE(state().GetVertexBatch()->IsEmpty());
}

// Two blended squares under a 45-degree turn: their diagonal corners alone would give device
// rectangles that do not meet, but the squares overlap, so the second must not join the first's
// two-pass batch (overlapping elements in one such batch would blend against stale backdrop).
TEST_F(PathElementGL, RotatedBlendedElementsOverlapByAllFourCorners) {
  Path square({0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, {M, L, L, L, C});
  gpu::gpuPaint paint;
  paint.SetColor(200, 0, 0);
  paint.blendMode = 3;
  gpu::TessMatrixRecord first, second;
  first.matrix = Rotation(45);
  first.matrix.tx = 30, first.matrix.ty = 10;
  TessMatrix::UpdateType(first.matrix);
  second.matrix = first.matrix;
  second.matrix.tx = 24;  // its diagonal runs at x = 24, inside the first square's x range
  state().AddPath(first, &square.path, 3, paint);
  ASSERT_EQ(state().BlendPath(), gpu::kBlendTwoPass);
  const uint64_t before = state().DrawCount();
  state().AddPath(second, &square.path, 3, paint);
  EXPECT_GT(state().DrawCount(), before) << "the overlapping element started a batch of its own";
  state().Flush();
}

TEST_F(PathElementGL, FilledAndStrokedPathsReachThePixels) {
  Path rect({8, 8, 40, 8, 40, 40, 8, 40, 8, 8}, {M, L, L, L, C});
  Path stroke({4, 56, 60, 56}, {M, L}, 4);
  gpu::gpuPaint blue;
  blue.SetColor(0, 0, 255);
  gpu::TessMatrixRecord record;
  state().AddPath(record, &rect.path, 3, blue);
  state().AddPath(record, &stroke.path, 3, blue);
  state().Flush();
  const std::vector<uint8_t> px = TestRenderContext::Read(*context_->root());
  auto at = [&](int x, int y) { return px[(static_cast<size_t>(y) * 64 + x) * 4 + 2]; };
  EXPECT_EQ(at(24, 24), 255);  // inside the rectangle
  EXPECT_EQ(at(30, 56), 255);  // on the stroke's centre line
  EXPECT_EQ(at(30, 59), 0);    // beyond its half width
  EXPECT_EQ(at(50, 24), 0);    // outside both
}

}  // namespace
}  // namespace gpu_test
