// Stitching functions (FunctionType 3): one input, k sub-functions over the intervals cut by Bounds.
#pragma once

#include "velloria/functions/Function.h"

namespace velloria::pdf::content {

struct StitchingFunctionData {
  std::vector<float> domain;
  std::optional<std::vector<float>> range;
  std::vector<FunctionRef> functions;  // already created, one per Functions entry
  std::vector<float> bounds;
  std::vector<float> encode;
};

class Type3Function final : public Function {
 public:
  static FunctionRef Create(const StitchingFunctionData& data);
  size_t MemorySize() const override { return sizeof(*this); }

  static void EvaluateFloat(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);
  static void EvaluateByte(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);

 private:
  template <class T>
  friend T* NewTrackedFunction();
  template <class T, class Data>
  friend FunctionRef CreateTrackedFunction(const Data&);
  Type3Function() : Function(kFunctionStitching) {}
  void Build(const StitchingFunctionData& data);
  // Clips x to Domain, picks its interval and returns the encoded input for that interval's function.
  float Select(float x, size_t* which) const;

  // One evaluator of each signal per sub-function; they hold the sub-functions' references.
  FunctionTable<FunctionEvaluator> float_eval_;
  FunctionTable<FunctionEvaluator> byte_eval_;
  FunctionTable<float> bounds_;  // k - 1, non-decreasing
  FunctionTable<float> encode_;  // k pairs
  FunctionTable<uint8_t> byte_range_;  // n pairs: the Range bounds as bytes, empty without Range
};

}  // namespace velloria::pdf::content
