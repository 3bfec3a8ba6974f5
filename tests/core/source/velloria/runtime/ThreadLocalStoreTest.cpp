/*
 * Tests the per-thread store and the stack budget that turns runaway recursion into an error. A
 * scope object creates the store for its thread if there is none and destroys it at the end,
 * running the cleanups registered on its heap. Most checks run on a new thread, which starts
 * without a store.
 */
#include "velloria/runtime/ThreadLocalStore.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>
#include <vector>

namespace velloria {
namespace {

// The budget is the smaller limit less 2048 bytes, capped at 131072: 64 KiB gives 65536 - 2048 =
// 63488. A limit of 1000 gives 0 instead of wrapping below zero, and an unreadable limit gives the
// cap.
TEST(ThreadLocalStoreTest, StackBudgetFollowsTheResourceLimit) {
  struct Case {
    bool readable;
    uint64_t soft, hard;
    uint32_t budget;
  } cases[] = {
      {true, 512 * 1024, UINT64_MAX, 131072},
      {true, 64 * 1024, UINT64_MAX, 63488},
      {true, UINT64_MAX, UINT64_MAX, 131072},
      {false, 0, 0, 131072},
      {true, UINT64_MAX, 64 * 1024, 63488},
      {true, 8 << 20, 100 * 1024, 100352},
      {true, 1000, UINT64_MAX, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeStackBudget(c.readable, c.soft, c.hard), c.budget) << c.soft << " " << c.hard;
  }
}

// Recurses with a sizeable frame until the budget check throws.
__attribute__((noinline)) int Recurse(int depth) {
  CheckStackBudget();
  if (depth > 10000000) return 0;
  // The volatile array, read again after the call returns, keeps the compiler from dropping the
  // frame or turning the recursion into a loop.
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

// Returns 1 if the budget check threw and 0 if the recursion ran to its end.
int DepthReached() {
  try {
    Recurse(0);
  } catch (const error& e) {
    EXPECT_TRUE(e.Is(kVellorRuntimeDomain, kVellorRuntimeStackLimitErr));
    return 1;
  }
  return 0;
}

TEST(ThreadLocalStoreTest, DeepRecursionThrowsCode4InsteadOfOverflowing) {
  ThreadLocalStoreScope scope;
  ASSERT_NE(CurrentThreadLocalStore(), nullptr);
  EXPECT_EQ(DepthReached(), 1);
  // Also on a thread with a small stack: the limit never lies below the real stack.
  int result = 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // At 96 KiB this stack is smaller than the 128 KiB cap, so using the cap unadjusted would
  // overrun it.
  pthread_attr_setstacksize(&attr, 96 * 1024);
  pthread_t t;
  auto body = [](void* arg) -> void* {
    ThreadLocalStoreScope s;
    *static_cast<int*>(arg) = DepthReached();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, body, &result), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(result, 1);
  // A thread running engine code without a store is checked against a limit computed the same way.
  std::thread([] {
    EXPECT_EQ(CurrentThreadLocalStore(), nullptr);
    EXPECT_EQ(DepthReached(), 1);
  }).join();
}

TEST(ThreadLocalStoreTest, ScopeCreatesOnceAndDestroysRunningCleanups) {
  std::thread([] {
    EXPECT_EQ(CurrentThreadLocalStore(), nullptr);
    EXPECT_THROW(CurrentTransientHeap(), error);
    int cleaned = 0;
    {
      ThreadLocalStoreScope outer;
      ThreadStore* s = CurrentThreadLocalStore();
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(outer.created(), s);
      EXPECT_EQ(s->heap.chunk_size(), 16384u);
      EXPECT_EQ(s->heap.large_threshold(), 4096u);
      {
        ThreadLocalStoreScope inner;  // the thread has a store: nothing happens
        EXPECT_EQ(inner.created(), nullptr);
        // Registered inside the inner scope but on the outer scope's store, so it runs only when
        // the outer one ends.
        CurrentTransientHeap().AddCleanup(&cleaned, [](void* p) { ++*static_cast<int*>(p); });
      }
      EXPECT_EQ(CurrentThreadLocalStore(), s);
      EXPECT_EQ(cleaned, 0);
    }
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(CurrentThreadLocalStore(), nullptr);
  }).join();
}

}  // namespace
}  // namespace velloria
