#include "velloria/runtime/ThreadChannel.h"

#include <gtest/gtest.h>

#include "testkit/ThreadCount.h"

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Watchdog.h"
#include "velloria/runtime/EngineThread.h"

namespace velloria {
namespace {

using testing::Watchdog;

// A walk over ten results; result i lies at point {0, i, 0, 0} and carries the value i * i.
struct SquaresWalk {
  std::vector<int>* out;  // what the worker produced last; read by the client after each Resume
  int fail_at = -1;  // throw at this result
  enum Kind { kEngineError, kForeign, kOutOfMemory } kind = kEngineError;
  void operator()(ThreadChannel& ch) const {
    for (uint32_t i = 0; i < 10; ++i) {
      ConsumeTimeSlice(10000);
      if (static_cast<int>(i) == fail_at) {
        if (kind == kForeign) throw std::runtime_error("unexpected");
        if (kind == kOutOfMemory) throw std::bad_alloc();
        ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      }
      out->assign(1, static_cast<int>(i * i));
      ch.Deliver({0, i, 0, 0});
    }
  }
};

// Collects results from a channel, resuming from the point last reached.
std::vector<int> Drain(ThreadChannel& ch, std::vector<int>& out, size_t limit = 100) {
  std::vector<int> got;
  while (got.size() < limit) {
    ch.SetTarget(ch.reached());
    if (!ch.Resume()) break;
    got.push_back(out.at(0));
  }
  return got;
}

class ThreadChannelTest : public ::testing::TestWithParam<bool> {};  // param: inside the engine

TEST_P(ThreadChannelTest, StoppedAndRestartedWalkGivesTheStraightWalksResults) {
  Watchdog dog("channel walk");
  std::thread([&] {
    std::optional<EngineLock> lock;
    if (GetParam()) lock.emplace(nullptr);
    std::vector<int> out;
    std::vector<int> straight;
    {
      ThreadChannel ch(nullptr, SquaresWalk{&out});
      straight = Drain(ch, out);
    }
    ASSERT_EQ(straight.size(), 10u);
    ThreadChannel ch(nullptr, SquaresWalk{&out});
    std::vector<int> restarted = Drain(ch, out, 6);
    EXPECT_TRUE(ch.running());
    // Ask again for the third result: a point before the one reached restarts the walk.
    ch.SetTarget({0, 2, 0, 0});
    ASSERT_TRUE(ch.Resume());
    EXPECT_EQ(out.at(0), straight[2]);
    std::vector<int> rest = Drain(ch, out);
    std::vector<int> joined(restarted.begin(), restarted.begin() + 2);
    joined.push_back(straight[2]);
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, straight);
    EXPECT_FALSE(ch.running());
  }).join();
}

TEST_P(ThreadChannelTest, ResumeWithoutTargetFailsWithCode1) {
  std::thread([&] {
    std::optional<EngineLock> lock;
    if (GetParam()) lock.emplace(nullptr);
    std::vector<int> out;
    ThreadChannel ch(nullptr, SquaresWalk{&out});
    try {
      ch.Resume();
      FAIL();
    } catch (const error& e) {
      EXPECT_TRUE(e.Is(kVellorRuntimeDomain, kVellorRuntimeOperationErr));
    }
    EXPECT_FALSE(ch.running());
  }).join();
}

TEST_P(ThreadChannelTest, WorkerErrorsReachTheClientAtTheFailingResume) {
  Watchdog dog("channel errors");
  // An unexpected exception still ends the walk with an error the client sees (code 1, or 0 for
  // memory) instead of leaving it waiting.
  struct Case {
    SquaresWalk::Kind kind;
    int32_t code;
  } cases[] = {{SquaresWalk::kEngineError, kVellorRuntimeCorruptDataErr},
               {SquaresWalk::kForeign, kVellorRuntimeOperationErr},
               {SquaresWalk::kOutOfMemory, kVellorRuntimeOutOfMemoryErr}};
  for (const auto& c : cases) {
    std::thread([&] {
      std::optional<EngineLock> lock;
      if (GetParam()) lock.emplace(nullptr);
      std::vector<int> out;
      ThreadChannel ch(nullptr, SquaresWalk{&out, 2, c.kind});
      ch.SetTarget({});
      EXPECT_TRUE(ch.Resume());
      ch.SetTarget(ch.reached());
      EXPECT_TRUE(ch.Resume());
      ch.SetTarget(ch.reached());
      try {
        ch.Resume();
        ADD_FAILURE() << "third resume did not fail";
      } catch (const error& e) {
        EXPECT_EQ(e.code, c.code);
      }
      EXPECT_FALSE(ch.running());
    }).join();
  }
}

TEST_P(ThreadChannelTest, DestroyingAChannelStopsAWaitingWorker) {
  Watchdog dog("channel destruction");
  std::atomic<int> produced{0};
  std::thread([&] {
    std::optional<EngineLock> lock;
    if (GetParam()) lock.emplace(nullptr);
    {
      ThreadChannel ch(nullptr, [&](ThreadChannel& c) {
        for (uint32_t i = 0; i < 1000; ++i) {
          ++produced;
          c.Deliver({i, 0, 0, 0});
        }
      });
      ch.SetTarget({});
      ASSERT_TRUE(ch.Resume());
    }
    EXPECT_EQ(produced.load(), 1);
  }).join();
}

using mira::testkit::SettledThreadCount;
using mira::testkit::ThreadCount;

// One channel after another, restarted walks and channels destroyed in the middle of a walk all
// run on the same parked worker; three channels alive at once take three workers, of which two stay
// parked. Ending the thread stops and joins its parked workers.
TEST_P(ThreadChannelTest, WorkersAreParkedForTheNextWalkAndJoinedWithTheirThread) {
  Watchdog dog("parked workers");
  const int before = ThreadCount();
  std::thread([&] {
    std::optional<EngineLock> lock;
    if (GetParam()) lock.emplace(nullptr);
    std::vector<int> out;
    const int own = before + 1;  // this thread
    for (int round = 0; round < 20; ++round) {
      ThreadChannel ch(nullptr, SquaresWalk{&out});
      if (round % 2) {
        ch.SetTarget({});
        ASSERT_TRUE(ch.Resume());  // destroyed while the walk waits
      } else {
        EXPECT_EQ(Drain(ch, out).size(), 10u);
        ch.SetTarget({0, 3, 0, 0});  // a restart
        ASSERT_TRUE(ch.Resume());
        EXPECT_EQ(out.at(0), 9);
      }
      EXPECT_EQ(ThreadCount(), own + 1) << round;
    }
    {
      std::vector<int> a, b, c;
      ThreadChannel ca(nullptr, SquaresWalk{&a}), cb(nullptr, SquaresWalk{&b}), cc(nullptr, SquaresWalk{&c});
      EXPECT_EQ(Drain(ca, a).size(), 10u);
      EXPECT_EQ(Drain(cb, b).size(), 10u);
      EXPECT_EQ(Drain(cc, c).size(), 10u);
      EXPECT_EQ(ThreadCount(), own + 3);
    }
    EXPECT_EQ(SettledThreadCount(own + 2), own + 2);
  }).join();
  EXPECT_EQ(SettledThreadCount(before), before);
}

INSTANTIATE_TEST_SUITE_P(InsideAndOutsideTheEngine, ThreadChannelTest, ::testing::Bool());

TEST(EngineThreadTest, RunsOnceAfterStartAndStopsWhenDestroyedEarly) {
  Watchdog dog("engine threads");
  std::thread([] {
    EngineLock lock(nullptr);
    std::atomic<int> runs{0};
    {
      ThreadImpl<KZ3AppTraits, std::function<void()>> t(nullptr, [&] {
        EXPECT_TRUE(HoldsEngineLock());
        ++runs;
      });
      t.Start();
      while (!t.finished()) {
        ScopedContextUnlock unlock;
        std::this_thread::yield();
      }
    }
    EXPECT_EQ(runs.load(), 1);
    {
      // Never started: destroying it stops the worker without running it.
      ThreadImpl<KZ3AppTraits, std::function<void()>> t(nullptr, [&] { ++runs; });
    }
    EXPECT_EQ(runs.load(), 1);
  }).join();
}

TEST(EngineThreadTest, AThreadStartedFromOutsideTheEngineDoesNotHoldItWhileWaitingToStart) {
  Watchdog dog("start from outside the engine");
  std::atomic<int> runs{0};
  ThreadImpl<KZ3AppTraits, std::function<void()>> t(nullptr, [&] { ++runs; });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the worker is inside, waiting to start
  {
    EngineLock lock(nullptr);  // must not wait for the worker's start
    EXPECT_EQ(runs.load(), 0);
  }
  t.Start();
  while (!t.finished()) std::this_thread::yield();
  EXPECT_EQ(runs.load(), 1);
}

TEST(EngineThreadTest, AutomaticEventsAlternateTwoEngineThreads) {
  Watchdog dog("event ping-pong");
  std::thread([] {
    EngineLock lock(nullptr);
    ThreadEvent ping(nullptr, false, false), pong(nullptr, false, false);
    std::vector<int> order;
    ThreadImpl<KZ3AppTraits, std::function<void()>> t(nullptr, [&] {
      for (int i = 0; i < 20; ++i) {
        ping.Wait();
        order.push_back(1);
        pong.Signal();
      }
    });
    t.Start();
    for (int i = 0; i < 20; ++i) {
      order.push_back(0);
      ping.Signal();
      pong.Wait();
    }
    ASSERT_EQ(order.size(), 40u);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], int(i % 2));
  }).join();
}

}  // namespace
}  // namespace velloria
