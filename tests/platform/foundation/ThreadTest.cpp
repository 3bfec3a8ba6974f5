#include "platform/foundation/Thread.h"

#include <atomic>
#include <string>
#include <vector>

#include "FoundationTestSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Locks.h"
#include "platform/foundation/Timer.h"

namespace mira::platform {
namespace {

class ThreadTest : public VirtualClockTest {};

// "m3", "m3>d": built by appending (GCC 12 warns falsely on operator+ chains of short strings).
std::string Label(char who, int i, const char* suffix = "") {
  std::string s(1, who);
  s.append(std::to_string(i));
  s.append(suffix);
  return s;
}

// Over 100,000 performs between two threads (three per round), with waits and cancels. Checked for
// races and leaks by the sanitizer builds; the outcome is the same on every run.
TEST(ThreadStressTest, PerformsBetweenTwoThreadsWithWaitsAndCancels) {
  auto doc = make<Thread>("document");
  doc->start();
  auto cancelled = make<Object>();
  std::atomic<int> onDoc{0};
  std::atomic<int> onMain{0};
  std::atomic<int> ranCancelled{0};
  constexpr int kRounds = 34000;
  for (int i = 0; i < kRounds; ++i) {
    performOnThread(*doc, nullptr, [&] {
      ++onDoc;
      // The document thread answers on the main thread and leaves a cancelled perform behind.
      performOnMainThread(nullptr, [&] { ++onMain; }, false);
    }, /*waitUntilDone=*/(i % 100) == 0);
    performOnThread(*doc, cancelled.get(), [&] { ++ranCancelled; }, false);
    if (i % 2 == 0) cancelPreviousPerformRequests(cancelled.get());
    if (i % 1000 == 0) {
      // The main thread also serves waits from the document thread.
      performOnThread(*doc, nullptr, [&] { performOnMainThread(nullptr, [&] { ++onMain; }, false); }, false);
      while (RunLoop::main().runMode(RunLoopMode::Default, 0)) {
      }
    }
  }
  performOnThread(*doc, nullptr, [] {}, true);  // drains the document thread's queue
  while (onMain.load() < kRounds + kRounds / 1000) RunLoop::main().runMode(RunLoopMode::Default, Clock::shared().now() + 0.05);
  EXPECT_EQ(onDoc.load(), kRounds);
  EXPECT_EQ(onMain.load(), kRounds + kRounds / 1000);
  EXPECT_LE(ranCancelled.load(), kRounds);
  doc->stop();
  doc->join();
}

TEST(ThreadStressTest, WeakReferencesZeroAcrossThreads) {
  constexpr int kObjects = 2000;
  std::vector<Weak<Object>> weaks;
  std::vector<Ref<Object>> strongs;
  for (int i = 0; i < kObjects; ++i) {
    strongs.push_back(make<Object>());
    weaks.emplace_back(strongs.back());
  }
  auto killer = make<Thread>("killer", [&strongs] { strongs.clear(); });
  std::atomic<int> seenAlive{0};
  killer->start();
  for (int pass = 0; pass < 20; ++pass) {
    for (auto& w : weaks) {
      if (Ref<Object> r = w.lock()) {
        ++seenAlive;
        EXPECT_GE(r->retainCount(), 1u);
      }
    }
  }
  killer->join();
  for (auto& w : weaks) EXPECT_FALSE(w.lock());
}

// Ten timers on two threads under the virtual clock give the same trace every time.
TEST_F(ThreadTest, TimersOnTwoThreadsGiveTheSameTraceEveryRun) {
  std::string first;
  for (int run = 0; run < 100; ++run) {
    auto doc = make<Thread>("document");
    doc->start();
    std::mutex m;
    std::string trace;
    auto add = [&](const std::string& s) {
      std::lock_guard<std::mutex> g(m);
      trace.append(s);
      trace.push_back(' ');
    };
    std::vector<Ref<Timer>> timers;
    for (int i = 0; i < 5; ++i) {
      const double interval = 0.01 * (5 - i);
      timers.push_back(Timer::scheduledTimerWithTimeInterval(interval, i % 2 == 0, [&, i](Timer&) {
        add(Label('m', i));
        performOnThread(*doc, nullptr, [&, i] { add(Label('m', i, ">d")); }, false);
      }));
      performOnThread(*doc, nullptr, [&, i, interval] {
        timers.push_back(Timer::scheduledTimerWithTimeInterval(interval, i % 2 == 1, [&, i](Timer&) {
          add(Label('d', i));
          MainQueue::async([&, i] { add(Label('d', i, ">m")); });
        }));
      }, true);
    }
    Clock::shared().advance(120);
    performOnThread(*doc, nullptr, [&] {
      for (auto& t : timers) t->invalidate();
    }, true);
    Clock::shared().settle();
    doc->stop();
    doc->join();
    if (run == 0) {
      first = trace;
      EXPECT_FALSE(first.empty());
    } else {
      ASSERT_EQ(trace, first) << "run " << run;
    }
  }
}

TEST_F(ThreadTest, PauseLockHoldsTheNextMessageUntilResumed) {
  auto doc = make<Thread>("document");
  doc->start();
  Lock pause;
  std::string trace;
  pause.lock();  // paused from the main thread
  performOnThread(*doc, nullptr, [&] {
    pause.lock();  // the document thread blocks here, before its message
    pause.unlock();
    trace += "message ";
  }, false);
  Clock::shared().settle();  // blocked in a platform lock: idle
  trace += "resume ";
  pause.unlock();
  Clock::shared().settle();
  EXPECT_EQ(trace, "resume message ");
  doc->stop();
  doc->join();
}

TEST_F(ThreadTest, ConditionLockAndOnce) {
  ConditionLock cl(0);
  auto doc = make<Thread>("document");
  doc->start();
  std::atomic<int> calls{0};
  OnceToken token;
  performOnThread(*doc, nullptr, [&] {
    once(token, [&] { ++calls; });
    cl.lockWhenCondition(1);
    cl.unlockWithCondition(2);
  }, false);
  once(token, [&] { ++calls; });
  cl.lock();
  cl.unlockWithCondition(1);
  cl.lockWhenCondition(2);
  cl.unlock();
  EXPECT_EQ(cl.condition(), 2);
  EXPECT_EQ(calls.load(), 1);
  doc->stop();
  doc->join();
}

TEST_F(ThreadTest, GlobalQueueBlocksRunAndSettleWaitsForThem) {
  std::atomic<int> n{0};
  for (int i = 0; i < 50; ++i) {
    GlobalQueue::async([&] {
      ++n;
      MainQueue::async([&] { ++n; });
    });
  }
  Clock::shared().settle();
  EXPECT_EQ(n.load(), 100);
}

TEST_F(ThreadTest, ADelayedPerformWhoseTargetDiesOnAnotherThreadNeverRuns) {
  auto doc = make<Thread>("document");
  doc->start();
  auto target = make<Object>();
  std::atomic<int> ran{0};
  performOnThread(*doc, nullptr, [&] {
    performAfterDelay(target.get(), [&] { ++ran; }, 0.1);
    performAfterDelay(nullptr, [&] { ++ran; }, 0.1);
  }, true);
  target = nullptr;  // torn down on the main thread
  Clock::shared().advance(200);
  EXPECT_EQ(ran.load(), 1);
  doc->stop();
  doc->join();
}

TEST_F(ThreadTest, TimerWithADeadTargetInvalidatesItselfUnfired) {
  auto target = make<Object>();
  int fired = 0;
  auto t = Timer::scheduledTimerWithTimeInterval(0.1, true, [&](Timer&) { ++fired; }, target.get());
  Clock::shared().advance(250);
  EXPECT_EQ(fired, 2);
  target = nullptr;
  Clock::shared().advance(250);
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(t->isValid());
}

}  // namespace
}  // namespace mira::platform
