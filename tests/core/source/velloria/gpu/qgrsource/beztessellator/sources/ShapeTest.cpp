#include "velloria/gpu/qgrsource/beztessellator/includes/Shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace BTESS;
using Shape = CShape_T<float, 2>;
using Seg = CSegment_T<float>;

std::vector<Seg*> Ring(const Shape::sContour& c) {
  std::vector<Seg*> out;
  Seg* s = c.first;
  for (size_t i = 0; s && i < 10000; ++i) {
    out.push_back(s);
    s = s->next;
    if (s == c.first) break;
  }
  return out;
}

TEST(ShapeSink, ContoursAndClosingLines) {
  Shape shape;
  CShapeSink sink(shape, 0.01f);
  // Ends where it starts: no closing line.
  ASSERT_EQ(sink.MoveTo(0, 0), 1);
  sink.LineTo(10, 0);
  sink.LineTo(10, 10);
  sink.LineTo(0, 0);
  sink.Close();
  // Ends elsewhere: exactly one closing line; a MoveTo right after a MoveTo reuses the record.
  sink.MoveTo(50, 50);
  sink.MoveTo(20, 0);
  sink.LineTo(30, 0);
  sink.LineTo(30, 10);
  sink.MoveTo(100, 100);  // closes the previous contour
  sink.Close();
  ASSERT_EQ(shape.contours().size(), 3u);
  EXPECT_EQ(Ring(*shape.contours()[0]).size(), 3u);
  EXPECT_EQ(Ring(*shape.contours()[1]).size(), 3u);
  EXPECT_EQ(shape.contours()[2]->first, nullptr);
  // Rings are closed both ways.
  for (Seg* s : Ring(*shape.contours()[1])) {
    EXPECT_EQ(s->next->prev, s);
    EXPECT_EQ(s->P(s->degree)[0], s->next->P(0)[0]);
    EXPECT_EQ(s->P(s->degree)[1], s->next->P(0)[1]);
  }
  // Reset recycles blocks and contour records.
  const size_t blocks = shape.blocksObtained();
  shape.Reset();
  EXPECT_TRUE(shape.contours().empty());
  CShapeSink again(shape, 0.01f);
  again.MoveTo(0, 0);
  again.LineTo(1, 1);
  again.LineTo(0, 1);
  again.Close();
  EXPECT_EQ(shape.blocksObtained(), blocks);
}

TEST(ShapeSink, RefusesWhatTheGridCannotHold) {
  const float inf = std::numeric_limits<float>::infinity();
  Shape shape;
  CShapeSink sink(shape, 0.01f);
  EXPECT_EQ(sink.LineTo(1, 1), 0);  // before any MoveTo
  EXPECT_EQ(sink.MoveTo(NAN, 0), 0);
  ASSERT_EQ(sink.MoveTo(0, 0), 1);
  EXPECT_EQ(sink.LineTo(inf, 0), 0);
  EXPECT_EQ(sink.LineTo(1e30f, 0), 0);
  EXPECT_EQ(sink.QuadTo(0, 1e9f, 1, 1), 0);
  EXPECT_EQ(sink.CubicTo(0, 0, NAN, 1, 1, 1), 0);
  EXPECT_EQ(sink.LineTo(3e6f, 0), 1);
}

TEST(ShapeSink, SnappingAndQuadControls) {
  EXPECT_EQ(CShapeSink::Snap(0.015625f), 0.0f);  // half to even
  EXPECT_EQ(CShapeSink::Snap(0.046875f), 0.0625f);
  EXPECT_EQ(CShapeSink::Snap(-1.01f), -1.0f);
  Shape shape;
  CShapeSink sink(shape, 0.01f);
  sink.MoveTo(0, 0);
  // Segment face: the control overshoots the end in x by less than 4·(tolerance + 1/32).
  ISegmentSink_T<float>& segments = sink;
  segments.QuadTo(0, 0, 10.1f, 5, 10, 10);
  // Three coincident points stay a quad record.
  segments.QuadTo(10, 10, 10, 10, 10, 10);
  ASSERT_EQ(shape.contours().size(), 1u);
  const auto ring = Ring(*shape.contours()[0]);
  ASSERT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring[0]->degree, 2);
  EXPECT_EQ(ring[0]->P(1)[0], 10.0f);
  EXPECT_EQ(ring[1]->degree, 2);
}

TEST(ShapeSink, SquareExtrema) {
  Shape shape;
  CShapeSink sink(shape, 0.01f);
  sink.MoveTo(0, 0);
  sink.LineTo(10, 0);
  sink.LineTo(10, 10);
  sink.LineTo(0, 10);
  sink.Close();
  const auto ring = Ring(*shape.contours()[0]);
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring[0]->P(0)[0], 0.0f);  // the lowest vertex starts the ring
  EXPECT_TRUE(ring[0]->flags & Seg::kStartsAtLocalMin);
  EXPECT_TRUE(ring[3]->flags & Seg::kEndsAtLocalMin);
  EXPECT_TRUE(ring[2]->flags & Seg::kStartsAtLocalMax);  // starts at (10, 10)
  EXPECT_TRUE(ring[1]->flags & Seg::kEndsAtLocalMax);
  int minima = 0, maxima = 0;
  for (Seg* s : ring) minima += (s->flags & Seg::kStartsAtLocalMin) != 0, maxima += (s->flags & Seg::kStartsAtLocalMax) != 0;
  EXPECT_EQ(minima, 1);
  EXPECT_EQ(maxima, 1);
}

// A circle of four cubics and a wavy contour: monotone pieces on the grid, as many local minima as
// maxima, and the ring's area close to the curve's.
TEST(ShapeSink, CurvesBecomeMonotoneGridPieces) {
  Shape shape;
  CShapeSink sink(shape, 0.01f);
  const float r = 40, k = 0.5522847f * r;
  sink.MoveTo(100 + r, 100);
  sink.CubicTo(100 + r, 100 + k, 100 + k, 100 + r, 100, 100 + r);
  sink.CubicTo(100 - k, 100 + r, 100 - r, 100 + k, 100 - r, 100);
  sink.CubicTo(100 - r, 100 - k, 100 - k, 100 - r, 100, 100 - r);
  sink.CubicTo(100 + k, 100 - r, 100 + r, 100 - k, 100 + r, 100);
  sink.Close();
  sink.MoveTo(0, 0);
  for (int i = 0; i < 6; ++i) sink.QuadTo(10 * i + 5, i % 2 ? -20.0f : 20.0f, 10 * i + 10, 0);
  sink.LineTo(60, -40);
  sink.LineTo(0, -40);
  sink.Close();
  for (const auto* c : shape.contours()) {
    int minima = 0, maxima = 0;
    double area = 0;
    for (Seg* s : Ring(*c)) {
      for (int i = 0; i <= s->degree; ++i)
        for (int a = 0; a < 2; ++a) EXPECT_EQ(s->P(i)[a] * 32, std::rint(s->P(i)[a] * 32));
      if (s->degree == 2)
        for (int a = 0; a < 2; ++a) {
          EXPECT_GE(s->P(1)[a], std::min(s->P(0)[a], s->P(2)[a]));
          EXPECT_LE(s->P(1)[a], std::max(s->P(0)[a], s->P(2)[a]));
        }
      minima += (s->flags & Seg::kStartsAtLocalMin) != 0;
      maxima += (s->flags & Seg::kStartsAtLocalMax) != 0;
      // Area of the segment: chord term plus the quad's bulge (2/3 of its control triangle).
      const float* p = s->P(0);
      const float* q = s->P(s->degree);
      area += 0.5 * (static_cast<double>(p[0]) * q[1] - static_cast<double>(q[0]) * p[1]);
      if (s->degree == 2) {
        const float* m = s->P(1);
        area += (1.0 / 3) * ((m[0] - p[0]) * (q[1] - p[1]) - (q[0] - p[0]) * (m[1] - p[1]));
      }
    }
    EXPECT_EQ(minima, maxima);
    EXPECT_GE(minima, 1);
    if (c == shape.contours()[0]) {
      EXPECT_NEAR(area, M_PI * r * r, M_PI * r * r * 2e-3);
    }
  }
}

}  // namespace
