/*
 * Runs counting tasks on a worker pool and checks that waiting and destruction both drain the
 * queue, and that waiting while holding the engine lock does not block the tasks. Each test starts
 * its Watchdog first, so it outlives the pool and also covers a hang in the pool's destructor.
 */
#include "velloria/runtime/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Watchdog.h"
#include "velloria/runtime/ContextLock.h"

namespace velloria {
namespace {

using testing::Watchdog;

TEST(WorkerPoolTest, WaitReturnsAfterEveryTaskAndShutdownJoinsWorkers) {
  Watchdog dog("worker pool");
  // Lives outside the pool's scope because tasks may still increment it while the pool is being
  // destroyed.
  std::atomic<int> done{0};
  {
    threadpool::pool pool(4);
    EXPECT_EQ(pool.size(), 4u);
    for (int i = 0; i < 100; ++i) {
      pool.schedule([&] {
        std::this_thread::yield();
        ++done;
      });
    }
    pool.wait();
    EXPECT_EQ(done.load(), 100);
    EXPECT_EQ(pool.pending(), 0u);
    EXPECT_TRUE(pool.resize(2));
    for (int i = 0; i < 10; ++i) pool.schedule([&] { ++done; });
    // Destruction waits for queued tasks.
  }
  EXPECT_EQ(done.load(), 110);
}

TEST(WorkerPoolTest, SchedulingFromInsideTheEngineReleasesItAndRethrowsTheFirstFailure) {
  Watchdog dog("pool wait inside the engine");
  threadpool::pool pool(HardwareConcurrency());
  std::thread([&] {
    EngineLock lock(nullptr);
    std::atomic<int> ran{0};
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < 8; ++i) {
      tasks.push_back([&, i] {
        ++ran;
        EXPECT_FALSE(HoldsEngineLock());
        if (i == 5) throw std::runtime_error("glyph");
      });
    }
    // Task 5 throws, yet all 8 tasks must have run before the exception arrives here.
    EXPECT_THROW(RunTasksAndWait(pool, std::move(tasks)), std::runtime_error);
    EXPECT_EQ(ran.load(), 8);
    EXPECT_TRUE(HoldsEngineLock());
    // Another engine thread could run while the tasks ran.
    std::thread other([] { EngineLock l(nullptr); });
    {
      // Joining while still holding the engine lock could deadlock with `other`, which needs it to
      // finish.
      ScopedContextUnlock unlock;
      other.join();
    }
  }).join();
}

}  // namespace
}  // namespace velloria
