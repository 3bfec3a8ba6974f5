/*
 * Renders small axial, radial and function-based shadings and compares chosen pixels with colours
 * worked out from the geometry. A typical test fills the shade parameters and a geometry record,
 * has a Make...Painter function build a painter on a TestHeap, and probes the image that Render
 * returns. Geometry with nothing to paint is recognised earlier, by a null painter. Expected
 * values are taken at pixel centres, so pixel x stands for x + 0.5. With the one-input ramp,
 * colour reveals the parameter: red grows with t while blue falls.
 */
#include "velloria/imaging_model/ParametricShadeSamplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "ShadeTestHelpers.h"

namespace velloria::imaging_model {
namespace {

using testing::IdentityConverter;
using testing::Image;
using testing::Px;
using testing::RampFunction;
using testing::Render;
using testing::ShadeSetup;

// An expected pixel: transparent, or a colour within a tolerance.
struct Expect {
  int32_t x, y;
  // When false, Check wants alpha 0 and ignores the colour fields, so they can stay at their
  // defaults.
  bool painted;
  int r = 0, g = 0, b = 0;
};

// Alpha must match exactly, 0 or 255; the tolerance applies to the colour channels alone.
void Check(const Image& img, const Expect& e, int tolerance, const char* what) {
  const Px& p = img.at(e.x, e.y);
  if (!e.painted) {
    EXPECT_EQ(p.a, 0) << what << " at " << e.x << "," << e.y;
    return;
  }
  EXPECT_EQ(p.a, 255) << what << " at " << e.x << "," << e.y;
  EXPECT_LE(std::abs(p.r - e.r), tolerance) << what << " red at " << e.x << "," << e.y << ": " << int(p.r);
  EXPECT_LE(std::abs(p.g - e.g), tolerance) << what << " green at " << e.x << "," << e.y << ": " << int(p.g);
  EXPECT_LE(std::abs(p.b - e.b), tolerance) << what << " blue at " << e.x << "," << e.y << ": " << int(p.b);
}

// The result holds plain pointers to conv and fn, so both must outlive every use of the
// parameters.
SmoothShadeParams RampParams(IdentityConverter& conv, RampFunction& fn) {
  SmoothShadeParams p;
  p.components = 3;
  p.converter = &conv;
  p.function = &fn;
  return p;
}

// Scaling by 255 drops the fraction: 0.999 gives 254.7 and so 254, and 0.5 gives 127.5 and so 127.
// Out-of-range values clamp, and NaN must land on 0.
TEST(ShadeColorMapTest, FloatsBecomeTruncatedClampedBytes) {
  const struct {
    float v;
    uint8_t b;
  } cases[] = {{0.999f, 254}, {1.0f, 255}, {0.5f, 127}, {-0.5f, 0}, {1.5f, 255},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(ShadeFloatToByte(c.v), c.b) << c.v;
}

// The axis runs from x = 10 to x = 110, so pixel 5 lies before it and pixel 115 after it. Without
// an extend flag or a background those pixels stay transparent; a background fills both sides.
TEST(AxialShadeSamplerTest, ExtendAndBackgroundDecideOutsideTheAxis) {
  const float green[3] = {0, 1, 0};
  const struct {
    bool e0, e1;
    bool background;
    Expect before, after;
  } cases[] = {
      {false, false, false, {5, 1, false}, {115, 1, false}},
      {true, false, false, {5, 1, true, 0, 0, 255}, {115, 1, false}},
      {false, true, false, {5, 1, false}, {115, 1, true, 255, 0, 0}},
      {false, false, true, {5, 1, true, 0, 255, 0}, {115, 1, true, 0, 255, 0}},
  };
  for (const auto& c : cases) {
    TestHeap heap;
    IdentityConverter conv(3);
    RampFunction fn;
    SmoothShadeParams p = RampParams(conv, fn);
    if (c.background) p.background = green, p.background_count = 3;
    AxialShadeRecord r{{10, 0, 110, 0}, 0, 1, c.e0, c.e1};
    const IntRect rect{0, 0, 120, 3};
    Image img = Render(heap, MakeAxialShadePainter(heap, ShadeSetup(rect), p, r), rect);
    Check(img, c.before, 0, "before the start");
    Check(img, c.after, 0, "after the end");
    for (int32_t x : {10, 35, 60, 109}) {
      // The parameter at the pixel centre, as a byte: x = 35 gives 255 * 25.5 / 100 = 65.025, so
      // red 65 and blue 190.
      const int t = static_cast<int>(std::floor(255.0 * (x + 0.5 - 10) / 100));
      Check(img, {x, 1, true, t, 0, 255 - t}, 2, "on the axis");
    }
  }
}

// Both extend flags are set, so the null result comes from the geometry itself: first an axis of
// zero length, then a matrix that cannot be inverted.
TEST(AxialShadeSamplerTest, DegenerateAxisOrMatrixPaintsNothing) {
  IdentityConverter conv(3);
  RampFunction fn;
  TestHeap heap;
  const IntRect rect{0, 0, 20, 2};
  EXPECT_EQ(MakeAxialShadePainter(heap, ShadeSetup(rect), RampParams(conv, fn), {{5, 5, 5, 5}, 0, 1, true, true}), nullptr);
  EXPECT_EQ(MakeAxialShadePainter(heap, ShadeSetup(rect, Matrix{0, 0, 0, 0, 3, 3}), RampParams(conv, fn),
                                  {{0, 0, 10, 0}, 0, 1, true, true}),
            nullptr);
}

// With both domain ends at 0.5 the parameter cannot vary along the axis, so the ramp gives 127, 0,
// 127 from end to end.
TEST(AxialShadeSamplerTest, EqualDomainEndsPaintTheStartColour) {
  TestHeap heap;
  IdentityConverter conv(3);
  RampFunction fn;
  const IntRect rect{0, 0, 40, 2};
  Image img = Render(heap, MakeAxialShadePainter(heap, ShadeSetup(rect), RampParams(conv, fn),
                                                 {{0, 0, 40, 0}, 0.5f, 0.5f, false, false}),
                     rect);
  for (int32_t x : {0, 13, 39}) Check(img, {x, 0, true, 127, 0, 127}, 1, "constant");
}

// t -> red below `at`, blue from it on: a hard step such as a stitching function's bound.
class StepFunction final : public SmoothShadeFunction<float> {
 public:
  explicit StepFunction(float at) : at_(at) {}
  // The comparison is strict, so an input equal to the bound already gets blue.
  void Evaluate(float* out, const float* in) const override {
    const bool below = in[0] < at_;
    out[0] = below ? 1.0f : 0.0f, out[1] = 0, out[2] = below ? 0.0f : 1.0f;
  }
  int32_t OutputCount() const override { return 3; }

 private:
  float at_;
};

// One axis unit is one pixel, so a step at 0.7001 over 1000 pixels falls at 700.1: pixel 699
// (centre 699.5) must be red and pixel 700 blue. A step at 0.9999 over 2000 falls at 1999.8, past
// the last centre, so the whole row stays red.
TEST(AxialShadeSamplerTest, HardStepsLandWhereTheyBelongOnLongAxes) {
  const struct {
    float at;
    float axis;  // device length of the axis
  } cases[] = {{0.4137f, 1000}, {0.7001f, 1000}, {0.5f, 1000}, {0.05f, 3000}, {0.9999f, 2000}};
  for (const auto& c : cases) {
    TestHeap heap;
    IdentityConverter conv(3);
    StepFunction fn(c.at);
    SmoothShadeParams p;
    p.components = 3;
    p.converter = &conv;
    p.function = &fn;
    const int32_t w = static_cast<int32_t>(c.axis);
    const IntRect rect{0, 0, w, 1};
    Image img = Render(heap, MakeAxialShadePainter(heap, ShadeSetup(rect), p, {{0, 0, c.axis, 0}, 0, 1, true, true}),
                       rect);
    int wrong = 0;
    for (int32_t x = 0; x < w; ++x) {
      const double t = (x + 0.5) / c.axis;
      // The distance is in pixels. For 0.4137 over 1000 the step is at 413.7, only 0.2 from the
      // centre of pixel 413, where rounding may choose either side.
      if (std::fabs(t - c.at) * c.axis < 0.25) continue;  // a pixel centre right at the step
      const bool red = t < c.at;
      const Px& px = img.at(x, 0);
      // The match is exact, so a colour interpolated across the step counts as wrong too.
      if (px.r != (red ? 255 : 0) || px.b != (red ? 0 : 255)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "step at " << c.at << " over " << c.axis << " pixels";
  }
}

TEST(RadialShadeSamplerTest, HardStepsLandWhereTheyBelongOnLargeCircles) {
  for (const float at : {0.4137f, 0.5f, 0.9001f}) {
    TestHeap heap;
    IdentityConverter conv(3);
    StepFunction fn(at);
    SmoothShadeParams p;
    p.components = 3;
    p.converter = &conv;
    p.function = &fn;
    const IntRect rect{0, 0, 1000, 1};
    RadialShadeRecord r;
    // Centre and radius of the start circle, then of the end circle: a point at the origin growing
    // to radius 1000, so t is the distance from the origin over 1000.
    const float coords[6] = {0, 0, 0, 0, 0, 1000};
    std::copy(coords, coords + 6, r.coords);
    r.extend0 = r.extend1 = true;
    Image img = Render(heap, MakeRadialShadePainter(heap, ShadeSetup(rect), p, r), rect);
    int wrong = 0;
    for (int32_t x = 0; x < 1000; ++x) {
      // The row's centre line is y = 0.5, which the distance has to include.
      const double t = std::hypot(x + 0.5, 0.5) / 1000;
      if (std::fabs(t - at) * 1000 < 0.25) continue;  // a pixel centre right at the step
      const bool red = t < at;
      const Px& px = img.at(x, 0);
      if (px.r != (red ? 255 : 0) || px.b != (red ? 0 : 255)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "step at " << at;
  }
}

// The axis covers the full width and extends both ways, so the transparent pixels at 10 and 70 can
// come from the box alone.
TEST(AxialShadeSamplerTest, BBoxClipsTheShading) {
  TestHeap heap;
  IdentityConverter conv(3);
  RampFunction fn;
  SmoothShadeParams p = RampParams(conv, fn);
  p.has_bbox = true;
  const float box[4] = {20, 0, 60, 4};
  std::copy(box, box + 4, p.bbox);
  const IntRect rect{0, 0, 80, 4};
  Image img = Render(heap, MakeAxialShadePainter(heap, ShadeSetup(rect), p, {{0, 0, 80, 0}, 0, 1, true, true}), rect);
  EXPECT_EQ(img.at(10, 1).a, 0);
  EXPECT_EQ(img.at(30, 1).a, 255);
  EXPECT_EQ(img.at(70, 1).a, 0);
}

// Expected colours measured with a reference renderer on the same shadings.
TEST(RadialShadeSamplerTest, RegionsAndRootsFollowTheCircles) {
  // A pixel may lie on two circles of the family, and the larger parameter in range wins. In
  // "apart", pixel 110 has roots near 0.905 and 0.305 and takes 0.905; pixel 130 has 1.105 and
  // 0.505 and falls back to 0.505. In "overlapping", pixel 100 has about 1.26 and -0.24, so it is
  // painted only when one end extends.
  const struct {
    const char* what;
    float coords[6];
    bool e0, e1;
    std::vector<Expect> expect;
  } cases[] = {
      {"apart",
       {50, 50, 30, 150, 50, 30},
       false,
       false,
       {{10, 50, false}, {30, 50, true, 230, 0, 25}, {70, 50, true, 127, 0, 127}, {110, 50, true, 25, 0, 229},
        {130, 50, true, 127, 0, 127}, {150, 50, true, 76, 0, 178}, {190, 50, false}}},
      {"overlapping", {80, 50, 30, 120, 50, 30}, false, false,
       {{100, 50, false}, {70, 50, true, 127, 0, 127}, {130, 50, true, 127, 0, 127}, {30, 50, false}}},
      {"overlapping extend end", {80, 50, 30, 120, 50, 30}, false, true, {{100, 50, true, 0, 0, 255}}},
      {"overlapping extend start", {80, 50, 30, 120, 50, 30}, true, false, {{100, 50, true, 255, 0, 0}}},
      {"point in circle", {100, 50, 0, 100, 50, 100}, false, false,
       {{100, 50, true, 255, 0, 0}, {150, 50, true, 127, 0, 127}}},
  };
  for (const auto& c : cases) {
    TestHeap heap;
    IdentityConverter conv(3);
    RampFunction fn;
    RadialShadeRecord r;
    std::copy(c.coords, c.coords + 6, r.coords);
    r.extend0 = c.e0, r.extend1 = c.e1;
    const IntRect rect{0, 0, 200, 100};
    Image img = Render(heap, MakeRadialShadePainter(heap, ShadeSetup(rect), RampParams(conv, fn), r), rect);
    // The reference rendering ran from red at t0 to blue at t1: the ramp here has them swapped.
    for (const Expect& e : c.expect) Check(img, {e.x, e.y, e.painted, e.b, e.g, e.r}, 4, c.what);
  }
}

// Both radii are 0, so the circles between them cover no area, even with both ends extended.
TEST(RadialShadeSamplerTest, TwoPointCirclesPaintNothing) {
  TestHeap heap;
  IdentityConverter conv(3);
  RampFunction fn;
  RadialShadeRecord r{{10, 10, 0, 30, 10, 0}, 0, 1, true, true};
  EXPECT_EQ(MakeRadialShadePainter(heap, ShadeSetup({0, 0, 40, 20}), RampParams(conv, fn), r), nullptr);
}

TEST(FunctionShadeSamplerTest, DomainEdgesAreInclusive) {
  TestHeap heap;
  IdentityConverter conv(3);
  RampFunction fn(2);
  FunctionShadeRecord r;
  // Ordered as u range, then v range. The matrix scales by 100, so the domain covers 10.5 by 20.5
  // pixels.
  const float domain[4] = {0, 0.105f, 0, 0.205f};
  std::copy(domain, domain + 4, r.domain);
  r.matrix = Matrix{100, 0, 0, 100, 0, 0};
  const IntRect rect{0, 0, 30, 30};
  Image img = Render(heap, MakeFunctionShadePainter(heap, ShadeSetup(rect), RampParams(conv, fn), r), rect);
  // Red follows u and green follows v: 0.055 * 255 is about 14 and 0.155 * 255 about 39.
  Check(img, {5, 15, true, 14, 39, 0}, 2, "inside");
  EXPECT_EQ(img.at(10, 3).a, 255);  // centre 10.5 maps to u = 0.105: on the edge
  EXPECT_EQ(img.at(11, 3).a, 0);
  // The v edge works the same way: row 20 has its centre at 0.205, on the edge, and row 21 at
  // 0.215, outside.
  EXPECT_EQ(img.at(3, 20).a, 255);
  EXPECT_EQ(img.at(3, 21).a, 0);
}

}  // namespace
}  // namespace velloria::imaging_model
