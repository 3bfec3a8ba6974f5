/*
 * Evaluates a function pieced together from one-input sub-functions, each covering one interval of
 * the Domain. Build checks that the pieces fit together and makes a float and a byte evaluator for
 * each. An evaluation calls Select to find the interval and rescale the input, lets that
 * interval's evaluator write straight into the caller's output, then clips the result there to
 * Range.
 */
#include "velloria/functions/Type3Function.h"

#include "velloria/runtime/Error.h"

#include <new>

namespace velloria::pdf::content {
namespace {
[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }
}  // namespace

FunctionRef Type3Function::Create(const StitchingFunctionData& data) { return CreateTrackedFunction<Type3Function>(data); }

void Type3Function::Build(const StitchingFunctionData& data) {
  InitDomainRange(data.domain, data.range);
  if (m_ != 1) Corrupt();
  const uint32_t range_pairs = n_;
  const size_t k = data.functions.size();
  if (k == 0) Corrupt();
  for (size_t i = 0; i < k; ++i) {
    const FunctionRef& sub = data.functions[i];
    if (!sub || sub->inputs() != 1) Corrupt();
    if (i == 0) {
      // The first sub-function sets the output count and the others must match it, since whichever
      // is selected fills the same output.
      n_ = sub->outputs();
    } else if (sub->outputs() != n_) {
      Corrupt();
    }
  }
  const float dmin = domain_[0], dmax = domain_[1];
  // k intervals are separated by k - 1 cuts: three functions need two bounds. Together with the
  // checks below, this keeps the bounds in order and inside Domain, which Select relies on.
  if (data.bounds.size() != k - 1) Corrupt();
  for (size_t i = 0; i < data.bounds.size(); ++i) {
    const float b = data.bounds[i];
    if (i == 0 && b < dmin) Corrupt();
    if (i > 0 && b < data.bounds[i - 1]) Corrupt();
  }
  if (k > 1 && dmax < data.bounds.back()) Corrupt();
  if (data.encode.size() != 2 * k) Corrupt();
  // A Range must cover every output; a shorter one would leave outputs unclipped.
  if (!range_.empty() && range_pairs < n_) Corrupt();

  float_eval_.reserve(k);
  byte_eval_.reserve(k);
  for (const FunctionRef& sub : data.functions) {
    float_eval_.push_back(MakeFunctionEvaluator(sub, FunctionSignal::kFloat));
    byte_eval_.push_back(MakeFunctionEvaluator(sub, FunctionSignal::kByte));
  }
  bounds_.assign(data.bounds.begin(), data.bounds.end());
  encode_.assign(data.encode.begin(), data.encode.end());
  if (!range_.empty()) {
    // Converted once here so that the byte path can clip without going back to floats.
    byte_range_.resize(2 * size_t{n_});
    for (size_t j = 0; j < 2 * size_t{n_}; ++j) byte_range_[j] = FunctionFloatToByte(range_[j]);
  }
}

float Type3Function::Select(float x, size_t* which) const {
  const float dmin = domain_[0], dmax = domain_[1];
  if (x < dmin) x = dmin;
  if (x > dmax) x = dmax;
  const size_t k = encode_.size() / 2;
  // Each interval includes its lower bound and excludes its upper one, except the last, which also
  // takes the Domain's end. With Domain 0 to 1 and one bound at 0.5, an x of 0.5 selects interval
  // 1.
  size_t i = 0;
  while (i + 1 < k && !(x < bounds_[i])) ++i;
  const float lo = i == 0 ? dmin : bounds_[i - 1];
  const float hi = i + 1 < k ? bounds_[i] : dmax;
  *which = i;
  const float e0 = encode_[2 * i], e1 = encode_[2 * i + 1];
  // An empty interval (equal bounds, or a bound on the Domain's end) maps onto its Encode start.
  if (!(hi > lo)) return e0;
  // With lo = 0.5, hi = 1 and Encode 0 to 1, an x of 0.75 gives 0 + 0.25 x 1 / 0.5 = 0.5.
  return e0 + (x - lo) * (e1 - e0) / (hi - lo);
}

void Type3Function::EvaluateFloat(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                  ptrdiff_t is) {
  const auto& f = static_cast<const Type3Function&>(ev.function());
  size_t i = 0;
  const float x = f.Select(FunctionLoad<float>(in, is, 0), &i);
  f.float_eval_[i].Evaluate(out, os, &x, sizeof(float));
  f.ClipToRange(static_cast<float*>(out), os);
}

void Type3Function::EvaluateByte(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                 ptrdiff_t is) {
  const auto& f = static_cast<const Type3Function&>(ev.function());
  size_t i = 0;
  // The encoded input is turned back into a byte, so the sub-function sees it in 8-bit steps.
  const uint8_t x = FunctionFloatToByte(f.Select(FunctionByteToFloat(FunctionLoad<uint8_t>(in, is, 0)), &i));
  f.byte_eval_[i].Evaluate(out, os, &x, 1);
  if (f.byte_range_.empty()) return;
  for (uint32_t j = 0; j < f.n_; ++j) {
    uint8_t b = FunctionLoad<uint8_t>(out, os, j);
    if (b < f.byte_range_[2 * j]) {
      b = f.byte_range_[2 * j];
    } else if (b > f.byte_range_[2 * j + 1]) {
      b = f.byte_range_[2 * j + 1];
    }
    FunctionStore(out, os, j, b);
  }
}

}  // namespace velloria::pdf::content
