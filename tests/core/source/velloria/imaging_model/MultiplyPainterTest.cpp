/*
 * Checks the painter that multiplies a graphic's shape, alpha and colour bytes by the shape byte
 * of a multiplier, scaled by 255. Planes of pseudo-random bytes are offered through fixed
 * painters, MakeMultiplyPainter joins them to output planes, and SetXImpl processes a run of
 * pixels. The results are compared with MulDiv255 byte by byte, or between the specialised
 * producers and the general one. The planes have a single row, so no test sets a y position.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/imaging_model/OperationRasterPainter.h"

namespace velloria::imaging_model {
namespace {

using testing::FixedPlanesPainter;

const IntRect kOrigin{0, 0, 256, 1};

// The walker points into this object's own bytes and geometry, so a copied Plane would still read
// the original. Tests therefore pass `&plane.w` and change the bytes only in place, never resizing
// them.
struct Plane {
  std::vector<uint8_t> bytes;
  PlaneGeometry geo;
  GenericRasterXWalker w;
  // `channels` bytes per pixel (x step), broadcast when channels is -1 (one byte per pixel).
  Plane(int32_t channels, int32_t width, uint32_t x_step, uint32_t seed) {
    // A broadcast plane stores one byte per pixel. The step is passed separately and must suit the
    // width: with a step of 0 a single byte serves every pixel.
    const int32_t per = channels < 0 ? 1 : channels;
    bytes.resize(static_cast<size_t>(per * std::max(width, 1)));
    // A fixed seed makes each run repeatable. Output planes are filled the same way, so two
    // outputs of equal size and seed start out equal.
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    geo = PlaneGeometry{channels, 0, channels < 0 ? 0 : 1, x_step, 0, 0};
    w = GenericRasterXWalker{bytes.data(), &kOrigin, &geo, bytes.data(), 0};
  }
};

TEST(MultiplyPainterTest, ConstantMultipliersPassThroughOrZero) {
  TestHeap heap;
  Plane gs(-1, 16, 1, 1), ga(-1, 16, 1, 2), gc(3, 16, 3, 3), out(-1, 16, 1, 0);
  // The constant planes supply the same byte at every x, which lets the painter choose its planes
  // without multiplying anything.
  GenericRasterXWalker one = GenericRasterXWalker::FromPlane(ConstantOnePlane());
  GenericRasterXWalker zero = GenericRasterXWalker::FromPlane(ConstantZeroPlane());
  FixedPlanesPainter graphic({&gs.w, &ga.w, &gc.w});
  FixedPlanesPainter ones({&one, nullptr, nullptr});
  FixedPlanesPainter zeros({&zero, nullptr, nullptr});
  RasterPainter* p = MakeMultiplyPainter(heap, nullptr, {}, {&out.w, nullptr, nullptr}, &ones, &graphic);
  ASSERT_EQ(p->SetXImpl(0, 16), 16);
  const GraphicXWalker& set = p->plane_sets[p->current_set];
  EXPECT_EQ(set.shape, &gs.w);  // the graphic's own planes, by reference
  EXPECT_EQ(set.color, &gc.w);
  RasterPainter* z = MakeMultiplyPainter(heap, nullptr, {}, {&out.w, nullptr, nullptr}, &zeros, &graphic);
  ASSERT_EQ(z->SetXImpl(0, 16), 16);
  const GraphicXWalker& zs = z->plane_sets[z->current_set];
  // A zero multiplier clears all three planes, read here at arbitrary pixels because each of them
  // has to be zero everywhere.
  EXPECT_EQ(*zs.shape->Pixel(5), 0);
  EXPECT_EQ(*zs.alpha->Pixel(9), 0);
  EXPECT_EQ(*zs.color->Pixel(2), 0);
}

TEST(MultiplyPainterTest, CoverageTimesConstant) {
  struct Case {
    // The product is scaled by 255, not 256: 128 * 128 / 255 = 64.25 gives 64, and 255 * 255 / 255
    // stays 255.
    uint8_t coverage, constant, expected;
  } cases[] = {{128, 255, 128}, {255, 128, 128}, {128, 128, 64}, {0, 200, 0}, {255, 255, 255}};
  for (const auto& c : cases) {
    TestHeap heap;
    // The graphic has one byte and an x step of 0, which is what makes it constant along x and
    // selects the fast producer below.
    Plane m(-1, 4, 1, 0), g(-1, 1, 0, 0), out(-1, 4, 1, 0);
    std::fill(m.bytes.begin(), m.bytes.end(), c.coverage);
    g.bytes[0] = c.constant;
    EXPECT_EQ(ChooseMultiplyProducer({&out.w, nullptr, nullptr}, {&m.w, nullptr, nullptr}, {&g.w, nullptr, nullptr}),
              MultiplyProducerKind::kFast);
    FixedPlanesPainter mult({&m.w, nullptr, nullptr}), graphic({&g.w, nullptr, nullptr});
    RasterPainter* p = MakeMultiplyPainter(heap, nullptr, {}, {&out.w, nullptr, nullptr}, &mult, &graphic);
    p->SetXImpl(0, 4);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out.bytes[static_cast<size_t>(x)], c.expected);
  }
}

TEST(MultiplyPainterTest, FastProducersEqualTheGeneralOne) {
  // The same constant supplied once constant along x (fast producer) and once as a plane with
  // x step 1 holding the same byte everywhere (coverage-times-coverage producer); and coverage
  // times coverage against the general producer, which a graphic with an alpha plane takes.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    TestHeap heap;
    Plane m(-1, 200, 1, seed), out_fast(-1, 200, 1, 0), out_general(-1, 200, 1, 0);
    Plane constant(-1, 1, 0, seed * 7), spread(-1, 200, 1, 0);
    // Holds the constant's byte in all 200 pixels. The values match the one-byte plane, but the x
    // step of 1 leads to another producer, so equal output shows that the two agree.
    std::fill(spread.bytes.begin(), spread.bytes.end(), constant.bytes[0]);
    EXPECT_EQ(ChooseMultiplyProducer({&out_general.w, nullptr, nullptr}, {&m.w, nullptr, nullptr},
                                     {&spread.w, nullptr, nullptr}),
              MultiplyProducerKind::kFastCoverage);
    // The alpha plane is here to force the general producer. Its output gets a plane of its own
    // and only the shape bytes are compared.
    Plane varying(-1, 200, 1, seed * 3), alpha(-1, 200, 1, seed * 5);
    Plane out_cov(-1, 200, 1, 0), out_cov_general(-1, 200, 1, 0), out_alpha(-1, 200, 1, 0);
    EXPECT_EQ(ChooseMultiplyProducer({&out_cov_general.w, &out_alpha.w, nullptr}, {&m.w, nullptr, nullptr},
                                     {&varying.w, &alpha.w, nullptr}),
              MultiplyProducerKind::kGeneral);
    FixedPlanesPainter mult_v({&m.w, nullptr, nullptr}), gv({&varying.w, nullptr, nullptr});
    FixedPlanesPainter gva({&varying.w, &alpha.w, nullptr});
    // The run leaves three pixels free at each end. Whole buffers are compared afterwards and both
    // began with the same bytes, so a producer that strayed outside the run on its own would show
    // up too.
    MakeMultiplyPainter(heap, nullptr, {}, {&out_cov.w, nullptr, nullptr}, &mult_v, &gv)->SetXImpl(3, 197);
    MakeMultiplyPainter(heap, nullptr, {}, {&out_cov_general.w, &out_alpha.w, nullptr}, &mult_v, &gva)->SetXImpl(3, 197);
    ASSERT_EQ(out_cov.bytes, out_cov_general.bytes) << seed;
    FixedPlanesPainter mult({&m.w, nullptr, nullptr}), g1({&constant.w, nullptr, nullptr});
    FixedPlanesPainter g2({&spread.w, nullptr, nullptr});
    RasterPainter* fast = MakeMultiplyPainter(heap, nullptr, {}, {&out_fast.w, nullptr, nullptr}, &mult, &g1);
    RasterPainter* general = MakeMultiplyPainter(heap, nullptr, {}, {&out_general.w, nullptr, nullptr}, &mult, &g2);
    fast->SetXImpl(3, 197);
    general->SetXImpl(3, 197);
    ASSERT_EQ(out_fast.bytes, out_general.bytes) << seed;
  }
}

TEST(MultiplyPainterTest, GeneralProducerScalesEveryPlane) {
  TestHeap heap;
  Plane m(-1, 32, 1, 5), gs(-1, 32, 1, 6), ga(-1, 32, 1, 7), gc(4, 32, 4, 8);
  Plane os(-1, 32, 1, 0), oa(-1, 32, 1, 0), oc(4, 32, 4, 0);
  FixedPlanesPainter mult({&m.w, nullptr, nullptr}), graphic({&gs.w, &ga.w, &gc.w});
  RasterPainter* p = MakeMultiplyPainter(heap, nullptr, {}, {&os.w, &oa.w, &oc.w}, &mult, &graphic);
  ASSERT_EQ(p->SetXImpl(0, 32), 32);
  // One multiplier byte serves the whole pixel: the shape, the alpha and each of the four
  // interleaved colour bytes at x * 4 + c.
  for (size_t x = 0; x < 32; ++x) {
    EXPECT_EQ(os.bytes[x], MulDiv255(gs.bytes[x], m.bytes[x]));
    EXPECT_EQ(oa.bytes[x], MulDiv255(ga.bytes[x], m.bytes[x]));
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(oc.bytes[x * 4 + c], MulDiv255(gc.bytes[x * 4 + c], m.bytes[x]));
  }
}

// Output planes that are the graphic's own planes (multiplied in place), or that the multiplier
// itself shares, give what multiplying pixel by pixel, plane after plane, gives.
TEST(MultiplyPainterTest, GeneralProducerInPlace) {
  for (const bool into_multiplier : {false, true}) {
    SCOPED_TRACE(into_multiplier);
    TestHeap heap;
    Plane m(-1, 40, 1, 11), gs(-1, 40, 1, 12), ga(-1, 40, 1, 13), gc(4, 40, 4, 14);
    // The expected bytes are worked out on copies, and before the painter runs, because it
    // overwrites the very planes it reads.
    std::vector<uint8_t> ms = m.bytes, s = gs.bytes, a = ga.bytes, c = gc.bytes;
    for (size_t x = 0; x < 40; ++x) {
      s[x] = static_cast<uint8_t>(MulDiv255(s[x], ms[x]));
      // Alpha and colour then see the product instead of the old multiplier. With shape and
      // multiplier both 128 the shared byte becomes 64, so an alpha of 255 ends as 64 and not 128.
      if (into_multiplier) ms[x] = s[x];  // the shape is written into the multiplier first
      a[x] = static_cast<uint8_t>(MulDiv255(a[x], ms[x]));
      for (size_t k = 0; k < 4; ++k) c[x * 4 + k] = static_cast<uint8_t>(MulDiv255(c[x * 4 + k], ms[x]));
    }
    FixedPlanesPainter mult({&m.w, nullptr, nullptr}), graphic({&gs.w, &ga.w, &gc.w});
    // Alpha and colour are written over the graphic's own planes in both cases; only the target of
    // the shape changes.
    GraphicXWalker out{into_multiplier ? &m.w : &gs.w, &ga.w, &gc.w};
    RasterPainter* p = MakeMultiplyPainter(heap, nullptr, {}, out, &mult, &graphic);
    ASSERT_EQ(p->SetXImpl(0, 40), 40);
    // The shape result sits in whichever plane was named as its output.
    EXPECT_EQ(into_multiplier ? m.bytes : gs.bytes, s);
    EXPECT_EQ(ga.bytes, a);
    EXPECT_EQ(gc.bytes, c);
  }
}

TEST(MultiplyPainterTest, BoundsAreTheIntersection) {
  TestHeap heap;
  Plane m(-1, 4, 1, 0), g(-1, 4, 1, 0), out(-1, 4, 1, 0);
  FixedPlanesPainter a({&m.w, nullptr, nullptr}, IntRect{0, 0, 10, 10});
  FixedPlanesPainter b({&g.w, nullptr, nullptr}, IntRect{20, 20, 30, 30});
  RasterPainter* p = MakeMultiplyPainter(heap, nullptr, {}, {&out.w, nullptr, nullptr}, &a, &b);
  // The rectangles do not meet: the larger start is 20 and the smaller end is 10. The end is
  // raised to the start, which gives an empty rectangle at (20, 20) and not one of negative size.
  EXPECT_EQ(p->bounds.x0, 20);
  EXPECT_EQ(p->bounds.y0, 20);
  EXPECT_EQ(p->bounds.x1, 20);
  EXPECT_EQ(p->bounds.y1, 20);
}

}  // namespace
}  // namespace velloria::imaging_model
