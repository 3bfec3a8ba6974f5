/*
 * Turns a PDF function dictionary into a function object. CreateFunction reads the type, Domain
 * and Range, and one builder per type gathers the remaining entries into a data struct for that
 * kind's Create. Stitching functions call back into CreateFunction for their parts, one level
 * deeper. Entry types are checked here, while many size and limit checks are left to the kinds
 * themselves.
 */
#include "velloria/functions/CreateFunction.h"

#include "velloria/functions/Type0Function.h"
#include "velloria/functions/Type2Function.h"
#include "velloria/functions/Type3Function.h"
#include "velloria/functions/Type4Function.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

#include <algorithm>
#include <new>

namespace velloria::pdf::content {

using store::Array;
using store::Dictionary;
using store::Object;

namespace {

// Being noreturn, it can end a switch case or a branch without a return value after it.
[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Every entry of `array` as a float; a non-numeric entry is error 2.
std::vector<float> Numbers(const Array& array) {
  std::vector<float> v;
  v.reserve(array.Count());
  for (store::ArrayCursor cur(array); !cur.AtEnd(); cur.Next()) {
    const Object e = cur.Get();
    if (!e.IsNumber()) Corrupt();
    v.push_back(e.NumberValue());
  }
  return v;
}

std::optional<std::vector<float>> OptionalNumbers(const Dictionary& dict, std::string_view key) {
  store::Optional<Array> a = dict.GetOptionalArray(key);
  // An absent array stays distinct from an empty one: the first gives nullopt, the second a vector
  // with no entries.
  if (!a) return std::nullopt;
  return Numbers(*a);
}

// The first `count` entries of an optional array; entries past them are not read (a shorter array
// is left to the constructor, which reports it).
std::optional<std::vector<float>> OptionalNumberPrefix(const Dictionary& dict, std::string_view key, size_t count) {
  store::Optional<Array> a = dict.GetOptionalArray(key);
  if (!a) return std::nullopt;
  // With a count of 4, an array of 6 gives 4 values and an array of 3 gives 3.
  const size_t take = std::min(count, a->Count());
  std::vector<float> v(take);
  for (size_t i = 0; i < take; ++i) {
    const Object e = a->Get(i);
    if (!e.IsNumber()) Corrupt();
    v[i] = e.NumberValue();
  }
  return v;
}

// Bytes a sampled function's samples take, from its dictionary; 0 when the entries are malformed
// or beyond the sample bounds (the constructor then reports the precise error).
size_t SampleBytes(const SampledFunctionData& d) {
  // These tests must come first, since the code below dereferences the range and indexes one Size
  // entry per Domain pair.
  if (!d.range || d.domain.size() % 2 != 0 || d.size.size() < d.domain.size() / 2) return 0;
  // Starts from the outputs and multiplies in each Size. Six Range entries and Size [16 16] give 3
  // * 256 = 768 values, which at 12 bits take 1152 bytes.
  uint64_t count = d.range->size() / 2;
  for (size_t i = 0; i < d.domain.size() / 2; ++i) {
    // Each factor and each running product is held to the limit before the next multiplication.
    if (d.size[i] <= 0 || static_cast<uint64_t>(d.size[i]) > Type0Function::kMaxSampleValues) return 0;
    count *= static_cast<uint64_t>(d.size[i]);
    if (count > Type0Function::kMaxSampleValues) return 0;
  }
  if (d.bits_per_sample <= 0 || d.bits_per_sample > 32) return 0;
  // Samples are packed without row padding, so only the total is rounded up: 3 samples of 4 bits
  // are 12 bits, or 2 bytes.
  return static_cast<size_t>((count * static_cast<uint64_t>(d.bits_per_sample) + 7) / 8);
}

FunctionRef CreateSampled(const Dictionary& dict, std::vector<float> domain,
                          std::optional<std::vector<float>> range) {
  SampledFunctionData d;
  d.domain = std::move(domain);
  d.range = std::move(range);
  const Array size = dict.GetRequiredArray("Size");
  const Object bps = dict.Get("BitsPerSample");
  if (!bps.IsInteger()) Corrupt();
  d.bits_per_sample = bps.IntegerValue();
  // Only the first m Size entries are read; the constructor reports a shorter array.
  d.size.resize(std::min(size.Count(), d.domain.size() / 2));
  for (size_t i = 0; i < d.size.size(); ++i) {
    const Object e = size.Get(i);
    if (e.IsInteger()) {
      d.size[i] = e.IntegerValue();
    } else if (e.IsInt64()) {
      // Wide integers keep their full value, so that Type0Function::Build can judge them against
      // its sample limit.
      d.size[i] = e.Int64Value();
    } else {
      Corrupt();
    }
  }
  d.encode = OptionalNumberPrefix(dict, "Encode", d.domain.size());
  d.decode = OptionalNumberPrefix(dict, "Decode", d.range ? d.range->size() : 0);
  if (!dict.IsStream()) Corrupt();
  std::vector<uint8_t> data;
  // A size of 0 skips the read and leaves the samples empty; Create then fails on the entry that
  // was at fault.
  if (const size_t bytes = SampleBytes(d)) data = store::ReadStreamData(dict, bytes);
  d.samples = data;
  return Type0Function::Create(d);
}

FunctionRef CreateExponential(const Dictionary& dict, std::vector<float> domain,
                              std::optional<std::vector<float>> range) {
  ExponentialFunctionData d;
  d.domain = std::move(domain);
  d.range = std::move(range);
  d.c0 = OptionalNumbers(dict, "C0");
  d.c1 = OptionalNumbers(dict, "C1");
  const Object n = dict.Get("N");
  if (!n.IsNumber()) Corrupt();
  d.n = n.NumberValue();
  return Type2Function::Create(d);
}

FunctionRef CreateStitching(const Dictionary& dict, std::vector<float> domain,
                            std::optional<std::vector<float>> range, int depth) {
  // All three arrays are fetched before any part is built, so a dictionary lacking one fails
  // before the recursion starts.
  const Array functions = dict.GetRequiredArray("Functions");
  const Array bounds = dict.GetRequiredArray("Bounds");
  const Array encode = dict.GetRequiredArray("Encode");
  StitchingFunctionData d;
  d.domain = std::move(domain);
  d.range = std::move(range);
  const size_t k = functions.Count();
  for (size_t i = 0; i < k; ++i) {
    const Object e = functions.Get(i);
    if (!e.IsDictionary()) Corrupt();
    // The depth limit bounds nesting, but the stack already in use by callers varies, so the
    // budget is checked before each descent.
    CheckStackBudget();
    // The depth passed on is already the part's own: CreateFunction added 1 when it called this
    // builder.
    d.functions.push_back(CreateFunction(e.AsDictionary(), depth));
  }
  d.bounds = Numbers(bounds);
  d.encode = Numbers(encode);
  return Type3Function::Create(d);
}

FunctionRef CreateCalculator(const Dictionary& dict, std::vector<float> domain,
                             std::optional<std::vector<float>> range) {
  // Refused before the stream is read, whereas a sampled function without a Range is left to
  // Type0Function::Build.
  if (!range) Corrupt();
  if (!dict.IsStream()) Corrupt();
  CalculatorFunctionData d;
  d.domain = std::move(domain);
  d.range = std::move(range);
  const std::vector<uint8_t> text = store::ReadStreamData(dict, kMaxCalculatorProgramBytes);
  d.program = text;
  return Type4Function::Create(d);
}

}  // namespace

FunctionRef CreateFunction(const Dictionary& dict, int depth) {
  // Depths 0 to 9 are accepted and 10 is refused. This also ends the recursion when a stitching
  // dictionary lists itself among its own parts.
  if (depth >= kMaxFunctionDepth) Corrupt();
  try {
    const Object type = dict.Get("FunctionType");
    if (!type.IsInteger()) Corrupt();
    const Array domain_array = dict.GetRequiredArray("Domain");
    std::vector<float> domain = Numbers(domain_array);
    std::optional<std::vector<float>> range = OptionalNumbers(dict, "Range");
    switch (type.IntegerValue()) {
      case kFunctionSampled:
        return CreateSampled(dict, std::move(domain), std::move(range));
      case kFunctionExponential:
        return CreateExponential(dict, std::move(domain), std::move(range));
      case kFunctionStitching:
        return CreateStitching(dict, std::move(domain), std::move(range), depth + 1);
      case kFunctionCalculator:
        return CreateCalculator(dict, std::move(domain), std::move(range));
      // The negative internal kinds land here too, so a dictionary cannot ask for an identity or
      // channel map function.
      default:
        Corrupt();
    }
  } catch (const std::bad_alloc&) {
    // Covers the vectors filled while reading entries, so callers see the runtime's own error and
    // not a standard exception.
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

}  // namespace velloria::pdf::content
