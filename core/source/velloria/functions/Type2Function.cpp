/*
 * Evaluates one-input exponential functions and checks their dictionary entries beforehand. Build
 * stores C0 and the differences C1 - C0, so that an evaluation needs one power, then one multiply
 * and add per output. The two static entry points get the function back from the evaluator and
 * share one template, in which the byte and float paths differ only in how values are loaded and
 * stored.
 */
#include "velloria/functions/Type2Function.h"

#include "velloria/runtime/Error.h"

#include <new>

namespace velloria::pdf::content {

namespace {
[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }
}  // namespace

FunctionRef Type2Function::Create(const ExponentialFunctionData& data) { return CreateTrackedFunction<Type2Function>(data); }

void Type2Function::Build(const ExponentialFunctionData& data) {
  InitDomainRange(data.domain, data.range);
  if (m_ != 1) Corrupt();
  // Saved now because n_ is replaced below by the length of C0, and the two are compared at the
  // end.
  const uint32_t range_pairs = n_;
  if (data.c0) {
    c0_.assign(data.c0->begin(), data.c0->end());
  } else {
    c0_.assign(1, 0.0f);
  }
  n_ = static_cast<uint32_t>(c0_.size());
  diff_.resize(n_);
  if (data.c1) {
    if (data.c1->size() != n_) Corrupt();
    for (uint32_t j = 0; j < n_; ++j) diff_[j] = (*data.c1)[j] - c0_[j];
  } else {
    // The default C1 is a single 1, so it only fits a function with one output.
    if (n_ != 1) Corrupt();
    diff_[0] = 1.0f - c0_[0];
  }
  // A Range must cover every output; a shorter one would leave outputs unclipped.
  if (!range_.empty() && range_pairs < n_) Corrupt();
  exponent_ = data.n;
}

template <bool kByte>
void Type2Function::Evaluate(void* out, ptrdiff_t os, const void* in, ptrdiff_t is) const {
  float x = kByte ? FunctionByteToFloat(FunctionLoad<uint8_t>(in, is, 0)) : FunctionLoad<float>(in, is, 0);
  // The input is clipped to Domain first, so that a Domain of non-negative values keeps the power real.
  if (x < domain_[0]) x = domain_[0];
  if (x > domain_[1]) x = domain_[1];
  const float r = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(exponent_)));
  for (uint32_t j = 0; j < n_; ++j) {
    // With C0 = 0.2, C1 = 1, N = 2 and x = 0.5, r is 0.25 and v is 0.2 + 0.25 x 0.8 = 0.4.
    float v = c0_[j] + r * diff_[j];
    if (!range_.empty()) {
      if (v < range_[2 * j]) {
        v = range_[2 * j];
      } else if (v > range_[2 * j + 1]) {
        v = range_[2 * j + 1];
      }
    }
    if constexpr (kByte) {
      FunctionStore(out, os, j, FunctionFloatToByte(v));
    } else {
      FunctionStore(out, os, j, v);
    }
  }
}

void Type2Function::EvaluateFloat(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                  ptrdiff_t is) {
  static_cast<const Type2Function&>(ev.function()).Evaluate<false>(out, os, in, is);
}

void Type2Function::EvaluateByte(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                 ptrdiff_t is) {
  static_cast<const Type2Function&>(ev.function()).Evaluate<true>(out, os, in, is);
}

}  // namespace velloria::pdf::content
