// Throughput of compositing elements and child groups into a software transparency group (a
// 512 x 512 BGRA group), in megapixels per second (items are pixels of the element's region).
#include <benchmark/benchmark.h>

#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace vim = velloria::imaging_model;

namespace {

constexpr int32_t kSide = 512;

// Everything the benchmarks share: the target group, its colour source and two coverage rasters.
// Members are initialised in declaration order and build on each other: the store scope comes
// before the heap, the heap before the raster, and raster and backdrop before the group. Keep that
// order when adding members.
struct Setup {
  velloria::ThreadLocalStoreScope scope;
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  velloria::color::DeviceColorSpaceCache cache;
  velloria::color::ColorSpaceRef rgb = velloria::color::GetUnmanagedColorSpace(cache, velloria::color::kFamilyRGB);
  vim::IntRect bounds{0, 0, kSide, kSide};
  vim::Raster* raster = vim::Raster::CreateCleared(heap, heap, bounds, vim::MakeGroupLayout(3, 0, 3), true);
  vim::IsolatedBackdrop* backdrop = vim::MakeIsolatedBackdrop(heap, rgb);
  vim::SimpleTransparencyGroup* group = heap.New<vim::SimpleTransparencyGroup>(
      rgb, vim::DeviceRegion::FromRect(bounds), raster->stored, vim::MakeGroupLayout(3, 0, 3), backdrop, true, false);
  uint8_t colour[4] = {40, 120, 200, 0};
  // The zero steps make each pixel read the same bytes of colour, so one entry serves as an
  // endless plane.
  vim::PlaneGeometry colourGeo{3, 2, -1, 0, 0, 1};
  // Holds the addresses of two other members, so a Setup must not be copied.
  vim::PlaneRef colourRef{&vim::UnboundedOrigin(), &colourGeo, colour, 0};
  vim::Raster* coverage = nullptr;
  vim::Raster* sparse = nullptr;  // a line of glyphs: 8 covered pixels in every 64

  Setup() {
    vim::PixelLayout l;
    l.color_count = 1;
    l.pixel_size = 1;
    l.shape_kind = 2;
    coverage = vim::Raster::Create(heap, heap, bounds, l);
    // Diagonal ramp that wraps modulo 256, for example 300 + 0 gives 44, so the coverage takes all
    // values from 0 to 255.
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) *coverage->shape_ref.Address(x, y) = static_cast<uint8_t>(x + y);
    sparse = vim::Raster::Create(heap, heap, bounds, l);
    // Columns 0 to 7 of each 64 get 128, 144 and so on up to 240, and the other 56 get 0. One
    // eighth of the raster is covered.
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        *sparse->shape_ref.Address(x, y) = x % 64 < 8 ? static_cast<uint8_t>(128 + x % 64 * 16) : 0;
  }
  // The painter lives on the transient heap, so callers create it after taking the mark of the
  // current iteration.
  vim::RasterPainter* Colour() {
    return heap.New<vim::FastPixelBufferRasterPainter>(&vim::ConstantOnePlane(), &vim::ConstantOnePlane(), &colourRef,
                                                       heap);
  }
  // Without an argument the dense ramp is used as the shape.
  vim::RasterPainter* Shape(vim::Raster* r = nullptr) {
    return heap.New<vim::FastPixelBufferRasterPainter>((r ? r : coverage)->stored.shape, nullptr, nullptr, heap);
  }
};

// Arguments: opacity in percent, blend-mode code.
void BM_CompositeElement(benchmark::State& state) {
  Setup s;
  const float opacity = static_cast<float>(state.range(0)) / 100.0f;
  const int32_t mode = static_cast<int32_t>(state.range(1));
  const vim::DeviceRegion region = vim::DeviceRegion::FromRect(s.bounds);
  for (auto _ : state) {
    // Frees the painters made in this iteration. The group and its rasters were allocated in
    // Setup, before the mark, and survive it.
    velloria::TransientHeapMark mark(s.heap);
    // The group is not cleared between iterations, so each element lands on the result of the one
    // before. Creating the painters is part of the measured time.
    s.group->Composite(region, nullptr, s.Shape(), vim::FastPixelBufferRasterPainter::CreateConstantOpacity(region, opacity),
                       s.Colour(), vim::MakeBlender(mode));
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
// The first pair is the baseline; each other pair changes either the opacity or the mode, so a
// difference can be put down to one of them.
BENCHMARK(BM_CompositeElement)
    ->Args({100, vim::kBlendNormal})
    ->Args({50, vim::kBlendNormal})
    ->Args({100, vim::kBlendMultiply})
    ->Args({100, vim::kBlendLuminosity})
    ->Unit(benchmark::kMillisecond);

// A non-isolated child group with one element, composited back at an opacity.
void BM_ChildGroup(benchmark::State& state) {
  Setup s;
  const vim::DeviceRegion region = vim::DeviceRegion::FromRect(s.bounds);
  for (auto _ : state) {
    velloria::TransientHeapMark mark(s.heap);
    // The child is allocated after the mark and so must be composited back before the iteration
    // ends.
    vim::TransparencyGroup* child = vim::MakeChildGroup(s.heap, *s.group, region, nullptr, false, false, 0, s.rgb);
    child->Composite(region, nullptr, s.Shape(), nullptr, s.Colour(), nullptr);
    s.group->CompositeGroup(region, nullptr, nullptr,
                            vim::FastPixelBufferRasterPainter::CreateConstantOpacity(region, 0.5f), child, nullptr);
  }
  // The region is counted once per iteration, although both the element and the child group are
  // composited over it.
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ChildGroup)->Unit(benchmark::kMillisecond);

// A text object with text knockout: a non-isolated knockout child over the whole group, one
// translucent element of sparse coverage (a line of glyphs) drawn into it, then composited back.
void BM_KnockoutTextGroup(benchmark::State& state) {
  Setup s;
  const vim::DeviceRegion region = vim::DeviceRegion::FromRect(s.bounds);
  for (auto _ : state) {
    velloria::TransientHeapMark mark(s.heap);
    vim::TransparencyGroup* child = vim::MakeChildGroup(s.heap, *s.group, region, nullptr, false, true, 0, s.rgb);
    // Here the opacity of one half applies to the element inside the child, and the child itself
    // goes back without an opacity painter.
    child->Composite(region, nullptr, s.Shape(s.sparse),
                     vim::FastPixelBufferRasterPainter::CreateConstantOpacity(region, 0.5f), s.Colour(), nullptr);
    s.group->CompositeGroup(region, nullptr, nullptr, nullptr, child, nullptr);
  }
  // Counts the full 512 x 512 region, not just the eighth that the glyph columns cover.
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_KnockoutTextGroup)->Unit(benchmark::kMillisecond);

}  // namespace
