#include "velloria/functions/Type4Function.h"

#include "FunctionTestUtil.h"
#include "velloria/functions/Type4FunctionParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velloria::pdf::content {
namespace {

using testing::Bytes;
using testing::ErrorCode;
using testing::EvalByte;
using testing::EvalFloat;
using type4_func_detail::Value;

FunctionRef Calc(std::string_view text, uint32_t inputs = 0, std::vector<float> range = {0, 1}) {
  CalculatorFunctionData d;
  d.domain.resize(2 * size_t{inputs});
  for (uint32_t i = 0; i < inputs; ++i) d.domain[2 * i] = -1e9f, d.domain[2 * i + 1] = 1e9f;
  d.range = std::move(range);
  d.program = Bytes(text);
  return Type4Function::Create(d);
}

std::vector<Value> RunProgram(std::string_view text, std::vector<float> in = {}) {
  FunctionRef f = Calc(text, static_cast<uint32_t>(in.size()));
  return static_cast<Type4Function&>(*f).RunForTest(in);
}

Value I(int32_t v) { return Value::Int(v); }
Value R(float v) { return Value::Real(v); }
Value B(bool v) { return Value::Bool(v); }

std::string Show(const std::vector<Value>& s) {
  std::string r;
  for (const Value& v : s) {
    if (v.tag == Value::kBool) r += v.b ? "true " : "false ";
    if (v.tag == Value::kInt) r += std::to_string(v.i) + " ";
    if (v.tag == Value::kReal) r += std::to_string(v.r) + "r ";
  }
  return r;
}

bool Same(const Value& a, const Value& b) {
  if (a.tag != b.tag) return false;
  if (a.tag == Value::kBool) return a.b == b.b;
  if (a.tag == Value::kInt) return a.i == b.i;
  if (std::isnan(a.r) || std::isnan(b.r)) return std::isnan(a.r) && std::isnan(b.r);
  return std::fabs(a.r - b.r) <= 1e-5f * std::max(1.0f, std::fabs(b.r));
}

struct RunCase {
  const char* program;
  std::vector<float> inputs;
  std::vector<Value> stack;
};

TEST(Type4FunctionTest, OperatorsLeaveTheExpectedStack) {
  const RunCase cases[] = {
      {"{ 2 mul }", {0.25f}, {R(0.5f)}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.7f}, {I(1)}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.3f}, {I(0)}},
      {"{ 1 2 add } 3 4", {}, {I(3)}},
      {"{ 7 2 idiv 7 -2 mod }", {}, {I(3), I(1)}},
      {"{ -7 2 idiv -7 2 mod }", {}, {I(-3), I(-1)}},
      {"{ 0 0 div }", {}, {R(NAN)}},
      {"{ 1 4 div }", {}, {R(0.25f)}},
      {"{ 1 2 3 3 1 roll }", {}, {I(3), I(1), I(2)}},
      {"{ 1 2 3 4 5 6 6 2 roll }", {}, {I(5), I(6), I(1), I(2), I(3), I(4)}},
      {"{ 1 2 3 3 -1 roll }", {}, {I(2), I(3), I(1)}},
      {"{ 1 2 3 3 7 roll }", {}, {I(3), I(1), I(2)}},
      {"{ true 1 eq }", {}, {B(false)}},
      {"{ true 1 ne }", {}, {B(true)}},
      {"{ true false eq true true eq }", {}, {B(false), B(true)}},
      {"{ 3 3.5 lt 4 3.5 le 3 3.0 eq 4 3.5 gt 3.5 4 ge 2 2 ge }", {},
       {B(true), B(false), B(true), B(true), B(false), B(true)}},
      {"{ 16777217 16777216.0 eq 16777217 16777216.0 gt }", {}, {B(true), B(true)}},
      {"{ -2147483647 1 sub neg }", {}, {R(2147483648.0f)}},
      {"{ -2147483647 1 sub abs }", {}, {R(2147483648.0f)}},
      {"{ -2147483647 1 sub }", {}, {I(-2147483647 - 1)}},
      {"{ 0 neg 5 0 sub 3.5 neg }", {}, {I(0), I(5), R(-3.5f)}},
      {"{ 2147483647 1 add }", {}, {R(2147483648.0f)}},
      {"{ 65536 65536 mul 46340 46340 mul 0 2147483647 mul }", {},
       {R(4294967296.0f), I(2147395600), I(0)}},
      {"{ 65535 65535 mul -3 4 mul 2.5 2 mul }", {}, {R(4294836225.0f), I(-12), R(5.0f)}},
      {"{ false true or true true xor 12 10 and 12 10 or 12 10 xor }", {},
       {B(true), B(false), I(8), I(14), I(6)}},
      {"{ true not 0 not }", {}, {B(false), I(-1)}},
      {"{ 1 32 bitshift -8 -1 bitshift 1 31 bitshift 3 2 bitshift 5 -40 bitshift }", {},
       {I(0), I(2147483644), I(-2147483647 - 1), I(12), I(0)}},
      {"{ 0 -1 atan 1 0 atan 0 1 atan -1 0 atan }", {}, {R(180), R(90), R(0), R(270)}},
      {"{ 4 0.5 exp 2 -1 exp -2 2 exp }", {}, {R(2), R(0.5f), R(4)}},
      {"{ 9 sqrt 100 log 1 ln }", {}, {R(3), R(2), R(0)}},
      {"{ 90 sin 0 cos 180 cos }", {}, {R(1), R(1), R(-1)}},
      {"{ 2.5 ceiling -2.5 ceiling 2.5 floor -2.5 floor 2.5 round -2.5 round 2.7 truncate -2.7 truncate }", {},
       {R(3), R(-2), R(2), R(-3), R(3), R(-2), R(2), R(-2)}},
      {"{ 3 ceiling 3 floor 3 round 3 truncate }", {}, {I(3), I(3), I(3), I(3)}},
      {"{ 2.9 cvi -2.9 cvi 3 cvr 3 cvi }", {}, {I(2), I(-2), R(3), I(3)}},
      {"{ 1 2 3 2 copy 0 copy }", {}, {I(1), I(2), I(3), I(2), I(3)}},
      {"{ 1 2 3 2 index 0 index }", {}, {I(1), I(2), I(3), I(1), I(1)}},
      {"{ 1 2 exch dup pop }", {}, {I(2), I(1)}},
      {"{ 1 true { 2 } if false { 3 } if }", {}, {I(1), I(2)}},
      {"{ % a comment { not a procedure\n 1 .5 -.5 +2 }", {}, {I(1), R(0.5f), R(-0.5f), I(2)}},
      {"{1 false{2}{3}ifelse}", {}, {I(1), I(3)}},
      {"{ -1.5 abs -3 abs }", {}, {R(1.5f), I(3)}},
  };
  for (const RunCase& c : cases) {
    std::vector<Value> got;
    const int32_t code = ErrorCode([&] { got = RunProgram(c.program, c.inputs); });
    EXPECT_EQ(code, -1) << c.program;
    bool same = got.size() == c.stack.size();
    for (size_t k = 0; same && k < got.size(); ++k) same = Same(got[k], c.stack[k]);
    EXPECT_TRUE(same) << c.program << " left " << Show(got) << "expected " << Show(c.stack);
  }
}

// Results Ghostscript gives for the same programs (`gs -dNODISPLAY`, each program run on its own),
// where 32-bit PDF integers give the same answer as its 64-bit ones (a right shift of a negative
// integer, an overflowing sum or a cvi beyond 32 bits differ by design).
TEST(Type4FunctionTest, OperatorsAgreeWithPostScript) {
  const RunCase cases[] = {
      {"{ 3.7 floor -3.7 floor 3 floor }", {}, {R(3), R(-4), I(3)}},
      {"{ 3.2 ceiling -3.2 ceiling }", {}, {R(4), R(-3)}},
      {"{ 2.5 round -2.5 round -3.7 truncate }", {}, {R(3), R(-2), R(-3)}},
      {"{ 3.7 cvi -3.7 cvi 5 cvr }", {}, {I(3), I(-3), R(5)}},
      {"{ 7 3 mod -7 3 mod 7 -3 mod -7 2 idiv }", {}, {I(1), I(-1), I(1), I(-3)}},
      {"{ 1 3 div 100 log -8 3 exp 2 0.5 exp }", {}, {R(0.333333343f), R(2), R(-512), R(1.41421354f)}},
      {"{ 1 0 atan -1 0 atan 0 -1 atan 90 cos 30 sin }", {}, {R(90), R(270), R(180), R(0), R(0.5f)}},
      {"{ 8 -1 bitshift 5 not 12 10 xor 1.5 2 lt }", {}, {I(4), I(-6), I(6), B(true)}},
      {"{ true 1 eq 1 1.0 eq }", {}, {B(false), B(true)}},
      {"{ 2147483647 1 add -2147483647 1 sub neg 65536 32768 mul }", {},
       {R(2147483648.0f), R(2147483648.0f), R(2147483648.0f)}},
      {"{ 1 2 3 3 1 roll }", {}, {I(3), I(1), I(2)}},
      {"{ 1 2 3 0 1 roll }", {}, {I(1), I(2), I(3)}},
  };
  for (const RunCase& c : cases) {
    std::vector<Value> got;
    EXPECT_EQ(ErrorCode([&] { got = RunProgram(c.program, c.inputs); }), -1) << c.program;
    bool same = got.size() == c.stack.size();
    for (size_t k = 0; same && k < got.size(); ++k) same = Same(got[k], c.stack[k]);
    EXPECT_TRUE(same) << c.program << " left " << Show(got) << "expected " << Show(c.stack);
  }
  // Ghostscript fails these too (rangecheck, typecheck, undefinedresult).
  for (const char* failing : {"{ 7.5 3 mod }", "{ 7 0 mod }", "{ 7 2.0 idiv }", "{ 1 0 div }", "{ -8 0.5 exp }",
                              "{ -1 sqrt }", "{ 0 0 atan }", "{ 1 2 -1 index }", "{ true 1 and }",
                              "{ true false lt }", "{ 3000000000.0 cvi }"})
    EXPECT_NE(ErrorCode([&] { RunProgram(failing); }), -1) << failing;
}

TEST(Type4FunctionTest, AnEvaluationThatFailsGivesTheRangeLowerBounds) {
  // Fails for inputs above one half only; the failures are counted on this thread.
  FunctionRef f = Calc("{ dup dup 0.5 gt { 0 0 atan } if }", 1, {0.25f, 1, -2, 2});
  const uint64_t before = Type4Function::FailedEvaluations();
  EXPECT_EQ(EvalFloat(f, {0.75f}), (std::vector<float>{0.25f, -2}));
  EXPECT_EQ(Type4Function::FailedEvaluations(), before + 1);
  EXPECT_EQ(EvalFloat(f, {0.375f}), (std::vector<float>{0.375f, 0.375f}));
  EXPECT_EQ(Type4Function::FailedEvaluations(), before + 1);
  // The byte routine gives the bottom of each normalised range.
  EXPECT_EQ(EvalByte(f, {255}), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(Type4Function::FailedEvaluations(), before + 2);
}

struct ErrorCase {
  const char* program;
  int32_t code;
};

TEST(Type4FunctionTest, RunTimeErrors) {
  const ErrorCase cases[] = {
      {"{ { 1 } }", kVellorRuntimeOperationErr},
      {"{ 7 0 idiv }", kVellorRuntimeOperationErr},
      {"{ 7 0 mod }", kVellorRuntimeOperationErr},
      {"{ 1 0 div }", kVellorRuntimeOperationErr},
      {"{ 1 2 -1 1 roll }", kVellorRuntimeCorruptDataErr},
      {"{ 1 2 3 1 roll }", kVellorRuntimeOperationErr},
      {"{ true 1 lt }", kVellorRuntimeCorruptDataErr},
      {"{ true false gt }", kVellorRuntimeCorruptDataErr},
      {"{ -1 0.5 exp }", kVellorRuntimeOperationErr},
      {"{ -2 sqrt }", kVellorRuntimeOperationErr},
      {"{ 0 0 atan }", kVellorRuntimeOperationErr},
      {"{ add }", kVellorRuntimeOperationErr},
      {"{ 1 add }", kVellorRuntimeOperationErr},
      {"{ 1 div }", kVellorRuntimeCorruptDataErr},
      {"{ pop }", kVellorRuntimeCorruptDataErr},
      {"{ dup }", kVellorRuntimeOperationErr},
      {"{ exch }", kVellorRuntimeOperationErr},
      {"{ eq }", kVellorRuntimeOperationErr},
      {"{ and }", kVellorRuntimeOperationErr},
      {"{ true and }", kVellorRuntimeCorruptDataErr},
      {"{ 1 true and }", kVellorRuntimeCorruptDataErr},
      {"{ 1.5 2.5 and }", kVellorRuntimeCorruptDataErr},
      {"{ true 1 add }", kVellorRuntimeCorruptDataErr},
      {"{ 1.5 2 idiv }", kVellorRuntimeCorruptDataErr},
      {"{ 1.5 not }", kVellorRuntimeCorruptDataErr},
      {"{ 1 1.5 bitshift }", kVellorRuntimeCorruptDataErr},
      {"{ 1 -1 index }", kVellorRuntimeCorruptDataErr},
      {"{ 1 1 index }", kVellorRuntimeOperationErr},
      {"{ 1 5 copy }", kVellorRuntimeOperationErr},
      {"{ copy }", kVellorRuntimeCorruptDataErr},
      {"{ 1 { 2 } if }", kVellorRuntimeCorruptDataErr},
      {"{ { 2 } if }", kVellorRuntimeCorruptDataErr},
      {"{ 1e30 }", kVellorRuntimeCorruptDataErr},  // not PDF number syntax
      {"{ 3000000000.0 cvi }", kVellorRuntimeOperationErr},
      {"{ 0 0 div cvi }", kVellorRuntimeOperationErr},
      // The operand stack is bounded: 50 doublings of one value overflow it.
      {"{ 1 dup dup dup dup dup dup dup dup dup dup 10 copy 20 copy 40 copy 80 copy }", kVellorRuntimeLimitErr},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(ErrorCode([&] { RunProgram(c.program); }), c.code) << c.program;
  }
}

TEST(Type4FunctionTest, CompileErrors) {
  const ErrorCase cases[] = {
      {"{ 1 2 add", kVellorRuntimeCorruptDataErr},
      {"", kVellorRuntimeCorruptDataErr},
      {"1 { }", kVellorRuntimeOperationErr},
      {"add { }", kVellorRuntimeOperationErr},
      {"{ abs1 }", kVellorRuntimeCorruptDataErr},
      {"{ ab }", kVellorRuntimeCorruptDataErr},
      {"{ (text) }", kVellorRuntimeCorruptDataErr},
      {"{ /name }", kVellorRuntimeCorruptDataErr},
      {"{ [ 1 ] }", kVellorRuntimeCorruptDataErr},
      {"{ quit }", kVellorRuntimeCorruptDataErr},
      {"}", kVellorRuntimeCorruptDataErr},
      {"{ if }", kVellorRuntimeCorruptDataErr},
      {"{ 1 if }", kVellorRuntimeCorruptDataErr},
      {"{ { 1 } ifelse }", kVellorRuntimeCorruptDataErr},
      {"{ { 1 } 2 { 3 } ifelse }", kVellorRuntimeCorruptDataErr},
      {"{ 3000000000 }", kVellorRuntimeCorruptDataErr},
      {"{ 1.2.3 }", kVellorRuntimeCorruptDataErr},
      {"{ - }", kVellorRuntimeCorruptDataErr},
      {"{ 12abs }", kVellorRuntimeCorruptDataErr},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(ErrorCode([&] { Calc(c.program); }), c.code) << c.program;
  }
}

TEST(Type4FunctionTest, NestingIsBoundedAtCompileTime) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{ true ";
    s += "1";
    for (int i = 0; i < depth; ++i) s += (i + 1 < depth) ? " } if " : " }";
    return s;
  };
  const std::string ok = nested(static_cast<int>(Type4FunctionParser::kMaxNesting));
  std::vector<Value> got = RunProgram(ok);
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(Same(got.back(), I(1)));
  const std::string deep = nested(static_cast<int>(Type4FunctionParser::kMaxNesting) + 1);
  EXPECT_EQ(ErrorCode([&] { Calc(deep); }), kVellorRuntimeStackLimitErr);
  EXPECT_EQ(ErrorCode([&] { Calc(std::string(1000000, '{')); }), kVellorRuntimeStackLimitErr);
}

TEST(Type4FunctionTest, EveryEvaluationStartsFromAnEmptyStack) {
  // Leaves an extra value behind each time; earlier leftovers must never be seen.
  FunctionRef f = Calc("{ dup 0.5 }", 1);
  for (int k = 0; k < 200; ++k) EXPECT_FLOAT_EQ(EvalFloat(f, {0.25f})[0], 0.5f);
  // Takes more than it was given: fails each time rather than reading an earlier evaluation's values.
  FunctionRef greedy = Calc("{ pop pop 1 }", 1, {0.125f, 1});
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(EvalFloat(greedy, {0.25f})[0], 0.125f);
  // A failed evaluation leaves nothing for the next one either.
  FunctionRef flaky = Calc("{ dup 0.5 gt { 1 0 idiv } if }", 1);
  EXPECT_FLOAT_EQ(EvalFloat(flaky, {0.9f})[0], 0.0f);
  EXPECT_FLOAT_EQ(EvalFloat(flaky, {0.2f})[0], 0.2f);
}

TEST(Type4FunctionTest, OutputsArePoppedAsNumbersAndClipped) {
  FunctionRef two = Calc("{ 0.25 exch }", 1, {0, 1, 0, 1});
  std::vector<float> r = EvalFloat(two, {0.75f});
  EXPECT_FLOAT_EQ(r[0], 0.25f);
  EXPECT_FLOAT_EQ(r[1], 0.75f);
  // Outputs that cannot be popped as numbers give the range's lower bounds.
  EXPECT_EQ(EvalFloat(Calc("{ }", 1, {0.5f, 1, 0.25f, 1}), {0.75f}), (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(EvalFloat(Calc("{ pop true }", 1, {0.5f, 1}), {0.75f}), std::vector<float>{0.5f});
  EXPECT_FLOAT_EQ(EvalFloat(Calc("{ pop 0 0 div }", 1, {0.5f, 1}), {0.75f})[0], 0.5f) << "NaN is clipped low";
  // Results are clipped to Range and inputs to Domain.
  EXPECT_FLOAT_EQ(EvalFloat(Calc("{ 2 mul }", 1), {0.75f})[0], 1.0f);
  CalculatorFunctionData d;
  d.domain = {0, 1};
  d.range = std::vector<float>{-10, 10};
  d.program = testing::Bytes("{ 3 mul }");
  EXPECT_FLOAT_EQ(EvalFloat(Type4Function::Create(d), {2.0f})[0], 3.0f);
}

TEST(Type4FunctionTest, ByteRoutineNormalisesWideRanges) {
  FunctionRef hundred = Calc("{ 100 mul }", 1, {0, 100});
  EXPECT_EQ(EvalByte(hundred, {255})[0], 255);
  EXPECT_EQ(EvalByte(hundred, {0})[0], 0);
  EXPECT_NEAR(EvalByte(hundred, {51})[0], 51, 1);
  FunctionRef unit = Calc("{ 0.5 mul }", 1, {0, 1});
  EXPECT_EQ(EvalByte(unit, {255})[0], 127);
  // An empty range normalises to 0 rather than dividing by zero.
  FunctionRef point = Calc("{ pop 5 }", 1, {5, 5});
  EXPECT_EQ(EvalByte(point, {10})[0], 0);
  EXPECT_FLOAT_EQ(EvalFloat(point, {0.1f})[0], 5.0f);
}

TEST(Type4FunctionTest, CreationNeedsRangeAndEvenCounts) {
  CalculatorFunctionData d;
  d.domain = {0, 1};
  d.program = testing::Bytes("{ }");
  EXPECT_EQ(ErrorCode([&] { Type4Function::Create(d); }), kVellorRuntimeCorruptDataErr);
  d.range = std::vector<float>{0, 1, 0};
  EXPECT_EQ(ErrorCode([&] { Type4Function::Create(d); }), kVellorRuntimeCorruptDataErr);
  d.range = std::vector<float>{0, 1};
  d.domain = {0};
  EXPECT_EQ(ErrorCode([&] { Type4Function::Create(d); }), kVellorRuntimeCorruptDataErr);
}

}  // namespace
}  // namespace velloria::pdf::content
