#include "velloria/functions/Type3Function.h"

#include "FunctionTestUtil.h"
#include "velloria/functions/Type2Function.h"

#include <gtest/gtest.h>

namespace velloria::pdf::content {
namespace {

using testing::ErrorCode;
using testing::EvalByte;
using testing::EvalFloat;

// Sub-function i returns 10 i + x over a Domain wide enough that it never clips.
FunctionRef Marker(int i) {
  ExponentialFunctionData d;
  d.domain = {-100, 100};
  d.c0 = std::vector<float>{10.0f * i};
  d.c1 = std::vector<float>{10.0f * i + 1};
  d.n = 1;
  return Type2Function::Create(d);
}

StitchingFunctionData Stitch(std::vector<float> domain, int k, std::vector<float> bounds, std::vector<float> encode) {
  StitchingFunctionData d;
  d.domain = std::move(domain);
  for (int i = 0; i < k; ++i) d.functions.push_back(Marker(i));
  d.bounds = std::move(bounds);
  d.encode = std::move(encode);
  return d;
}

TEST(Type3FunctionTest, SelectsTheIntervalAndEncodes) {
  struct Case {
    StitchingFunctionData d;
    float in, out;
  } cases[] = {
      {Stitch({0, 1}, 2, {0.5f}, {0, 1, 0, 1}), 0.5f, 10.0f},
      {Stitch({0, 1}, 2, {0.5f}, {0, 1, 0, 1}), 0.25f, 0.5f},
      {Stitch({0, 1}, 2, {0.5f}, {0, 1, 0, 1}), 1.5f, 11.0f},
      {Stitch({0, 1}, 2, {0.5f}, {0, 1, 0, 1}), -4.0f, 0.0f},
      {Stitch({0, 1}, 3, {0.5f, 0.5f}, {0, 1, 0, 1, 0, 1}), 0.5f, 20.0f},
      {Stitch({0, 1}, 2, {0.0f}, {0, 1, 0, 1}), 0.0f, 10.0f},
      // Empty intervals map onto their Encode start, not the raw input.
      {Stitch({0, 0}, 1, {}, {5, 7}), 0.3f, 5.0f},
      {Stitch({0.5f, 0.5f}, 2, {0.5f}, {0, 1, 0.25f, 1}), 0.5f, 10.25f},
      {Stitch({0, 1}, 2, {1.0f}, {0, 1, 0.25f, 1}), 1.0f, 10.25f},
      {Stitch({0, 1}, 3, {0.5f, 1.0f}, {0, 1, 0, 1, 0.75f, 0}), 2.0f, 20.75f},
      {Stitch({0, 1}, 2, {0.5f}, {1, 0, 4, 2}), 0.75f, 13.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(EvalFloat(Type3Function::Create(c.d), {c.in})[0], c.out) << c.in;
}

TEST(Type3FunctionTest, ClipsToItsOwnRange) {
  StitchingFunctionData d = Stitch({0, 1}, 2, {0.5f}, {0, 1, 0, 1});
  d.range = std::vector<float>{0, 5};
  FunctionRef f = Type3Function::Create(d);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.75f})[0], 5.0f);
  EXPECT_FLOAT_EQ(EvalFloat(f, {0.25f})[0], 0.5f);
}

TEST(Type3FunctionTest, ByteRoutineQuantisesTheEncodedInput) {
  StitchingFunctionData d;
  d.domain = {0, 1};
  for (int i = 0; i < 2; ++i) {
    ExponentialFunctionData e;
    e.domain = {0, 1};
    e.c0 = std::vector<float>{0};
    e.c1 = std::vector<float>{1};
    d.functions.push_back(Type2Function::Create(e));
  }
  d.bounds = {0.5f};
  d.encode = {0, 1, 1, 0};
  FunctionRef f = Type3Function::Create(d);
  // 64/255 lies in the first half: x' = 2 x = 0.50196 -> byte 128.
  EXPECT_NEAR(EvalByte(f, {64})[0], 128, 1);
  // 255 is the top of the second half, encoded to 0.
  EXPECT_EQ(EvalByte(f, {255})[0], 0);
  // With the last bound on the Domain's end, 255 falls into the empty last interval: its Encode start.
  d.bounds = {1.0f};
  d.encode = {0, 1, 0.5f, 0};
  EXPECT_NEAR(EvalByte(Type3Function::Create(d), {255})[0], 128, 1);
}

TEST(Type3FunctionTest, RefusesMalformedDictionaries) {
  struct Case {
    const char* what;
    StitchingFunctionData d;
  } cases[] = {
      {"Bounds out of order", Stitch({0, 1}, 3, {0.7f, 0.3f}, {0, 1, 0, 1, 0, 1})},
      {"Bounds below Domain", Stitch({0, 1}, 2, {-0.1f}, {0, 1, 0, 1})},
      {"Bounds above Domain", Stitch({0, 1}, 2, {1.5f}, {0, 1, 0, 1})},
      {"Bounds of the wrong length", Stitch({0, 1}, 2, {}, {0, 1, 0, 1})},
      {"Encode of the wrong length", Stitch({0, 1}, 2, {0.5f}, {0, 1})},
      {"no Functions", Stitch({0, 1}, 0, {}, {})},
      {"two inputs", Stitch({0, 1, 0, 1}, 1, {}, {0, 1})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCode([&] { Type3Function::Create(c.d); }), kVellorRuntimeCorruptDataErr) << c.what;
  }

  StitchingFunctionData mixed = Stitch({0, 1}, 1, {0.5f}, {0, 1, 0, 1});
  ExponentialFunctionData two;
  two.domain = {0, 1};
  two.c0 = std::vector<float>{0, 0};
  two.c1 = std::vector<float>{1, 1};
  mixed.functions.push_back(Type2Function::Create(two));
  EXPECT_EQ(ErrorCode([&] { Type3Function::Create(mixed); }), kVellorRuntimeCorruptDataErr);

  StitchingFunctionData short_range = Stitch({0, 1}, 1, {}, {0, 1});
  short_range.functions = {Type2Function::Create(two)};
  short_range.range = std::vector<float>{0, 1};
  EXPECT_EQ(ErrorCode([&] { Type3Function::Create(short_range); }), kVellorRuntimeCorruptDataErr);

  const int32_t map[] = {0};
  StitchingFunctionData two_in = Stitch({0, 1}, 0, {}, {0, 1});
  two_in.functions = {NChannelFunction::Create(2, map)};
  EXPECT_EQ(ErrorCode([&] { Type3Function::Create(two_in); }), kVellorRuntimeCorruptDataErr);
}

}  // namespace
}  // namespace velloria::pdf::content
