// The bounded image caches: least recently used entries leave past the count or byte limit, a
// value larger than the budget is handed out without being kept, a holder keeps an evicted value,
// and two threads building one key both end up with the first insertion.
#include "velloria/pdf/render/ImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace velloria::pdf::render {
namespace {

size_t Length(const std::string& s) { return s.size(); }

TEST(ImageCacheTest, BoundedByCountAndBytes) {
  struct Case {
    const char* name;
    size_t max_entries, max_bytes;
    std::vector<std::pair<int, size_t>> inserts;  // key, value size
    std::vector<int> kept;
  } cases[] = {
      {"count: the oldest leaves", 2, 1000, {{1, 10}, {2, 10}, {3, 10}}, {2, 3}},
      {"bytes: as many old ones leave as needed", 10, 100, {{1, 40}, {2, 40}, {3, 90}}, {3}},
      {"a value above the budget is not kept", 10, 100, {{1, 40}, {2, 150}}, {1}},
      {"a hit makes an entry the most recent", 2, 1000, {{1, 10}, {2, 10}, {1, 10}, {3, 10}}, {1, 3}},
  };
  for (const auto& c : cases) {
    BoundedCache<int, std::string> cache(c.max_entries, c.max_bytes, Length);
    for (const auto& insert : c.inserts)
      cache.GetOrCreate(insert.first, [&] { return std::string(insert.second, 'x'); });
    std::vector<int> kept;
    for (int k = 1; k <= 3; ++k)
      if (cache.Contains(k)) kept.push_back(k);
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(ImageCacheTest, HolderKeepsEvictedValueAndFirstInsertionWins) {
  BoundedCache<int, std::string> cache(1, 1000, Length);
  auto held = cache.GetOrCreate(1, [] { return std::string("one"); });
  cache.GetOrCreate(2, [] { return std::string("two"); });
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(*held, "one");

  BoundedCache<int, std::string> shared(8, 1000, Length);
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
