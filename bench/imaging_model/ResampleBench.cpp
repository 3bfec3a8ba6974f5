// Image resampling throughput (output megapixels per second) by filter kind and scale.
#include <benchmark/benchmark.h>

#include <vector>

#include "velloria/imaging_model/ImageSampler.h"

namespace vim = velloria::imaging_model;

namespace {

void BM_Resample(benchmark::State& state) {
  const int32_t kind = static_cast<int32_t>(state.range(0));
  const float scale = static_cast<float>(state.range(1)) / 100.0f;
  // The padding surrounds the image with real samples, so the buffer is 592 x 592 x 3 bytes and
  // its first byte belongs to pixel (-40, -40), as data_rect states.
  constexpr int kW = 512, kH = 512, kPad = 40;
  std::vector<uint8_t> bytes(static_cast<size_t>((kW + 2 * kPad) * (kH + 2 * kPad) * 3));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  vim::ImageSamplingRequest r;
  r.source.data = bytes.data();
  r.source.sample_step = 3;
  r.source.row_stride = (kW + 2 * kPad) * 3;
  r.source.data_rect = vim::IntRect{-kPad, -kPad, kW + kPad, kH + kPad};
  r.source_rect = vim::IntRect{0, 0, kW, kH};
  r.matrix = vim::Matrix{scale, 0, 0, scale, 0, 0};
  // The cast truncates: scale 0.2 gives 102 pixels a side from 102.4, and scale 2.5 gives 1280.
  r.clip = vim::IntRect{0, 0, static_cast<int32_t>(kW * scale), static_cast<int32_t>(kH * scale)};
  velloria::TransientHeap heap(65536, 16384);
  // Built before the loop, so its set-up is not timed.
  vim::filtering_image_sampler s(heap, r, kind, 2, 0);
  int64_t pixels = 0;
  for (auto _ : state) {
    for (int32_t y = r.clip.y0; y < r.clip.y1; ++y) s.SampleSpan(y, r.clip.x0, r.clip.x1);
    pixels += int64_t(r.clip.x1 - r.clip.x0) * (r.clip.y1 - r.clip.y0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(pixels);
}
// Three filter kinds times four scales in percent make twelve runs.
BENCHMARK(BM_Resample)
    ->ArgsProduct({{2, 3, 7}, {20, 50, 100, 250}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
