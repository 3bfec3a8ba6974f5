/*
 * Checks the path from a resampling request to its integer weights. ChooseResamplingFilter turns
 * the request into a descriptor with kernel, tap range and margins, and BuildFilterWeightTable
 * samples that descriptor into one row of weights per phase. The descriptor must therefore be
 * filled before the table is built. The kernel functions are also probed directly at points where
 * their values are known.
 */
#include "velloria/imaging_model/ResamplingFilter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "PaintHelpers.h"

namespace velloria::imaging_model {
namespace {

struct ChoiceCase {
  const char* name;
  ResamplingFilterRequest request;
  FilterKernel kernel;
  float radius;
  int32_t taps, first, last;
  int32_t left, top, right, bottom;
  float param0;
};

TEST(ResamplingFilterTest, ChoiceTable) {
  // In these rows the tap count is twice the radius, divided by the scale when that is below 1:
  // Lanczos 4 at 0.8 gives 8 / 0.8 = 10, while the cubic at 5 stays at 4. First and last are
  // inclusive, so -5 to 4 is 10 taps.
  const ChoiceCase cases[] = {
      {"box", {0, 0, 1.0f, 0}, FilterKernel::kBox, 0.5f, 1, 0, 0, 0, 0, 0, 0, 0},
      {"triangle at 1", {2, 0, 1.0f, 0}, FilterKernel::kTriangle, 1, 2, -1, 0, -1, -1, 2, 2, 0},
      {"kind 2 at 0.2 is a 5-tap box", {2, 0, 0.2f, 0}, FilterKernel::kBox, 0.5f, 5, -2, 2, -2, -2, 2, 2, 0},
      {"cubic at 1", {3, 2, 1.0f, 0}, FilterKernel::kCubicConvolution, 2, 4, -2, 1, -2, -2, 3, 3, -0.8f},
      {"cubic at 5 is Mitchell", {3, 2, 5.0f, 0}, FilterKernel::kMitchellNetravali, 2, 4, -2, 1, -2, -2, 3, 3, 1.0f / 3},
      {"B-spline sub-kind", {4, 5, 2.0f, 0}, FilterKernel::kCubicBSpline, 2, 4, -2, 1, -2, -2, 3, 3, 0},
      {"kind 7 at 1 is Lanczos 3", {7, 0, 1.0f, 0}, FilterKernel::kLanczos3, 3, 6, -3, 2, -3, -3, 4, 4, 0},
      {"kind 7 at 0.8 is Lanczos 4", {7, 0, 0.8f, 0}, FilterKernel::kLanczos4, 4, 10, -5, 4, -5, -5, 6, 6, 0},
      {"kind 9 small is a box", {9, 0, 0.5f, 0}, FilterKernel::kBox, 0.5f, 2, -1, 0, 0, 0, 1, 1, 0},
  };
  for (const auto& c : cases) {
    ResamplingFilterDescriptor d;
    ChooseResamplingFilter(c.request, d);
    EXPECT_EQ(d.kernel, c.kernel) << c.name;
    EXPECT_FLOAT_EQ(d.radius, c.radius) << c.name;
    EXPECT_EQ(d.taps, c.taps) << c.name;
    EXPECT_EQ(d.first, c.first) << c.name;
    EXPECT_EQ(d.last, c.last) << c.name;
    EXPECT_EQ(d.left, c.left) << c.name;
    EXPECT_EQ(d.top, c.top) << c.name;
    EXPECT_EQ(d.right, c.right) << c.name;
    EXPECT_EQ(d.bottom, c.bottom) << c.name;
    EXPECT_NEAR(d.param0, c.param0, 1e-6) << c.name;
    EXPECT_FLOAT_EQ(d.step, d.window / float(d.taps)) << c.name;
  }
}

TEST(ResamplingFilterTest, WeightRowsArePhaseShiftedNormalisedAndMirrored) {
  struct Case {
    ResamplingFilterRequest request;
    int32_t phases;
  } cases[] = {{{2, 0, 0.2f, 0}, 6}, {{3, 2, 1.0f, 0}, 32}, {{7, 0, 1.0f, 0}, 32}, {{2, 0, 0.5f, 0}, 16}};
  for (const auto& c : cases) {
    TestHeap heap;
    ResamplingFilterDescriptor d;
    ChooseResamplingFilter(c.request, d);
    FilterWeightTable t;
    BuildFilterWeightTable(t, heap, d, d.format);
    ASSERT_EQ(t.phases, c.phases) << c.request.kind;
    // Both end phases are included, so the table holds one row more than its phase count: 6 phases
    // run from -3 to 3.
    for (int32_t q = -t.phases / 2; q <= t.phases / 2; ++q) {
      int32_t sum = 0;
      for (int32_t i = 0; i < t.taps; ++i) sum += t.Row(q)[i];
      // Weights are integers with 2048 standing for 1. Rounding can shift each tap a little, so
      // the sum may be off by up to one per tap.
      EXPECT_NEAR(sum, 2048, t.taps) << "kind " << c.request.kind << " phase " << q;
      // Phase 0 is left out because it need not mirror itself: with four taps the cubic puts 2048
      // on index 2 and 0 on index 1.
      if (q > 0) {
        for (int32_t i = 0; i < t.taps; ++i) EXPECT_EQ(t.Row(-q)[i], t.Row(q)[t.taps - 1 - i]);
      }
    }
  }
  // The magnifying cubic at phase 0 samples exactly at a pixel centre: weight 1 on that tap.
  TestHeap heap;
  ResamplingFilterDescriptor d;
  ChooseResamplingFilter({3, 2, 1.0f, 0}, d);
  FilterWeightTable t;
  BuildFilterWeightTable(t, heap, d, d.format);
  EXPECT_EQ(t.Row(0)[2], 2048);  // tap offset 0 (first is -2)
  EXPECT_EQ(t.Row(0)[1], 0);
}

TEST(ResamplingFilterTest, KernelValues) {
  EXPECT_FLOAT_EQ(FilterKernelValue(FilterKernel::kBox, 0, 0, 0.5f), 1);
  // The box is half-open, so a sample exactly between two pixels is counted by one of them, not
  // both.
  EXPECT_FLOAT_EQ(FilterKernelValue(FilterKernel::kBox, 0, 0, -0.5f), 0);
  EXPECT_FLOAT_EQ(FilterKernelValue(FilterKernel::kTriangle, 0, 0, 0.25f), 0.75f);
  EXPECT_FLOAT_EQ(FilterKernelValue(FilterKernel::kCubicBSpline, 0, 0, 0), 2.0f / 3);
  // Zero at distance 1 means that neighbouring pixels add nothing when a sample falls on a pixel
  // centre.
  EXPECT_FLOAT_EQ(FilterKernelValue(FilterKernel::kCubicConvolution, -0.5f, 0, 1), 0);
  EXPECT_NEAR(FilterKernelValue(FilterKernel::kMitchellNetravali, 1.0f / 3, 1.0f / 3, 0), 8.0f / 9, 1e-6);
  EXPECT_NEAR(FilterKernelValue(FilterKernel::kLanczos3, 0, 0, 0), 1.0030091f, 1e-6);
  EXPECT_NEAR(FilterKernelValue(FilterKernel::kLanczos4, 0, 0, 2), 0, 1e-6);
}

}  // namespace
}  // namespace velloria::imaging_model
