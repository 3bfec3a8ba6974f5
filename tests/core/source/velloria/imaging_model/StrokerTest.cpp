/*
 * Exercises the stroker from its setup up to whole paths. StrokeContext derives the thin decision,
 * the effective width and the user-space clip from parameters and matrix; a Contour built on that
 * context collects lines and curves, bridging or splitting them as they arrive; StrokePath, called
 * through RunStroke, turns a path into an outline or centre lines. Tests that use Contour directly
 * need the context to exist first and create the contour in a TestHeap. The last test feeds random
 * paths and checks only general bounds.
 */
#include "velloria/imaging_model/Stroker.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "StrokeTestHelpers.h"

namespace velloria::imaging_model::testing {
namespace {

using stroker::StrokeContext;

struct ContextCase {
  const char* name;
  float width;
  Matrix m;
  bool thin;
  float effective_width;
};

TEST(StrokeContextTest, ThinDecisionAndEffectiveWidth) {
  // The quarter pixel is measured on the device, so a scale of 2 takes 0.25 / 2 = 0.125 off the
  // user width: 2 becomes 1.875. A width of 10 at scale 200 covers 2000 device pixels and is left
  // alone.
  const ContextCase cases[] = {
      {"zero width", 0, Matrix{}, true, 0},
      {"0.3 device px is thin", 0.3f, Matrix{}, true, 0.05f},
      {"identity narrows by a quarter pixel", 2.25f, Matrix{}, false, 2.0f},
      {"uniform scale narrows by a quarter device pixel", 2, Matrix{2, 0, 0, 2, 0, 0}, false, 1.875f},
      {"rotation is uniform", 2, Matrix{0, 2, -2, 0, 0, 0}, false, 1.875f},
      {"skew keeps the width", 2, Matrix{1, 0, 1, 1, 0, 0}, false, 2.0f},
      {"beyond 1000 device px keeps the width", 10, Matrix{200, 0, 0, 200, 0, 0}, false, 10.0f},
      {"singular matrix", 5, Matrix{0, 0, 0, 0, 0, 0}, true, FLT_MAX},
  };
  for (const auto& c : cases) {
    StrokeParams p = Params(c.width);
    StrokeContext ctx(p, IntRect{0, 0, 100, 100}, c.m);
    EXPECT_EQ(ctx.thin, c.thin) << c.name;
    EXPECT_FLOAT_EQ(ctx.effective_width, c.effective_width) << c.name;
    EXPECT_FLOAT_EQ(ctx.half_width, c.effective_width * 0.5f) << c.name;
  }
}

TEST(StrokeContextTest, SingularValuesOfSkew) {
  float smax = 0, smin = 0;
  stroker::SingularValues(Matrix{1, 0, 1, 1, 0, 0}, smax, smin);
  // Singular values of [[1 1][0 1]]: golden ratio and its inverse.
  EXPECT_NEAR(smax, 1.6180340f, 1e-5);
  EXPECT_NEAR(smin, 0.6180340f, 1e-5);
  stroker::SingularValues(Matrix{3, 0, 0, -5, 0, 0}, smax, smin);
  // Values are magnitudes sorted by size, so the mirrored axis of -5 comes out as the larger one.
  EXPECT_EQ(smax, 5);
  EXPECT_EQ(smin, 3);
}

TEST(StrokeContextTest, UserClipRectangleIsWidenedByWhatAStrokeCanReach) {
  struct Case {
    int32_t join;
    float miter;
    float widen;  // -1: unbounded
  } cases[] = {{0, 4, 2 * 1 * 4}, {1, 30, 2}, {2, 0.5f, 2}, {0, 0.5f, 2}, {0, 30, -1}};
  for (const auto& c : cases) {
    StrokeParams p = Params(1, c.join, 0, c.miter);
    // The clip is held in user space: device x from 0 to 100 becomes (0 - 10) / 2 = -5 to (100 -
    // 10) / 2 = 45, and y from 0 to 50 becomes 0 to 25.
    StrokeContext ctx(p, IntRect{0, 0, 100, 50}, Matrix{2, 0, 0, 2, 10, 0});
    if (c.widen < 0) {
      EXPECT_EQ(ctx.clip[0], -FLT_MAX);
      EXPECT_EQ(ctx.clip[3], FLT_MAX);
      continue;
    }
    EXPECT_FLOAT_EQ(ctx.clip[0], -5 - c.widen) << c.join << " " << c.miter;
    EXPECT_FLOAT_EQ(ctx.clip[1], 0 - c.widen);
    EXPECT_FLOAT_EQ(ctx.clip[2], 45 + c.widen);
    EXPECT_FLOAT_EQ(ctx.clip[3], 25 + c.widen);
  }
}

TEST(StrokeContextTest, CopiesLongDashArrays) {
  const float dash[6] = {1, 2, 3, 4, 5, 6};
  StrokeParams p = Params(2);
  p.dash_count = 6;
  p.dash_values = dash;
  StrokeContext ctx(p, IntRect{0, 0, 10, 10}, Matrix{});
  ASSERT_EQ(ctx.dash_count(), 6u);
  // The context must hold its own copy, so that the caller's array need not stay unchanged.
  EXPECT_NE(ctx.dash_values(), dash);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ctx.dash_values()[i], dash[i]);
  EXPECT_EQ(ctx.flattening_tolerance, 0);  // dashed strokes keep cubics
}

TEST(StrokePathTest, ResultKinds) {
  PathBuilder line;
  line.Move(0, 0).Line(10, 0);
  // On a line of length 10 the pattern draws 0 to 2, 4 to 6 and 8 to 10, hence three moves.
  const float dash[2] = {2, 2};
  StrokeParams thin = Params(0.1f);
  StrokeResult r = RunStroke(line, thin);
  EXPECT_EQ(r.kind, stroker::kStrokeHairline);
  EXPECT_TRUE(r.path.empty());
  thin.dash_count = 2;
  thin.dash_values = dash;
  r = RunStroke(line, thin);
  EXPECT_EQ(r.kind, stroker::kStrokeCentreLines);
  EXPECT_EQ(r.Count(kPathMove), 3);  // three dashes, as centre lines
  r = RunStroke(line, Params(WidthFor(2)));
  EXPECT_EQ(r.kind, stroker::kStrokeOutline);
  EXPECT_EQ(r.Count(kPathMove), 1);
  EXPECT_EQ(r.Count(kPathClose), 1);
}

TEST(StrokePathTest, PathThatDoesNotStartWithAMoveIsNotStroked) {
  PathBuilder p;
  p.Line(10, 0).Line(10, 10);
  StrokeResult r = RunStroke(p, Params(WidthFor(2)));
  // The kind is still an outline, so a caller has to look at the path itself to learn that nothing
  // was produced.
  EXPECT_EQ(r.kind, stroker::kStrokeOutline);
  EXPECT_TRUE(r.path.empty());
}

TEST(StrokePathTest, SubpathOutsideTheClipProducesNothing) {
  PathBuilder p;
  p.Move(5000, 5000).Line(6000, 5000).Line(6000, 6000).Close();
  p.Move(0, 0).Line(10, 0);
  StrokeResult r = RunStroke(p, Params(WidthFor(2)), Matrix{}, IntRect{-100, -100, 100, 100});
  // The one remaining move belongs to the short line near the origin; its outline stays below x =
  // 20.
  EXPECT_EQ(r.Count(kPathMove), 1);
  for (const auto& pt : r.path) EXPECT_LT(pt.x, 20);
}

TEST(StrokePathTest, SegmentsOutsideTheClipAreBridged) {
  // Leaves the clip to the right, wanders far away in one outside region, comes back: the far
  // geometry is replaced by one straight bridge.
  TestHeap heap;
  StrokeParams params = Params(WidthFor(2));
  StrokeContext ctx(params, IntRect{0, 0, 100, 100}, Matrix{});
  stroker::Contour* c = stroker::Contour::Create(heap, ctx);
  c->AddLine({50, 50}, {500, 50});
  c->AddLine({500, 50}, {900, 60});
  c->AddLine({900, 60}, {500, 70});
  // This line comes back into the clip, which fixes the end of the bridge at (500, 70). The two
  // lines before it lie wholly to the right of x = 100 and leave no segments of their own.
  c->AddLine({500, 70}, {50, 70});
  ASSERT_EQ(c->size(), 3u);
  EXPECT_EQ(c->segment(1).vertex_flags, 0);  // the bridge
  EXPECT_EQ(c->segment(1).p[0].x, 500);
  EXPECT_EQ(c->segment(1).p[1].y, 70);
}

TEST(StrokePathTest, CurvesAreSplitIntoMonotonicPieces) {
  TestHeap heap;
  StrokeParams params = Params(200);
  StrokeContext ctx(params, IntRect{-1000, -1000, 1000, 1000}, Matrix{});
  // A tolerance of 0 means that cubics are kept as curves; the split checked below relies on it.
  ASSERT_EQ(ctx.flattening_tolerance, 0);
  stroker::Contour* c = stroker::Contour::Create(heap, ctx);
  c->AddCurve({0, 0}, {0, 100}, {100, 100}, {100, 0});  // one y extremum
  ASSERT_EQ(c->size(), 2u);
  EXPECT_TRUE(c->has_curve);
  // The outer ends of the original curve keep their flags, 1 on the first piece and 2 on the last,
  // so the split point is not taken for a real vertex.
  EXPECT_EQ(c->segment(0).vertex_flags, 1);
  EXPECT_EQ(c->segment(1).vertex_flags, 2);
  // At t = 0.5 the height is 3/8 x 100 + 3/8 x 100 = 75, which is where the curve turns.
  EXPECT_NEAR(c->segment(0).p[3].y, 75, 1e-3);
  for (size_t i = 0; i < c->size(); ++i) {
    const auto& s = c->segment(i);
    // Control points are checked as well as end points: in a monotonic piece they may not
    // overshoot the extremum.
    for (int k = 1; k < 4; ++k) EXPECT_LE(s.p[k].y, 75.001f);
  }
  c->Clear();
  c->AddCurve({0, 0}, {0, 0}, {10, 0}, {10, 0});  // control points on the ends: a line
  ASSERT_EQ(c->size(), 1u);
  EXPECT_FALSE(c->segment(0).IsCubic());
}

TEST(StrokePathTest, FlattenedCubicsBecomeBoundedLines) {
  TestHeap heap;
  StrokeParams params = Params(2);
  StrokeContext ctx(params, IntRect{-1000, -1000, 1000, 1000}, Matrix{100, 0, 0, 100, 0, 0});
  stroker::Contour* c = stroker::Contour::Create(heap, ctx);
  // The flags value 3 is 1 | 2, both ends of the curve; after flattening, the first line carries
  // the 1 and the last line the 2.
  c->AddFlattenedCubic({0, 0}, {0, 10}, {10, 10}, {10, 0}, 3, 0);
  EXPECT_GT(c->size(), 8u);
  EXPECT_LE(c->size(), 64u);
  EXPECT_EQ(c->segment(0).vertex_flags, 1);
  EXPECT_EQ(c->Last().vertex_flags, 2);
}

TEST(StrokePathTest, CloseSnapsOrAddsTheClosingLine) {
  TestHeap heap;
  StrokeParams params = Params(2);
  StrokeContext ctx(params, IntRect{-1000, -1000, 1000, 1000}, Matrix{});
  stroker::Contour* c = stroker::Contour::Create(heap, ctx);
  c->AddLine({1, 1}, {10, 1});
  c->AddLine({10, 1}, {1.0000001f, 1});
  // The gap to the start is about one float step, so the end point is moved onto the start instead
  // of adding a tiny segment that has no useful direction.
  c->Close({1.0000001f, 1}, {1, 1});
  EXPECT_TRUE(c->closed);
  ASSERT_EQ(c->size(), 2u);
  EXPECT_EQ(c->Last().p[1].x, 1.0f);
  c->Clear();
  c->AddLine({1, 1}, {10, 1});
  c->Close({10, 1}, {1, 1});
  // Here the gap is 9 units, so a real closing line joins the one already there.
  EXPECT_EQ(c->size(), 2u);
}

TEST(StrokePathTest, ArcLengthAdvanceAlongLinesAndCurves) {
  TestHeap heap;
  StrokeParams params = Params(2);
  params.dash_count = 0;
  StrokeContext ctx(params, IntRect{-1000, -1000, 1000, 1000}, Matrix{});
  stroker::Contour* c = stroker::Contour::Create(heap, ctx);
  c->AddLine({0, 0}, {3, 4});  // length 5
  // Equal steps of t do not cover equal lengths here: t = 0.25 reaches y = 5.84, only 1.84 of the
  // 10 units. Advance must therefore measure length rather than scale t.
  const FloatPoint straight[4] = {{3, 4}, {3, 5}, {3, 13}, {3, 14}};  // straight, unevenly timed
  c->AddCubic(straight, 3);
  stroker::ContourPosition pos;
  bool end = false;
  EXPECT_EQ(c->Advance(2.5f, pos, end), 0);
  EXPECT_FALSE(end);
  EXPECT_EQ(pos.segment, 0u);
  EXPECT_FLOAT_EQ(pos.t, 0.5f);
  // Distances count from the current position, so pos carries over between calls. The line uses up
  // 2.5 of the 7.5, and the remaining 5 lead from y = 4 to y = 9.
  c->Advance(7.5f, pos, end);  // 10 along: 5 into the cubic
  EXPECT_EQ(pos.segment, 1u);
  EXPECT_NEAR(c->segment(1).PointAt(pos.t).y, 9, 0.05);
  const double left = c->Advance(100, pos, end);
  EXPECT_TRUE(end);
  // Only 5 units were left on the contour, so 95 of the 100 are returned as unused.
  EXPECT_NEAR(left, 95, 0.05);
  EXPECT_FLOAT_EQ(c->segment(0).Length(), 5);
  EXPECT_NEAR(c->segment(1).Length(), 10, 0.05);
}

}  // namespace
}  // namespace velloria::imaging_model::testing

namespace velloria::imaging_model::testing {
namespace {

TEST(StrokePathTest, ArbitraryPathsAndParametersFinishWithFiniteBoundedOutput) {
  // Random kinds, coordinates from tiny to huge, degenerate curves, odd widths, joins, caps,
  // miter limits and dash patterns: stroking always ends, and the outline stays finite and
  // proportionate to the input.
  std::mt19937 rng(12345);
  // The seed is fixed, but C++ leaves the distribution's algorithm and the order of these calls
  // open, so another compiler may see other paths. The checks must not depend on particular
  // values.
  auto coord = [&] {
    static const float kScales[] = {0.001f, 1, 50, 1e4f, 1e7f};
    std::uniform_real_distribution<float> u(-1, 1);
    return u(rng) * kScales[rng() % 5];
  };
  for (int iteration = 0; iteration < 400; ++iteration) {
    PathBuilder p;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      // The first element may be of any kind, so paths without a leading move are covered too.
      switch (rng() % 6) {
        case 0: p.Move(coord(), coord()); break;
        case 1: case 2: p.Line(coord(), coord()); break;
        case 3: p.Cubic(coord(), coord(), coord(), coord(), coord(), coord()); break;
        case 4: {
          // The point is drawn once and used three times, which gives a cubic whose control points
          // and end coincide.
          const float x = coord(), y = coord();
          p.Cubic(x, y, x, y, x, y);
          break;
        }
        default: p.Close(); break;
      }
    }
    static const float kWidths[] = {0, 0.2f, 1, 7, 150, 1e6f};
    StrokeParams params = Params(kWidths[rng() % 6], static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4),
                                 static_cast<float>(rng() % 30));
    // Declared outside the branch because params keeps a pointer into it until RunStroke returns.
    std::vector<float> dash;
    if (rng() % 2) {
      const int k = 1 + static_cast<int>(rng() % 5);
      // Entries can be 0, and so can the whole pattern; the stroker must still come to an end.
      for (int i = 0; i < k; ++i) dash.push_back(static_cast<float>(rng() % 7) * (rng() % 3 ? 1.0f : 0.01f));
      params.dash_count = static_cast<uint32_t>(dash.size());
      params.dash_values = dash.data();
      params.dash_phase = coord();
    }
    const float s = (rng() % 2) ? 1.0f : 0.01f;
    const StrokeResult r = RunStroke(p, params, Matrix{s, 0, 0, s, 0, 0}, IntRect{-500, -500, 500, 500});
    for (const auto& q : r.path) ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y)) << iteration;
    ASSERT_LT(r.path.size(), 4000000u) << iteration;
  }
}

}  // namespace
}  // namespace velloria::imaging_model::testing
