/*
 * Tests how filled shapes turn into strips and then triangles, from the scan decomposition up to
 * whole fills. The strip tests build a ScanPolygon, prepare it and decompose it with callbacks
 * that write text events, so the order of calls can be compared as strings. The next tests drive
 * single steps of ShapesTessellator with hand-made chains, edges and one polygon. The coverage
 * tests run a shared list of shapes through FillPath, copy the output streams into a sink, and
 * compare sample points with the winding number and outline distance worked out from the shape
 * itself.
 */
#include "TessTestSupport.h"
#include "velloria/gpu/ShapesTessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/TessEvaluator.h"
#include "velloria/gpu/ScanPolygon.h"
#include "velloria/gpu/Tessellator.h"

namespace {

using tess_test::Contour;
using tess_test::Shape;
using tess_test::Read;
using tess_test::Winding;

using gpu::ScanPolygon;

// Every callback of the strip decomposition as text: "N1" new strip 1, "L1 x,y" left point,
// "R1 x,y" right point, "E1" end of strip 1.
struct Recorder {
  std::vector<std::string> events;
  intptr_t strips = 0;
  static std::string At(const gpu::ScanEdge* e, double y) {
    // Default stream formatting keeps six significant digits and drops trailing zeros, so 5.0
    // prints as "5" and 1.0625 in full. The expected strings in the tests rely on this.
    std::ostringstream s;
    s << e->XAt(y) << "," << y;
    return s.str();
  }
  static const gpu::ScanStripCallbacks kCallbacks;
};

const gpu::ScanStripCallbacks Recorder::kCallbacks = {
    [](void* c) -> void* {
      auto* r = static_cast<Recorder*>(c);
      r->events.push_back("N" + std::to_string(++r->strips));
      // The strip's number itself serves as the opaque handle. It comes back as the second
      // argument of the other callbacks, which cast it to an integer and never dereference it.
      // Counting starts at 1, so a handle is not null.
      return reinterpret_cast<void*>(r->strips);
    },
    [](void* c, void* s, const gpu::ScanEdge* e, double y) {
      static_cast<Recorder*>(c)->events.push_back("L" + std::to_string(reinterpret_cast<intptr_t>(s)) + " " +
                                                  Recorder::At(e, y));
    },
    [](void* c, void* s, const gpu::ScanEdge* e, double y) {
      static_cast<Recorder*>(c)->events.push_back("R" + std::to_string(reinterpret_cast<intptr_t>(s)) + " " +
                                                  Recorder::At(e, y));
    },
    [](void* c, void* s) {
      static_cast<Recorder*>(c)->events.push_back("E" + std::to_string(reinterpret_cast<intptr_t>(s)));
    },
};

// Closes each contour and prepares the polygon before decomposing it. Contours must have at least
// one point because c[0] is read unchecked. The result code goes to ok when the caller passes a
// pointer.
std::vector<std::string> Decompose(const Shape& shape, int32_t rule, int* ok = nullptr) {
  ScanPolygon poly;
  for (const Contour& c : shape) {
    poly.MoveTo(c[0].first, c[0].second);
    for (size_t i = 1; i < c.size(); ++i) poly.LineTo(c[i].first, c[i].second);
    poly.Close();
  }
  poly.Prepare(1, rule, ScanPolygon::kGrid);
  Recorder r;
  const int result = poly.Decompose(0, ScanPolygon::kGrid, Recorder::kCallbacks, &r);
  if (ok) *ok = result;
  return r.events;
}

// The events between two markers (inclusive of neither), at one height.
std::vector<std::string> AtHeight(const std::vector<std::string>& events, const std::string& y) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // Matches the end of the text against a comma plus y, keeping event order. The comma stops "5"
    // from matching a height of 15, and the size test keeps the unsigned subtraction from wrapping
    // on short events such as "E1", which hold no height.
    if (e.size() > y.size() + 1 && e.compare(e.size() - y.size() - 1, std::string::npos, "," + y) == 0) out.push_back(e);
  }
  return out;
}

TEST(ScanPolygonStrips, BowTieIsOneStripWhoseEdgesExchangeAtTheCrossing) {
  int ok = 0;
  const auto events = Decompose({{{0, 0}, {10, 0}, {0, 10}, {10, 10}}}, ScanPolygon::kEvenOdd, &ok);
  ASSERT_EQ(ok, 1);
  // Two edges end and two begin at the crossing, so the one strip gets four points there: the
  // lower pair closes with right then left, and the upper pair opens with left then right.
  EXPECT_EQ(AtHeight(events, "5"), (std::vector<std::string>{"R1 5,5", "L1 5,5", "L1 5,5", "R1 5,5"}));
  EXPECT_EQ(std::count(events.begin(), events.end(), "N1"), 1);
  EXPECT_EQ(events.back(), "E1");
}

TEST(ScanPolygonStrips, HoleBottomSplitsTheStripAndANotchTopJoinsTwo) {
  // A square with a diamond hole: at the hole's bottom the strip keeps the left part and a new
  // strip takes the right part; at the hole's top the right strip ends and the left goes on.
  int ok = 0;
  const auto events = Decompose({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 3}, {7, 5}, {5, 7}, {3, 5}}},
                                ScanPolygon::kEvenOdd, &ok);
  ASSERT_EQ(ok, 1);
  // Strip 1 first gets a point on the outer edge at x = 10, then its right side jumps to the hole
  // at x = 5. Strip 2 opens between the hole and that outer edge.
  EXPECT_EQ(AtHeight(events, "3"), (std::vector<std::string>{"R1 10,3", "R1 5,3", "L2 5,3", "R2 10,3"}));
  const auto top = AtHeight(events, "7");
  // The reverse of the split: strip 1 finishes along the hole, strip 2 receives its last left and
  // right points, and strip 1 takes over the outer edge at x = 10.
  EXPECT_EQ(top, (std::vector<std::string>{"R1 5,7", "L2 5,7", "R2 10,7", "R1 10,7"}));
  const auto end2 = std::find(events.begin(), events.end(), "E2");
  ASSERT_NE(end2, events.end());
  EXPECT_EQ(*(end2 - 1), "R2 10,7");
}

TEST(ScanPolygonStrips, AContinuingVertexIsReportedTwiceAndSnapsHalfToEven) {
  int ok = 0;
  const auto events = Decompose({{{0.015625, 0.015625}, {10, 0}, {10, 10}, {0, 10}, {1.046875, 5}}},
                                ScanPolygon::kNonZero, &ok);
  ASSERT_EQ(ok, 1);
  // On the 1/32 grid 1.046875 is 33.5 steps, which rounds to the even 34, or 1.0625. The point
  // appears twice because it ends the lower left edge and starts the upper one. Likewise 0.015625
  // is half a step and goes to 0.
  EXPECT_EQ(std::count(events.begin(), events.end(), "L1 1.0625,5"), 2);
  EXPECT_EQ(events[1], "L1 0,0");
}

TEST(ScanPolygonStrips, ExplicitAndImplicitClosingGiveTheSameRing) {
  for (bool explicitClose : {false, true}) {
    ScanPolygon poly;
    poly.MoveTo(0, 0);
    poly.LineTo(4, 0);
    poly.LineTo(4, 4);
    if (explicitClose) poly.LineTo(0, 0);
    poly.Close();
    poly.Prepare(1, ScanPolygon::kNonZero, ScanPolygon::kGrid);
    // With the explicit close four points are fed in, but the last equals the first and must not
    // count as a vertex of its own.
    EXPECT_EQ(poly.GetVertexCount(), 3u);
    EXPECT_EQ(poly.GetContourCount(), 1u);
  }
}

TEST(ShapesTessellator, StripIsCutByTheStackMethod) {
  gpu::Tessellator out;
  gpu::ShapesTessellator shapes(out);
  // The third value of each point is the vertex index that is written to the index stream. Both
  // chains run upwards in y.
  const std::vector<gpu::TessShapesPoint> left = {{0, 0, 0}, {0, 2, 1}};
  const std::vector<gpu::TessShapesPoint> right = {{1, 0, 2}, {1, 1, 3}, {1, 2, 4}};
  shapes.TriangulateStrip(left, right);
  // Five points give 5 - 2 = 3 triangles. Their areas of 0.5, 0.5 and 1 add up to the 1 by 2
  // rectangle between the chains.
  EXPECT_EQ(Read<uint32_t>(out.indexStream()), (std::vector<uint32_t>{0, 3, 2, 3, 0, 4, 4, 0, 1}));
}

// A scan edge with its own end points. The edge holds pointers into this same object, so a copy
// would still point at the original's vertices; the test therefore passes addresses. The ends must
// differ in y, since the slope is the change of x per unit of y.
struct FakeEdge {
  gpu::ScanVertex lower, upper;
  gpu::ScanEdge edge;
  FakeEdge(double x0, double y0, double x1, double y1) {
    lower.x = x0, lower.y = y0, upper.x = x1, upper.y = y1;
    edge.lower = &lower;
    edge.upper = &upper;
    edge.upperY = y1;
    edge.slope = (x1 - x0) / (y1 - y0);
  }
};

TEST(ShapesTessellator, ChainsKeepTheOuterPointsOfALevelRunAndSpreadByTheModes) {
  gpu::Tessellator out;
  gpu::ShapesTessellator shapes(out);
  gpu::ShapesStrip* strip = shapes.NewStrip();
  FakeEdge a(0, 0, 0, 2), b(1, 0, 1, 2), c(2, 0, 2, 2);
  // The three edges are all met at y = 1, giving x = 0, 1 and 2 on one level. The point at x = 1
  // lies between the other two and is dropped.
  for (auto* e : {&a, &b, &c}) shapes.AddLeftPoint(strip, &e->edge, 1);
  ASSERT_EQ(strip->left.size(), 2u);
  EXPECT_EQ(strip->left[0].x, 0);
  EXPECT_EQ(strip->left[1].x, 2);

  // Spread: a left-chain point between two vertical edges moves 0.45 left; one between two
  // 45-degree edges rising to the right moves 0.45 x 0.7071 left and up.
  gpu::Tessellator spreadOut;
  gpu::ShapesTessellator spreader(spreadOut);
  gpu::ScanPolygon poly;
  poly.MoveTo(0, 0);
  poly.LineTo(20, 0);
  poly.LineTo(20, 20);
  poly.LineTo(10, 20);
  poly.LineTo(6, 16);
  poly.LineTo(2, 12);
  poly.LineTo(0, 10);
  // This vertex lies on a straight side, yet it has to survive as a vertex of its own for the
  // first spread check below to find it.
  poly.LineTo(0, 5);
  poly.Close();
  poly.Prepare(1, ScanPolygon::kNonZero, ScanPolygon::kGrid);
  ASSERT_EQ(spreader.Decompose(poly, gpu::TessOptions{}), 1);
  const auto v = Read<float>(spreadOut.vertexStream());
  // Searches the vertex stream as x, y pairs. The tolerance of 1e-4 absorbs float rounding but is
  // far smaller than the offsets being checked.
  auto has = [&](float x, float y) {
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      if (std::fabs(v[i] - x) < 1e-4 && std::fabs(v[i + 1] - y) < 1e-4) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(-0.45f, 5)) << "mode 11";
  // The offset along each axis is 0.45 x 0.7071 = 0.3182, so (6, 16) must come out near (5.6818,
  // 16.3182).
  EXPECT_TRUE(has(6 - 0.45f * 0.7071f, 16 + 0.45f * 0.7071f)) << "mode 7";
}

// ---- Coverage of whole fills ----

double DistanceToOutline(const Shape& shape, double px, double py) {
  double best = 1e300;
  for (const Contour& c : shape) {
    for (size_t i = 0; i < c.size(); ++i) {
      const auto& [x0, y0] = c[i];
      const auto& [x1, y1] = c[(i + 1) % c.size()];
      const double dx = x1 - x0, dy = y1 - y0, l = dx * dx + dy * dy;
      // Clamping holds the nearest point on the segment instead of its endless line. Repeated
      // points make an edge of length zero; t = 0 then measures to that point and avoids dividing
      // by zero.
      const double t = l > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / l, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)));
    }
  }
  return best;
}

// Turns the two output streams into the sink form that the evaluator reads. Indices are copied
// unchanged, so vertices must be added in stream order. aaU and aaV get the same values at each
// vertex and so do not vary across a triangle.
mira::testkit::RecordingTessSink Triangles(const gpu::Tessellator& out) {
  mira::testkit::RecordingTessSink sink;
  const auto v = Read<float>(out.vertexStream());
  const auto idx = Read<uint32_t>(out.indexStream());
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    BTESS::sTriangleVertex t;
    t.x = v[i], t.y = v[i + 1], t.aaU = 0, t.aaV = -20000.0f;
    sink.AddVertex(t);
  }
  for (uint32_t i : idx) sink.triangles.push_back(static_cast<int32_t>(i));
  return sink;
}

// Writes one operation and two floats per entry, the close included, which repeats the contour's
// first point to keep both lists in step. The check inside is an EXPECT because gtest's ASSERT
// macros need a function that returns void.
gpu::Tessellator& FillShape(gpu::Tessellator& out, const Shape& shape, int32_t rule, bool spread) {
  std::vector<uint32_t> ops;
  std::vector<float> pts;
  for (const Contour& c : shape) {
    for (size_t i = 0; i < c.size(); ++i) {
      ops.push_back(i == 0 ? gpu::TessPath::kOpMove : gpu::TessPath::kOpLine);
      pts.push_back(static_cast<float>(c[i].first));
      pts.push_back(static_cast<float>(c[i].second));
    }
    ops.push_back(gpu::TessPath::kOpClose);
    pts.push_back(static_cast<float>(c[0].first));
    pts.push_back(static_cast<float>(c[0].second));
  }
  gpu::TessOptions options;
  options.fillRule = rule == ScanPolygon::kEvenOdd ? 1 : 0;
  options.kindFlags = spread ? 0 : gpu::ShapesTessellator::kNoSpreadFlag;
  EXPECT_EQ(out.Shapes().FillPath(gpu::TessMatrix::kIdentity, static_cast<uint32_t>(ops.size()), pts.data(),
                                  ops.data(), options),
            1);
  return out;
}

// A base from (2, 2) with V-shaped notches cut down to y = 8.5, walked from right to left. Six
// teeth span x = 2 to 38: the loop adds (38, 30), (35, 8.5), (32, 30) and so on to (5, 8.5), and
// the last point closes the left side.
Contour Comb(int teeth) {
  Contour r = {{2, 2}, {2 + teeth * 6.0, 2}};
  for (int t = teeth - 1; t >= 0; --t) {
    r.emplace_back(2 + (2 * t + 2) * 3.0, 30);
    r.emplace_back(2 + (2 * t + 1) * 3.0, 8.5);
  }
  r.emplace_back(2, 30);
  return r;
}

Contour Star(int points, double cx, double cy, double outer, double inner) {
  Contour r;
  for (int i = 0; i < 2 * points; ++i) {
    // Odd steps take the inner radius and even steps the outer one, so 9 points give 18 vertices,
    // 20 degrees apart. The 0.1 radian turn keeps the first tip off the horizontal through the
    // centre.
    const double a = M_PI * i / points + 0.1, radius = i % 2 ? inner : outer;
    r.emplace_back(cx + radius * std::cos(a), cy + radius * std::sin(a));
  }
  return r;
}

Contour Pentagram(double cx, double cy, double r) {
  Contour c;
  for (int i = 0; i < 5; ++i) {
    // Steps of 144 degrees visit every second tip, so the outline crosses itself and winds twice
    // around the middle. Non-zero fills the middle and even-odd leaves it empty.
    const double a = M_PI / 2 + 4 * M_PI * i / 5;
    c.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return c;
}

struct Case {
  std::string name;
  Shape shape;
  int32_t rule;
};

// The coordinates must stay inside the 60 by 60 area the tests sample. Both contours of the square
// with a hole run the same way, so the hole has winding 2: filled under non-zero, open under
// even-odd. The tiny triangle has no inner point 0.1 from its outline, so the unspread test only
// checks there that nothing appears outside it.
std::vector<Case> Cases() {
  return {
      {"pentagram non-zero", {Pentagram(20, 20, 16)}, ScanPolygon::kNonZero},
      {"pentagram even-odd", {Pentagram(20, 20, 16)}, ScanPolygon::kEvenOdd},
      {"comb", {Comb(6)}, ScanPolygon::kNonZero},
      {"star", {Star(9, 25, 25, 22, 9)}, ScanPolygon::kEvenOdd},
      {"square with hole non-zero", {{{2, 2}, {30, 2}, {30, 30}, {2, 30}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
       ScanPolygon::kNonZero},
      {"square with hole even-odd", {{{2, 2}, {30, 2}, {30, 30}, {2, 30}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
       ScanPolygon::kEvenOdd},
      {"touching squares", {{{2, 2}, {12, 2}, {12, 12}, {2, 12}}, {{12, 12}, {22, 12}, {22, 22}, {12, 22}}},
       ScanPolygon::kNonZero},
      {"collinear and repeated points", {{{2, 2}, {8, 2}, {8, 2}, {14, 2}, {14, 9}, {14, 14}, {2, 14}, {2, 14}}},
       ScanPolygon::kNonZero},
      {"tiny", {{{3.1, 3.2}, {3.4, 3.25}, {3.3, 3.5}}}, ScanPolygon::kNonZero},
  };
}

TEST(ShapesTessellator, UnspreadFillsCoverTheInsideOnce) {
  for (const Case& c : Cases()) {
    gpu::Tessellator out;
    FillShape(out, c.shape, c.rule, false);
    const auto sink = Triangles(out);
    const auto cov = mira::testkit::TessEvaluator::Rasterise(sink, 0, 0, 60, 60);
    int overlaps = 0;
    for (int32_t v : cov.overlapSamples) overlaps += v;
    EXPECT_EQ(overlaps, 0) << c.name;
    // Against the rule, sample by sample (points are snapped to 1/32 pixel: compare away from edges).
    int wrong = 0;
    for (int j = 0; j < 60 * 4; ++j) {
      for (int i = 0; i < 60 * 4; ++i) {
        // Samples sit a quarter pixel apart. Without the small shifts 0.125 would fall on the 1/32
        // grid and could hit an edge shared by two triangles; unequal shifts in x and y also move
        // samples off 45-degree diagonals.
        const double x = (i + 0.5) / 4 + 1.1e-5, y = (j + 0.5) / 4 + 2.3e-5;
        if (DistanceToOutline(c.shape, x, y) < 0.1) continue;
        const int w = Winding(c.shape, x, y);
        const bool in = c.rule == ScanPolygon::kEvenOdd ? (w & 1) != 0 : w != 0;
        int hits = 0;
        for (size_t t = 0; t + 2 < sink.triangles.size(); t += 3) {
          hits += mira::testkit::TessEvaluator::TriangleCovers(sink.vertices[sink.triangles[t]],
                                                               sink.vertices[sink.triangles[t + 1]],
                                                               sink.vertices[sink.triangles[t + 2]], x, y);
        }
        // An inside sample must be hit by exactly one triangle and an outside one by none, so gaps
        // and double cover both count as wrong.
        wrong += hits != (in ? 1 : 0);
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(ShapesTessellator, SpreadOutlineContainsTheFillWithinHalfAPixelWithoutSeams) {
  for (const Case& c : Cases()) {
    gpu::Tessellator flat, grown;
    FillShape(flat, c.shape, c.rule, false);
    FillShape(grown, c.shape, c.rule, true);
    const auto flatSink = Triangles(flat), grownSink = Triangles(grown);
    const auto a = mira::testkit::TessEvaluator::Rasterise(flatSink, 0, 0, 60, 60);
    const auto b = mira::testkit::TessEvaluator::Rasterise(grownSink, 0, 0, 60, 60);
    int lost = 0, far = 0, seams = 0;
    for (int32_t y = 0; y < 60; ++y) {
      for (int32_t x = 0; x < 60; ++x) {
        // Counts pixels where growing the outline lowered the coverage.
        lost += b.at(x, y) < a.at(x, y);
        // Translucent (alpha 0.5) source-over: a sample covered twice is darker.
        const int32_t p = (y - b.y0) * b.w + (x - b.x0);
        // Full single cover gives 255 x 0.5 = 127.5, and a full second layer adds 0.25, giving
        // 191.25. With a tolerance of 2, nine doubly covered samples out of 256 shift the level by
        // 2.24 and are flagged, while eight shift it by 1.99 and pass.
        const double level = 255.0 * (0.5 * b.samples[p] + 0.25 * b.overlapSamples[p]) / 256;
        if (a.at(x, y) == 256 && DistanceToOutline(c.shape, x + 0.5, y + 0.5) > 1.5 && std::fabs(level - 127.5) > 2)
          ++seams;
      }
    }
    // Every covered sample lies within half a pixel of the fill.
    for (int j = 0; j < 60 * 4; ++j) {
      for (int i = 0; i < 60 * 4; ++i) {
        const double x = (i + 0.5) / 4 + 1.1e-5, y = (j + 0.5) / 4 + 2.3e-5;
        const int w = Winding(c.shape, x, y);
        if (c.rule == ScanPolygon::kEvenOdd ? (w & 1) != 0 : w != 0) continue;
        // Samples inside the fill were skipped above. The spread of 0.45 plus grid snapping of at
        // most 1/64 per axis is about 0.47, which fits within this half pixel.
        if (DistanceToOutline(c.shape, x, y) <= 0.5) continue;
        for (size_t t = 0; t + 2 < grownSink.triangles.size(); t += 3) {
          if (mira::testkit::TessEvaluator::TriangleCovers(grownSink.vertices[grownSink.triangles[t]],
                                                          grownSink.vertices[grownSink.triangles[t + 1]],
                                                          grownSink.vertices[grownSink.triangles[t + 2]], x, y)) {
            ++far;
            // One covering triangle is enough, so a stray sample counts once however many
            // triangles lie over it.
            break;
          }
        }
      }
    }
    EXPECT_EQ(lost, 0) << c.name;
    EXPECT_EQ(far, 0) << c.name;
    EXPECT_EQ(seams, 0) << c.name;
  }
}

}  // namespace
