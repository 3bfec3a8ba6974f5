// Converting 4-megapixel CMYK and Lab buffers to RGB, 8-bit and float.
#include "velloria/color/CMYKToRGB.h"
#include "velloria/color/UnmanagedColorSpace.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace velloria::color;

namespace {

// 4,194,304 pixels. Image() spells out the row width 2048 again, so a change here alters the
// number of rows, not their length.
constexpr size_t kPixels = 2048 * 2048;

// A smooth image with few repeated neighbours: every component follows its own ramp.
template <class T>
std::vector<T> Image(int components, float scale) {
  // Samples are interleaved: component c of pixel p lies at p * components + c.
  std::vector<T> v(kPixels * static_cast<size_t>(components));
  for (size_t p = 0; p < kPixels; ++p) {
    const size_t x = p % 2048, y = p / 2048;
    for (int c = 0; c < components; ++c) {
      // The remainder runs from 0 to 2047, so t covers 0 to 1 inclusive. Component 0 steps by 1
      // per pixel and component 3 by 4, wrapping back to 0 at 2048.
      const float t = static_cast<float>((x * (c + 1) + y * (3 - c % 3)) % 2048) / 2047.0f;
      if constexpr (std::is_same_v<T, uint8_t>) {
        v[p * components + c] = static_cast<uint8_t>(t * 255.0f);
      } else {
        // With scale 100 the first component spans 0 to 100 and the others -100 to 100. With scale
        // 1 the second formula reduces to t, so every component spans 0 to 1. The byte branch
        // ignores scale.
        v[p * components + c] = c == 0 ? t * scale : (t - 0.5f) * 2 * (scale > 1 ? 100.0f : 0.5f) + (scale > 1 ? 0 : 0.5f);
      }
    }
  }
  return v;
}

template <class Traits>
void Convert(benchmark::State& state, int32_t family) {
  using S = typename Traits::Sample;
  DeviceColorSpaceCache cache;
  ColorSpaceRef source = GetUnmanagedColorSpace(cache, family);
  ColorSpaceRef rgb = GetUnmanagedColorSpace(cache, kFamilyRGB);
  const int n = source->components();
  std::vector<S> in = Image<S>(n, family == kFamilyLab ? 100.0f : 1.0f);
  std::vector<S> out(kPixels * 3);
  // Built before the loop, so the timing covers the pixel conversion alone.
  auto cv = MakeConverter<Traits>(*source, *rgb, 1, 1, false);
  for (auto _ : state) {
    cv->ConvertPixels(out.data(), in.data(), kPixels, n);
    benchmark::DoNotOptimize(out.data());
  }
  // Counting pixels as items makes the reported rate pixels per second, whatever the sample type.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPixels));
}

void CMYKRun(benchmark::State& state) {
  std::vector<uint8_t> bytes = Image<uint8_t>(4, 1);
  std::vector<uint32_t> in(kPixels), out(kPixels);
  for (size_t p = 0; p < kPixels; ++p) {
    // The first component goes into the lowest byte: 1, 2, 3, 4 pack to 0x04030201. The cast keeps
    // a fourth byte of 128 or more from being shifted into the sign bit of an int.
    in[p] = bytes[4 * p] | bytes[4 * p + 1] << 8 | bytes[4 * p + 2] << 16 | static_cast<uint32_t>(bytes[4 * p + 3]) << 24;
  }
  for (auto _ : state) {
    ConvertCMYKPixelsToRGB(in.data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPixels));
}

void ByteConvert(benchmark::State& state, int32_t family) {
  Convert<velloria::imaging_model::ByteSignalTraits>(state, family);
}
void FloatConvert(benchmark::State& state, int32_t family) {
  Convert<velloria::imaging_model::FloatSignalTraits>(state, family);
}

}  // namespace

BENCHMARK_CAPTURE(ByteConvert, CMYK_to_RGB_byte, kFamilyCMYK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FloatConvert, CMYK_to_RGB_float, kFamilyCMYK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ByteConvert, Lab_to_RGB_byte, kFamilyLab)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FloatConvert, Lab_to_RGB_float, kFamilyLab)->Unit(benchmark::kMillisecond);
BENCHMARK(CMYKRun)->Name("ConvertCMYKPixelsToRGB_run")->Unit(benchmark::kMillisecond);
