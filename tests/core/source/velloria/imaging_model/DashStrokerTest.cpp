#include "velloria/imaging_model/DashStroker.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "StrokeTestHelpers.h"

namespace velloria::imaging_model::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

StrokeResult Dashed(const PathBuilder& p, std::vector<float> dash, float phase, int32_t cap = 0, float width = 2,
                    int32_t join = 0) {
  StrokeParams params = Params(WidthFor(width), join, cap);
  params.dash_count = static_cast<uint32_t>(dash.size());
  params.dash_values = dash.data();
  params.dash_phase = phase;
  return RunStroke(p, params);
}

struct PhaseCase {
  const char* name;
  std::vector<float> dash;
  float phase;
  int dashes;          // subpaths in the outline
  double on_length;    // total dash length along the 10-unit line (half width 1, butt caps)
};

TEST(DashStrokerTest, PatternsAndPhasesOnALine) {
  const PhaseCase cases[] = {
      {"plain", {2, 2}, 0, 3, 6},
      {"phase inside the first dash", {2, 2}, 1, 3, 5},
      {"phase inside a gap", {2, 2}, 3, 3, 5},
      {"negative phase wraps backwards", {2, 2}, -1, 3, 5},
      {"phase of whole patterns", {2, 2}, 400, 3, 6},
      {"huge phase", {2, 2}, 1e30f, 3, 6},
      {"huge negative phase", {2, 2}, -1e30f, 3, 6},
      {"odd count alternates roles", {3}, 0, 2, 6},
      {"odd count with phase", {3}, 4, 2, 5},
      {"three entries", {1, 2, 3}, 0, 3, 6},
      {"zero-length pattern is solid", {0, 0}, 0, 1, 10},
      {"negative entry is solid", {-1, 2}, 0, 1, 10},
      {"NaN entry is solid", {NAN, 2}, 0, 1, 10},
  };
  PathBuilder line;
  line.Move(0, 0).Line(10, 0);
  for (const auto& c : cases) {
    const StrokeResult r = Dashed(line, c.dash, c.phase);
    EXPECT_EQ(r.Count(kPathMove), c.dashes) << c.name;
    EXPECT_NEAR(FilledArea(r.path), c.on_length * 2, 0.02) << c.name;
  }
}

TEST(DashStrokerTest, ZeroLengthDashesWithRoundCapsAreDots) {
  PathBuilder line;
  line.Move(0, 0).Line(10, 0);
  const StrokeResult round = Dashed(line, {0, 4}, 0, 1);
  EXPECT_EQ(round.Count(kPathMove), 3);  // dots at 0, 4 and 8
  EXPECT_NEAR(FilledArea(round.path), 3 * kPi, 0.02);
  const StrokeResult square = Dashed(line, {0, 4}, 0, 2);
  EXPECT_NEAR(FilledArea(square.path), 3 * 4.0, 0.02);
  const StrokeResult butt = Dashed(line, {0, 4}, 0, 0);
  EXPECT_NEAR(FilledArea(butt.path), 0, 1e-6);
}

TEST(DashStrokerTest, ClosedContours) {
  PathBuilder square;
  square.Rect(0, 0, 10, 10);  // perimeter 40
  // The dash over the closing point is one piece (a single subpath, mitred at the start corner).
  const StrokeResult across = Dashed(square, {30, 5}, 0);
  EXPECT_EQ(across.Count(kPathMove), 1);
  const StrokeResult solid = RunStroke(square, Params(WidthFor(2)));
  // A first dash covering the whole contour strokes it closed: same outline area as undashed.
  const StrokeResult whole = Dashed(square, {100, 5}, 0);
  EXPECT_NEAR(FilledArea(whole.path), FilledArea(solid.path), 0.02);
  EXPECT_NEAR(FilledArea(whole.path), 80, 0.05);
}

TEST(DashStrokerTest, DashesFollowArcLengthAlongCurves) {
  // Quarter circle of radius 100 (length 157.08), wide enough to keep cubics; dash 50 on, 1000 off:
  // one dash whose centre line ends 50 units along the arc.
  const float k = 0.5522848f * 100;
  PathBuilder arc;
  arc.Move(100, 0).Cubic(100, k, k, 100, 0, 100);
  StrokeParams params = Params(2);
  const float dash[2] = {50, 1000};
  params.dash_count = 2;
  params.dash_values = dash;
  params.width = 0.1f;  // thin: the dash comes out as its centre line
  const StrokeResult r = RunStroke(arc, params);
  ASSERT_EQ(r.kind, stroker::kStrokeCentreLines);
  ASSERT_FALSE(r.path.empty());
  const PathPoint end = r.path.back();
  const double angle = std::atan2(end.y, end.x);
  EXPECT_NEAR(angle * 100, 50, 0.3);
}

TEST(DashStrokerTest, InvisibleGapsDrawThinStrokesSolid) {
  PathBuilder line;
  line.Move(0, 0).Line(10, 0);
  StrokeParams params = Params(0.1f);
  const float dash[2] = {2, 0.5f};  // gaps below one device pixel
  params.dash_count = 2;
  params.dash_values = dash;
  const StrokeResult r = RunStroke(line, params);
  EXPECT_EQ(r.kind, stroker::kStrokeCentreLines);
  EXPECT_EQ(r.Count(kPathMove), 1);
}

TEST(DashStrokerTest, HostilePatternsFinishAndDrawSolid) {
  // A pattern far too fine for the path, and a pattern below the float resolution of the path's
  // coordinates: both stroke solid instead of producing millions of dashes or spinning.
  struct Case {
    const char* name;
    float x0, x1;
    std::vector<float> dash;
    float phase;
  } cases[] = {
      {"millions of dashes", 0, 1e6f, {1e-3f, 1e-3f}, 0},
      {"below float resolution", 1e7f, 1e7f + 64, {1e-4f, 1e-4f}, 0},
      {"subnormal pattern with huge phase", 0, 10, {1e-40f, 1e-40f}, 1e38f},
      {"infinite phase", 0, 10, {2, 2}, INFINITY},
  };
  for (const auto& c : cases) {
    PathBuilder line;
    line.Move(c.x0, 0).Line(c.x1, 0);
    for (float width : {0.1f, 2.25f}) {
      StrokeParams params = Params(width);
      params.dash_count = static_cast<uint32_t>(c.dash.size());
      params.dash_values = c.dash.data();
      params.dash_phase = c.phase;
      const StrokeResult r = RunStroke(line, params, Matrix{}, IntRect{-100000, -100, 100000000, 100});
      EXPECT_GE(r.Count(kPathMove), 1) << c.name << " width " << width;
      EXPECT_LE(r.Count(kPathMove), 3) << c.name << " width " << width;
    }
  }
}

TEST(DashStrokerTest, DashBudgetIsSharedAcrossThePath) {
  // Many subpaths each with a modest number of dashes: once the path's budget is spent, the
  // remaining subpaths are drawn solid.
  PathBuilder p;
  for (int i = 0; i < 200; ++i) p.Move(0, float(i)).Line(2000, float(i));
  StrokeParams params = Params(0.1f);
  const float dash[2] = {1, 2};
  params.dash_count = 2;
  params.dash_values = dash;
  const StrokeResult r = RunStroke(p, params, Matrix{}, IntRect{-10, -10, 3000, 300});
  EXPECT_LE(static_cast<uint64_t>(r.Count(kPathMove)),
            stroker::stroker_detail::ContourStrokerDashed::kMaxDashesPerPath + 200);
  EXPECT_GT(r.Count(kPathMove), 1000);
}

TEST(DashStrokerTest, DashesOutsideTheClipAreSkipped) {
  PathBuilder line;
  line.Move(0, 0).Line(1000, 0);
  const StrokeResult r = Dashed(line, {2, 2}, 0);
  StrokeParams params = Params(WidthFor(2));
  const float dash[2] = {2, 2};
  params.dash_count = 2;
  params.dash_values = dash;
  const StrokeResult clipped = RunStroke(line, params, Matrix{}, IntRect{0, -10, 20, 10});
  EXPECT_EQ(r.Count(kPathMove), 250);
  EXPECT_LT(clipped.Count(kPathMove), 20);
  EXPECT_GE(clipped.Count(kPathMove), 5);
}

TEST(DashStrokerTest, GapThresholdsByCap) {
  const float dash[2] = {4, 1};
  struct Case {
    int32_t cap;
    float line_threshold;
  } cases[] = {{0, 1}, {1, 2 * std::sqrt(1.0f * (4 - 1))}, {2, 5}, {7, 1}};
  for (const auto& c : cases) {
    StrokeParams params = Params(WidthFor(4), 0, c.cap);
    params.dash_count = 2;
    params.dash_values = dash;
    stroker::StrokeContext ctx(params, IntRect{0, 0, 10, 10}, Matrix{});
    TestHeap heap;
    stroker::stroker_detail::ContourStrokerThin inner;
    stroker::stroker_detail::ContourStrokerDashed d(heap, ctx, inner);
    EXPECT_FALSE(d.solid());
    EXPECT_FLOAT_EQ(d.gap_threshold(false), c.line_threshold) << c.cap;
  }
}

}  // namespace
}  // namespace velloria::imaging_model::testing
