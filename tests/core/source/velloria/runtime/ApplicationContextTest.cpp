/*
 * Constructs application contexts against the standard user defaults and checks that the reclaim
 * and ceiling preferences end up in the process-wide memory limits, and that each context is the
 * current one for as long as it lives. A second test takes the engine lock, opens a scope on the
 * leakproof heap and runs the JP2K memory callbacks there, using the heap's live count to see what
 * they allocate and free.
 */
#include "velloria/runtime/ApplicationContext.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/defaults/UserDefaults.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/LeakproofHeap.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/TrackedHeap.h"

namespace velloria {
namespace {

using kz4::memory_detail::get_limits;
using kz4::memory_detail::kNoLimit;

// Declared first in a test so that it is destroyed last: preferences and limits outlive a test,
// and a failed ASSERT returns early.
struct PrefsGuard {
  ~PrefsGuard() {
    auto& d = mira::platform::UserDefaults::Standard();
    d.Remove("ReclaimThreshold");
    d.Remove("ReclaimAmount");
    d.Remove("MemoryCeiling");
    kz4::memory_detail::set_memory_limits(kNoLimit, 0, kNoLimit, 512000);
    kz4::memory_detail::set_memory_ceiling(0);
  }
};

TEST(ApplicationContextTest, AppliesReclaimPreferencesAndPublishesItself) {
  PrefsGuard guard;
  auto& d = mira::platform::UserDefaults::Standard();
  struct Case {
    const char* threshold;  // null: key absent
    double t;
    const char* amount;
    double a;
    uint64_t want_threshold, want_amount;
  } cases[] = {
      {nullptr, 0, nullptr, 0, 30ull << 20, 6ull << 20},
      {"ReclaimThreshold", 0, "ReclaimAmount", 0, kNoLimit, 6ull << 20},
      {"ReclaimThreshold", 64.7, "ReclaimAmount", 8, 64ull << 20, 8ull << 20},
  };
  // An absent key and a stored 0 differ for the threshold: absent gives 30 MiB, 0 gives no limit.
  // For the amount both give 6 MiB. Fractions are dropped, so 64.7 becomes 64 MiB.
  for (const auto& c : cases) {
    d.Remove("ReclaimThreshold");
    d.Remove("ReclaimAmount");
    if (c.threshold) d.SetNumber(c.threshold, c.t);
    if (c.amount) d.SetNumber(c.amount, c.a);
    ApplicationContext ctx(nullptr);
    EXPECT_EQ(CurrentApplicationContext(), &ctx);
    EXPECT_EQ(get_limits().reclaim_threshold, c.want_threshold);
    EXPECT_EQ(get_limits().reclaim_amount, c.want_amount);
    EXPECT_EQ(get_limits().hard_limit, kNoLimit);
    EXPECT_EQ(kz4::memory_detail::get_usage().split_size, 512000u);
    EXPECT_EQ(ctx.limit, 5000);
    EXPECT_EQ(ctx.index, -1);
    EXPECT_EQ(ctx.self, &ctx);
  }
  EXPECT_EQ(CurrentApplicationContext(), nullptr);
  d.SetNumber("MemoryCeiling", 512);
  { ApplicationContext ctx(nullptr); }
  // The preference counts in MiB, and the ceiling stays in force after the context that applied it
  // is gone.
  EXPECT_EQ(kz4::memory_detail::memory_ceiling(), 512ull << 20);
}

TEST(ApplicationContextTest, JP2KCallbacksLiveOnTheLeakproofHeap) {
  ApplicationContext& ctx = SharedApplicationContext();
  EngineLock lock(&ctx);
  const auto& cb = ctx.jp2k_callbacks();
  auto* heap = kz4::jp2k_leakproof_heap();
  kz4::shared_leakproof_heap::ScopeHolder scope(*heap);
  void* h = cb.allocate_handle(100);
  ASSERT_NE(h, nullptr);
  auto* data = static_cast<unsigned char*>(cb.lock_handle(h));
  // Only the low byte of the fill value is used, as with memset: 0x1AB writes 0xAB.
  cb.fill(data, 0x1AB, 100);
  EXPECT_EQ(data[99], 0xAB);
  unsigned char copy[100];
  cb.copy(copy, data, 100);
  EXPECT_EQ(copy[0], 0xAB);
  EXPECT_EQ(cb.unlock_handle(h), 0);
  // One allocate_handle accounts for two live blocks, and free_handle releases both.
  EXPECT_EQ(heap->live_count(), 2u);
  EXPECT_EQ(cb.free_handle(h), 0);
  EXPECT_EQ(heap->live_count(), 0u);
  cb.allocate(10);  // abandoned: freed when the scope closes
  // A size this close to SIZE_MAX yields null and adds nothing to the count, which stays at the
  // one abandoned block.
  EXPECT_EQ(cb.allocate_handle(SIZE_MAX - 8), nullptr);
  EXPECT_EQ(heap->live_count(), 1u);
}

}  // namespace
}  // namespace velloria
