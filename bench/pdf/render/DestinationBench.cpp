// Writing a full 2000 x 2000 page into a BGRX host surface through its raster destination:
// coverage-weighted spans blitted into the host pixels, and the multiply surface encoder. Items
// are pixels, so the rate reads as pixels per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/CompositingRasterPainter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/SurfaceEncoder.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace vim = velloria::imaging_model;
namespace vpr = velloria::pdf::render;

namespace {

// Times three ways of writing a square page into a four-byte-per-pixel host buffer: a plain
// coverage blit, a clip composite that reads the host back, and a row-by-row multiply encoder.
// Each benchmark creates its own page, wraps the host bytes in a raster destination and prepares
// its source planes before the loop, so only the pixel writes are timed. The host is never
// refilled between iterations; whatever one iteration leaves there is what the next one starts
// from.
constexpr int32_t kSide = 2000;

// The scope is the first member, so it is set up before the buffers and torn down after them. The
// benchmarks declare the page before they ask for the current transient heap and place a mark on
// it, so the mark is destroyed while the scope still exists.
struct Page {
  velloria::ThreadLocalStoreScope scope;
  std::vector<uint8_t> host = std::vector<uint8_t>(static_cast<size_t>(kSide) * kSide * 4, 0xFF);
  vim::DeviceRegion region{{0, 0, kSide, kSide}, 0, kSide};
};

// A constant colour whose alpha is a per-pixel coverage raster (anti-aliased edges everywhere).
void BM_CoverageSpansIntoBgrx(benchmark::State& state) {
  Page page;
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  velloria::TransientHeapMark mark(heap);
  vpr::RasterDestinationCPU dest(vpr::kPixelFormatBGRX, page.host.data(), kSide * 4, page.region, false);
  std::vector<uint8_t> coverage(static_cast<size_t>(kSide) * kSide);
  // Neighbouring pixels differ by 37 modulo 256, for example i = 7 gives 259, stored as 3. The
  // shifted term moves the pattern by one every 2048 pixels; without it the values would repeat
  // exactly every 256.
  for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<uint8_t>(i * 37 + (i >> 11));
  const vim::IntRect origin{0, 0, kSide, kSide};
  const vim::PlaneGeometry cov_geo{-1, 0, 0, 1, kSide, 0};
  // The zero steps after the component step keep every pixel on the same three colour bytes, while
  // the coverage geometry above advances 1 byte per pixel and kSide bytes per row.
  const vim::PlaneGeometry rgb{3, 0, 1, 0, 0, 0};
  uint8_t colour[3] = {20, 120, 220};
  vim::PlaneRef cov{&origin, &cov_geo, coverage.data(), 0};
  vim::PlaneRef col{&vim::UnboundedOrigin(), &rgb, colour, 0};
  vim::FastPixelBufferRasterPainter painter(&vim::ConstantOnePlane(), &cov, &col, heap);
  for (auto _ : state) {
    vim::BlitPainter(page.region, dest.GetPlanes(), nullptr, painter, heap);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CoverageSpansIntoBgrx)->Unit(benchmark::kMillisecond);

// A constant colour composited over the host pixels in place by a per-pixel coverage (the clip
// operation of a fill), through the specialised BGRA producer.
void BM_ClipCoverageIntoBgrx(benchmark::State& state) {
  Page page;
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  velloria::TransientHeapMark mark(heap);
  vpr::RasterDestinationCPU dest(vpr::kPixelFormatBGRX, page.host.data(), kSide * 4, page.region, false);
  std::vector<uint8_t> coverage(static_cast<size_t>(kSide) * kSide);
  for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<uint8_t>(i * 37 + (i >> 11));
  const vim::IntRect origin{0, 0, kSide, kSide};
  const vim::PlaneGeometry cov_geo{-1, 0, 0, 1, kSide, 0};
  // Starts at byte 2 and steps backwards, so the array 220, 120, 20 is read as 20, 120, 220, the
  // same colour as in the coverage benchmark. Array and geometry must be changed together.
  const vim::PlaneGeometry bgr{3, 2, -1, 0, 0, 0};
  uint8_t colour[3] = {220, 120, 20};
  vim::PlaneRef cov{&origin, &cov_geo, coverage.data(), 0};
  vim::PlaneRef col{&vim::UnboundedOrigin(), &bgr, colour, 0};
  vim::FastPixelBufferRasterPainter clip(&cov, nullptr, nullptr, heap);
  // The backdrop reads the destination's own planes, which makes this an in-place composite: the
  // painter's input is the memory the blit writes.
  vim::FastPixelBufferRasterPainter backdrop(nullptr, dest.GetPlanes().alpha, dest.GetPlanes().color, heap);
  vim::FastPixelBufferRasterPainter source(&vim::ConstantOnePlane(), &vim::ConstantOnePlane(), &col, heap);
  // The order of the operands is positional: clip, backdrop, source. The array holds pointers to
  // locals, which are declared before the compositing painter and so outlive it.
  vim::RasterPainter* operands[3] = {&clip, &backdrop, &source};
  vim::CompositingRasterPainter painter(heap, vim::CompositingOp::kClip, dest.GetPlanes(), operands);
  for (auto _ : state) {
    vim::BlitPainter(page.region, dest.GetPlanes(), nullptr, painter, heap);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ClipCoverageIntoBgrx)->Unit(benchmark::kMillisecond);

void BM_MultiplyEncoderBgrx(benchmark::State& state) {
  Page page;
  velloria::TransientHeapMark mark(velloria::CurrentTransientHeap());
  vpr::RasterDestinationCPU dest(vpr::kPixelFormatBGRX, page.host.data(), kSide * 4, page.region, false);
  // One packed row of three bytes per pixel, 6000 bytes, serves as the source for all 2000 scan
  // lines; only the host pointer moves, by 8000 bytes a line.
  std::vector<uint8_t> row(static_cast<size_t>(kSide) * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 13);
  const vim::PlaneGeometry src{3, 0, 1, 3, 0, 0};
  vim::TovrinSurfaceEncoder<vim::EncoderMultiply> enc(src, dest.GetPixelLayout(), dest.color_layout);
  for (auto _ : state) {
    for (int32_t y = 0; y < kSide; ++y) enc.Encode(0, kSide, y, row.data(), 0, page.host.data() + y * kSide * 4);
    // Makes the compiler treat the host bytes as observed, so it cannot drop the stores as unused.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_MultiplyEncoderBgrx)->Unit(benchmark::kMillisecond);

}  // namespace
