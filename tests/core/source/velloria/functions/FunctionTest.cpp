/*
 * Checks what the function types share: conversion between bytes and floats, reference counting,
 * evaluation with strides, channel mapping and the validation of Domain and Range. Functions are
 * made by a static Create, held by FunctionRef and run through an evaluator for float or byte
 * samples. Small hand-made functions are enough here, so no document is parsed.
 */
#include "velloria/functions/Function.h"

#include "FunctionTestUtil.h"
#include "velloria/functions/Type2Function.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velloria::pdf::content {
namespace {

using testing::ErrorCode;
using testing::EvalByte;
using testing::EvalFloat;

// Scaling by 255 rounds down: 0.5 becomes 127.5 and then 127, and 254.9 / 255 gives 254 rather
// than 255. Values outside [0, 1] saturate, infinities included, and NaN becomes 0.
TEST(FunctionTest, ByteConversionsFloorAndSaturate) {
  struct Case {
    float v;
    uint8_t b;
  } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {1.5f, 255}, {-0.1f, 0}, {NAN, 0}, {INFINITY, 255},
               {-INFINITY, 0}, {254.9f / 255.0f, 254}};
  for (const Case& c : cases) EXPECT_EQ(FunctionFloatToByte(c.v), c.b) << c.v;
  EXPECT_EQ(FunctionByteToFloat(255), 1.0f);
  EXPECT_EQ(FunctionByteToFloat(0), 0.0f);
}

TEST(FunctionTest, ReferencesCountAndEvaluatorsHoldTheirFunction) {
  FunctionRef a = IdentityFunction::Create(2);
  EXPECT_EQ(a->use_count(), 1);
  {
    FunctionRef b = a;
    EXPECT_EQ(a->use_count(), 2);
    // The evaluator takes a reference of its own, raising the count to 3; leaving the block drops
    // both it and b.
    FunctionEvaluator ev = MakeFunctionEvaluator(b, FunctionSignal::kFloat);
    EXPECT_EQ(a->use_count(), 3);
  }
  EXPECT_EQ(a->use_count(), 1);
  FunctionEvaluator kept = MakeFunctionEvaluator(a, FunctionSignal::kByte);
  // From here the evaluator holds the last reference, and the call below shows that the function
  // is still alive.
  a.reset();
  EXPECT_EQ(kept.function().use_count(), 1);
  uint8_t in[2] = {3, 250}, out[2] = {};
  kept(out, in);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 250);
}

TEST(FunctionTest, IdentityHonoursStrides) {
  FunctionRef f = IdentityFunction::Create(3);
  const float in[6] = {0.1f, -1, 0.2f, -1, 0.3f, -1};  // every other float
  float out[9] = {};
  // Strides are given in bytes: inputs are read from in[0], in[2] and in[4], and outputs go to
  // out[0], out[3] and out[6]. The check of out[1] shows that the gap is left alone.
  MakeFunctionEvaluator(f, FunctionSignal::kFloat).Evaluate(out, 3 * sizeof(float), in, 2 * sizeof(float));
  EXPECT_FLOAT_EQ(out[0], 0.1f);
  EXPECT_FLOAT_EQ(out[3], 0.2f);
  EXPECT_FLOAT_EQ(out[6], 0.3f);
  EXPECT_EQ(out[1], 0.0f);
}

TEST(FunctionTest, ChannelMapSelectsInputsOrZero) {
  // One entry per output, naming the input to copy, with -1 for a constant zero. Inputs 0.1, 0.2,
  // 0.3 therefore give 0.3, 0, 0.1.
  const int32_t map[] = {2, -1, 0};
  FunctionRef f = NChannelFunction::Create(3, map);
  std::vector<float> r = EvalFloat(f, {0.1f, 0.2f, 0.3f});
  EXPECT_EQ(r, (std::vector<float>{0.3f, 0.0f, 0.1f}));
  EXPECT_EQ(EvalByte(f, {10, 20, 30}), (std::vector<uint8_t>{30, 0, 10}));

  const int32_t too_many[] = {0, 0, 0, 0, 0};
  const int32_t out_of_inputs[] = {3};
  // Refused in turn: a map of five outputs, index 3 where the inputs are 0 to 2, and five inputs
  // with a map that is valid by itself.
  EXPECT_EQ(ErrorCode([&] { NChannelFunction::Create(3, too_many); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { NChannelFunction::Create(3, out_of_inputs); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { NChannelFunction::Create(5, map); }), kVellorRuntimeCorruptDataErr);
}

TEST(FunctionTest, EvaluatorOfANullReferenceIsRefused) {
  EXPECT_EQ(ErrorCode([] { MakeFunctionEvaluator(FunctionRef(), FunctionSignal::kFloat); }),
            kVellorRuntimeCorruptDataErr);
  // An unsupported type yields a null routine here, not an exception.
  EXPECT_EQ(FunctionRoutineFor(1, FunctionSignal::kFloat), nullptr);
  EXPECT_EQ(FunctionRoutineFor(7, FunctionSignal::kByte), nullptr);
}

TEST(FunctionTest, DomainAndRangeTablesAreValidated) {
  struct Case {
    std::vector<float> domain;
    std::optional<std::vector<float>> range;
    int32_t code;
  } cases[] = {
      {{0, 1}, std::nullopt, -1},
      {{1, 0}, std::nullopt, -1},  // Domain order is not tested
      {{0, 1, 2}, std::nullopt, kVellorRuntimeCorruptDataErr},
      {{0, 1}, std::vector<float>{0}, kVellorRuntimeCorruptDataErr},
      {{0, 1}, std::vector<float>{1, 0}, kVellorRuntimeCorruptDataErr},
      {{0, 1}, std::vector<float>{0, 1}, -1},
  };
  // Only Domain and Range are set, the other fields keep their defaults, so a refusal comes from
  // these two tables. Three Domain numbers or one Range number do not form pairs.
  for (const Case& c : cases) {
    ExponentialFunctionData d;
    d.domain = c.domain;
    d.range = c.range;
    EXPECT_EQ(ErrorCode([&] { Type2Function::Create(d); }), c.code);
  }
}

}  // namespace
}  // namespace velloria::pdf::content
