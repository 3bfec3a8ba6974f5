#include "velloria/runtime/ContextLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <barrier>
#include <thread>
#include <vector>

#include "Watchdog.h"

namespace velloria {
namespace {

using testing::Watchdog;

TEST(ContextLockTest, NestedLockChangesNothing) {
  std::thread([] {
    EXPECT_FALSE(HoldsEngineLock());
    EngineLock outer(nullptr);
    EXPECT_TRUE(outer.outermost());
    EXPECT_TRUE(outer.owns());
    ThreadStore* store = CurrentThreadLocalStore();
    ASSERT_NE(store, nullptr);
    {
      EngineLock inner(nullptr);
      EXPECT_FALSE(inner.outermost());
      EXPECT_FALSE(inner.owns());
      EXPECT_EQ(CurrentContextLock(), &outer);
    }
    EXPECT_EQ(CurrentContextLock(), &outer);
    EXPECT_EQ(CurrentThreadLocalStore(), store);
    EXPECT_EQ(TurnRingSize(), 1u);
  }).join();
}

TEST(ContextLockTest, OutermostLockDestroysTheStoreItCreated) {
  std::thread([] {
    int cleaned = 0;
    {
      EngineLock lock(nullptr);
      CurrentTransientHeap().AddCleanup(&cleaned, [](void* p) { ++*static_cast<int*>(p); });
    }
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(CurrentThreadLocalStore(), nullptr);
    EXPECT_FALSE(HoldsEngineLock());
    // A store the thread already had is kept.
    ThreadLocalStoreScope scope;
    { EngineLock lock(nullptr); }
    EXPECT_EQ(CurrentThreadLocalStore(), scope.created());
  }).join();
}

TEST(ContextLockTest, ALoneThreadKeepsRunningAndItsBudgetIsReset) {
  Watchdog dog("lone thread");
  std::thread([] {
    EngineLock lock(nullptr);
    for (int i = 0; i < 1000; ++i) {
      ConsumeTimeSlice(10000);
      EXPECT_GT(detail::g_time_budget.load(), 0);
    }
  }).join();
}

TEST(ContextLockTest, ChargesOutsideTheEngineNeverBlock) {
  Watchdog dog("charge outside the engine");
  std::atomic<bool> inside{false}, release{false};
  std::thread holder([&] {
    EngineLock lock(nullptr);
    inside = true;
    while (!release) std::this_thread::yield();
  });
  while (!inside) std::this_thread::yield();
  for (int i = 0; i < 10; ++i) ConsumeTimeSlice(kTimeBudget);
  release = true;
  holder.join();
}

// Threads outside the engine (glyph workers) charge nothing, so they never contend on the budget.
TEST(ContextLockTest, ChargesOutsideTheEngineLeaveTheBudgetAlone) {
  const int32_t before = detail::g_time_budget.load();
  std::thread([] {
    for (int i = 0; i < 100; ++i) ConsumeTimeSlice(kTimeBudget);
  }).join();
  EXPECT_EQ(detail::g_time_budget.load(), before);
}

// Threads that keep charging take turns: the engine passes to waiting threads whenever the budget is
// used up, every thread finishes, and engine code never runs on two threads at once.
TEST(ContextLockTest, FourThreadsTakeTurnsWithoutDeadlock) {
  Watchdog dog("four threads taking turns");
  constexpr int kThreads = 4;
  constexpr int kSteps = 200;
  std::vector<int> order;  // written only under the engine lock
  int inside = 0;          // likewise; a second thread inside would show as 2
  std::vector<std::thread> threads;
  std::barrier start(kThreads);
  std::atomic<int> entered{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      EngineLock lock(nullptr);
      ++entered;
      while (entered.load() < kThreads) {
        ScopedContextUnlock unlock;
        std::this_thread::yield();
      }
      for (int i = 0; i < kSteps; ++i) {
        ++inside;
        EXPECT_EQ(inside, 1);
        order.push_back(t);
        // A step takes real time, as engine work does: four steps without it pass in less time than
        // a thread between two tries of the lock needs to queue again, and one thread could finish
        // alone without any fault in the turn taking.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < until) {
        }
        --inside;
        ConsumeTimeSlice(250000);
        if (i % 50 == 25) {
          ScopedContextUnlock unlock;  // as around a join or a pool wait
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(order.size(), size_t{kThreads * kSteps});
  int switches = 0;
  for (size_t i = 1; i < order.size(); ++i) switches += order[i] != order[i - 1];
  EXPECT_GT(switches, kThreads);  // the threads interleaved, not one after the other
}

TEST(ContextLockTest, TwoRingThreadsAlternateWhenTheBudgetRunsOut) {
  Watchdog dog("two ring threads");
  std::vector<int> order;
  std::atomic<int> entered{0};
  std::barrier start(2);
  auto body = [&](int id) {
    start.arrive_and_wait();
    EngineLock lock(nullptr);
    ++entered;
    for (int i = 0; i < 40; ++i) {
      order.push_back(id);
      ConsumeTimeSlice(kTimeBudget);  // every step uses the whole budget
    }
  };
  std::thread a(body, 0), b(body, 1);
  a.join();
  b.join();
  ASSERT_EQ(order.size(), 80u);
  // Once both are inside, each step of one is followed by a step of the other until one is done.
  size_t first_other = 0;
  while (first_other < order.size() && order[first_other] == order[0]) ++first_other;
  ASSERT_LT(first_other, order.size());
  int count[2] = {0, 0};
  for (size_t i = 0; i < first_other; ++i) ++count[order[i]];
  ++count[order[first_other]];
  for (size_t i = first_other + 1; i < order.size(); ++i) {
    const int other = 1 - order[i];
    if (order[i] == order[i - 1]) {
      EXPECT_EQ(count[other], 40) << "thread " << order[i] << " ran twice in a row at step " << i;
    }
    ++count[order[i]];
  }
}

TEST(ContextLockTest, LeavingTheLockWakesTheNextHolder) {
  Watchdog dog("handover on leaving");
  std::atomic<int> done{0};
  auto body = [&] {
    EngineLock lock(nullptr);
    for (int i = 0; i < 30; ++i) ConsumeTimeSlice(kTimeBudget);
    ++done;  // leaves while the other thread waits for the turn
  };
  std::thread a(body), b(body), c(body);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(done.load(), 3);
}

TEST(ContextLockTest, StoppedWaiterRejoinsAndThrowsTermination) {
  Watchdog dog("stop a waiting thread");
  WaitCondition cond;
  std::atomic<ThreadStore*> store{nullptr};
  std::atomic<bool> terminated{false}, rejoined{false};
  std::thread worker([&] {
    EngineLock lock(nullptr);
    store = CurrentThreadLocalStore();
    try {
      for (;;) YieldingWait(cond);
    } catch (const ThreadTerminationException&) {
      terminated = true;
      rejoined = HoldsEngineLock() && TurnRingSize() >= 1;
    }
  });
  while (!store.load() || !store.load()->waited_condition.load()) std::this_thread::yield();
  RequestStop(store);
  worker.join();
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(rejoined);
}

}  // namespace
}  // namespace velloria
