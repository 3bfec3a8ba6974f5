/*
 * Compiles calculator programs once and runs them on an operand stack that belongs to the calling
 * thread. An evaluation loads its inputs into floats, Start resets the stack and pushes them
 * clipped, Run executes the root procedure, and PopOutput takes the results off from the last to
 * the first. Execute handles one instruction and returns to Run for the branches of conditionals.
 * Operators report errors by throwing; Evaluate catches them and writes lower bounds instead,
 * while RunForTest lets them through.
 */
#include "velloria/functions/Type4Function.h"

#include "velloria/functions/Type4FunctionParser.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <limits>
#include <new>

namespace velloria::pdf::content {

using type4_func_detail::Comp;
using type4_func_detail::Instruction;
using type4_func_detail::Op;
using type4_func_detail::Value;

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }
[[noreturn]] void OperationError() { ThrowRuntimeError(kVellorRuntimeOperationErr); }

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Compare recognises kNe by its address, so ne must always be passed as this very object.
const type4_func_detail::CompEq kEq;
const type4_func_detail::CompNe kNe;
const type4_func_detail::CompLt kLt;
const type4_func_detail::CompLe kLe;
const type4_func_detail::CompGt kGt;
const type4_func_detail::CompGe kGe;

// floor(log2(abs(v))) for v != 0, the most negative integer counting as 31.
int Log2Floor(int32_t v) {
  // Negating as unsigned avoids signed overflow for the most negative integer, whose magnitude
  // 2^31 only fits in 32 unsigned bits.
  const uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  return 31 - std::countl_zero(a);
}

}  // namespace

FunctionRef Type4Function::Create(const CalculatorFunctionData& data) { return CreateTrackedFunction<Type4Function>(data); }

void Type4Function::Build(const CalculatorFunctionData& data) {
  // Range is required here because the number of outputs is taken from it.
  if (!data.range) Corrupt();
  if (data.domain.size() % 2 != 0 || data.range->size() % 2 != 0) Corrupt();
  m_ = static_cast<uint32_t>(data.domain.size() / 2);
  n_ = static_cast<uint32_t>(data.range->size() / 2);
  if (m_ > kMaxStack) ThrowOverflowError();  // the inputs alone would overflow the stack
  domain_.assign(data.domain.begin(), data.domain.end());
  range_.assign(data.range->begin(), data.range->end());
  program_ = Type4FunctionParser(data.program).Compile();

  // A single output whose range leaves [0, 1] turns on normalising for all of them. Ranges 0 to 1
  // and -1 to 1 give the pairs (0, 1) and (-1, 0.5).
  bool outside = false;
  for (uint32_t j = 0; j < n_; ++j) outside |= range_[2 * j] < 0.0f || range_[2 * j + 1] > 1.0f;
  if (outside) {
    normalise_.resize(2 * size_t{n_});
    for (uint32_t j = 0; j < n_; ++j) {
      const float r0 = range_[2 * j], r1 = range_[2 * j + 1];
      normalise_[2 * j] = r0;
      // An empty range maps everything to its one value, 0 after normalising.
      normalise_[2 * j + 1] = r1 > r0 ? 1.0f / (r1 - r0) : 0.0f;
    }
  }
}

// All calculator functions evaluated on a thread share this one stack, so nothing on it outlives
// an evaluation: Start sets the depth back to 0.
thread_local Value Type4Function::stack_[Type4Function::kMaxStack];
thread_local uint32_t Type4Function::depth_ = 0;

// Pop and Top do not look at the depth, so every operator has to call this before it touches its
// operands. The caller picks the error code, as it differs between operators.
void Type4Function::Need(uint32_t count, int32_t code) const {
  if (depth_ < count) ThrowRuntimeError(code);
}

void Type4Function::Push(Value v) {
  if (depth_ >= kMaxStack) ThrowOverflowError();
  stack_[depth_++] = v;
}

// Writes to the stack without Push's limit check, which is possible because Build refuses more
// than kMaxStack inputs.
void Type4Function::Start(const float* in) {
  depth_ = 0;
  for (uint32_t i = 0; i < m_; ++i) {
    float x = in[i];
    const float d0 = domain_[2 * i], d1 = domain_[2 * i + 1];
    if (x < d0) x = d0;
    if (x > d1) x = d1;
    stack_[depth_++] = Value::Real(x);
  }
}

// Runs one procedure, given by its index in the program. The if and ifelse instructions come back
// here with the index of the branch to take.
void Type4Function::Run(uint32_t proc) {
  // Procedures form a tree no deeper than the parser's nesting bound, so this recursion is bounded.
  for (const Instruction& ins : program_.procedures[proc]) Execute(ins);
}

// The caller must ask for the outputs from the last to the first, since the last one is on top.
// Values lying below the outputs are ignored.
float Type4Function::PopOutput(uint32_t j) {
  if (depth_ == 0) Corrupt();
  const Value v = Pop();
  if (!v.IsNumber()) Corrupt();
  float x = v.AsFloat();
  const float r0 = range_[2 * j], r1 = range_[2 * j + 1];
  // NaN (0 0 div) is clipped to the lower bound like any value below it.
  if (!(x >= r0)) {
    x = r0;
  } else if (x > r1) {
    x = r1;
  }
  return x;
}

// The lower operand goes on the left of the relation: 3 5 lt asks whether 3 < 5 and pushes true.
// Booleans are accepted only when `equality` is set, that is for eq and ne.
void Type4Function::Compare(const Comp& rel, bool equality) {
  Need(2, kVellorRuntimeOperationErr);
  const Value top = Pop();
  const Value second = Pop();
  bool result;
  if (top.tag == Value::kBool || second.tag == Value::kBool) {
    if (!equality) Corrupt();
    if (top.tag == Value::kBool && second.tag == Value::kBool) {
      result = rel.Compare(int32_t{second.b}, int32_t{top.b});
    } else {
      result = &rel == &kNe;  // a boolean never equals a number
    }
  } else if (second.tag == Value::kInt) {
    result = top.tag == Value::kInt ? rel.Compare(second.i, top.i) : rel.Compare(second.i, top.r);
  } else {
    result = top.tag == Value::kInt ? rel.Compare(second.r, top.i) : rel.Compare(second.r, top.r);
  }
  Push(Value::Bool(result));
}

void Type4Function::Execute(const Instruction& ins) {
  // The two codes for missing operands. Evaluate treats both alike, but they can be told apart by
  // a caller of RunForTest.
  constexpr int32_t k1 = kVellorRuntimeOperationErr;
  constexpr int32_t k2 = kVellorRuntimeCorruptDataErr;
  auto number = [](const Value& v) {
    if (!v.IsNumber()) Corrupt();
    return v.AsFloat();
  };
  // Strict about the tag: a real such as 2.0 is refused even though its value is whole.
  auto integer = [](const Value& v) {
    if (v.tag != Value::kInt) Corrupt();
    return v.i;
  };
  switch (ins.op) {
    case Op::kPushInt:
      Push(Value::Int(static_cast<int32_t>(ins.a)));
      return;
    case Op::kPushReal:
      // The operand field carries the float's bit pattern, not a number to convert.
      Push(Value::Real(std::bit_cast<float>(ins.a)));
      return;
    case Op::kPushBool:
      Push(Value::Bool(ins.a != 0));
      return;
    case Op::kLiteral:
      // Fails only when executed, so one in a branch that is not taken has no effect.
      OperationError();
    case Op::kIf: {
      Need(1, k2);
      const Value c = Pop();
      if (c.tag != Value::kBool) Corrupt();
      if (c.b) Run(ins.a);
      return;
    }
    case Op::kIfElse: {
      Need(1, k2);
      const Value c = Pop();
      if (c.tag != Value::kBool) Corrupt();
      // Operand a is the procedure for true and b the one for false.
      Run(c.b ? ins.a : ins.b);
      return;
    }
    case Op::kAbs: {
      Need(1, k1);
      Value& v = Top();
      if (v.tag == Value::kInt) {
        // The magnitude of the most negative integer does not fit in 32 bits, so the result
        // becomes a real.
        v = v.i == kIntMin ? Value::Real(2147483648.0f) : Value::Int(v.i < 0 ? -v.i : v.i);
      } else if (v.tag == Value::kReal) {
        v.r = std::fabs(v.r);
      } else {
        Corrupt();
      }
      return;
    }
    case Op::kNeg: {
      Need(1, k1);
      Value& v = Top();
      if (v.tag == Value::kInt) {
        v = v.i == kIntMin ? Value::Real(2147483648.0f) : Value::Int(-v.i);
      } else if (v.tag == Value::kReal) {
        v.r = -v.r;
      } else {
        Corrupt();
      }
      return;
    }
    case Op::kAdd: {
      Need(2, k1);
      const Value b = Pop();
      const Value a = Pop();
      if (a.tag == Value::kInt && b.tag == Value::kInt) {
        // Added in 64 bits so that overflow can be seen: 2147483647 + 1 gives the real 2147483648.
        const int64_t s = int64_t{a.i} + b.i;
        Push(s < kIntMin || s > kIntMax ? Value::Real(static_cast<float>(a.i) + static_cast<float>(b.i))
                                        : Value::Int(static_cast<int32_t>(s)));
      } else {
        Push(Value::Real(number(a) + number(b)));
      }
      return;
    }
    case Op::kMul: {
      Need(2, k1);
      const Value b = Pop();
      const Value a = Pop();
      if (a.tag == Value::kInt && b.tag == Value::kInt) {
        // Products of more than 31 significant bits, and any that would not fit, become reals.
        const int64_t p = int64_t{a.i} * b.i;
        // A sum of 31 or more means a magnitude of at least 2^31. The range test below is still
        // needed: 46341 x 46341 has a sum of 30 but does not fit. In turn, only this test makes a
        // real of -32768 x 65536, which is exactly -2^31.
        const bool wide = a.i != 0 && b.i != 0 && Log2Floor(a.i) + Log2Floor(b.i) > 30;
        Push(wide || p < kIntMin || p > kIntMax ? Value::Real(static_cast<float>(a.i) * static_cast<float>(b.i))
                                                : Value::Int(static_cast<int32_t>(p)));
      } else {
        Push(Value::Real(number(a) * number(b)));
      }
      return;
    }
    case Op::kDiv: {
      Need(2, k2);
      const float t = number(Top(0));
      const float s = number(Top(1));
      // Refuses quotients too large for a float; only a divisor below 1 in magnitude can enlarge
      // the dividend. 1 0 div fails because 1 > 0, while 0 0 div passes and pushes NaN.
      if (std::fabs(t) < 1.0f && std::fabs(s) > std::fabs(t) * 3.4028235e38f) OperationError();
      depth_ -= 2;
      Push(Value::Real(s / t));
      return;
    }
    case Op::kIdiv:
    case Op::kMod: {
      Need(2, k2);
      const int32_t t = integer(Top(0));
      const int32_t s = integer(Top(1));
      if (t == 0) OperationError();
      depth_ -= 2;
      if (s == kIntMin && t == -1) {
        // The one quotient that does not fit: keep it exact as a real; the remainder is 0.
        Push(ins.op == Op::kIdiv ? Value::Real(2147483648.0f) : Value::Int(0));
      } else {
        // Both truncate toward zero, so the remainder has the dividend's sign: -7 2 idiv gives -3
        // and -7 2 mod gives -1.
        Push(Value::Int(ins.op == Op::kIdiv ? s / t : s % t));
      }
      return;
    }
    case Op::kAnd:
    case Op::kOr:
    case Op::kXor: {
      // An empty stack and a single operand are reported with different codes, hence two checks.
      Need(1, k1);
      Need(2, k2);
      const Value b = Pop();
      const Value a = Pop();
      if (b.tag == Value::kBool) {
        if (a.tag != Value::kBool) Corrupt();
        const bool r = ins.op == Op::kAnd ? (a.b && b.b) : ins.op == Op::kOr ? (a.b || b.b) : (a.b != b.b);
        Push(Value::Bool(r));
      } else if (b.tag == Value::kInt) {
        if (a.tag != Value::kInt) Corrupt();
        const int32_t r = ins.op == Op::kAnd ? (a.i & b.i) : ins.op == Op::kOr ? (a.i | b.i) : (a.i ^ b.i);
        Push(Value::Int(r));
      } else {
        Corrupt();
      }
      return;
    }
    case Op::kNot: {
      Need(1, k1);
      Value& v = Top();
      if (v.tag == Value::kBool) {
        v.b = !v.b;
      } else if (v.tag == Value::kInt) {
        v.i = ~v.i;
      } else {
        Corrupt();
      }
      return;
    }
    case Op::kBitshift: {
      Need(2, k2);
      const int32_t shift = integer(Top(0));
      // Shifted as unsigned, so a right shift brings in zeros rather than the sign: -8 shifted by
      // -1 gives 2147483644.
      const uint32_t v = static_cast<uint32_t>(integer(Top(1)));
      depth_ -= 2;
      uint32_t r = 0;
      // C++ does not define shifts of a 32-bit value by 32 or more; those leave the result at 0.
      if (shift >= 0 && shift <= 31) {
        r = v << shift;
      } else if (shift < 0 && shift >= -31) {
        r = v >> -shift;
      }
      Push(Value::Int(static_cast<int32_t>(r)));
      return;
    }
    case Op::kAtan: {
      Need(2, k2);
      const float den = number(Top(0));
      const float num = number(Top(1));
      if (num == 0.0f && den == 0.0f) OperationError();
      depth_ -= 2;
      double deg = std::atan2(static_cast<double>(num), static_cast<double>(den)) * (180.0 / 3.14159265358979323846);
      // Moves the angle from -180..180 to 0..360: -1 0 atan gives -90, then 270.
      if (deg < 0) deg += 360.0;
      float r = static_cast<float>(deg);
      // A tiny negative angle plus 360 can round up to 360 as a float, which would fall outside
      // the half-open range.
      if (r >= 360.0f) r = 0.0f;
      Push(Value::Real(r));
      return;
    }
    case Op::kCeiling:
    case Op::kFloor:
    case Op::kRound:
    case Op::kTruncate: {
      Need(1, k1);
      Value& v = Top();
      if (v.tag == Value::kInt) return;
      if (v.tag != Value::kReal) Corrupt();
      const float x = v.r;
      if (ins.op == Op::kCeiling) {
        v.r = x == HUGE_VALF ? FLT_MAX : std::ceil(x);
      } else if (ins.op == Op::kFloor) {
        v.r = std::floor(x);
      } else if (ins.op == Op::kRound) {
        // Halves go up: 2.5 becomes 3 and -2.5 becomes -2. The sum is taken in double because in
        // float the largest value below 0.5 would round up to 1.
        v.r = x == HUGE_VALF ? FLT_MAX : static_cast<float>(std::floor(static_cast<double>(x) + 0.5));
      } else {
        v.r = std::trunc(x);
      }
      return;
    }
    case Op::kCvi: {
      Need(1, k1);
      Value& v = Top();
      if (v.tag == Value::kInt) return;
      if (v.tag != Value::kReal) Corrupt();
      // Drops the fraction toward zero, so -3.7 becomes -3.
      const float t = std::trunc(v.r);
      // NaN and reals beyond 32 bits have no integer value.
      if (!(t >= -2147483648.0f && t < 2147483648.0f)) OperationError();
      v = Value::Int(static_cast<int32_t>(t));
      return;
    }
    case Op::kCvr: {
      Need(1, k1);
      Value& v = Top();
      if (!v.IsNumber()) Corrupt();
      v = Value::Real(v.AsFloat());
      return;
    }
    case Op::kSin:
    case Op::kCos: {
      Need(1, k2);
      Value& v = Top();
      float a = number(v) * 0.017453292f;
      // The cosine is computed as the sine a quarter turn further on: 60 degrees is about 1.047,
      // shifted to 2.618, whose sine is 0.5.
      if (ins.op == Op::kCos) a = a + 1.5707964f;
      v = Value::Real(static_cast<float>(std::sin(static_cast<double>(a))));
      return;
    }
    case Op::kSqrt: {
      Need(1, k2);
      Value& v = Top();
      const float x = number(v);
      if (x < 0.0f) OperationError();
      v = Value::Real(std::sqrt(x));
      return;
    }
    case Op::kLn:
    case Op::kLog: {
      Need(1, k2);
      Value& v = Top();
      // Takes the base 2 logarithm first, then scales it by ln 2 or log10 2: for 100, 6.643856 x
      // 0.30103 is about 2. Zero gives minus infinity and a negative number NaN; PopOutput turns
      // either into the lower bound if it reaches an output.
      const float l2 = static_cast<float>(std::log(static_cast<double>(number(v))) * 1.4426950408889634);
      v = Value::Real(l2 * (ins.op == Op::kLn ? 0.6931472f : 0.30103f));
      return;
    }
    case Op::kExp: {
      Need(2, k2);
      const float e = number(Top(0));
      const float base = number(Top(1));
      // A negative base has a real power only for whole exponents: -2 3 exp gives -8, but -2 0.5
      // exp fails.
      if (base < 0.0f && e != std::trunc(e)) OperationError();
      depth_ -= 2;
      Push(Value::Real(static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(e)))));
      return;
    }
    case Op::kDup:
      Need(1, k1);
      Push(Top());
      return;
    case Op::kExch:
      Need(2, k1);
      std::swap(Top(0), Top(1));
      return;
    case Op::kPop:
      Need(1, k2);
      --depth_;
      return;
    case Op::kCopy: {
      Need(1, k2);
      const int32_t count = integer(Top());
      --depth_;
      if (count <= 0) return;
      if (static_cast<uint32_t>(count) > depth_) OperationError();
      // The values are written directly rather than through Push, so the limit has to be checked
      // here for the whole block.
      if (depth_ + static_cast<uint32_t>(count) > kMaxStack) ThrowOverflowError();
      const uint32_t from = depth_ - static_cast<uint32_t>(count);
      for (uint32_t k = 0; k < static_cast<uint32_t>(count); ++k) stack_[depth_ + k] = stack_[from + k];
      depth_ += static_cast<uint32_t>(count);
      return;
    }
    case Op::kIndex: {
      Need(1, k2);
      const int32_t k = integer(Top());
      --depth_;
      if (k < 0) Corrupt();
      if (static_cast<uint32_t>(k) >= depth_) OperationError();
      // Counted from the top after the index itself is gone: 0 repeats the top value, and a b c 2
      // index pushes a.
      Push(Top(static_cast<uint32_t>(k)));
      return;
    }
    case Op::kRoll: {
      Need(2, k2);
      const int32_t j = integer(Top(0));
      const int32_t count = integer(Top(1));
      depth_ -= 2;
      // Rolling no values is allowed and does nothing, as in PostScript.
      if (count < 0) Corrupt();
      if (count == 0) return;
      if (static_cast<uint32_t>(count) > depth_) OperationError();
      // Brings j into 0..count - 1, so large and negative amounts work. a b c 3 1 roll gives c a
      // b; with j = -1 the shift becomes 2 and the result is b c a.
      int64_t shift = j % count;
      if (shift < 0) shift += count;
      Value* last = stack_ + depth_;
      std::rotate(last - count, last - shift, last);
      return;
    }
    case Op::kEq:
      Compare(kEq, true);
      return;
    case Op::kNe:
      Compare(kNe, true);
      return;
    case Op::kLt:
      Compare(kLt, false);
      return;
    case Op::kLe:
      Compare(kLe, false);
      return;
    case Op::kGt:
      Compare(kGt, false);
      return;
    case Op::kGe:
      Compare(kGe, false);
      return;
  }
  // Every case above returns or throws, so this is reached only by an op that has no case.
  Corrupt();
}

std::vector<Value> Type4Function::RunForTest(std::span<const float> inputs) {
  std::vector<float> in(inputs.begin(), inputs.end());
  // Missing inputs count as 0 and surplus ones are dropped.
  in.resize(m_, 0.0f);
  Start(in.data());
  Run(program_.root);
  return std::vector<Value>(stack_, stack_ + depth_);
}

namespace {
// Kept per thread, like the stack, so counting needs no locking and a caller sees only its own
// thread's failures.
thread_local uint64_t failed_evaluations = 0;
}  // namespace

uint64_t Type4Function::FailedEvaluations() { return failed_evaluations; }

template <class Store>
void Type4Function::Evaluate(const float* in, Store&& store) {
  try {
    Start(in);
    Run(program_.root);
    // Counts down because the last output is on top of the stack.
    for (uint32_t j = n_; j-- > 0;) store(j, PopOutput(j));
    return;
  } catch (const velloria::error& e) {
    // One evaluation that cannot run does not stop the drawing that asked for it: it gives the
    // lower end of each output's range, as other readers do.
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
  }
  ++failed_evaluations;
  depth_ = 0;
  // Writes all outputs again, since some may have been stored before a later pop failed. Going
  // through `store` gives the byte path its usual conversion.
  for (uint32_t j = 0; j < n_; ++j) store(j, range_[2 * j]);
}

void Type4Function::EvaluateFloat(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                  ptrdiff_t is) {
  auto& f = static_cast<Type4Function&>(ev.function());
  // Large enough for any function, as Build limits the inputs to kMaxStack. Only the first m_
  // entries are set and read.
  float inputs[kMaxStack];
  for (uint32_t i = 0; i < f.m_; ++i) inputs[i] = FunctionLoad<float>(in, is, i);
  f.Evaluate(inputs, [&](uint32_t j, float v) { FunctionStore(out, os, j, v); });
}

void Type4Function::EvaluateByte(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                 ptrdiff_t is) {
  auto& f = static_cast<Type4Function&>(ev.function());
  float inputs[kMaxStack];
  for (uint32_t i = 0; i < f.m_; ++i) inputs[i] = FunctionByteToFloat(FunctionLoad<uint8_t>(in, is, i));
  f.Evaluate(inputs, [&](uint32_t j, float v) {
    // Maps the output's Range onto 0 to 1 before the byte conversion: with Range -1 to 1, a value
    // of 0 gives (0 + 1) x 0.5 = 0.5. The value is already clipped, so it cannot leave that
    // interval by more than rounding.
    if (!f.normalise_.empty()) v = (v - f.normalise_[2 * j]) * f.normalise_[2 * j + 1];
    FunctionStore(out, os, j, FunctionFloatToByte(v));
  });
}

}  // namespace velloria::pdf::content
