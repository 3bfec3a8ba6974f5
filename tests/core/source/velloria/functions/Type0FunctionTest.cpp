/*
 * Feeds small sample tables to Type0Function::Create and compares the results with values worked
 * out by hand or by a separate interpolation. Many tests take the valid table from Ramp and change
 * a few fields, so a different result can be traced to that change. An input is clipped to Domain,
 * mapped by Encode to a grid position, interpolated between neighbouring samples and mapped by
 * Decode. The later tests cover sample unpacking, refused tables, heap use and the largest
 * accepted count of size-one inputs.
 */
#include "velloria/functions/Type0Function.h"

#include "FunctionTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velloria::pdf::content {
namespace {

using testing::ErrorCode;
using testing::EvalByte;
using testing::EvalFloat;

// One input over [0 1], one output, Size [2], 8-bit samples 0 and 255.
SampledFunctionData Ramp() {
  // Static, so that the bytes are still there when the returned data is used.
  static const uint8_t kSamples[] = {0, 255};
  SampledFunctionData d;
  d.domain = {0, 1};
  d.range = std::vector<float>{0, 1};
  d.size = {2};
  d.bits_per_sample = 8;
  d.samples = kSamples;
  return d;
}

TEST(Type0FunctionTest, InterpolatesClipsAndClampsToTheGrid) {
  FunctionRef f = Type0Function::Create(Ramp());
  // Inputs -3 and 7 are clipped to the ends of Domain, and NaN gives the low end. Input 1 lands on
  // the last grid point, which has no upper neighbour to blend with.
  struct Case {
    float in, out;
  } cases[] = {{0.25f, 0.25f}, {1.0f, 1.0f}, {-3.0f, 0.0f}, {7.0f, 1.0f}, {NAN, 0.0f}, {0.5f, 0.5f}};
  for (const Case& c : cases) EXPECT_EQ(EvalFloat(f, {c.in})[0], c.out) << c.in;
  EXPECT_EQ(EvalByte(f, {255})[0], 255);
  EXPECT_EQ(EvalByte(f, {0})[0], 0);
  EXPECT_EQ(EvalByte(f, {100})[0], 100);
}

TEST(Type0FunctionTest, DecodeAndItsByteForm) {
  SampledFunctionData inv = Ramp();
  inv.decode = std::vector<float>{1, 0};
  FunctionRef f = Type0Function::Create(inv);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.25f})[0], 0.75f);
  // The exact inverse is 255 - 64 = 191; one step of tolerance allows for rounding in the byte
  // routine.
  EXPECT_NEAR(EvalByte(f, {64})[0], 191, 1);

  // A Decode outside [0, 1] is applied by the float routine only; bytes give the sample position.
  SampledFunctionData wide = Ramp();
  // Range has to grow with Decode, since outputs are clipped to it and 50 would otherwise come
  // back as 1.
  wide.range = std::vector<float>{0, 100};
  wide.decode = std::vector<float>{0, 100};
  f = Type0Function::Create(wide);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.5f})[0], 50.0f);
  EXPECT_FLOAT_EQ(EvalFloat(f, {1.0f})[0], 100.0f);
  EXPECT_EQ(EvalByte(f, {128})[0], 128);
}

TEST(Type0FunctionTest, PointDomainSkipsEncoding) {
  SampledFunctionData d = Ramp();
  // A Domain of zero width would mean a division by zero when scaling. Both inputs are clipped to
  // 0.5, which serves directly as the grid position, halfway between samples 0 and 255.
  d.domain = {0.5f, 0.5f};
  FunctionRef f = Type0Function::Create(d);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.0f})[0], 0.5f);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.9f})[0], 0.5f);
}

TEST(Type0FunctionTest, EncodeMapsIntoTheGrid) {
  static const uint8_t kSamples[] = {0, 51, 255};
  SampledFunctionData d = Ramp();
  d.size = {3};
  d.samples = kSamples;
  // Input 0 maps to position 2 (255), 0.5 to position 1 (51 / 255 = 0.2), and 0.75 to position
  // 0.5, halfway between 0 and 51, which is 0.1.
  d.encode = std::vector<float>{2, 0};  // reversed
  FunctionRef f = Type0Function::Create(d);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.0f})[0], 1.0f);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.5f})[0], 0.2f);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.75f})[0], 0.1f);
}

TEST(Type0FunctionTest, BilinearOverTwoInputsFirstInputFastest) {
  // Grid (i0, i1): (0,0)=0, (1,0)=85, (0,1)=170, (1,1)=255; two outputs, the second the inverse.
  static const uint8_t kSamples[] = {0, 255, 85, 170, 170, 85, 255, 0};
  SampledFunctionData d;
  d.domain = {0, 1, 0, 1};
  d.range = std::vector<float>{0, 1, 0, 1};
  d.size = {2, 2};
  d.bits_per_sample = 8;
  d.samples = kSamples;
  FunctionRef f = Type0Function::Create(d);
  struct Case {
    float x, y, out0;
  } cases[] = {{0, 0, 0}, {1, 0, 85 / 255.0f}, {0, 1, 170 / 255.0f}, {1, 1, 1}, {0.5f, 0.25f, 85 / 255.0f},
               {0.5f, 0.5f, 127.5f / 255.0f}};
  // For (0.5, 0.25), blending along x gives 42.5 in the lower row and 212.5 in the upper; a
  // quarter of the way between them is 85. The second output checks that the outputs of a grid
  // point are stored side by side.
  for (const Case& c : cases) {
    std::vector<float> r = EvalFloat(f, {c.x, c.y});
    EXPECT_NEAR(r[0], c.out0, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(r[1], 1.0f - c.out0, 1e-6) << c.x << "," << c.y;
  }
}

TEST(Type0FunctionTest, TrilinearMatchesADirectInterpolation) {
  const int sizes[3] = {3, 4, 2};
  const int n = 2;
  static std::vector<uint8_t> samples;
  samples.resize(3 * 4 * 2 * n);
  // 97 is odd and there are just 48 entries, so all the bytes differ and a wrong index is likely
  // to show in the result.
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint8_t>((k * 97 + 13) % 256);
  SampledFunctionData d;
  d.domain = {0, 1, 0, 1, 0, 1};
  d.range = std::vector<float>{0, 1, 0, 1};
  d.size = {3, 4, 2};
  d.bits_per_sample = 8;
  d.samples = samples;
  FunctionRef f = Type0Function::Create(d);
  // The first input varies fastest and the outputs are innermost: grid point (1, 2, 1) with output
  // 0 is entry 2 * (1 + 3 * (2 + 4 * 1)) = 38.
  auto sample = [&](int i0, int i1, int i2, int j) {
    return samples[n * (i0 + 3 * (i1 + 4 * i2)) + j] / 255.0;
  };
  for (int t = 0; t < 200; ++t) {
    // The remainders run from 0 to 100, so inputs stay within [0, 1] and can hit both ends. The
    // different multipliers keep the three inputs from moving together.
    const float x[3] = {static_cast<float>((t * 37) % 101) / 100.0f, static_cast<float>((t * 53) % 101) / 100.0f,
                        static_cast<float>((t * 71) % 101) / 100.0f};
    std::vector<float> got = EvalFloat(f, {x[0], x[1], x[2]});
    int lo[3];
    double fr[3];
    for (int i = 0; i < 3; ++i) {
      const double e = x[i] * (sizes[i] - 1);
      lo[i] = std::min(static_cast<int>(std::floor(e)), sizes[i] - 1);
      fr[i] = e - lo[i];
    }
    for (int j = 0; j < n; ++j) {
      double v = 0;
      // Bit i of c picks the upper neighbour along input i, so c = 5 is upper for inputs 0 and 2
      // and lower for input 1. The eight weights add up to 1.
      for (int c = 0; c < 8; ++c) {
        int idx[3];
        double w = 1;
        for (int i = 0; i < 3; ++i) {
          const int up = (c >> i) & 1;
          // At an input of 1, lo is already the last index; the limit keeps the read inside the
          // table, and the weight of that upper corner is 0.
          idx[i] = std::min(lo[i] + up, sizes[i] - 1);
          w *= up ? fr[i] : 1 - fr[i];
        }
        v += w * sample(idx[0], idx[1], idx[2], j);
      }
      EXPECT_NEAR(got[j], v, 1e-5) << x[0] << "," << x[1] << "," << x[2] << " #" << j;
    }
  }
}

TEST(Type0FunctionTest, UnpacksEveryBitWidth) {
  struct Case {
    // Samples are packed high bits first without regard to byte boundaries: at 12 bits, AB CD EF
    // 12 30 holds ABC, DEF and 123, and the last four bits are padding.
    int bps;
    std::vector<uint8_t> data;
    std::vector<double> expect;  // raw values
  } cases[] = {
      {1, {0b10100000}, {1, 0, 1}},
      {2, {0b11011000}, {3, 1, 2}},
      {4, {0xA5, 0xF0}, {10, 5, 15}},
      {8, {7, 200, 255}, {7, 200, 255}},
      {12, {0xAB, 0xCD, 0xEF, 0x12, 0x30}, {0xABC, 0xDEF, 0x123}},
      {16, {0x12, 0x34, 0xFF, 0xFF, 0, 1}, {0x1234, 0xFFFF, 1}},
      {24, {1, 2, 3, 0xFF, 0xFF, 0xFF, 0, 0, 0}, {0x010203, 0xFFFFFF, 0}},
      {32, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}, {1, 4294967295.0, 2147483648.0}},
  };
  for (const Case& c : cases) {
    SampledFunctionData d = Ramp();
    d.size = {3};
    d.bits_per_sample = c.bps;
    d.samples = c.data;
    FunctionRef f = Type0Function::Create(d);
    const auto& s = static_cast<const Type0Function&>(*f).samples();
    // The largest raw value, 2^bps - 1, to which the stored samples are normalized: at 2 bits the
    // raw values 3, 1, 2 become 1, 1/3 and 2/3.
    const double max = std::ldexp(1.0, c.bps) - 1;
    // Stops the test on a wrong count, before the loop indexes three entries.
    ASSERT_EQ(s.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(s[k], static_cast<float>(c.expect[k] / max)) << c.bps << " #" << k;
  }
}

TEST(Type0FunctionTest, RefusesMalformedAndHostileTables) {
  // Static storage lets the lambdas below use it without a capture, which they need in order to
  // convert to the plain function pointer edit. Its 64 bytes exceed the one or two samples those
  // grids hold, so a lack of data cannot be the reason for refusal.
  static const uint8_t kBig[64] = {};
  struct Case {
    const char* what;
    void (*edit)(SampledFunctionData&);
    int32_t code;
  } cases[] = {
      {"no Range", [](SampledFunctionData& d) { d.range.reset(); }, kVellorRuntimeCorruptDataErr},
      {"empty Range", [](SampledFunctionData& d) { d.range = std::vector<float>{}; }, kVellorRuntimeCorruptDataErr},
      {"BitsPerSample 3", [](SampledFunctionData& d) { d.bits_per_sample = 3; }, kVellorRuntimeCorruptDataErr},
      {"BitsPerSample 0", [](SampledFunctionData& d) { d.bits_per_sample = 0; }, kVellorRuntimeCorruptDataErr},
      {"Size [0]", [](SampledFunctionData& d) { d.size = {0}; }, kVellorRuntimeCorruptDataErr},
      {"Size []", [](SampledFunctionData& d) { d.size = {}; }, kVellorRuntimeCorruptDataErr},
      {"Size [-1]", [](SampledFunctionData& d) { d.size = {-1}; }, kVellorRuntimeLimitErr},
      {"one byte short", [](SampledFunctionData& d) { d.size = {3}; }, kVellorRuntimeCorruptDataErr},
      {"Decode short", [](SampledFunctionData& d) { d.decode = std::vector<float>{0}; }, kVellorRuntimeCorruptDataErr},
      {"Encode short", [](SampledFunctionData& d) { d.encode = std::vector<float>{0}; }, kVellorRuntimeCorruptDataErr},
      {"Size overflowing 32 bits",
       [](SampledFunctionData& d) {
         d.domain = {0, 1, 0, 1};
         // The product is 2^32 + 65536, which would wrap to a harmless-looking 65536 in 32-bit
         // arithmetic.
         d.size = {65536, 65537};
       },
       kVellorRuntimeLimitErr},
      {"sample table above the bound",
       [](SampledFunctionData& d) { d.size = {int64_t{Type0Function::kMaxSampleValues} + 1}; }, kVellorRuntimeLimitErr},
      {"32 inputs of Size 1",
       [](SampledFunctionData& d) {
         // The grid has a single point, but interpolation over m inputs has 2^m corners, so the
         // number of inputs must be bounded apart from the table size.
         d.domain.assign(64, 0.0f);
         d.size.assign(32, 1);
         d.samples = kBig;
       },
       kVellorRuntimeLimitErr},
      {"17 inputs of Size 1",
       [](SampledFunctionData& d) {
         d.domain.assign(34, 0.0f);
         d.size.assign(17, 1);
         d.samples = kBig;
       },
       kVellorRuntimeLimitErr},
      {"2^14 corners of 2 outputs",
       [](SampledFunctionData& d) {
         // Outputs count towards the bound as well: 2^14 corners are refused with two outputs, yet
         // accepted with one in FourteenInputsOfSizeOneEvaluate.
         d.domain.assign(28, 0.0f);
         d.size.assign(14, 1);
         d.range = std::vector<float>{0, 1, 0, 1};
         d.samples = kBig;
       },
       kVellorRuntimeLimitErr},
  };
  for (const Case& c : cases) {
    // Starts from a fresh valid table for each row, so edits do not add up.
    SampledFunctionData d = Ramp();
    c.edit(d);
    EXPECT_EQ(ErrorCode([&] { Type0Function::Create(d); }), c.code) << c.what;
  }
}

TEST(Type0FunctionTest, TablesAreOnTheTrackedHeapAndReleasedWithTheFunction) {
  static std::vector<uint8_t> big(1 << 20, 7);
  SampledFunctionData d = Ramp();
  d.size = {1 << 20};
  d.samples = big;
  // Adds both size classes, so the check does not depend on which of them serves the table.
  auto in_use = [] {
    const auto u = kz4::memory_detail::get_usage();
    return u.small_bytes + u.large_bytes;
  };
  // Measured after the input data is set up, so that the difference comes from the function
  // itself.
  const uint64_t before = in_use();
  {
    FunctionRef f = Type0Function::Create(d);
    // The 2^20 one-byte samples are unpacked to four-byte floats, hence at least 4 * 2^20 bytes.
    EXPECT_GE(in_use(), before + (4u << 20));  // a million float samples
  }
  EXPECT_EQ(in_use(), before);
}

TEST(Type0FunctionTest, FourteenInputsOfSizeOneEvaluate) {
  static const uint8_t kOne[] = {255};
  SampledFunctionData d = Ramp();
  // Each input has the point domain [0, 0], so 0.5 is clipped to 0, the position of the sole grid
  // point. Its sample 255 must come out as exactly 1.
  d.domain.assign(28, 0.0f);
  d.size.assign(14, 1);
  d.samples = kOne;
  FunctionRef f = Type0Function::Create(d);
  EXPECT_EQ(EvalFloat(f, std::vector<float>(14, 0.5f))[0], 1.0f);
}

}  // namespace
}  // namespace velloria::pdf::content
