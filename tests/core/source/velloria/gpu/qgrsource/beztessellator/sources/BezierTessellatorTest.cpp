/*
 * Checks the tessellator's fills by comparing the triangles it hands to a recording sink with what
 * the CPU rasteriser computes for the same path. One PathSource serves both sides: Play feeds its
 * records to the tessellator and Points turns them into the painter's points, so both see the same
 * geometry. Compare brings the two results to areas in pixels. The tests go through the
 * simple-path fill, the polygon fill and the general fill, with and without anti-aliasing, and pin
 * down how bad input is turned away: the first two return 0, while the general fill throws
 * BTessBaseException.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierTessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testkit/TessEvaluator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BTessException.h"
#include "velloria/imaging_model/BezierRasterPainter.h"
#include "velloria/runtime/TransientHeap.h"

namespace {

using namespace BTESS;
using mira::testkit::RecordingTessSink;
using mira::testkit::TessEvaluator;
namespace im = velloria::imaging_model;

// A path played from a list: move, line, quad and cubic records with a close at the end.
struct PathSource final : IBTessSource_T {
  // Coordinates fill p from the front, x before y, and the slots a kind does not use stay zero: a
  // move uses two, a quad four, a cubic six. A record holds no start point, so whoever needs one
  // has to track it.
  struct Op {
    int kind;  // 0 move, 1 line, 2 quad, 3 cubic, 4 close
    float p[6];
  };
  std::vector<Op> ops;
  int32_t Play(ICubicSink_T<float>& s) override {
    for (const Op& o : ops) {
      int32_t r = 1;
      switch (o.kind) {
        case 0: r = s.MoveTo(o.p[0], o.p[1]); break;
        case 1: r = s.LineTo(o.p[0], o.p[1]); break;
        case 2: r = s.QuadTo(o.p[0], o.p[1], o.p[2], o.p[3]); break;
        case 3: r = s.CubicTo(o.p[0], o.p[1], o.p[2], o.p[3], o.p[4], o.p[5]); break;
        default: r = s.Close(); break;
      }
      // The first answer other than 1 ends playback and is returned unchanged, so a refusal by the
      // consumer reaches the caller and no later record is sent.
      if (r != 1) return r;
    }
    return 1;
  }
  // Counts records, not points: a quad counts once and so does a close.
  int32_t Count() override { return static_cast<int32_t>(ops.size()); }
  // The same path as the CPU rasteriser's points (quads raised to cubics).
  std::vector<im::PathPoint> Points() const {
    std::vector<im::PathPoint> out;
    // cx, cy is the current point, needed to raise a quad to a cubic; sx, sy is the start of the
    // contour, needed by a close.
    float cx = 0, cy = 0, sx = 0, sy = 0;
    for (const Op& o : ops) {
      switch (o.kind) {
        case 0: out.push_back({o.p[0], o.p[1], im::kPathMove}); sx = cx = o.p[0], sy = cy = o.p[1]; break;
        case 1: out.push_back({o.p[0], o.p[1], im::kPathLine}); cx = o.p[0], cy = o.p[1]; break;
        case 2:
          // Each cubic control point lies two thirds of the way from an end of the quad to its
          // control point. From (4, 16) with control (4, 4) and end (16, 4) they come out as (4,
          // 8) and (8, 4). cx, cy must still be the quad's start here, so it moves on after the
          // three points are pushed.
          out.push_back({cx + 2.0f / 3 * (o.p[0] - cx), cy + 2.0f / 3 * (o.p[1] - cy), im::kPathCubic});
          out.push_back({o.p[2] + 2.0f / 3 * (o.p[0] - o.p[2]), o.p[3] + 2.0f / 3 * (o.p[1] - o.p[3]), im::kPathCubic});
          out.push_back({o.p[2], o.p[3], im::kPathCubic});
          cx = o.p[2], cy = o.p[3];
          break;
        case 3:
          for (int i = 0; i < 3; ++i) out.push_back({o.p[2 * i], o.p[2 * i + 1], im::kPathCubic});
          cx = o.p[4], cy = o.p[5];
          break;
        // A close brings the current point back to the contour's start, so a curve straight after
        // it would be raised from the right place.
        default: out.push_back({sx, sy, im::kPathClose}); cx = sx, cy = sy; break;
      }
    }
    return out;
  }
};

PathSource::Op Mv(float x, float y) { return {0, {x, y}}; }
PathSource::Op Ln(float x, float y) { return {1, {x, y}}; }
PathSource::Op Qd(float x1, float y1, float x2, float y2) { return {2, {x1, y1, x2, y2}}; }
PathSource::Op Cb(float a, float b, float c, float d, float e, float f) { return {3, {a, b, c, d, e, f}}; }
PathSource::Op Cl() { return {4, {}}; }

// The CPU rasteriser's exact coverage summed over the region, and the evaluator's sampled area.
struct Areas {
  // All three are in pixels. overlap grows where triangles cover the same sample more than once,
  // which a correct total area alone would not reveal.
  double cpu = 0, gpu = 0, overlap = 0;
};

// Looks at the region from (0, 0) to (w, h) and nowhere else, so a path must fit inside it for the
// areas to be whole. evenOdd has to match the rule the sink was filled with, or the two areas
// describe different shapes.
Areas Compare(const PathSource& path, const RecordingTessSink& sink, int32_t w, int32_t h, bool evenOdd = false) {
  Areas a;
  velloria::TransientHeap heap(16384, 4096);
  // Kept in a local declared before the painter, so the pointer given to PathRange stays valid for
  // as long as the painter exists.
  const auto pts = path.Points();
  im::EdgeListFillPainter painter(heap, nullptr, im::DeviceRegion::FromRect({0, 0, w, h}),
                                  im::PathRange(pts.data(), pts.size()), im::Matrix{}, evenOdd);
  for (int32_t y = 0; y < h; ++y) {
    // The row is set before its pixels are read, as CoverageAt takes just an x.
    painter.SetYImpl(y);
    for (int32_t x = 0; x < w; ++x) a.cpu += painter.CoverageAt(x);
  }
  const auto cov = TessEvaluator::Rasterise(sink, 0, 0, w, h);
  for (size_t i = 0; i < cov.samples.size(); ++i) {
    // A fully covered pixel counts 256 samples, so the division makes it add 1.0, the same unit as
    // the painter's coverage.
    a.gpu += cov.samples[i] / 256.0;
    a.overlap += cov.overlapSamples[i] / 256.0;
  }
  return a;
}

TEST(BezierTessellator, SimplePathsCoverTheCpuFill) {
  // Control arm of a quarter arc of radius 12, about 6.63. The circle below is centred on (16, 16)
  // and reaches from 4 to 28, inside the 32 by 32 region.
  const float k = 0.5522847f * 12;
  struct Case {
    const char* name;
    std::vector<PathSource::Op> ops;
  };
  const std::vector<Case> cases = {
      {"convex quads", {Mv(4, 16), Qd(4, 4, 16, 4), Qd(28, 4, 28, 16), Qd(28, 28, 16, 28), Qd(4, 28, 4, 16), Cl()}},
      {"concave quad side", {Mv(4, 4), Ln(28, 4), Ln(28, 28), Qd(16, 12, 4, 28), Cl()}},
      {"circle of four cubics",
       {Mv(28, 16), Cb(28, 16 + k, 16 + k, 28, 16, 28), Cb(16 - k, 28, 4, 16 + k, 4, 16),
        Cb(4, 16 - k, 16 - k, 4, 16, 4), Cb(16 + k, 4, 28, 16 - k, 28, 16), Cl()}},
      {"clockwise polygon", {Mv(3.5f, 2.25f), Ln(3.5f, 29), Ln(27.75f, 20), Ln(20, 3), Cl()}},
      {"unclosed contour", {Mv(2, 2), Ln(30, 5), Qd(30, 30, 5, 25)}},
  };
  for (const Case& c : cases) {
    PathSource path;
    path.ops = c.ops;
    CBezierTessellator tess;
    RecordingTessSink sink;
    bool orientation = false;
    ASSERT_EQ(tess.FillSimplePath(path, sink, 0.01f, &orientation), 1) << c.name;
    const Areas a = Compare(path, sink, 32, 32);
    // Half a percent of the area, but no less than one pixel. The circle covers about 452 pixels,
    // so 2.26 may differ; below 200 pixels the floor of one takes over.
    EXPECT_NEAR(a.gpu, a.cpu, std::max(0.005 * a.cpu, 1.0)) << c.name;
    EXPECT_LE(a.overlap, 0.001 * a.cpu + 0.05) << c.name;
    // The same path twice gives the same output.
    RecordingTessSink again;
    // The same tessellator is used again with a new sink, so state left behind by the first fill
    // would show up as a difference.
    ASSERT_EQ(tess.FillSimplePath(path, again, 0.01f, &orientation), 1);
    EXPECT_EQ(again.triangles, sink.triangles) << c.name;
    // Must stop the test on a mismatch, since the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(again.vertices.size(), sink.vertices.size());
    for (size_t i = 0; i < sink.vertices.size(); ++i) {
      EXPECT_EQ(again.vertices[i].x, sink.vertices[i].x);
      EXPECT_EQ(again.vertices[i].aaV, sink.vertices[i].aaV);
    }
  }
}

TEST(BezierTessellator, SimplePathRefusals) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<PathSource::Op> ops;
  };
  const std::vector<Case> cases = {
      {"a single line", {Mv(0, 0), Ln(10, 10), Cl()}},
      {"back and forth", {Mv(0, 0), Ln(10, 0), Ln(0, 0), Cl()}},
      {"second contour", {Mv(0, 0), Ln(10, 0), Ln(10, 10), Mv(20, 20), Ln(30, 20), Ln(30, 30), Cl()}},
      {"not a number", {Mv(0, 0), Ln(NAN, 0), Ln(10, 10), Cl()}},
      {"infinity", {Mv(0, 0), Ln(inf, 0), Ln(10, 10), Cl()}},
  };
  for (const Case& c : cases) {
    PathSource path;
    path.ops = c.ops;
    CBezierTessellator tess;
    RecordingTessSink sink;
    // A refusal is a return of 0 with no triangles in the sink. The general fill treats some of
    // the same input differently: it accepts the back and forth line as an empty area and throws
    // on points that are not finite.
    EXPECT_EQ(tess.FillSimplePath(path, sink, 0.01f, nullptr), 0) << c.name;
    EXPECT_TRUE(sink.triangles.empty()) << c.name;
  }
}

TEST(BezierTessellator, FlatAndConcaveQuads) {
  // A quad whose control point lies on its chord: no curve triangle, and without anti-aliasing no
  // triangles at all; the concave quad passes its control point to the outline.
  PathSource flat;
  // The quad runs from (10, 0) to (10, 10) with its control at (10, 5), so x stays at 10 and the
  // curve is just the square's right side.
  flat.ops = {Mv(0, 0), Ln(10, 0), Qd(10, 5, 10, 10), Ln(0, 10), Cl()};
  CBezierTessellator tess;
  RecordingTessSink sink;
  ASSERT_EQ(tess.FillSimplePath(flat, sink, 0.01f, nullptr), 1);
  EXPECT_TRUE(sink.triangles.empty());
  PathSource concave;
  // The control point (5, 5) lies inside the square, so the right side bends inwards.
  concave.ops = {Mv(0, 0), Ln(10, 0), Qd(5, 5, 10, 10), Ln(0, 10), Cl()};
  RecordingTessSink s2;
  ASSERT_EQ(tess.FillSimplePath(concave, s2, 0.01f, nullptr), 1);
  ASSERT_EQ(s2.polygons.size(), 1u);
  // The four corners plus the control point (5, 5), which cuts the curve's triangle out of the
  // outline. The three vertices checked next belong to that single curve triangle.
  EXPECT_EQ(s2.polygons[0].size(), 5u);
  ASSERT_EQ(s2.vertices.size(), 3u);
  EXPECT_EQ(s2.vertices[1].aaV, 20001.0f);
}

TEST(BezierTessellator, PolygonsWithFringes) {
  CBezierTessellator tess;
  uint8_t options = 0;
  // Reads the current options first, so that the anti-aliasing bit can be added further down
  // without dropping the others.
  tess.GetOptions(0, &options);
  const float two[] = {0, 0, 1, 1};
  RecordingTessSink none;
  // Two points enclose nothing, which counts as success with no output. The self-crossing outline
  // below is refused with 0 instead, and also leaves the sink empty.
  EXPECT_EQ(tess.FillPolygon(two, 2, none), 1);
  EXPECT_TRUE(none.vertices.empty());
  const float bowTie[] = {0, 0, 10, 10, 10, 0, 0, 10};
  EXPECT_EQ(tess.FillPolygon(bowTie, 4, none), 0);
  EXPECT_TRUE(none.vertices.empty());
  // Without anti-aliasing: exactly the area, as two triangles.
  const float quad[] = {2, 3, 20, 4, 18, 19, 4, 15};
  RecordingTessSink plain;
  ASSERT_EQ(tess.FillPolygon(quad, 4, plain), 1);
  // triangles is a flat list of vertex indices, three per triangle, so two triangles make six
  // entries.
  EXPECT_EQ(plain.triangles.size(), 6u);
  PathSource path;
  // The same four corners as the array above, written as a path because Compare takes its CPU
  // points from a PathSource.
  path.ops = {Mv(2, 3), Ln(20, 4), Ln(18, 19), Ln(4, 15), Cl()};
  const Areas a = Compare(path, plain, 24, 24);
  EXPECT_NEAR(a.gpu, a.cpu, std::max(0.005 * a.cpu, 1.0));
  EXPECT_LE(a.overlap, 0.001 * a.cpu + 0.05);
  // With anti-aliasing: a fringe vertex per corner pushed outwards along the bisector, for a
  // triangle (its own orientation) and for a quadrilateral; an axis-aligned rectangle has none.
  tess.SetOptions(0, options | kBTessAntiAlias);
  struct Case {
    std::vector<float> pts;
    bool zeroOffsets;
  };
  // The second triangle is the first with its corners in reverse order, so the outward direction
  // must not depend on orientation. The last case is also an axis-aligned square, but with sides
  // of 0.5, and unlike the 10 by 10 one it must get offsets.
  const Case cases[] = {
      {{0, 0, 10, 0, 5, 8}, false},
      {{0, 0, 5, 8, 10, 0}, false},
      {{2, 3, 20, 4, 18, 19, 4, 15}, false},
      {{0, 0, 10, 0, 10, 10, 0, 10}, true},
      {{0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f}, false},
  };
  for (const Case& c : cases) {
    RecordingTessSink s;
    const uint32_t n = static_cast<uint32_t>(c.pts.size() / 2);
    ASSERT_EQ(tess.FillPolygon(c.pts.data(), n, s), 1);
    // The first n vertices are the corners and the next n their fringe partners, which is why the
    // loop below starts at n.
    ASSERT_EQ(s.vertices.size(), 2u * n);
    double cx = 0, cy = 0;
    // The average of the corners lies inside each of these convex shapes, so it serves as the
    // point that outwards is measured from.
    for (uint32_t i = 0; i < n; ++i) cx += c.pts[2 * i] / n, cy += c.pts[2 * i + 1] / n;
    for (uint32_t i = n; i < 2 * n; ++i) {
      const auto& v = s.vertices[i];
      EXPECT_EQ(v.aaU, 1.2f);
      if (c.zeroOffsets) {
        EXPECT_EQ(v.offsetX, 0);
        EXPECT_EQ(v.offsetY, 0);
      } else {
        // Outwards: away from the centre.
        EXPECT_GT((v.x - cx) * v.offsetX + (v.y - cy) * v.offsetY, 0) << i;
        EXPECT_NEAR(std::hypot(v.offsetX, v.offsetY), 1.2, 1e-5);
      }
    }
    // n - 2 interior triangles and two for the fringe of each side. A triangle gives 3 + 18 = 21
    // indices, a quadrilateral 6 + 24 = 30.
    EXPECT_EQ(s.triangles.size(), 3u * (n - 2) + 6u * n);
  }
}

// The path program's anti-aliasing puts the coverage ramp outside the edge: a pixel whose centre
// lies inside is full, a pixel whose centre lies outside gets 0.5 minus its distance, which is the
// box-filtered coverage of a straight edge there. Checked on large straight-edged shapes through
// both roads, against the CPU rasteriser's exact coverage.
TEST(BezierTessellator, FringeRampOutsideStraightEdges) {
  PathSource pentagon;
  pentagon.ops = {Mv(20.3f, 3.1f), Ln(37.2f, 15.4f), Ln(30.7f, 35.2f), Ln(9.9f, 35.2f), Ln(3.4f, 15.4f), Cl()};
  PathSource quad;
  quad.ops = {Mv(6.2f, 4.7f), Ln(35.1f, 9.3f), Ln(31.6f, 36.8f), Ln(3.3f, 30.2f), Cl()};
  // Must list the same corners as the quad path above: FillPolygon draws these, while the painter
  // and the winding test read the path.
  const float corners[] = {6.2f, 4.7f, 35.1f, 9.3f, 31.6f, 36.8f, 3.3f, 30.2f};
  // Road 0 sends the pentagon through FillSimplePath, road 1 the quadrilateral through
  // FillPolygon.
  for (int road = 0; road < 2; ++road) {
    const PathSource& path = road == 0 ? pentagon : quad;
    CBezierTessellator tess;
    tess.SetOptions(0, kBTessAntiAlias);
    RecordingTessSink sink;
    ASSERT_EQ(road == 0 ? tess.FillSimplePath(pentagon, sink, 0.01f, nullptr) : tess.FillPolygon(corners, 4, sink), 1);
    if (road == 1) {
      // The polygon road has no outline for the sink: its interior triangles carry it.
      ASSERT_TRUE(sink.polygons.empty());
    }
    const auto levels = TessEvaluator::RasteriseAA(sink, 0, 0, 40, 40);
    velloria::TransientHeap heap(16384, 4096);
    const auto pts = path.Points();
    im::EdgeListFillPainter painter(heap, nullptr, im::DeviceRegion::FromRect({0, 0, 40, 40}),
                                    im::PathRange(pts.data(), pts.size()), im::Matrix{}, false);
    int outside = 0, inside = 0;
    for (int32_t y = 0; y < 40; ++y) {
      painter.SetYImpl(y);
      for (int32_t x = 0; x < 40; ++x) {
        // A fraction from 0 to 1, while level runs from 0 to 255; coverage 0.3 therefore expects a
        // level near 76. The allowed gaps of 32 and 48 levels are about 0.13 and 0.19 of full
        // coverage.
        const double cpu = painter.CoverageAt(x);
        const int level = levels[static_cast<size_t>(y) * 40 + x];
        const int centreWinding =
            TessEvaluator::Winding([&] {
              std::vector<std::pair<float, float>> poly;
              // Takes the first coordinate pair of each record as a corner, which holds for moves
              // and lines but would pick a control point from a curve. The shapes in this test
              // must stay straight-edged.
              for (const auto& o : path.ops)
                if (o.kind < 4) poly.push_back({o.p[0], o.p[1]});
              return poly;
            }(), x + 0.5, y + 0.5);
        if (centreWinding != 0) {
          EXPECT_EQ(level, 255) << road << " at " << x << ", " << y;
          ++inside;
        } else if (cpu > 0.05 && cpu < 0.45) {
          // A straight edge crosses the pixel: the ramp gives its coverage. The small-polygon road
          // pushes its fringe along the corner bisectors without lengthening it, so its ramp is
          // narrower by the cosine of half the corner angle (here about 0.7).
          EXPECT_NEAR(level, cpu * 255, road == 0 ? 32 : 48) << road << " at " << x << ", " << y;
          ++outside;
        }
      }
    }
    // Without these counts the test would pass even if no pixel had reached either comparison.
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 20);
  }
}

// The general fill, under each rule, against the CPU rasteriser: the triangles cover the same
// area, do not overlap, come out the same twice, and with anti-aliasing the interior stays opaque.
TEST(BezierTessellator, GeneralFillsCoverTheCpuFill) {
  const float k = 0.5522847f * 12;
  // Four quarter arcs starting at the rightmost point, with control arms scaled by the radius: r =
  // 13 gives q of about 7.18.
  auto circle = [&](float cx, float cy, float r) {
    const float q = 0.5522847f * r;
    return std::vector<PathSource::Op>{Mv(cx + r, cy), Cb(cx + r, cy + q, cx + q, cy + r, cx, cy + r),
                                       Cb(cx - q, cy + r, cx - r, cy + q, cx - r, cy),
                                       Cb(cx - r, cy - q, cx - q, cy - r, cx, cy - r),
                                       Cb(cx + q, cy - r, cx + r, cy - q, cx + r, cy), Cl()};
  };
  // Takes the first list by value, so appending the second leaves the caller's list alone. The
  // result is one path with two contours.
  auto join = [](std::vector<PathSource::Op> a, const std::vector<PathSource::Op>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<PathSource::Op> ops;
  };
  const std::vector<Case> cases = {
      {"pentagram", {Mv(16, 2), Ln(24.2f, 27.3f), Ln(2.7f, 11.7f), Ln(29.3f, 11.7f), Ln(7.8f, 27.3f), Cl()}},
      {"nested squares, same direction",
       {Mv(2, 2), Ln(30, 2), Ln(30, 30), Ln(2, 30), Cl(), Mv(10, 10), Ln(22, 10), Ln(22, 22), Ln(10, 22), Cl()}},
      {"nested squares, opposite directions",
       {Mv(2, 2), Ln(30, 2), Ln(30, 30), Ln(2, 30), Cl(), Mv(10, 10), Ln(10, 22), Ln(22, 22), Ln(22, 10), Cl()}},
      {"squares sharing a side", {Mv(2, 2), Ln(16, 2), Ln(16, 30), Ln(2, 30), Cl(), Mv(16, 4), Ln(30, 4), Ln(30, 28), Ln(16, 28), Cl()}},
      {"squares touching at a corner", {Mv(2, 2), Ln(16, 2), Ln(16, 16), Ln(2, 16), Cl(), Mv(16, 16), Ln(30, 16), Ln(30, 30), Ln(16, 30), Cl()}},
      {"contour crossing itself at a vertex", {Mv(2, 2), Ln(16, 16), Ln(30, 2), Ln(30, 30), Ln(16, 16), Ln(2, 30), Cl()}},
      {"bow tie", {Mv(2, 2), Ln(30, 30), Ln(30, 2), Ln(2, 30), Cl()}},
      {"circle of four cubics",
       {Mv(28, 16), Cb(28, 16 + k, 16 + k, 28, 16, 28), Cb(16 - k, 28, 4, 16 + k, 4, 16),
        Cb(4, 16 - k, 16 - k, 4, 16, 4), Cb(16 + k, 4, 28, 16 - k, 28, 16), Cl()}},
      {"overlapping circles", join(circle(12, 14, 9.5f), circle(20, 18, 9.25f))},
      {"ring of two circles", join(circle(16, 16, 13), circle(16.5f, 15.5f, 6))},
      {"curves facing closely", {Mv(4, 2), Qd(20, 16, 4, 30), Ln(6, 30), Qd(22, 16, 6, 2), Cl()}},
      {"lens of two quads", {Mv(4, 16), Qd(16, -4, 28, 16), Qd(16, 36, 4, 16), Cl()}},
      {"concave side leaving the top level", {Mv(4, 4), Ln(28, 4), Qd(20, 4, 16, 28), Ln(4, 28), Cl()}},
      {"concave side level inside the chain",
       {Mv(4, 4), Ln(28, 4), Qd(26, 10, 20, 10), Qd(14, 10, 12, 28), Ln(4, 28), Cl()}},
      {"concave left side level inside the chain",
       {Mv(28, 4), Ln(28, 28), Ln(20, 28), Qd(18, 10, 12, 10), Qd(6, 10, 4, 4), Cl()}},
      {"coincident squares", {Mv(4, 4), Ln(28, 4), Ln(28, 28), Ln(4, 28), Cl(), Mv(4, 4), Ln(28, 4), Ln(28, 28), Ln(4, 28), Cl()}},
      {"collinear points", {Mv(4, 4), Ln(10, 4), Ln(28, 4), Ln(28, 12), Ln(28, 28), Ln(16, 28), Ln(4, 28), Ln(4, 16), Cl()}},
      {"back and forth line", {Mv(4, 4), Ln(28, 28), Ln(4, 4), Cl()}},
      {"lone move", {Mv(5, 5)}},
      {"unclosed contour with a curve", {Mv(2, 2), Ln(30, 5), Qd(30, 30, 5, 25)}},
      {"off-grid corners", {Mv(2.3f, 3.7f), Ln(29.1f, 2.2f), Ln(17.45f, 29.9f), Ln(3.05f, 21.2f), Cl()}},
  };
  for (const Case& c : cases) {
    // Rule 1 is held against the painter's even-odd fill, rule 0 against its other one. The nested
    // squares show the difference: running the same way they cover 28 * 28 = 784 pixels under rule
    // 0 and 784 - 144 = 640 under rule 1, while running opposite ways they cover 640 under both.
    for (int32_t rule : {0, 1}) {
      PathSource path;
      path.ops = c.ops;
      // Anti-aliasing is an option of the tessellator, so a second one is used for it and the
      // plain one keeps its settings across both fills.
      CBezierTessellator tess, aa;
      aa.SetOptions(0, kBTessAntiAlias);
      RecordingTessSink sink, again, smooth;
      ASSERT_EQ(tess.FillPath(path, sink, rule, 0.01f), 1) << c.name;
      ASSERT_EQ(tess.FillPath(path, again, rule, 0.01f), 1) << c.name;
      ASSERT_EQ(aa.FillPath(path, smooth, rule, 0.01f), 1) << c.name;
      // The general fill hands its whole interior over as triangles, unlike the simple-path fill,
      // which leaves part of it to an outline.
      EXPECT_TRUE(sink.polygons.empty()) << c.name;
      const Areas a = Compare(path, sink, 32, 32, rule == 1);
      // Some cases have no area at all, such as the lone move, the back and forth line and the
      // coincident squares under rule 1. There the floor of one pixel is the whole allowance.
      EXPECT_NEAR(a.gpu, a.cpu, std::max(0.005 * a.cpu, 1.0)) << c.name << " rule " << rule;
      EXPECT_LE(a.overlap, 0.001 * a.cpu + 0.05) << c.name << " rule " << rule;
      EXPECT_EQ(again.triangles, sink.triangles) << c.name;
      ASSERT_EQ(again.vertices.size(), sink.vertices.size()) << c.name;
      for (size_t i = 0; i < sink.vertices.size(); ++i) {
        EXPECT_EQ(again.vertices[i].x, sink.vertices[i].x);
        EXPECT_EQ(again.vertices[i].y, sink.vertices[i].y);
        EXPECT_EQ(again.vertices[i].aaV, sink.vertices[i].aaV);
      }
      // Pixels the CPU fill covers whole stay opaque with the fringes added.
      velloria::TransientHeap heap(16384, 4096);
      const auto pts = path.Points();
      im::EdgeListFillPainter painter(heap, nullptr, im::DeviceRegion::FromRect({0, 0, 32, 32}),
                                      im::PathRange(pts.data(), pts.size()), im::Matrix{}, rule == 1);
      const auto levels = TessEvaluator::RasteriseAA(smooth, 0, 0, 32, 32);
      // Counts just the pixels the painter calls fully covered but the anti-aliased triangles
      // leave below 255; partly covered ones may differ.
      int32_t holes = 0;
      for (int32_t y = 0; y < 32; ++y) {
        painter.SetYImpl(y);
        for (int32_t x = 0; x < 32; ++x)
          if (painter.CoverageAt(x) >= 1.0 && levels[static_cast<size_t>(y) * 32 + x] != 255) ++holes;
      }
      EXPECT_EQ(holes, 0) << c.name << " rule " << rule;
    }
  }
}

TEST(BezierTessellator, PentagramCentreFollowsTheFillRule) {
  PathSource path;
  path.ops = {Mv(16, 2), Ln(24.2f, 27.3f), Ln(2.7f, 11.7f), Ln(29.3f, 11.7f), Ln(7.8f, 27.3f), Cl()};
  for (int32_t rule : {0, 1}) {
    CBezierTessellator tess;
    RecordingTessSink sink;
    ASSERT_EQ(tess.FillPath(path, sink, rule, 0.01f), 1);
    const auto cov = TessEvaluator::Rasterise(sink, 0, 0, 32, 32);
    // Pixel (16, 17) lies in the inner pentagon, which the outline winds round twice: filled under
    // rule 0, empty under rule 1. Pixel (16, 6) lies in the top point, wound once, and is full
    // under both.
    EXPECT_EQ(cov.at(16, 17), rule == 1 ? 0 : 256) << "rule " << rule;
    EXPECT_EQ(cov.at(16, 6), 256) << "rule " << rule;
  }
}

// Bars 0.25 wide and 100 tall, 0.5 apart.
std::vector<PathSource::Op> Bars(int count) {
  std::vector<PathSource::Op> bars;
  for (int i = 0; i < count; ++i) {
    // Multiples of a quarter are exact in float even for the last of 8000 bars, which ends at
    // 3999.75, so the bars neither touch nor change width through rounding.
    const float x = 0.5f * static_cast<float>(i);
    for (const auto& op : {Mv(x, 0), Ln(x + 0.25f, 0), Ln(x + 0.25f, 100), Ln(x, 100), Cl()}) bars.push_back(op);
  }
  return bars;
}

TEST(BezierTessellator, ManyBarsSideBySideAreFilled) {
  PathSource path;
  path.ops = Bars(8000);
  CBezierTessellator tess;
  RecordingTessSink sink;
  ASSERT_EQ(tess.FillPath(path, sink, 0, 0.01f), 1);
  double area = 0;
  // Adds up triangle areas directly, as the bars span about 4000 units in width. fabs drops the
  // orientation, so triangles lying over each other raise the sum instead of cancelling.
  for (size_t t = 0; t + 2 < sink.triangles.size(); t += 3) {
    const auto& a = sink.vertices[sink.triangles[t]];
    const auto& b = sink.vertices[sink.triangles[t + 1]];
    const auto& c = sink.vertices[sink.triangles[t + 2]];
    area += std::fabs(TessEvaluator::Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y)) / 2;
  }
  // Each bar covers 0.25 * 100 = 25.
  EXPECT_NEAR(area, 8000 * 25.0, 1e-6);
}

// Paths the general fill gives up on raise its exception with a code, and nothing crashes.
TEST(BezierTessellator, GeneralFillGivesUp) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A star polygon whose every side crosses almost every other: far more crossings than its
  // segment count allows.
  std::vector<PathSource::Op> star;
  const int n = 401;
  for (int i = 0; i < n; ++i) {
    // Steps of 200 round 401 points go almost straight across the circle: 0, 200, 400, 199 and so
    // on. 200 and 401 share no factor, so each point is visited once before the outline closes.
    const double a = 2 * M_PI * ((i * 200) % n) / n;
    const float x = static_cast<float>(200 + 190 * std::cos(a)), y = static_cast<float>(200 + 190 * std::sin(a));
    star.push_back(i == 0 ? Mv(x, y) : Ln(x, y));
  }
  star.push_back(Cl());
  // A thousand tall bars crossed by one long diagonal: two thousand bands of two thousand edges
  // each, far more sweep steps than the path's size allows.
  std::vector<PathSource::Op> bars = Bars(1000);
  // A sliver from the origin to a side one unit tall at x = 500, so its two long sides cut through
  // every bar.
  for (const auto& op : {Mv(0, 0), Ln(500, 100), Ln(500, 101), Cl()}) bars.push_back(op);
  struct Case {
    const char* name;
    std::vector<PathSource::Op> ops;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"infinite point", {Mv(0, 0), Ln(inf, 4), Ln(4, 8), Cl()}, BTessBaseException::kPlayFailed},
      {"not-a-number control point", {Mv(0, 0), Qd(nan, 4, 8, 8), Cl()}, BTessBaseException::kPlayFailed},
      {"beyond the grid", {Mv(0, 0), Ln(4e9f, 4), Ln(4, 8), Cl()}, BTessBaseException::kPlayFailed},
      {"line before any move", {Ln(4, 4), Ln(8, 0), Cl()}, BTessBaseException::kPlayFailed},
      {"star of many crossings", star, BTessBaseException::kLimitPassed},
      {"bars side by side", bars, BTessBaseException::kLimitPassed},
  };
  for (const Case& c : cases) {
    PathSource path;
    path.ops = c.ops;
    CBezierTessellator tess;
    RecordingTessSink sink;
    try {
      tess.FillPath(path, sink, 0, 0.01f);
      // Records the failure without leaving the test, so the check that the engine can be used
      // again still runs.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const BTessBaseException& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
      EXPECT_FALSE(e.message().empty());
    }
    // The engine is usable again after giving up.
    PathSource square;
    square.ops = {Mv(2, 2), Ln(10, 2), Ln(10, 10), Ln(2, 10), Cl()};
    RecordingTessSink ok;
    EXPECT_EQ(tess.FillPath(square, ok, 0, 0.01f), 1);
    // The square is 8 by 8, and the same tessellator that has just thrown has to fill it.
    EXPECT_NEAR(Compare(square, ok, 16, 16).gpu, 64, 0.01) << c.name;
  }
  // A sink that refuses triangles stops the fill.
  PathSource square;
  square.ops = {Mv(2, 2), Ln(10, 2), Ln(10, 10), Ln(2, 10), Cl()};
  // Vertices and triangles are refused while outline calls succeed, so the failure can come from
  // nothing but the refused geometry. The same square was filled without trouble in the loop
  // above.
  struct NoTriangles final : IBTessSink {
    int32_t AddVertex(const sTriangleVertex&) override { return 0; }
    int32_t AddTriangle(const sTriangleVertex&, const sTriangleVertex&, const sTriangleVertex&) override { return 0; }
    int32_t MoveTo(float, float) override { return 1; }
    int32_t LineTo(float, float) override { return 1; }
  } refusing;
  CBezierTessellator tess;
  EXPECT_THROW(tess.FillPath(square, refusing, 0, 0.01f), BTessBaseException);
}

}  // namespace
