// Costs of the runtime's hot paths: tracked allocation against the system allocator, transient-heap
// allocation within a mark, a cache hit, and a time-slice charge.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "velloria/runtime/CacheMap.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/TrackedHeap.h"
#include "velloria/runtime/TransientHeap.h"

namespace {

void BM_SystemMallocFree(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(n);
    // Lets the pointer escape, so the compiler can't remove the malloc and free as an unused pair.
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_SystemMallocFree)->Arg(64)->Arg(4096);

void BM_TrackedMallocFree(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = kz4::tracked_malloc(n);
    benchmark::DoNotOptimize(p);
    kz4::tracked_free(p);
  }
}
// The same two sizes as the system benchmark, so the results compare directly.
BENCHMARK(BM_TrackedMallocFree)->Arg(64)->Arg(4096);

void BM_TransientAllocateAndRelease(benchmark::State& state) {
  velloria::TransientHeap heap(16384, 4096);
  for (auto _ : state) {
    // The mark ends with each iteration and releases the 64 blocks, 3072 bytes in all, so the heap
    // doesn't grow with the iteration count.
    velloria::TransientHeapMark mark(heap);
    for (int i = 0; i < 64; ++i) benchmark::DoNotOptimize(heap.Allocate(48, 8));
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_TransientAllocateAndRelease);

struct int_traits {
  using key_type = int;
  using value_type = int;
  // Each entry reports a size of 4, so the 1000 entries come to 4000.
  static int64_t size(const int&) { return 4; }
};

void BM_CacheHit(benchmark::State& state) {
  kz4::cache_detail::cache_map_owner<int_traits> map;
  // Keys 0 to 999 are inserted before timing, and the lookups stay in that range.
  for (int k = 0; k < 1000; ++k) map->GetOrCreateWith(k, [](int v) { return std::make_unique<int>(v); });
  int k = 0;
  for (auto _ : state) {
    auto e = map->Find(k);
    benchmark::DoNotOptimize(e);
    // 7 and 1000 share no factor, so the walk 0, 7, … 994, 1 visits all 1000 keys before
    // repeating.
    k = (k + 7) % 1000;
  }
}
BENCHMARK(BM_CacheHit);

void BM_ConsumeTimeSliceInsideTheEngine(benchmark::State& state) {
  // Taken once outside the loop, so the figure holds the charge and not the locking.
  velloria::EngineLock lock(nullptr);
  for (auto _ : state) velloria::ConsumeTimeSlice(100);
}
BENCHMARK(BM_ConsumeTimeSliceInsideTheEngine);

}  // namespace
