// The image caches in the resource pool: a purge evicts the entries nobody holds and keeps the
// held ones, an evicted key is built again on its next use, a holder keeps its value after the
// cache is cleared, and two threads building one key both end up with the first insertion.
#include "velloria/pdf/render/ImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "velloria/runtime/MemoryContext.h"

namespace velloria::pdf::render {
namespace {

size_t Length(const std::string& s) { return s.size(); }
using Cache = PooledCache<int, std::string, Length>;

TEST(ImageCacheTest, PurgeEvictsUnheldEntriesAndTheyAreRebuilt) {
  auto* pool = kz4::memory_detail::get_memory_resource_pool();
  ASSERT_NE(pool, nullptr);
  // Entries other tests left unheld would go in the purge below as well: start from a purged pool.
  kz4::PurgeCachesForMemoryWarning(0);
  const size_t before = pool->resource_count();
  const int64_t total_before = pool->registered_total().load();
  Cache cache;
  int builds = 0;
  auto make = [&](int n) {
    return [&, n] {
      ++builds;
      return std::string(size_t(n) * 1000, 'x');
    };
  };
  auto held = cache.GetOrCreate(1, make(1));
  cache.GetOrCreate(2, make(2));
  cache.GetOrCreate(3, make(3));
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(pool->resource_count(), before + 3);
  EXPECT_EQ(pool->registered_total().load() - total_before, 6000);
  cache.GetOrCreate(2, make(2));
  EXPECT_EQ(builds, 3);  // a hit builds nothing

  kz4::PurgeCachesForMemoryWarning(0);
  EXPECT_TRUE(cache.Contains(1));  // held by `held`
  EXPECT_FALSE(cache.Contains(2));
  EXPECT_FALSE(cache.Contains(3));
  EXPECT_EQ(pool->resource_count(), before + 1);
  EXPECT_EQ(*cache.GetOrCreate(2, make(2)), std::string(2000, 'x'));
  EXPECT_EQ(builds, 4);

  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(held->size(), 1000u);  // the holder's value outlives the cache's reference
  held.reset();
  EXPECT_EQ(pool->resource_count(), before);
  EXPECT_EQ(pool->registered_total().load(), total_before);
}

TEST(ImageCacheTest, FirstInsertionWins) {
  Cache shared;
  std::atomic<int> builds{0};
  std::shared_ptr<const std::string> a, b;
  auto build = [&](const char* v) {
    return [&, v] {
      ++builds;
      std::this_thread::yield();
      return std::string(v);
    };
  };
  std::thread t1([&] { a = shared.GetOrCreate(7, build("first")); });
  std::thread t2([&] { b = shared.GetOrCreate(7, build("second")); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);  // one entry, whichever was inserted first
  EXPECT_EQ(shared.size(), 1u);
}

}  // namespace
}  // namespace velloria::pdf::render
