/*
 * Strokes small paths through CBezierTessellator::StrokeThinPath and examines the triangles that a
 * recording sink collects. A path source plays its points into the tessellator, and the tests then
 * count triangles, test sample points for coverage, or look for non-finite vertices. The sink
 * keeps vertices and a flat index list with three indices to a triangle. In the tables, caps 0, 1
 * and 2 are butt, round and square, and joins 0, 1 and 2 are miter, round and bevel.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/ThinStroker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testkit/TessEvaluator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierTessellator.h"

namespace {

using namespace BTESS;
using mira::testkit::RecordingTessSink;
using mira::testkit::TessEvaluator;

// Plays the first point as a move and the rest as lines, then closes if asked. A sink result other
// than 1 stops playback and is passed on. Count gives the number of points and leaves the close
// out.
struct Polyline final : IBTessSource_T {
  std::vector<std::pair<float, float>> pts;
  bool close = false;
  int32_t Play(ICubicSink_T<float>& s) override {
    for (size_t i = 0; i < pts.size(); ++i) {
      const int32_t r = i == 0 ? s.MoveTo(pts[i].first, pts[i].second) : s.LineTo(pts[i].first, pts[i].second);
      if (r != 1) return r;
    }
    return close ? s.Close() : 1;
  }
  int32_t Count() override { return static_cast<int32_t>(pts.size()); }
};

// Strokes at width 1 and returns the number of triangles. Pass out to get a copy of the recorded
// vertices and indices as well.
size_t Triangles(const std::vector<std::pair<float, float>>& pts, uint32_t cap, uint32_t join, bool aa,
                 float miterLimit = 10, bool close = false, RecordingTessSink* out = nullptr) {
  CBezierTessellator tess;
  tess.SetOptions(0, aa ? kBTessAntiAlias : 0);
  Polyline line;
  line.pts = pts;
  line.close = close;
  RecordingTessSink sink;
  tess.StrokeThinPath(line, sink, 1.0f, cap, join, miterLimit, 0);
  if (out) *out = sink;
  return sink.triangles.size() / 3;
}

TEST(ThinStroker, PiecesTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> pts;
    uint32_t cap, join;
    bool aa;
    float miter;
    size_t triangles;
  };
  // 10 / √2, which makes the second segment of the 135-degree case 10 long, like the first.
  const float d = 7.0710678f;
  // A body or an end fringe is two triangles, and a wedge or bevel is one. The 135-degree round
  // join is thus 2 + 2 + 2 = 6. Miter length over width is 1 / sin(half the corner angle): about
  // 1.41 at a right angle, within 10, but about 20 for the sharp turn, beyond its limit of 2.
  const std::vector<Case> cases = {
      {"one segment, butt, anti-aliased: a body and two end fringes", {{0, 0}, {10, 0}}, 0, 0, true, 10, 6},
      {"one segment, butt, aliased", {{0, 0}, {10, 0}}, 0, 0, false, 10, 2},
      {"square caps add a body at each end", {{0, 0}, {10, 0}}, 2, 0, false, 10, 6},
      {"round caps: two wedges at each end", {{0, 0}, {10, 0}}, 1, 0, false, 10, 6},
      {"right angle, round join: one wedge", {{0, 0}, {10, 0}, {10, 10}}, 0, 1, false, 10, 5},
      {"135-degree turn, round join: two wedges", {{0, 0}, {10, 0}, {10 - d, d}}, 0, 1, false, 10, 6},
      {"right angle, bevel", {{0, 0}, {10, 0}, {10, 10}}, 0, 2, false, 10, 5},
      {"right angle, miter within the limit: no join triangle", {{0, 0}, {10, 0}, {10, 10}}, 0, 0, false, 10, 4},
      {"sharp turn beyond the miter limit: a bevel", {{0, 0}, {10, 0}, {0, 1}}, 0, 0, false, 2, 5},
      {"straight on: no join", {{0, 0}, {5, 0}, {10, 0}}, 0, 1, false, 10, 4},
      {"lone move draws nothing", {{3, 3}}, 1, 1, true, 10, 0},
      {"zero-length line with round caps: a dot", {{3, 3}, {3, 3}}, 1, 1, false, 10, 4},
      {"zero-length line with butt caps: nothing", {{3, 3}, {3, 3}}, 0, 1, false, 10, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Triangles(c.pts, c.cap, c.join, c.aa, c.miter), c.triangles) << c.name;
}

// Points within the half width of the centre line, away from the ends, are covered by the drawn
// triangles; points beyond half width + 1 (the fringe) are not.
TEST(ThinStroker, BodiesCoverTheLine) {
  const std::vector<std::pair<float, float>> zigzag = {{2, 2}, {30, 5}, {12, 20}, {35, 33}, {4, 36}};
  for (uint32_t join : {0u, 1u, 2u}) {
    for (bool close : {false, true}) {
      RecordingTessSink sink;
      ASSERT_GT(Triangles(zigzag, 0, join, false, 10, close, &sink), 0u);
      const float h = 0.5f;
      const size_t n = zigzag.size();
      // A closed path has one more segment, from the last point back to the first, which the
      // modulo reaches.
      for (size_t i = 0; i + 1 < n + (close ? 1 : 0); ++i) {
        const auto a = zigzag[i], b = zigzag[(i + 1) % n];
        const double dx = b.first - a.first, dy = b.second - a.second, len = std::hypot(dx, dy);
        for (double t = 0.05; t < 0.95; t += 0.05) {
          for (double off : {-0.9 * h, 0.0, 0.9 * h}) {
            // Steps sideways along the unit normal, up to 0.45 from the centre line, just inside
            // the half width of 0.5.
            const double x = a.first + t * dx - off * dy / len, y = a.second + t * dy + off * dx / len;
            bool covered = false;
            for (size_t k = 0; k + 2 < sink.triangles.size() && !covered; k += 3) {
              covered = [&] {
                          const auto& p = sink.vertices[sink.triangles[k]];
                          const auto& q = sink.vertices[sink.triangles[k + 1]];
                          const auto& r = sink.vertices[sink.triangles[k + 2]];
                          const double area = TessEvaluator::Cross(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y);
                          // A triangle without area covers nothing and would divide by zero below.
                          if (area == 0) return false;
                          // la and lb are the weights of p and q, and that of r is 1 - la - lb.
                          // Dividing by the signed area makes the test work for either winding.
                          const double la = TessEvaluator::Cross(q.x - x, q.y - y, r.x - x, r.y - y) / area;
                          const double lb = TessEvaluator::Cross(r.x - x, r.y - y, p.x - x, p.y - y) / area;
                          return la >= 0 && lb >= 0 && la + lb <= 1;
                        }();
            }
            EXPECT_TRUE(covered) << "join " << join << " close " << close << " segment " << i << " t " << t;
          }
        }
      }
      // Nothing lies farther than the miter reach from the line.
      for (const auto& v : sink.vertices) {
        double best = 1e9;
        for (size_t i = 0; i + 1 < n + (close ? 1 : 0); ++i) {
          const auto a = zigzag[i], b = zigzag[(i + 1) % n];
          const double dx = b.first - a.first, dy = b.second - a.second;
          // Clamping t measures to the nearest end when the vertex projects beyond the segment.
          const double t = std::clamp(((v.x - a.first) * dx + (v.y - a.second) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
          best = std::min(best, std::hypot(v.x - (a.first + t * dx), v.y - (a.second + t * dy)));
        }
        // Miter limit 10 times the half width plus a fringe of 1 gives 15, with 0.1 for rounding.
        EXPECT_LE(best, 10 * (h + 1) + 0.1) << "join " << join;
      }
    }
  }
}

TEST(ThinStroker, CurvesAndRefusals) {
  // The end height of the cubic is settable so that a NaN can be put in mid-path. The quad is
  // played whatever the cubic returned.
  struct Curve final : IBTessSource_T {
    float a;
    int32_t Play(ICubicSink_T<float>& s) override {
      s.MoveTo(0, 0);
      s.CubicTo(10, 20, 30, 20, 40, a);
      return s.QuadTo(50, -10, 60, 0);
    }
    int32_t Count() override { return 3; }
  };
  CBezierTessellator tess;
  tess.SetOptions(0, kBTessAntiAlias);
  Curve curve;
  curve.a = 0;
  RecordingTessSink sink;
  EXPECT_EQ(tess.StrokeThinPath(curve, sink, 0, 1, 1, 10, 0), 0);
  // These are indices, so more than ten triangles are expected even at width 0.
  EXPECT_GT(sink.triangles.size(), 30u);
  for (const auto& v : sink.vertices) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  }
  RecordingTessSink none;
  // A NaN width also returns 0, just as the successful stroke does, so the empty triangle list is
  // what shows that nothing was drawn.
  EXPECT_EQ(tess.StrokeThinPath(curve, none, NAN, 1, 1, 10, 0), 0);
  EXPECT_TRUE(none.triangles.empty());
  curve.a = NAN;
  RecordingTessSink partial;
  EXPECT_EQ(tess.StrokeThinPath(curve, partial, 1, 1, 1, 10, 0), 0);
  // Geometry from before the NaN may remain, but the NaN must not reach a vertex.
  for (const auto& v : partial.vertices) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

}  // namespace
