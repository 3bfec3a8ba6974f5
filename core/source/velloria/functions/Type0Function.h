// Sampled functions (FunctionType 0): a grid of samples interpolated multilinearly.
#pragma once

#include "velloria/functions/Function.h"

namespace velloria::pdf::content {

// The entries of a sampled function's dictionary and its stream data, as numbers.
struct SampledFunctionData {
  std::vector<float> domain;
  std::optional<std::vector<float>> range;
  std::vector<int64_t> size;  // the Size entries as read
  int32_t bits_per_sample = 0;
  std::optional<std::vector<float>> encode;
  std::optional<std::vector<float>> decode;
  std::span<const uint8_t> samples;  // decoded stream data; only the first bytes the samples need are read
};

class Type0Function final : public Function {
 public:
  // Bounds that keep a hostile function from exhausting memory or time (error 6 beyond them).
  static constexpr uint32_t kMaxInputs = 16;
  static constexpr uint64_t kMaxCornerValues = uint64_t{1} << 14;  // n x 2^m touched per evaluation
  static constexpr uint64_t kMaxSampleValues = uint64_t{1} << 24;  // n x Size[0] x ... x Size[m-1]

  static FunctionRef Create(const SampledFunctionData& data);
  size_t MemorySize() const override { return sizeof(*this); }

  static void EvaluateFloat(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);
  static void EvaluateByte(const FunctionEvaluator&, void*, ptrdiff_t, const void*, ptrdiff_t);

  std::span<const float> samples() const { return samples_; }

 private:
  template <class T>
  friend T* NewTrackedFunction();
  template <class T, class Data>
  friend FunctionRef CreateTrackedFunction(const Data&);
  Type0Function() : Function(kFunctionSampled) {}
  void Build(const SampledFunctionData& data);
  template <bool kByte>
  void Evaluate(void* out, ptrdiff_t os, const void* in, ptrdiff_t is);

  FunctionTable<float> encode_;       // m pairs
  FunctionTable<float> decode_;       // n pairs
  FunctionTable<float> byte_decode_;  // n pairs, each within [0, 1]
  FunctionTable<float> samples_;      // values in [0, 1], first input fastest, outputs adjacent
  FunctionTable<int32_t> size_;       // m entries, each at least 1
  FunctionTable<size_t> stride_;      // m entries: samples between neighbours along each input
};

}  // namespace velloria::pdf::content
