// Exponential interpolation functions (FunctionType 2): C0 + x^N x (C1 - C0).
#pragma once

#include "velloria/functions/Function.h"

namespace velloria::pdf::content {

// Input to Type2Function::Create. An absent optional is not the same as an empty array: Build
// fills in defaults only for absent entries.
struct ExponentialFunctionData {
  std::vector<float> domain;
  std::optional<std::vector<float>> range;
  // Its length fixes the number of outputs; when absent, one output starting at 0.
  std::optional<std::vector<float>> c0;
  // Must be as long as c0; when absent it counts as a single 1.
  std::optional<std::vector<float>> c1;
  float n = 1.0f;  // the exponent N
};

class Type2Function final : public Function {
 public:
  static FunctionRef Create(const ExponentialFunctionData& data);
  size_t MemorySize() const override { return sizeof(*this); }

  static void EvaluateFloat(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);
  static void EvaluateByte(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);

 private:
  template <class T>
  friend T* NewTrackedFunction();
  template <class T, class Data>
  friend FunctionRef CreateTrackedFunction(const Data&);
  Type2Function() : Function(kFunctionExponential) {}
  void Build(const ExponentialFunctionData& data);
  template <bool kByte>
  void Evaluate(void* out, ptrdiff_t os, const void* in, ptrdiff_t is) const;

  // One value per output, the results where x^N is 0.
  FunctionTable<float> c0_;
  FunctionTable<float> diff_;  // C1 - C0
  // Applied after the input has been clipped to Domain.
  float exponent_ = 1.0f;
};

}  // namespace velloria::pdf::content
