// The box average of a filtering sampler under minification with an even window (4 taps at scale
// 0.3) is centred on the sample point: its window moves one pixel right when the point lies right
// of its pixel's centre, as the weighted even-tap windows do.
#include "velloria/imaging_model/ImageSampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PaintHelpers.h"

namespace velloria::imaging_model {
namespace {

TEST(BoxAverageWindowTest, EvenWindowFollowsTheSamplePoint) {
  // A horizontal ramp: sample i holds 2 i, so the value at position p is 2 (p - 0.5).
  constexpr int kW = 120, kPad = 8;
  std::vector<uint8_t> bytes(static_cast<size_t>(kW + 2 * kPad));
  for (int x = 0; x < kW + 2 * kPad; ++x) bytes[static_cast<size_t>(x)] = static_cast<uint8_t>(2 * std::clamp(x - kPad, 0, kW - 1));
  for (float s : {0.3f, 0.25f, 0.12f}) {
    TestHeap heap;
    ImageSamplingRequest r;
    r.source.data = bytes.data();
    r.source.plane_count = 1;
    // One image row repeated: every row is the same bytes (a zero row stride).
    r.source.row_stride = 0;
    r.source.data_rect = IntRect{-kPad, -kPad, kW + kPad, 1 + kPad};
    r.source_rect = IntRect{0, 0, kW, 1};
    r.matrix = Matrix{s, 0, 0, s, 0, 0};
    r.clip = IntRect{0, 0, static_cast<int32_t>(kW * s), 1};
    r.stay_inside = true;
    filtering_image_sampler f(heap, r, 3, 2, 0);
    ASSERT_TRUE(f.usable);
    ASSERT_TRUE(f.box_average());
    ASSERT_EQ(f.descriptor().taps % 2, 0) << s;
    f.SampleSpan(0, r.clip.x0, r.clip.x1);
    const int32_t margin = static_cast<int32_t>(std::ceil(3 * s)) + 1;
    for (int32_t x = margin; x < r.clip.x1 - margin; ++x) {
      const double p = (x + 0.5) / s;
      EXPECT_NEAR(f.Output(x)[0], 2 * (p - 0.5), 1.01 + 0.5) << "scale " << s << " x " << x;
    }
  }
}

}  // namespace
}  // namespace velloria::imaging_model
