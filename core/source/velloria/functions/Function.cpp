/*
 * Supplies what the function kinds share: Domain and Range setup, clipping of outputs, and the
 * choice of evaluation routine by kind and signal. It also holds two small internal kinds, one
 * copying its inputs and one rearranging them. An evaluator pairs a counted reference with a
 * static routine, and the routine casts the function back to its own class. The kind number given
 * at construction must therefore match the class.
 */
#include "velloria/functions/Function.h"

#include "velloria/functions/Type0Function.h"
#include "velloria/functions/Type2Function.h"
#include "velloria/functions/Type3Function.h"
#include "velloria/functions/Type4Function.h"
#include "velloria/runtime/Error.h"

#include <new>

namespace velloria::pdf::content {

Function::~Function() = default;

// Counts the record alone, without the heap storage behind the Domain and Range tables.
size_t Function::MemorySize() const { return sizeof(Function); }

void Function::InitDomainRange(std::span<const float> domain, const std::optional<std::vector<float>>& range) {
  if (domain.size() % 2 != 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  m_ = static_cast<uint32_t>(domain.size() / 2);
  domain_.assign(domain.begin(), domain.end());
  // Without a Range the output count stays 0, and the kind must set it or refuse it, as
  // Type0Function::Build does.
  n_ = 0;
  if (range) {
    if (range->size() % 2 != 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    // The even count checked above lets the loop read j + 1. Equal bounds pass and pin that output
    // to one value.
    for (size_t j = 0; j < range->size(); j += 2) {
      // NaN bounds are refused as well: they would make every clip a no-op.
      if (!((*range)[j + 1] >= (*range)[j])) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    }
    n_ = static_cast<uint32_t>(range->size() / 2);
    range_.assign(range->begin(), range->end());
  }
}

void Function::ClipToRange(float* out, ptrdiff_t out_stride) const {
  if (range_.empty()) return;
  // Relies on the table holding a pair for each output, so a kind that changes n_ after
  // InitDomainRange must keep the two in step.
  for (uint32_t j = 0; j < n_; ++j) {
    // The stride is in bytes although the pointer is to float, so indexing out[j] would be wrong
    // for interleaved data.
    float v = FunctionLoad<float>(out, out_stride, j);
    if (v < range_[2 * j]) {
      v = range_[2 * j];
    } else if (v > range_[2 * j + 1]) {
      v = range_[2 * j + 1];
    }
    FunctionStore(out, out_stride, j, v);
  }
}

// A new kind needs a case here, or MakeFunctionEvaluator will refuse its functions.
FunctionRoutine FunctionRoutineFor(int32_t kind, FunctionSignal signal) {
  const bool f = signal == FunctionSignal::kFloat;
  switch (kind) {
    case kFunctionSampled:
      return f ? &Type0Function::EvaluateFloat : &Type0Function::EvaluateByte;
    case kFunctionExponential:
      return f ? &Type2Function::EvaluateFloat : &Type2Function::EvaluateByte;
    case kFunctionStitching:
      return f ? &Type3Function::EvaluateFloat : &Type3Function::EvaluateByte;
    case kFunctionCalculator:
      return f ? &Type4Function::EvaluateFloat : &Type4Function::EvaluateByte;
    case kFunctionChannelMap:
      return f ? &NChannelFunction::EvaluateFloat : &NChannelFunction::EvaluateByte;
    case kFunctionIdentity:
      return f ? &IdentityFunction::EvaluateFloat : &IdentityFunction::EvaluateByte;
    default:
      return nullptr;
  }
}

FunctionEvaluator MakeFunctionEvaluator(const FunctionRef& ref, FunctionSignal signal) {
  if (!ref) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  FunctionRoutine r = FunctionRoutineFor(ref->kind(), signal);
  if (!r) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // The evaluator keeps its own count, so the function lives at least as long as the evaluator
  // does.
  return FunctionEvaluator(ref, r);
}

// ---- Identity ----

FunctionRef IdentityFunction::Create(uint32_t count) {
  // The new object starts with a count of 0, and the FunctionRef returned below takes the first.
  // Domain and Range stay empty, so nothing is clipped.
  IdentityFunction* f = NewTrackedFunction<IdentityFunction>();
  f->m_ = f->n_ = count;
  return FunctionRef(f);
}

void IdentityFunction::EvaluateFloat(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                     ptrdiff_t is) {
  const uint32_t n = ev.function().outputs();
  // Each sample is written before the next is read, which works in place when both strides are
  // equal.
  for (uint32_t j = 0; j < n; ++j) FunctionStore(out, os, j, FunctionLoad<float>(in, is, j));
}

void IdentityFunction::EvaluateByte(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                    ptrdiff_t is) {
  const uint32_t n = ev.function().outputs();
  // Bytes are copied as they are, with no trip through float that could round them.
  for (uint32_t j = 0; j < n; ++j) FunctionStore(out, os, j, FunctionLoad<uint8_t>(in, is, j));
}

// ---- Channel map ----

FunctionRef NChannelFunction::Create(uint32_t inputs, std::span<const int32_t> map) {
  // Four is the size of both map_ and the scratch array in ChannelMap. Checking inputs first also
  // keeps the cast below in range.
  if (inputs > 4 || map.size() > 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  for (int32_t e : map) {
    if (e >= static_cast<int32_t>(inputs)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  }
  NChannelFunction* f = NewTrackedFunction<NChannelFunction>();
  f->m_ = inputs;
  f->n_ = static_cast<uint32_t>(map.size());
  // Negative entries are stored as -1. Repeated entries are allowed, so one input may feed several
  // outputs.
  for (size_t j = 0; j < map.size(); ++j) f->map_[j] = map[j] < 0 ? -1 : map[j];
  return FunctionRef(f);
}

namespace {
template <typename T>
void ChannelMap(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in, ptrdiff_t is,
                const int32_t* map) {
  const Function& f = ev.function();
  T scratch[4] = {};
  // All inputs are read before any output is written, so a swap works in place. With map [2, -1,
  // 0], inputs (10, 20, 30) become (30, 0, 10).
  for (uint32_t i = 0; i < f.inputs(); ++i) scratch[i] = FunctionLoad<T>(in, is, i);
  for (uint32_t j = 0; j < f.outputs(); ++j) FunctionStore(out, os, j, map[j] >= 0 ? scratch[map[j]] : T(0));
}
}  // namespace

void NChannelFunction::EvaluateFloat(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                     ptrdiff_t is) {
  // The map is handed over as a pointer because the template is not a member and cannot reach the
  // private map_.
  ChannelMap<float>(ev, out, os, in, is, static_cast<const NChannelFunction&>(ev.function()).map_);
}

void NChannelFunction::EvaluateByte(const FunctionEvaluator& ev, void* out, ptrdiff_t os, const void* in,
                                    ptrdiff_t is) {
  ChannelMap<uint8_t>(ev, out, os, in, is, static_cast<const NChannelFunction&>(ev.function()).map_);
}

}  // namespace velloria::pdf::content
