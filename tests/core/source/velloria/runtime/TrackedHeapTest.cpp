#include "velloria/runtime/TrackedHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "velloria/runtime/CacheEntryBase.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"
#include "testkit/EngineError.h"

namespace kz4 {
namespace {

using memory_detail::get_usage;
using memory_detail::kNoLimit;

// Restores the process-wide limits after a test changes them.
struct LimitsGuard {
  memory_detail::limits saved = memory_detail::get_limits();
  uint64_t split = get_usage().split_size;
  uint64_t ceiling = memory_detail::memory_ceiling();
  ~LimitsGuard() {
    memory_detail::set_memory_limits(saved.reclaim_threshold, saved.reclaim_amount, saved.hard_limit, split);
    memory_detail::set_memory_ceiling(ceiling);
  }
};

TEST(TrackedHeapTest, ZeroByteBlocksAreDistinctAndCountTheHeader) {
  const uint64_t before = get_usage().small_bytes + get_usage().large_bytes;
  void* a = tracked_malloc(0);
  void* b = tracked_malloc(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(get_usage().small_bytes + get_usage().large_bytes, before + 2 * kTrackedHeaderSize);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  tracked_free(a);
  tracked_free(b);
  tracked_free(nullptr);
  EXPECT_EQ(get_usage().small_bytes + get_usage().large_bytes, before);
}

TEST(TrackedHeapTest, RequestsAboveTheLargestFailWithoutAllocating) {
  const auto before = get_usage();
  EXPECT_EQ(tracked_malloc_nothrow(kTrackedLargestRequest + 1), nullptr);
  EXPECT_THROW(tracked_malloc(kTrackedLargestRequest + 1), std::bad_alloc);
  EXPECT_THROW(tracked_malloc_unchecked(SIZE_MAX - 4), std::bad_alloc);
  try {
    tracked_malloc_or_error(kTrackedLargestRequest + 1);
    FAIL();
  } catch (const velloria::error& e) {
    EXPECT_TRUE(e.Is(velloria::kVellorRuntimeDomain, velloria::kVellorRuntimeOutOfMemoryErr));
  }
  EXPECT_EQ(get_usage().small_bytes, before.small_bytes);
  EXPECT_EQ(get_usage().large_bytes, before.large_bytes);
}

TEST(TrackedHeapTest, CeilingRefusesRequestsPastItLargeOnesIncluded) {
  LimitsGuard guard;
  memory_detail::set_memory_limits(kNoLimit, 0, kNoLimit, 512000);
  const auto u = get_usage();
  memory_detail::set_memory_ceiling(u.small_bytes + u.large_bytes + (4u << 20));
  void* small = tracked_malloc_nothrow(1000);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(tracked_malloc_nothrow(8u << 20), nullptr);  // large: skips reclaim, not the ceiling
  EXPECT_THROW(tracked_malloc(8u << 20), std::bad_alloc);
  void* fits = tracked_malloc_nothrow(2u << 20);
  EXPECT_NE(fits, nullptr);
  tracked_free(fits);
  tracked_free(small);
}

TEST(TrackedHeapTest, BlocksAreUncountedFromTheCounterTheyWereCountedIn) {
  LimitsGuard guard;
  memory_detail::set_memory_limits(kNoLimit, 0, kNoLimit, kNoLimit);
  const auto before = get_usage();
  void* big = tracked_malloc(600000);  // small while there is no split size
  EXPECT_EQ(get_usage().small_bytes, before.small_bytes + 600000 + kTrackedHeaderSize);
  memory_detail::set_memory_limits(kNoLimit, 0, kNoLimit, 512000);
  void* big2 = tracked_malloc(600000);  // large now
  EXPECT_EQ(get_usage().large_bytes, before.large_bytes + 600000 + kTrackedHeaderSize);
  EXPECT_GE(get_usage().peak, get_usage().small_bytes + get_usage().large_bytes);
  tracked_free(big);
  tracked_free(big2);
  EXPECT_EQ(get_usage().small_bytes, before.small_bytes);
  EXPECT_EQ(get_usage().large_bytes, before.large_bytes);
}

TEST(TrackedHeapTest, PurgeScoreIsNeverNaNAndOrdersByCostSizeAndAge) {
  using memory_detail::purge_score;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(purge_score(0, 0, 0), inf);  // cost 0, size 0, used this tick
  EXPECT_EQ(purge_score(0, 100, 1), inf);
  EXPECT_EQ(purge_score(5, 100, 1), inf);
  EXPECT_FALSE(std::isnan(purge_score(0, 0, 2)));
  EXPECT_EQ(purge_score(0, 100, 50), 0.0);
  // Cheaper, larger and older entries score lower (are evicted first).
  EXPECT_LT(purge_score(10, 100, 50), purge_score(20, 100, 50));
  EXPECT_LT(purge_score(10, 200, 50), purge_score(10, 100, 50));
  EXPECT_LT(purge_score(10, 100, 500), purge_score(10, 100, 50));
  EXPECT_TRUE(std::isfinite(purge_score(10, -5, 3)));
}

TEST(TrackedHeapTest, ReclaimPreferencesMapToBytes) {
  struct Case {
    bool present;
    float value;
    uint64_t threshold;
    uint64_t amount;
  } cases[] = {
      {false, 0, 30ull << 20, 6ull << 20},
      {true, 0, kNoLimit, 6ull << 20},
      {true, 0.5f, kNoLimit, 0},
      {true, -3, kNoLimit, 6ull << 20},
      {true, 12.9f, 12ull << 20, 12ull << 20},
  };
  for (const auto& c : cases) {
    const float* v = c.present ? &c.value : nullptr;
    EXPECT_EQ(ReclaimThresholdFromPreference(v), c.threshold) << c.value;
    EXPECT_EQ(ReclaimAmountFromPreference(v), c.amount) << c.value;
  }
}

TEST(HeapBufferTest, ReallocateKeepsOldStorageOnFailure) {
  velloria::HeapBuffer b(10);
  EXPECT_EQ(b.size(), 10u);
  uint8_t* old = b.data();
  EXPECT_EQ(mira::testkit::ErrorCode([&] { b.Reallocate(kTrackedLargestRequest + 1); }),
            velloria::kVellorRuntimeOutOfMemoryErr);
  EXPECT_EQ(b.data(), old);
  EXPECT_EQ(b.size(), 10u);
  b.ResizeDiscarding(100);
  EXPECT_EQ(b.capacity(), 100u);
  velloria::HeapBuffer moved(std::move(b));
  EXPECT_EQ(moved.size(), 100u);
  EXPECT_EQ(b.data(), nullptr);
}

TEST(HeapBufferTest, AllocatorChecksCountTimesSize) {
  allocator<uint64_t> a;
  EXPECT_EQ(mira::testkit::ErrorCode([&] { a.allocate(0x20000000); }), velloria::kVellorRuntimeLimitErr);
  std::vector<int, allocator<int>> v(100, 7);
  EXPECT_EQ(v[99], 7);
}

// A registered resource holding a tracked block, evictable while only the "map" holds it.
struct FakeEntry : cache_detail::cache_entry_base {
  explicit FakeEntry(size_t bytes) : block(tracked_malloc(bytes)) { size.store(int64_t(bytes)); }
  ~FakeEntry() override {
    memory_detail::get_memory_context()->remove_resource(this);
    tracked_free(block);
  }
  std::shared_ptr<void> EvictIfNotInUse() override {
    if (!in_map || self.use_count() != 1) return nullptr;
    in_map = false;
    return std::move(self);
  }
  void ReportSize() override {}
  void* block;
  std::atomic<int64_t> size{0};
  bool in_map = true;
  std::shared_ptr<FakeEntry> self;  // the "map's" reference
};

TEST(TrackedHeapTest, ReclaimEvictsUnusedResourcesAndKeepsHeldOnes) {
  LimitsGuard guard;
  auto* ctx = memory_detail::get_memory_context();
  ASSERT_NE(ctx, nullptr);
  std::vector<FakeEntry*> entries;
  for (int i = 0; i < 8; ++i) {
    auto e = std::make_shared<FakeEntry>(100000);
    e->self = e;
    e->cost = 1000;
    e->last_use = memory_detail::next_access_stamp();
    ctx->add_resource(e.get(), &e->size);
    entries.push_back(e.get());
  }
  std::shared_ptr<FakeEntry> held = entries[0]->self;  // in use: must survive
  for (int i = 0; i < 4; ++i) memory_detail::next_access_stamp();
  const uint64_t small = get_usage().small_bytes;
  // Threshold just above the current usage, amount 1 MiB: the next allocation passes it.
  memory_detail::set_memory_limits(small + 1000, 1u << 20, kNoLimit, 512000);
  void* p = tracked_malloc(5000);
  EXPECT_LE(get_usage().small_bytes, small + 1000 + 5000 + kTrackedHeaderSize);
  EXPECT_EQ(ctx->resource_count() >= 1, true);
  EXPECT_TRUE(held->in_map);  // held by a caller: not evicted
  tracked_free(p);
  // Clean up what was not evicted.
  memory_detail::set_memory_limits(kNoLimit, 0, kNoLimit, 512000);
  for (FakeEntry* e : entries) {
    if (e != held.get() && e->in_map && e->self) e->self.reset();
  }
  held->self.reset();
  held.reset();
}

// A pass goes on from the candidates an earlier pass scored: what was destroyed or used since must
// not be evicted on its old score, and what registered since is reached by a later scan.
TEST(TrackedHeapTest, LaterPassesSkipEntriesGoneOrUsedSinceTheScanAndReachNewOnes) {
  // An entry that marks its own end, so that the test never reads an evicted one.
  struct Watched : FakeEntry {
    Watched(bool* g) : FakeEntry(100000), gone(g) {}
    ~Watched() override { *gone = true; }
    bool* gone;
  };
  LimitsGuard guard;
  auto* ctx = memory_detail::get_memory_context();
  ASSERT_NE(ctx, nullptr);
  ctx->purge(0);  // nothing of other tests left to compete with ours
  bool gone[12] = {};
  std::vector<Watched*> a;
  auto add = [&] {
    const size_t i = a.size();
    auto e = std::make_shared<Watched>(&gone[i]);
    e->self = e;
    e->cost = 1000;
    e->last_use = memory_detail::next_access_stamp();
    ctx->add_resource(e.get(), &e->size);
    a.push_back(e.get());
  };
  for (int i = 0; i < 10; ++i) add();  // a[0] oldest: lowest score
  for (int i = 0; i < 4; ++i) memory_detail::next_access_stamp();
  ctx->purge(get_usage().small_bytes - 150000);  // two entries' worth
  EXPECT_TRUE(gone[0] && gone[1]);
  EXPECT_FALSE(gone[2]);
  // The next candidates change meanwhile: a[2] is destroyed (its slot refilled), a[3] used.
  a[2]->self.reset();
  a[3]->last_use = memory_detail::next_access_stamp();
  add();  // a[10], registered after the scan
  for (int i = 0; i < 4; ++i) memory_detail::next_access_stamp();
  ctx->purge(get_usage().small_bytes - 150000);
  EXPECT_FALSE(gone[3]);
  EXPECT_TRUE(gone[4] && gone[5]);
  EXPECT_FALSE(gone[6]);
  EXPECT_FALSE(gone[10]);
  // Past the last scan's candidates, a new scan finds the entry registered after it.
  std::shared_ptr<FakeEntry> held = a[9]->self;
  ctx->purge(0);
  EXPECT_TRUE(gone[3] && gone[10]);
  EXPECT_FALSE(gone[9]);
  EXPECT_TRUE(held->in_map);
  held->self.reset();
  held.reset();
  EXPECT_TRUE(gone[9]);
}

// A resource that is always in use: it counts the purge passes that ask it to go.
struct PinnedEntry : cache_detail::cache_entry_base {
  PinnedEntry() { size.store(1); }
  ~PinnedEntry() override { memory_detail::get_memory_context()->remove_resource(this); }
  std::shared_ptr<void> EvictIfNotInUse() override {
    ++asked;
    return nullptr;
  }
  void ReportSize() override {}
  std::atomic<int64_t> size{0};
  int asked = 0;
};

TEST(TrackedHeapTest, AfterAFruitlessPurgeTheNextWaitsForTheAmountAndTheMarkIsForgottenBelowIt) {
  LimitsGuard guard;
  PinnedEntry pinned;
  memory_detail::get_memory_context()->add_resource(&pinned, &pinned.size);
  const uint64_t base = get_usage().small_bytes;
  const uint64_t kAmount = 256 << 10;
  memory_detail::set_memory_limits(base + (1 << 20), kAmount, kNoLimit, 512000);
  std::vector<void*> blocks;
  auto grow = [&](size_t n) { blocks.push_back(tracked_malloc(n)); };
  grow(600 << 10);  // large: skips the reclaim check
  EXPECT_EQ(pinned.asked, 0);
  for (int i = 0; i < 12; ++i) grow(100 << 10);  // passes the threshold: a purge that frees nothing
  EXPECT_EQ(pinned.asked, 1);
  const uint64_t mark = memory_detail::get_limits().last_reclaim_mark;
  EXPECT_GT(mark, base + (1 << 20) - (200 << 10));
  // Growing by less than the amount over the mark purges nothing more.
  while (get_usage().small_bytes + (64 << 10) + kTrackedHeaderSize <= mark + kAmount) grow(64 << 10);
  EXPECT_EQ(pinned.asked, 1);
  grow(64 << 10);
  EXPECT_EQ(pinned.asked, 2);
  // Falling more than the amount below the mark forgets it.
  const uint64_t mark2 = memory_detail::get_limits().last_reclaim_mark;
  while (!blocks.empty() && get_usage().small_bytes >= mark2 - kAmount) {
    tracked_free(blocks.back());
    blocks.pop_back();
  }
  EXPECT_EQ(memory_detail::get_limits().last_reclaim_mark, 0u);
  for (void* b : blocks) tracked_free(b);
}

}  // namespace
}  // namespace kz4
