#include "velloria/functions/Type2Function.h"

#include "FunctionTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velloria::pdf::content {
namespace {

using testing::ErrorCode;
using testing::EvalByte;
using testing::EvalFloat;

ExponentialFunctionData Exp(std::optional<std::vector<float>> c0, std::optional<std::vector<float>> c1, float n,
                            std::optional<std::vector<float>> range = std::nullopt) {
  ExponentialFunctionData d;
  d.domain = {0, 1};
  d.range = std::move(range);
  d.c0 = std::move(c0);
  d.c1 = std::move(c1);
  d.n = n;
  return d;
}

TEST(Type2FunctionTest, EvaluatesOnHandComputedValues) {
  struct Case {
    ExponentialFunctionData d;
    float in;
    std::vector<float> out;
  } cases[] = {
      {Exp(std::nullopt, std::nullopt, 1), 0.3f, {0.3f}},
      {Exp(std::vector<float>{0, 0, 0}, std::vector<float>{1, 0.5f, 0}, 2), 0.5f, {0.25f, 0.125f, 0}},
      {Exp(std::nullopt, std::vector<float>{1}, 1, std::vector<float>{0, 0.5f}), 1.0f, {0.5f}},
      {Exp(std::vector<float>{1}, std::vector<float>{0}, 3), 0.5f, {0.875f}},
      // The input is clipped to Domain before the power: no NaN from a negative base.
      {Exp(std::nullopt, std::nullopt, 0.5f), -1.0f, {0.0f}},
      {Exp(std::nullopt, std::nullopt, 0.5f), 4.0f, {1.0f}},
  };
  for (const Case& c : cases) {
    std::vector<float> r = EvalFloat(Type2Function::Create(c.d), {c.in});
    ASSERT_EQ(r.size(), c.out.size());
    for (size_t j = 0; j < r.size(); ++j) EXPECT_FLOAT_EQ(r[j], c.out[j]) << c.in << " #" << j;
  }
}

TEST(Type2FunctionTest, ByteResultsSaturate) {
  // No Range and C1 of 2: the result 2.0 must give 255, not the low bits of 510.
  FunctionRef f = Type2Function::Create(Exp(std::vector<float>{-1}, std::vector<float>{2}, 1));
  EXPECT_EQ(EvalByte(f, {255})[0], 255);
  EXPECT_EQ(EvalByte(f, {0})[0], 0);
  EXPECT_EQ(EvalByte(f, {170})[0], 255);  // 1.0 exactly
  EXPECT_EQ(EvalByte(f, {128})[0], 129);  // -1 + 3 * 128/255 = 0.50588..
}

TEST(Type2FunctionTest, RefusesMalformedDictionaries) {
  struct Case {
    const char* what;
    ExponentialFunctionData d;
  } cases[] = {
      {"C0 of three and no C1", Exp(std::vector<float>{0, 0, 0}, std::nullopt, 1)},
      {"C1 of another count", Exp(std::vector<float>{0, 0}, std::vector<float>{1}, 1)},
      {"Range shorter than the outputs",
       Exp(std::vector<float>{0, 0}, std::vector<float>{1, 1}, 1, std::vector<float>{0, 1})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCode([&] { Type2Function::Create(c.d); }), kVellorRuntimeCorruptDataErr) << c.what;
  }
  ExponentialFunctionData two_inputs = Exp(std::nullopt, std::nullopt, 1);
  two_inputs.domain = {0, 1, 0, 1};
  EXPECT_EQ(ErrorCode([&] { Type2Function::Create(two_inputs); }), kVellorRuntimeCorruptDataErr);
  // A Range with more pairs than outputs is accepted.
  EXPECT_EQ(ErrorCode([&] { Type2Function::Create(Exp(std::nullopt, std::nullopt, 1, std::vector<float>{0, 1, 0, 1})); }),
            -1);
}

}  // namespace
}  // namespace velloria::pdf::content
