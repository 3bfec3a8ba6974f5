/*
 * Exercises the cache map with values whose bytes follow from their key, so that a rebuilt value
 * can be compared with the evicted one. Lookups return counted references; a referenced entry
 * outlives purges, erasure and clearing, while an unreferenced one may be destroyed. The tests
 * follow this through the live and built counters, the memory context's registered total and the
 * map's size. Threads, barriers and flags force the overlaps between builds, waits and purges. The
 * counters and limits are process-wide, so tests compare against values sampled beforehand or
 * restore what they change.
 */
#include "velloria/runtime/CacheMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/TrackedHeap.h"

namespace kz4::cache_detail {
namespace {

using memory_detail::get_memory_context;
using memory_detail::get_usage;
using memory_detail::kNoLimit;

std::atomic<int> g_live{0};
std::atomic<int> g_built{0};

// A derived value whose bytes depend only on its key, held in a tracked block.
struct Blob {
  // The byte pattern wraps modulo 256: key 5 starts with 155, 156, 157. The counters are raised
  // last, once the block is filled.
  explicit Blob(int key, size_t n) : bytes(n), data(static_cast<unsigned char*>(tracked_malloc(n))) {
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(key * 31 + i);
    ++g_live;
    ++g_built;
  }
  ~Blob() {
    tracked_free(data);
    --g_live;
  }
  // Folds the bytes in order into a 64-bit value that wraps on overflow, so equal contents give
  // equal digests wherever the block lies.
  uint64_t Digest() const {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
  }
  size_t bytes;
  unsigned char* data;
};

struct blob_traits {
  using key_type = int;
  using value_type = Blob;
  static int64_t size(const Blob& b) { return static_cast<int64_t>(b.bytes); }
  // GetOrCreate passes its key and further arguments on to this function when it has to build; on
  // a hit they go unused.
  static std::unique_ptr<Blob> create(int key, size_t n) { return std::make_unique<Blob>(key, n); }
};

using Map = cache_map<blob_traits>;

TEST(CacheMapTest, HitsReturnTheSameEntryWithANewerStamp) {
  cache_map_owner<blob_traits> map;
  auto a = map->GetOrCreate(1, size_t{100});
  const uint32_t first = a->last_use.load();
  // Looking up another key in between gives a stamp to compare with: the second lookup of key 1
  // must come out newer than both earlier ones.
  auto other = map->GetOrCreate(2, size_t{100});
  auto again = map->GetOrCreate(1, size_t{100});
  EXPECT_EQ(a, again);
  EXPECT_GT(again->last_use.load(), other->last_use.load());
  EXPECT_GT(again->last_use.load(), first);
  // Find does not build: a missing key gives null and the size stays at 2.
  EXPECT_EQ(map->Find(3), nullptr);
  EXPECT_EQ(map->size(), 2u);
}

TEST(CacheMapTest, BuildsOutsideTheLockAndTheFirstInsertionWins) {
  const int live_before = g_live;
  const int64_t total_before = get_memory_context()->registered_total().load();
  {
    cache_map_owner<blob_traits> map;
    // Neither build can finish until both have begun, so this test would hang if one thread built
    // while holding the lock the other needs.
    std::barrier both(2);
    std::atomic<int> builds{0};
    Map::entry_ref got[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        build_scope mayNotWait;  // as inside another build: neither thread waits for the other's
        got[t] = map->GetOrCreateWith(7, [&](int k) {
          ++builds;
          both.arrive_and_wait();  // both threads are building: neither holds the map's lock
          // The two candidates differ in size (64 and 65 bytes), so the registered total shows
          // whether the loser's share was taken back.
          return std::make_unique<Blob>(k, 64 + t);
        });
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(builds.load(), 2);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(g_live - live_before, 1);  // the losing value was destroyed
    EXPECT_EQ(get_memory_context()->registered_total().load() - total_before, got[0]->reported_size());
    // A lookup from another thread while a build runs is not blocked by it.
    std::atomic<bool> in_build{false}, release{false};
    std::thread slow([&] {
      map->GetOrCreateWith(8, [&](int k) {
        in_build = true;
        while (!release) std::this_thread::yield();
        return std::make_unique<Blob>(k, 8);
      });
    });
    while (!in_build) std::this_thread::yield();
    // Key 7 is already cached, so the size of 1 is ignored and the existing entry comes back while
    // key 8 is still being built.
    EXPECT_EQ(map->GetOrCreate(7, size_t{1}), got[0]);
    release = true;
    slow.join();
  }
  // By now the references and then the map have been destroyed, in reverse order of declaration,
  // so both counts must be back where they started.
  EXPECT_EQ(g_live, live_before);
  EXPECT_EQ(get_memory_context()->registered_total().load(), total_before);
}

// A thread asking for a value another thread is building waits for it and shares it; when that
// build fails, the waiter builds the value itself.
TEST(CacheMapTest, ASecondAskerWaitsForTheBuildUnderWay) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the first build fails" : "the first build succeeds");
    cache_map_owner<blob_traits> map;
    std::atomic<int> builds{0};
    std::atomic<bool> building{false}, secondDone{false};
    Map::entry_ref first, second;
    std::thread a([&] {
      try {
        first = map->GetOrCreateWith(5, [&](int k) {
          ++builds;
          building = true;
          // Finishes once the second asker waits (or, were it not to wait, has built its own).
          while (map->waiting() == 0 && !secondDone) std::this_thread::yield();
          if (fails) throw std::runtime_error("cannot build");
          return std::make_unique<Blob>(k, 16);
        });
      } catch (const std::runtime_error&) {
      }
    });
    while (!building) std::this_thread::yield();
    // Started only once the first build is running, so this request for key 5 is sure to find it
    // under way.
    std::thread b([&] {
      second = map->GetOrCreateWith(5, [&](int k) {
        ++builds;
        return std::make_unique<Blob>(k, 16);
      });
      // Ends the first builder's loop even if this thread never waited, so a broken wait shows up
      // as a failed expectation and not as a hang.
      secondDone = true;
    });
    a.join();
    b.join();
    ASSERT_TRUE(second);
    // On success the single build serves both threads. On failure the count is 2: the one that
    // threw and the waiter's own.
    EXPECT_EQ(builds.load(), fails ? 2 : 1);
    // When the build throws, the assignment to first never happens and it stays null.
    EXPECT_EQ(first, fails ? nullptr : second);
    EXPECT_EQ(map->waiting(), 0u);
  }
}

TEST(CacheMapTest, FailedBuildLeavesTheMapUnchanged) {
  cache_map_owner<blob_traits> map;
  // Sampled after the map exists, so whatever the map itself registers is already counted.
  const size_t resources = get_memory_context()->resource_count();
  EXPECT_THROW(map->GetOrCreateWith(1, [](int) -> std::unique_ptr<Blob> { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(map->size(), 0u);
  EXPECT_EQ(get_memory_context()->resource_count(), resources);
}

TEST(CacheMapTest, HeldEntriesSurvivePurgeAndClear) {
  cache_map_owner<blob_traits> map;
  auto held = map->GetOrCreate(1, size_t{1000});
  // The returned reference is dropped at once, which leaves key 2 open to eviction while key 1 is
  // held.
  map->GetOrCreate(2, size_t{1000});
  for (int i = 0; i < 3; ++i) cache_touch();
  PurgeCachesForMemoryWarning(0);
  EXPECT_TRUE(held->in_map());
  EXPECT_EQ(map->size(), 1u);  // key 2 was evicted
  map->Clear();
  EXPECT_FALSE(held->in_map());
  // Clearing only detaches the entry; the reference keeps its value alive, so it can still be read
  // below.
  EXPECT_NE(held->value(), nullptr);
  auto rebuilt = map->GetOrCreate(1, size_t{1000});
  // The held entry is no longer in the map, so the same key gets a new entry with the same
  // contents.
  EXPECT_NE(rebuilt, held);
  EXPECT_EQ(rebuilt->value()->Digest(), held->value()->Digest());
}

TEST(CacheMapTest, EraseDropsOnlyEntriesNobodyHolds) {
  cache_map_owner<blob_traits> map;
  const int64_t before = get_memory_context()->registered_total().load();
  auto held = map->GetOrCreate(1, size_t{1000});
  map->GetOrCreate(2, size_t{1000});
  const int live = g_live.load();
  EXPECT_FALSE(map->Erase(1));  // held: stays, as a purge leaves it
  EXPECT_TRUE(held->in_map());
  EXPECT_TRUE(map->Erase(2));
  EXPECT_FALSE(map->Erase(2));
  EXPECT_FALSE(map->Erase(3));  // never cached
  EXPECT_EQ(map->size(), 1u);
  EXPECT_EQ(g_live.load(), live - 1);  // destroyed at once
  EXPECT_EQ(get_memory_context()->registered_total().load() - before, held->reported_size());
  const int built = g_built.load();
  auto again = map->GetOrCreate(2, size_t{1000});
  EXPECT_EQ(g_built.load(), built + 1);
  // Once the last outside reference is gone, the key that could not be erased above can be.
  held.reset();
  EXPECT_TRUE(map->Erase(1));
}

TEST(CacheMapTest, SizeChangesMoveTheRegisteredTotalByTheDifference) {
  struct growing_traits {
    using key_type = std::string;
    using value_type = std::vector<int>;
    static int64_t size(const std::vector<int>& v) { return static_cast<int64_t>(v.size() * sizeof(int)); }
  };
  cache_map_owner<growing_traits> map;
  auto& total = get_memory_context()->registered_total();
  const int64_t before = total.load();
  auto e = map->GetOrCreateWith("k", [](const std::string&) { return std::make_unique<std::vector<int>>(10); });
  // Ten ints of four bytes each make 40.
  EXPECT_EQ(total.load() - before, 40);
  e->value()->resize(25);
  // Resizing the vector does not tell the map anything; AddCost measures the value again and
  // registers the difference, 100 - 40 = 60 bytes. The 5 goes to the entry's cost, not to the byte
  // total.
  map->AddCost(*e, 5);
  EXPECT_EQ(total.load() - before, 100);
  EXPECT_GE(e->cost.load(), 5u);
  // A builder may return null: the result is still an entry, registered with a fixed size.
  auto empty = map->GetOrCreateWith("none", [](const std::string&) { return std::unique_ptr<std::vector<int>>(); });
  EXPECT_EQ(empty->reported_size(), cache_entry_common::kEmptySize);
  map->Clear();
  // The references still hold both entries after Clear, so they are released before the total is
  // compared.
  e.reset();
  empty.reset();
  EXPECT_EQ(total.load(), before);
}

// Restores the limits after a reclaim test.
struct LimitsGuard {
  // The limits are captured on construction, so the guard must be declared before a test changes
  // them.
  memory_detail::limits saved = memory_detail::get_limits();
  uint64_t split = get_usage().split_size;
  ~LimitsGuard() {
    memory_detail::set_memory_limits(saved.reclaim_threshold, saved.reclaim_amount, saved.hard_limit, split);
  }
};

TEST(CacheMapTest, ReclaimUnderALowThresholdPurgesAndValuesRebuildIdentically) {
  LimitsGuard guard;
  cache_map_owner<blob_traits> map;
  std::vector<uint64_t> digests;
  // No reference outlives its statement, so all 40 entries can be evicted. Together they hold
  // 2,000,000 bytes, more than the 1 MiB by which the threshold is lowered below.
  for (int k = 0; k < 40; ++k) digests.push_back(map->GetOrCreate(k, size_t{50000})->value()->Digest());
  EXPECT_EQ(map->size(), 40u);
  for (int i = 0; i < 3; ++i) cache_touch();
  // A threshold 1 MiB below the present usage: the next small allocation purges.
  const uint64_t small = get_usage().small_bytes;
  memory_detail::set_memory_limits(small - (1u << 20), 256u << 10, kNoLimit, 512000);
  void* p = tracked_malloc(100);
  EXPECT_LT(map->size(), 40u);
  EXPECT_LE(get_usage().small_bytes, small);
  tracked_free(p);
  // Lifting the threshold first keeps the rebuilding lookups from setting off further purges.
  memory_detail::set_memory_limits(kNoLimit, 0, kNoLimit, 512000);
  const int built_before = g_built;
  for (int k = 0; k < 40; ++k) EXPECT_EQ(map->GetOrCreate(k, size_t{50000})->value()->Digest(), digests[k]);
  EXPECT_GT(g_built - built_before, 0);  // evicted values were rebuilt
}

// Lookups, builds, clears and purges on several threads at once: one lock order everywhere (the
// thread sanitizer build reports any inversion) and no entry lost or destroyed while held.
TEST(CacheMapTest, ConcurrentUseAndPurgesKeepOneLockOrder) {
  cache_map_owner<blob_traits> map;
  std::atomic<bool> stop{false};
  std::thread purger([&] {
    while (!stop) PurgeCachesForMemoryWarning(0);
  });
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t) {
    users.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Keys run from 0 to 22. As 7 and 23 share no factor, each thread meets every key within
        // 23 steps, and the threads keep colliding on the same ones.
        const int key = (i * 7 + t) % 23;
        // This reference is what keeps the value readable while the purger or another thread's
        // Clear empties the map.
        auto e = map->GetOrCreate(key, size_t{64});
        ASSERT_NE(e->value(), nullptr);
        EXPECT_EQ(e->value()->data[0], static_cast<unsigned char>(key * 31));
        if (i % 50 == 49) map->Clear();
      }
    });
  }
  for (auto& u : users) u.join();
  // Set only after the users have finished, so purges run against them to the end.
  stop = true;
  purger.join();
}

TEST(CacheMapTest, StoredCreationFunctionBuildsOnDemand) {
  cache_map_owner<blob_traits> map([](const int& k) { return std::make_unique<Blob>(k, 16); });
  // No builder is passed here; the function given to the map's constructor makes the value.
  auto e = map->GetOrCreateStored(5);
  ASSERT_NE(e->value(), nullptr);
  EXPECT_EQ(e->value()->data[0], static_cast<unsigned char>(5 * 31));
}

}  // namespace
}  // namespace kz4::cache_detail
