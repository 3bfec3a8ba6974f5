// PostScript calculator functions (FunctionType 4), compiled once and run on a bounded operand stack.
#pragma once

#include "velloria/functions/Function.h"
#include "velloria/functions/Type4Program.h"

namespace velloria::pdf::content {

struct CalculatorFunctionData {
  std::vector<float> domain;
  std::optional<std::vector<float>> range;  // required
  std::span<const uint8_t> program;         // the stream's decoded data
};

namespace type4_func_detail {

// An operand: boolean, 32-bit integer or float32 real.
struct Value {
  enum Tag : uint8_t { kBool = 1, kInt = 2, kReal = 3 };
  Tag tag = kInt;
  union {
    int32_t i;
    float r;
    bool b;
  };
  Value() : i(0) {}
  static Value Int(int32_t v) { Value x; x.tag = kInt; x.i = v; return x; }
  static Value Real(float v) { Value x; x.tag = kReal; x.r = v; return x; }
  static Value Bool(bool v) { Value x; x.tag = kBool; x.b = v; return x; }
  bool IsNumber() const { return tag == kInt || tag == kReal; }
  float AsFloat() const { return tag == kInt ? static_cast<float>(i) : r; }
};

// The relations of eq, ne, lt, le, gt and ge over the four pairings of integers and reals.
class Comp {
 public:
  virtual ~Comp() = default;
  virtual bool Compare(int32_t a, int32_t b) const = 0;
  virtual bool Compare(int32_t a, float b) const = 0;
  virtual bool Compare(float a, int32_t b) const = 0;
  virtual bool Compare(float a, float b) const = 0;
};
class CompEq final : public Comp {
 public:
  bool Compare(int32_t a, int32_t b) const override { return a == b; }
  bool Compare(int32_t a, float b) const override { return Compare(b, a); }
  bool Compare(float a, int32_t b) const override { return a == static_cast<float>(b); }
  bool Compare(float a, float b) const override { return a == b; }
};
class CompNe final : public Comp {
 public:
  bool Compare(int32_t a, int32_t b) const override { return a != b; }
  bool Compare(int32_t a, float b) const override { return static_cast<float>(a) != b; }
  bool Compare(float a, int32_t b) const override { return a != static_cast<float>(b); }
  bool Compare(float a, float b) const override { return a != b; }
};
// Mixed order comparisons are exact: both operands are widened to double, which holds either exactly.
class CompLt final : public Comp {
 public:
  bool Compare(int32_t a, int32_t b) const override { return a < b; }
  bool Compare(int32_t a, float b) const override { return double(a) < double(b); }
  bool Compare(float a, int32_t b) const override { return double(a) < double(b); }
  bool Compare(float a, float b) const override { return a < b; }
};
class CompLe final : public Comp {
 public:
  bool Compare(int32_t a, int32_t b) const override { return a <= b; }
  bool Compare(int32_t a, float b) const override { return double(a) <= double(b); }
  bool Compare(float a, int32_t b) const override { return double(a) <= double(b); }
  bool Compare(float a, float b) const override { return a <= b; }
};
class CompGt final : public Comp {
 public:
  bool Compare(int32_t a, int32_t b) const override { return a > b; }
  bool Compare(int32_t a, float b) const override { return double(a) > double(b); }
  bool Compare(float a, int32_t b) const override { return double(a) > double(b); }
  bool Compare(float a, float b) const override { return a > b; }
};
class CompGe final : public Comp {
 public:
  bool Compare(int32_t a, int32_t b) const override { return a >= b; }
  bool Compare(int32_t a, float b) const override { return double(a) >= double(b); }
  bool Compare(float a, int32_t b) const override { return double(a) >= double(b); }
  bool Compare(float a, float b) const override { return a >= b; }
};

}  // namespace type4_func_detail

class Type4Function final : public Function {
 public:
  // The operand stack holds at most this many values; pushing beyond fails with error 6.
  static constexpr uint32_t kMaxStack = 100;

  static FunctionRef Create(const CalculatorFunctionData& data);
  size_t MemorySize() const override { return sizeof(*this); }

  static void EvaluateFloat(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);
  static void EvaluateByte(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);

  // Evaluations on the calling thread that could not run (an operator failed, or the outputs could
  // not be popped as numbers): each gave its Range's lower bounds instead. Callers that want to
  // report such failures compare the count before and after their work.
  static uint64_t FailedEvaluations();

  // Runs the program on the given inputs from an empty stack and returns the values it leaves,
  // bottom first (for tests and diagnostics).
  std::vector<type4_func_detail::Value> RunForTest(std::span<const float> inputs);

 private:
  template <class T>
  friend T* NewTrackedFunction();
  template <class T, class Data>
  friend FunctionRef CreateTrackedFunction(const Data&);
  Type4Function() : Function(kFunctionCalculator) {}
  void Build(const CalculatorFunctionData& data);
  void Start(const float* in);  // empties the stack, pushes the inputs clipped to Domain
  void Run(uint32_t proc);
  void Execute(const type4_func_detail::Instruction& ins);
  void Compare(const type4_func_detail::Comp& rel, bool equality);
  float PopOutput(uint32_t j);  // pops output j (last output first), clipped to Range
  // Runs the program on `in` and writes the n outputs through `store(j, value)`; when the program
  // fails, every output is its Range's lower bound and the thread's failure count goes up.
  template <class Store>
  void Evaluate(const float* in, Store&& store);

  void Push(type4_func_detail::Value v);
  type4_func_detail::Value Pop() { return stack_[--depth_]; }
  type4_func_detail::Value& Top(uint32_t k = 0) { return stack_[depth_ - 1 - k]; }
  void Need(uint32_t count, int32_t code) const;

  type4_func_detail::Program program_;
  FunctionTable<float> normalise_;  // n pairs (r0, 1 / (r1 - r0)) for the byte routine, or empty
  // The operand stack is the evaluating thread's own: one function may be evaluated by several
  // threads at once (the bands of one page).
  static thread_local type4_func_detail::Value stack_[kMaxStack];
  static thread_local uint32_t depth_;
};

}  // namespace velloria::pdf::content
