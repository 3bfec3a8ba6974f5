// Compositing throughput of the operation painters, per blend mode and for the multiply painter,
// in megapixels per second (items are pixels).
#include <benchmark/benchmark.h>

#include <climits>
#include <random>
#include <vector>

#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/imaging_model/OperationRasterPainter.h"

namespace vim = velloria::imaging_model;

namespace {

// One row of this many pixels is the whole workload of an iteration.
constexpr int32_t kWidth = 4096;
const vim::IntRect kOrigin{0, 0, kWidth, 1};

// An input painter with fixed planes: it reports a single run up to x1, so the painter under test
// can take the row in one call. plane_sets points at the object's own member, so a copy would
// still refer to the original.
class Passive final : public vim::RasterPainter {
 public:
  explicit Passive(const vim::GraphicXWalker& set) : set_(set) {
    plane_sets = &set_;
    plane_set_count = 1;
    flags = vim::kPainterSingleSet;
  }
  void SetYImpl(int32_t) override {}
  void IncrementYImpl() override {}
  int32_t SetXImpl(int32_t, int32_t x1) override { return x1; }

 private:
  vim::GraphicXWalker set_;
};

// Interleaved premultiplied pixels: `n` colour bytes then alpha.
struct Pixels {
  // The walkers point into bytes and at the geometries of this same object, so it must stay in
  // place and outlive the painters that use its Set().
  std::vector<uint8_t> bytes;
  vim::PlaneGeometry cg, ag;
  vim::GenericRasterXWalker c, a;
  Pixels(int32_t n, uint32_t seed) : bytes(static_cast<size_t>((n + 1) * kWidth)) {
    std::mt19937 rng(seed);
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t alpha = static_cast<uint8_t>(rng());
      bytes[static_cast<size_t>(x * (n + 1) + n)] = alpha;
      // Premultiplied colour may not exceed alpha. The remainder by alpha + 1 lies in 0 to alpha,
      // and alpha 0 gives a remainder by 1, which is 0.
      for (int32_t k = 0; k < n; ++k) bytes[static_cast<size_t>(x * (n + 1) + k)] = static_cast<uint8_t>(rng() % (alpha + 1u));
    }
    cg = vim::PlaneGeometry{n, 0, 1, static_cast<uint32_t>(n + 1), 0, 0};
    ag = vim::PlaneGeometry{-1, n, 0, static_cast<uint32_t>(n + 1), 0, 0};
    c = vim::GenericRasterXWalker{bytes.data(), &kOrigin, &cg, bytes.data(), 0};
    a = vim::GenericRasterXWalker{bytes.data(), &kOrigin, &ag, bytes.data(), 0};
  }
  vim::GraphicXWalker Set() { return {nullptr, &a, &c}; }
};

void BM_Blend(benchmark::State& state) {
  const int32_t mode = static_cast<int32_t>(state.range(0));
  // Fixed seeds give the same pixels in every run.
  Pixels b(3, 1), s(3, 2), out(3, 3);
  Passive backdrop(b.Set()), source(s.Set());
  velloria::TransientHeap heap(65536, 16384);
  vim::RasterPainter* p =
      vim::MakeBlendPainter(heap, mode, false, 3, vim::DeviceRegion{}, out.Set(), &backdrop, &source);
  for (auto _ : state) {
    // The painter is built once outside the loop, so only this call, covering the full row, is
    // timed.
    benchmark::DoNotOptimize(p->SetXImpl(0, kWidth));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
// Registers one run per mode code, taking each integer from the first constant to the last.
BENCHMARK(BM_Blend)->DenseRange(vim::kBlendMultiply, vim::kBlendLuminosity);

void BM_MultiplyCoverage(benchmark::State& state) {
  std::vector<uint8_t> m(kWidth), out(kWidth);
  // The cast wraps modulo 256, so x = 37 gives 259 - 256 = 3. As 7 is odd, any 256 neighbouring
  // pixels take each mask value once.
  for (int32_t x = 0; x < kWidth; ++x) m[static_cast<size_t>(x)] = static_cast<uint8_t>(x * 7);
  uint8_t constant = 200;
  // g0 differs from g1 only in its zero pixel step, which lets the single byte in constant serve
  // the whole row.
  const vim::PlaneGeometry g1{-1, 0, 0, 1, 0, 0}, g0{-1, 0, 0, 0, 0, 0};
  vim::GenericRasterXWalker mw{m.data(), &kOrigin, &g1, m.data(), 0}, ow{out.data(), &kOrigin, &g1, out.data(), 0};
  vim::GenericRasterXWalker cw{&constant, &kOrigin, &g0, &constant, 0};
  Passive mult({&mw, nullptr, nullptr}), graphic({&cw, nullptr, nullptr});
  velloria::TransientHeap heap(65536, 16384);
  vim::RasterPainter* p = vim::MakeMultiplyPainter(heap, nullptr, {}, {&ow, nullptr, nullptr}, &mult, &graphic);
  for (auto _ : state) {
    benchmark::DoNotOptimize(p->SetXImpl(0, kWidth));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_MultiplyCoverage);

}  // namespace
