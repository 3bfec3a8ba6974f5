// Compiles fuzzed calculator programs and builds fuzzed sample tables, then evaluates them.
// Byte 0 picks the kind and the input count, byte 1 the output count; the rest is the program
// text or, for sampled functions, Size and BitsPerSample bytes followed by the samples.
#include "velloria/functions/Type0Function.h"
#include "velloria/functions/Type4Function.h"
#include "velloria/runtime/Error.h"

#include <cstddef>
#include <cstdint>

using namespace velloria::pdf::content;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool sampled = data[0] & 0x80;
  const uint32_t m = (data[0] & 7) % 5;
  const uint32_t n = data[1] % 5 + 1;
  data += 2;
  size -= 2;
  std::vector<float> domain, range;
  for (uint32_t i = 0; i < m; ++i) domain.insert(domain.end(), {0.0f, 1.0f});
  for (uint32_t j = 0; j < n; ++j) range.insert(range.end(), {0.0f, 1.0f});
  try {
    FunctionRef f;
    if (sampled) {
      if (size < m + 1) return 0;
      SampledFunctionData d;
      d.domain = domain;
      d.range = range;
      for (uint32_t i = 0; i < m; ++i) d.size.push_back(data[i] % 16);
      static constexpr int kBits[] = {1, 2, 4, 8, 12, 16, 24, 32, 3};
      d.bits_per_sample = kBits[data[m] % 9];
      d.samples = std::span<const uint8_t>(data + m + 1, size - m - 1);
      f = Type0Function::Create(d);
    } else {
      CalculatorFunctionData d;
      d.domain = domain;
      d.range = range;
      d.program = std::span<const uint8_t>(data, size);
      f = Type4Function::Create(d);
    }
    FunctionEvaluator fe = MakeFunctionEvaluator(f, FunctionSignal::kFloat);
    FunctionEvaluator be = MakeFunctionEvaluator(f, FunctionSignal::kByte);
    const float inputs[][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 0.25f, 0.75f, 0.1f}, {-3, 7, 1e30f, -1e30f}};
    for (const auto& in : inputs) {
      float out[5];
      uint8_t bin[4] = {0, 255, 128, 1}, bout[5];
      try {
        fe(out, in);
      } catch (const velloria::error&) {
      }
      try {
        be(bout, bin);
      } catch (const velloria::error&) {
      }
    }
  } catch (const velloria::error&) {
  }
  return 0;
}
