#include "velloria/gpu/ContourStroker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../imaging_model/PaintHelpers.h"
#include "velloria/gpu/HairlineStroker.h"
#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/PathElement.h"
#include "velloria/gpu/Tessellator.h"
#include "velloria/imaging_model/BezierRasterPainter.h"
#include "velloria/imaging_model/Stroker.h"

namespace gpu_test {
namespace {

namespace vim = velloria::imaging_model;
using gpu::TessPath;
using gpu::TessStrokeJob;
using gpu::TessStrokeOutline;

constexpr uint32_t M = TessPath::kOpMove, L = TessPath::kOpLine, K = TessPath::kOpCubic, C = TessPath::kOpClose;

struct Stroke {
  std::vector<float> points;
  std::vector<uint32_t> ops;
  float width = 2;
  uint32_t cap = TessStrokeJob::kButt;
  uint32_t join = TessStrokeJob::kMiter;
  float miterLimit = 10;
  std::vector<float> dashes = {};
  float phase = 0;
};

TessStrokeOutline Outline(const Stroke& s, const gpu::TessMatrix& m = gpu::TessMatrix::kIdentity) {
  TessStrokeJob job;
  TessStrokeJob::Init(job, static_cast<uint32_t>(s.ops.size()), s.points.data(), s.ops.data(), s.width, s.cap, s.join,
                      s.miterLimit, s.phase, static_cast<uint32_t>(s.dashes.size()),
                      s.dashes.empty() ? nullptr : s.dashes.data(), m, false, nullptr, TessStrokeJob::kSameAsStart);
  TessStrokeOutline out;
  gpu::StrokeToOutline(out, job);
  return out;
}

size_t Subpaths(const TessStrokeOutline& o) { return static_cast<size_t>(std::count(o.ops.begin(), o.ops.end(), M)); }

// Bounds of the outline's on-curve and control points.
std::vector<float> Bounds(const TessStrokeOutline& o) {
  std::vector<float> b = {1e30f, 1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < o.ops.size(); ++i) {
    b[0] = std::min(b[0], o.points[2 * i]), b[1] = std::min(b[1], o.points[2 * i + 1]);
    b[2] = std::max(b[2], o.points[2 * i]), b[3] = std::max(b[3], o.points[2 * i + 1]);
  }
  return b;
}

TEST(ContourStroker, SingleLines) {
  const Stroke butt{{0, 0, 10, 0}, {M, L}};
  TessStrokeOutline o = Outline(butt);
  EXPECT_EQ(o.ops, (std::vector<uint32_t>{M, L, L, L}));
  EXPECT_EQ(o.points, (std::vector<float>{0, 1, 10, 1, 10, -1, 0, -1}));

  Stroke square = butt;
  square.cap = TessStrokeJob::kSquare;
  o = Outline(square);
  EXPECT_EQ(o.points, (std::vector<float>{-1, 1, 11, 1, 11, -1, -1, -1}));

  Stroke round = butt;
  round.cap = TessStrokeJob::kRound;
  o = Outline(round);
  EXPECT_EQ(std::count(o.ops.begin(), o.ops.end(), K), 12);  // two half circles of two cubics
  EXPECT_EQ(Bounds(o), (std::vector<float>{-1, -1, 11, 1}));
}

TEST(ContourStroker, DotsAndCorners) {
  // A zero-length subpath: a circle of the half width with round caps, nothing with butt caps.
  Stroke dot{{5, 5, 5, 5, 20, 20}, {M, L, M}, 4, TessStrokeJob::kRound};
  EXPECT_EQ(Bounds(Outline(dot)), (std::vector<float>{3, 3, 7, 7}));
  dot.cap = TessStrokeJob::kButt;
  EXPECT_TRUE(Outline(dot).Empty());

  // A closed square: mitred corners reach the outer corner point, bevelled ones do not.
  Stroke box{{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, {M, L, L, L, C}, 2, TessStrokeJob::kButt, TessStrokeJob::kMiter, 10};
  auto reaches = [](const TessStrokeOutline& o, float x, float y) {
    for (size_t i = 0; i < o.ops.size(); ++i)
      if (std::fabs(o.points[2 * i] - x) < 1e-4f && std::fabs(o.points[2 * i + 1] - y) < 1e-4f) return true;
    return false;
  };
  EXPECT_TRUE(reaches(Outline(box), 11, 11));
  box.miterLimit = 1;
  EXPECT_FALSE(reaches(Outline(box), 11, 11));
}

// Patterns that cannot be walked, or that would give more dashes than a path may have, stroke
// the path solid.
TEST(ContourStroker, PatternsWithoutLengthOrTooFineStrokeSolid) {
  const Stroke solid{{0, 0, 1000, 0, 1000, 1000}, {M, L, L}, 2};
  const TessStrokeOutline reference = Outline(solid);
  for (const std::vector<float>& pattern : std::vector<std::vector<float>>{{0, 0}, {0}, {-1, 1}, {0.001f, 0.001f}}) {
    SCOPED_TRACE(testing::Message() << pattern.size() << " entries, first " << pattern[0]);
    Stroke dashed = solid;
    dashed.dashes = pattern;
    const TessStrokeOutline o = Outline(dashed);
    EXPECT_EQ(o.ops, reference.ops);
    EXPECT_EQ(o.points, reference.points);
  }
  // An ordinary pattern is walked: a line of 100 with (6, 4) gives 10 dashes; an odd pattern is
  // used twice over, (0, 4) with round caps gives a dot every 4 units.
  Stroke dashed{{0, 0, 100, 0}, {M, L}, 2, TessStrokeJob::kButt, TessStrokeJob::kMiter, 10, {6, 4}};
  EXPECT_EQ(Subpaths(Outline(dashed)), 10u);
  dashed.dashes = {5};
  EXPECT_EQ(Subpaths(Outline(dashed)), 10u);
  dashed.dashes = {0, 4};
  dashed.cap = TessStrokeJob::kRound;
  dashed.width = 1;
  dashed.points = {0, 0, 98, 0};
  EXPECT_EQ(Subpaths(Outline(dashed)), 25u);
}

// The outline's non-zero coverage against the CPU stroker's, pixel by pixel: at most 1 pixel²
// of difference per 10 pixels of stroke length.
TEST(ContourStroker, CoverageFollowsTheCpuStroker) {
  const float k = 0.5522847f * 30;
  const std::vector<float> circle = {70, 40, 70, 40 + k, 40 + k, 70, 40, 70, 40 - k, 70, 10, 40 + k, 10, 40,
                                     10, 40 - k, 40 - k, 10, 40, 10, 40 + k, 10, 70, 40 - k, 70, 40, 70, 40};
  const std::vector<uint32_t> circleOps = {M, K, K, K, K, K, K, K, K, K, K, K, K, C};
  const std::vector<float> zigzag = {10, 10, 60, 20, 15, 35, 70, 70, 20, 75};
  const std::vector<uint32_t> zigzagOps = {M, L, L, L, L};
  const std::vector<float> wave = {5, 40, 25, 0, 45, 80, 75, 40};
  const std::vector<uint32_t> waveOps = {M, K, K, K};
  struct Case {
    const char* name;
    Stroke stroke;
  };
  const Case cases[] = {
      {"zigzag miter", {zigzag, zigzagOps, 4, TessStrokeJob::kButt, TessStrokeJob::kMiter, 10}},
      {"zigzag miter limit 1.5", {zigzag, zigzagOps, 4, TessStrokeJob::kButt, TessStrokeJob::kMiter, 1.5f}},
      {"zigzag round", {zigzag, zigzagOps, 6, TessStrokeJob::kRound, TessStrokeJob::kRoundJoin, 10}},
      {"zigzag bevel square", {zigzag, zigzagOps, 5, TessStrokeJob::kSquare, TessStrokeJob::kBevel, 10}},
      {"circle", {circle, circleOps, 3, TessStrokeJob::kButt, TessStrokeJob::kMiter, 10}},
      {"circle dashed", {circle, circleOps, 3, TessStrokeJob::kButt, TessStrokeJob::kMiter, 10, {12, 6}, 3}},
      {"wave round", {wave, waveOps, 8, TessStrokeJob::kRound, TessStrokeJob::kRoundJoin, 10}},
      {"circle dashed no phase", {circle, circleOps, 3, TessStrokeJob::kButt, TessStrokeJob::kMiter, 10, {12, 6}, 0}},
      {"zigzag dashed", {zigzag, zigzagOps, 3, TessStrokeJob::kButt, TessStrokeJob::kMiter, 10, {12, 6}, 3}},
      {"wave dashed", {wave, waveOps, 2, TessStrokeJob::kButt, TessStrokeJob::kMiter, 10, {5, 3}}},
      {"zigzag wide", {zigzag, zigzagOps, 70, TessStrokeJob::kRound, TessStrokeJob::kRoundJoin, 10}},
  };
  const vim::IntRect rect{-40, -40, 120, 120};
  auto coverage = [&](vim::PathRange path) {
    vim::TestHeap heap;
    vim::EdgeListFillPainter painter(heap, nullptr, vim::DeviceRegion::FromRect(rect), path, vim::Matrix{}, false);
    std::vector<double> c;
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
      painter.SetYImpl(y);
      for (int32_t x = rect.x0; x < rect.x1; ++x) c.push_back(painter.CoverageAt(x));
    }
    return c;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stroke& s = c.stroke;
    std::vector<vim::PathPoint> input;
    for (size_t i = 0; i < s.ops.size(); ++i)
      input.push_back({s.points[2 * i], s.points[2 * i + 1], static_cast<int32_t>(s.ops[i])});
    vim::TestHeap heap;
    vim::stroker::StrokeParams params;
    params.width = s.width;
    params.miter_limit = s.miterLimit;
    params.join = static_cast<int32_t>(s.join);
    params.cap = static_cast<int32_t>(s.cap);
    params.dash_phase = s.phase;
    params.dash_count = static_cast<uint32_t>(s.dashes.size());
    params.dash_values = s.dashes.empty() ? nullptr : s.dashes.data();
    // The CPU stroker flattens curves at a quarter of a device pixel; measured under a 4x scale its
    // chords stay well inside the comparison.
    const vim::IntRect fine{rect.x0 * 4, rect.y0 * 4, rect.x1 * 4, rect.y1 * 4};
    auto* state =
        heap.New<vim::stroker::StrokeState>(heap, params, fine, vim::Matrix{4, 0, 0, 4, 0, 0}, vim::PathRange(input));
    ASSERT_EQ(vim::stroker::StrokePath(*state), vim::stroker::kStrokeOutline);
    const std::vector<double> cpu = coverage(vim::PathRange(state->output.data(), state->output.size()));

    // The CPU stroker draws the width less a quarter of its device pixel.
    gpu::TessMatrix four;
    four.a = four.d = 4;
    gpu::TessMatrix::UpdateType(four);
    Stroke adjusted = s;
    adjusted.width = gpu::AdjustStrokeWidth(true, s.width, four, 0, 1);
    const TessStrokeOutline o = Outline(adjusted);
    ASSERT_TRUE(o.writable);
    std::vector<vim::PathPoint> outline;
    for (size_t i = 0; i < o.ops.size(); ++i)
      outline.push_back({o.points[2 * i], o.points[2 * i + 1], static_cast<int32_t>(o.ops[i])});
    const std::vector<double> gpu = coverage(vim::PathRange(outline));

    double length = 0, difference = 0;
    for (size_t i = 1; i < s.ops.size(); ++i)
      length += std::hypot(s.points[2 * i] - s.points[2 * i - 2], s.points[2 * i + 1] - s.points[2 * i - 1]);
    for (size_t i = 0; i < cpu.size(); ++i) difference += std::fabs(cpu[i] - gpu[i]);
    EXPECT_LE(difference, length / 10) << "length " << length;
  }
}

// Hairlines are quadrilaterals of constant device width around the centre line.
TEST(HairlineStroker, WidthEndsAndSnapping) {
  gpu::Tessellator t;
  auto stroke = [&](std::vector<float> points, std::vector<uint32_t> ops, uint32_t cap, uint32_t analysis) {
    t.Reset();
    gpu::TessOptions options;
    gpu::TessOptions::Init(options, nullptr, 0, gpu::TessOptions::kDrawStateOptions, 6, nullptr, 0, 0, analysis);
    t.Hairline().Stroke(gpu::TessMatrix::kIdentity, static_cast<uint32_t>(ops.size()), points.data(), ops.data(), 1,
                        cap, options);
    std::vector<float> v(t.vertexStream().Size() / sizeof(float));
    t.vertexStream().CopyTo(reinterpret_cast<unsigned char*>(v.data()));
    return v;
  };
  // A horizontal line: two ends of two vertices around the centre line, 2 x 0.7071 apart (0.4 for
  // axis-aligned polylines); the anti-aliasing ramp makes that one pixel of ink.
  std::vector<float> v = stroke({0, 3, 10, 3}, {M, L}, 0, 0);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_FLOAT_EQ(std::fabs(v[1] - v[3]), 2 * 0.70710677f);
  EXPECT_FLOAT_EQ((v[1] + v[3]) / 2, 3.0f);
  // Snapped to the fixed place inside the pixel for the screen's orientation.
  v = stroke({0, 0.2f, 10, 0.2f}, {M, L}, 0, gpu::kAnalysisAxisAlignedPolyline);
  const gpu::ScreenSize screen = gpu::GetScreenSize();
  EXPECT_FLOAT_EQ((v[1] + v[3]) / 2, screen.height > screen.width ? 0.5f : 0.6666667f);
  // A zero-length line: a square dot with projecting ends, nothing with butt ends.
  v = stroke({4, 4, 4, 4}, {M, L}, 2, 0);
  ASSERT_EQ(v.size(), 8u);
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (size_t i = 0; i < v.size(); i += 2) {
    x0 = std::min(x0, v[i]), x1 = std::max(x1, v[i]), y0 = std::min(y0, v[i + 1]), y1 = std::max(y1, v[i + 1]);
  }
  EXPECT_NEAR(x1 - x0, y1 - y0, 1e-5f);
  EXPECT_TRUE(stroke({4, 4, 4, 4}, {M, L}, 0, 0).empty());
  // A right angle is mitred (one end per vertex); a near reversal gets the extra corner vertex.
  EXPECT_EQ(stroke({0, 0, 10, 0, 10, 10}, {M, L, L}, 0, 0).size(), 12u);
  EXPECT_EQ(stroke({0, 0, 10, 0, 0, 1}, {M, L, L}, 0, 0).size(), 14u);
}

}  // namespace
}  // namespace gpu_test
