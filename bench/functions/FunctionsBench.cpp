// Evaluations per second of each function type, float and byte routines.
#include "velloria/functions/Function.h"
#include "velloria/functions/Type0Function.h"
#include "velloria/functions/Type2Function.h"
#include "velloria/functions/Type3Function.h"
#include "velloria/functions/Type4Function.h"

#include <benchmark/benchmark.h>

#include <string_view>

using namespace velloria::pdf::content;

namespace {

// A 1-in, 3-out sampled ramp of 256 entries and a 3-in (CMYK-like 4-out) 16^3 cube.
FunctionRef Sampled(int inputs) {
  static std::vector<uint8_t> data;
  SampledFunctionData d;
  // One input gives 256 x 3 = 768 samples; three inputs give 16 x 16 x 16 x 4 = 16384. `count`
  // starts at the number of outputs and is multiplied by the size of each dimension.
  const int size = inputs == 1 ? 256 : 16;
  const int outputs = inputs == 1 ? 3 : 4;
  size_t count = outputs;
  for (int i = 0; i < inputs; ++i) {
    d.domain.push_back(0.0f);
    d.domain.push_back(1.0f);
    d.size.push_back(size);
    count *= static_cast<size_t>(size);
  }
  std::vector<float> range;
  // Alternating 0 and 1 gives every output the range 0 to 1.
  for (int j = 0; j < 2 * outputs; ++j) range.push_back(static_cast<float>(j % 2));
  d.range = range;
  data.resize(count);
  // The cast keeps the product modulo 256, so the values jump about instead of forming a smooth
  // ramp: k = 6 gives 222 and k = 7 gives 259 - 256 = 3.
  for (size_t k = 0; k < count; ++k) data[k] = static_cast<uint8_t>(k * 37);
  d.bits_per_sample = 8;
  d.samples = data;
  return Type0Function::Create(d);
}

FunctionRef Exponential() {
  ExponentialFunctionData d;
  d.domain = {0, 1};
  d.c0 = std::vector<float>{0, 0.2f, 1};
  d.c1 = std::vector<float>{1, 0.5f, 0};
  // A fractional exponent needs a real power. At x = 0.5, x^2.2 is about 0.218, so the outputs are
  // about 0.218, 0.265 and 0.782.
  d.n = 2.2f;
  return Type2Function::Create(d);
}

FunctionRef Stitching() {
  StitchingFunctionData d;
  d.domain = {0, 1};
  for (int i = 0; i < 4; ++i) {
    ExponentialFunctionData e;
    e.domain = {0, 1};
    e.c0 = std::vector<float>{0.1f * i, 0, 1};
    e.c1 = std::vector<float>{0.1f * i + 0.1f, 1, 0};
    e.n = 1;
    d.functions.push_back(Type2Function::Create(e));
  }
  // Three bounds cut the domain into four parts, one for each function, and `encode` stretches
  // each part back to 0..1. For x = 0.3 the second function gets (0.3 - 0.25) / 0.25 = 0.2 and
  // gives 0.12, 0.2 and 0.8.
  d.bounds = {0.25f, 0.5f, 0.75f};
  d.encode = {0, 1, 0, 1, 0, 1, 0, 1};
  return Type3Function::Create(d);
}

// A typical tint transform: one tint to CMYK.
FunctionRef Calculator() {
  static constexpr std::string_view kProgram = "{ dup 0.84 mul exch dup 0 mul exch dup 0.12 mul exch 0.05 mul }";
  CalculatorFunctionData d;
  d.domain = {0, 1};
  d.range = std::vector<float>{0, 1, 0, 1, 0, 1, 0, 1};
  d.program = {reinterpret_cast<const uint8_t*>(kProgram.data()), kProgram.size()};
  return Type4Function::Create(d);
}

// The maker is a template argument, so one body serves every function type. Creating the function
// and its evaluator happens before the loop and is not timed.
template <FunctionRef (*Make)()>
void Float(benchmark::State& state) {
  FunctionRef f = Make();
  FunctionEvaluator ev = MakeFunctionEvaluator(f, FunctionSignal::kFloat);
  float in[4] = {}, out[8];
  float x = 0;
  for (auto _ : state) {
    // Three inputs are set whatever the function takes; those with one input need only the first.
    in[0] = in[1] = in[2] = x;
    ev(out, in);
    benchmark::DoNotOptimize(out);
    // The input sweeps the domain so that successive calls differ. The last step before the reset
    // lands just above 1 (770 x 0.0013 = 1.001), so about one call in 771 has an input outside the
    // domain.
    x = x >= 1.0f ? 0.0f : x + 0.0013f;
  }
  state.SetItemsProcessed(state.iterations());
}

template <FunctionRef (*Make)()>
void Byte(benchmark::State& state) {
  FunctionRef f = Make();
  FunctionEvaluator ev = MakeFunctionEvaluator(f, FunctionSignal::kByte);
  uint8_t in[4] = {}, out[8];
  uint8_t x = 0;
  for (auto _ : state) {
    // The unsigned increment wraps from 255 to 0, so all 256 byte values are visited in turn.
    in[0] = in[1] = in[2] = x++;
    ev(out, in);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// `Float` and `Byte` accept only makers without arguments, so these two fix the number of inputs.
FunctionRef Sampled1() { return Sampled(1); }
FunctionRef Sampled3() { return Sampled(3); }

}  // namespace

BENCHMARK(Float<Sampled1>)->Name("Type0_1in3out/float");
BENCHMARK(Byte<Sampled1>)->Name("Type0_1in3out/byte");
BENCHMARK(Float<Sampled3>)->Name("Type0_3in4out/float");
BENCHMARK(Byte<Sampled3>)->Name("Type0_3in4out/byte");
BENCHMARK(Float<Exponential>)->Name("Type2_3out/float");
BENCHMARK(Byte<Exponential>)->Name("Type2_3out/byte");
BENCHMARK(Float<Stitching>)->Name("Type3_4x_Type2/float");
BENCHMARK(Byte<Stitching>)->Name("Type3_4x_Type2/byte");
BENCHMARK(Float<Calculator>)->Name("Type4_tint_to_cmyk/float");
BENCHMARK(Byte<Calculator>)->Name("Type4_tint_to_cmyk/byte");
