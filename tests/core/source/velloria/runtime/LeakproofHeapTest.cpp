/*
 * Drives a heap that frees what is left in it when its outermost scope ends, first directly and
 * then through C-style functions working on one shared instance, and the wrapper that builds such
 * process-wide objects on demand. Leaks are measured by comparing the process-wide usage counters
 * before and after, so no other tracked allocation may stay alive between the two readings.
 */
#include "velloria/runtime/LeakproofHeap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/TrackedHeap.h"
#include "velloria/runtime/WrapGlobal.h"

namespace kz4 {
namespace {

uint64_t Used() {
  auto u = memory_detail::get_usage();
  return u.small_bytes + u.large_bytes;
}

TEST(LeakproofHeapTest, OnlyTheOutermostScopeFreesWhatIsLeftAndDetachedBlocksSurvive) {
  shared_leakproof_heap heap;
  const uint64_t before = Used();
  void* kept = nullptr;
  {
    shared_leakproof_heap::ScopeHolder outer(heap);
    heap.allocate(100);
    {
      shared_leakproof_heap::ScopeHolder inner(heap);
      heap.allocate(200);
      kept = heap.allocate(300);
      std::memset(kept, 7, 300);
      heap.detach(kept);
      void* freed = heap.allocate(50);
      heap.deallocate(freed);
    }
    // The blocks of 100 and 200 bytes remain: the 300-byte one was detached and the 50-byte one
    // freed.
    EXPECT_EQ(heap.live_count(), 2u);  // leaving depth 2 -> 1 frees nothing
    EXPECT_EQ(heap.scope_depth(), 1);
  }
  EXPECT_EQ(heap.live_count(), 0u);
  EXPECT_EQ(static_cast<unsigned char*>(kept)[299], 7);
  EXPECT_GT(Used(), before);
  heap.deallocate(kept);  // a detached block is simply freed
  EXPECT_EQ(Used(), before);
  EXPECT_EQ(heap.allocate(SIZE_MAX - 4), nullptr);
  EXPECT_THROW(heap.allocateOrThrow(kTrackedLargestRequest + 1), std::bad_alloc);
}

TEST(LeakproofHeapTest, CallocRefusesOverflowingProducts) {
  leakproof_enter_scope();
  // The product is 2^32, which would wrap to 0 in 32 bits and yield a block far smaller than the
  // caller expects.
  EXPECT_EQ(leakproof_calloc(0x10000, 0x10000), nullptr);
  void* empty = leakproof_calloc(0, 16);
  EXPECT_NE(empty, nullptr);
  auto* z = static_cast<unsigned char*>(leakproof_calloc(10, 10));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(z[i], 0);
  void* bitmap = leakproof_malloc(64);
  // Detaching has to come before the scope is left. Otherwise leaving would free the block and the
  // later leakproof_free would free it a second time.
  leakproof_detach(bitmap);
  leakproof_leave_scope();
  EXPECT_EQ(jbig2_leakproof_heap()->live_count(), 0u);
  leakproof_free(bitmap);
}

TEST(WrapGlobalTest, ReleasedGlobalsAreRebuiltOnUse) {
  memory_detail::set_memory_limits(30u << 20, 6u << 20, memory_detail::kNoLimit, 512000);
  wrap_global_base::initialize_all();
  ASSERT_NE(jbig2_leakproof_heap(), nullptr);
  // Raises the depth to 1, so that reading 0 after the release proves the heap is a new one.
  jbig2_leakproof_heap()->enter_scope();
  wrap_global_base::release_all();
  // Rebuilt: a fresh heap (depth 0) and a context with no threshold until the limits are set again.
  ASSERT_NE(jbig2_leakproof_heap(), nullptr);
  EXPECT_EQ(jbig2_leakproof_heap()->scope_depth(), 0);
  ASSERT_NE(memory_detail::get_memory_context(), nullptr);
  EXPECT_EQ(memory_detail::get_limits().reclaim_threshold, memory_detail::kNoLimit);

  // With no constructor function, initialise() throws, while get() reports the absence as null.
  wrap_global<int> missing(nullptr);
  EXPECT_THROW(missing.initialise(), std::bad_function_call);
  EXPECT_EQ(missing.get(), nullptr);
  wrap_global<int> answer([](void* s) { ::new (s) int(42); });
  EXPECT_EQ(*answer.get(), 42);
  answer.release();
  EXPECT_FALSE(answer.constructed());
  EXPECT_EQ(*answer.get(), 42);
}

}  // namespace
}  // namespace kz4
