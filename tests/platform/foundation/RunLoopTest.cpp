/*
 * Pins down the order in which run loops deliver performs, timers, main-queue blocks and file
 * descriptor events. Callbacks append words to a shared trace while the test moves a virtual clock
 * by hand, so the expected text is exact and no real time has to pass. Later tests add a second
 * thread and check where work runs, how waits and cancels behave across threads, and when settling
 * counts a thread as idle. Blocks capture locals by reference, so they must have run or been
 * cancelled before their test returns.
 */
#include "platform/foundation/RunLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "FoundationTestSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Locks.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"

namespace mira::platform {
namespace {

// A trace written from any thread.
class Trace {
 public:
  void add(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    if (!text_.empty()) text_ += ' ';
    text_ += s;
  }
  // Returns a copy made under the lock, so the caller can compare it while other threads go on
  // adding.
  std::string text() {
    std::lock_guard<std::mutex> g(m_);
    return text_;
  }

 private:
  std::mutex m_;
  std::string text_;
};

struct OrderCase {
  const char* name;
  std::function<void(Trace&)> run;  // schedules, then drives the loops
  const char* expected;
};

class RunLoopOrderTest : public VirtualClockTest {};

TEST_F(RunLoopOrderTest, CallbackOrders) {
  const OrderCase cases[] = {
      {"performs run first in first out",
       [](Trace& t) {
         // The letter is captured by value because s changes with each turn of the loop, while the
         // trace is shared by reference.
         for (const char* s : {"a", "b", "c"}) RunLoop::main().perform([&t, s] { t.add(s); });
         Clock::shared().settle();
       },
       "a b c"},
      {"a delay of 0 runs after the current event and after what was queued before it",
       [](Trace& t) {
         RunLoop::main().perform([&t] {
           t.add("a");
           // At this point b is already queued, so x goes behind it. A delay of 0 therefore never
           // means running inside the current event.
           performAfterDelay(nullptr, [&t] { t.add("x"); }, 0);
           t.add("a-end");
         });
         RunLoop::main().perform([&t] { t.add("b"); });
         Clock::shared().settle();
       },
       "a a-end b x"},
      {"delays of 0 interleave with main-queue blocks",
       [](Trace& t) {
         performAfterDelay(nullptr, [&t] { t.add("p1"); }, 0);
         MainQueue::async([&t] { t.add("q1"); });
         performAfterDelay(nullptr, [&t] { t.add("p2"); }, 0);
         MainQueue::async([&t] { t.add("q2"); });
         Clock::shared().settle();
       },
       "p1 q1 p2 q2"},
      {"timers fire in date order, ties in scheduling order, only when due",
       [](Trace& t) {
         Timer::scheduledTimerWithTimeInterval(0.2, false, [&t](Timer&) { t.add("t200"); });
         Timer::scheduledTimerWithTimeInterval(0.1, false, [&t](Timer&) { t.add("t100a"); });
         Timer::scheduledTimerWithTimeInterval(0.1, false, [&t](Timer&) { t.add("t100b"); });
         // Timer intervals are in seconds but advance takes milliseconds. After 99 the two 0.1
         // timers are 1 ms short, the next 1 makes both due, and 100 more reaches the 0.2 timer.
         Clock::shared().advance(99);
         t.add("|");
         Clock::shared().advance(1);
         t.add("|");
         Clock::shared().advance(100);
       },
       "| t100a t100b | t200"},
      {"a repeating timer fires once per interval until invalidated",
       [](Trace& t) {
         int n = 0;
         auto timer = Timer::scheduledTimerWithTimeInterval(0.05, true, [&t, &n](Timer& self) {
           t.add("tick" + std::to_string(++n));
           if (n == 3) self.invalidate();
         });
         // 500 ms has room for ten intervals of 50 ms, so only the invalidate in the third tick
         // keeps the trace at three.
         Clock::shared().advance(500);
         t.add(timer->isValid() ? "valid" : "invalid");
       },
       "tick1 tick2 tick3 invalid"},
      {"tracking mode runs common entries and holds default ones back",
       [](Trace& t) {
         performAfterDelay(nullptr, [&t] { t.add("default"); }, 0);
         MainQueue::async([&t] { t.add("common"); });
         RunLoop::main().perform([&t] { t.add("tracking"); }, nullptr, RunLoopMode::Tracking);
         // The default-mode perform was queued first but is passed over here. It stays queued and
         // runs in the settle below.
         RunLoop::main().runMode(RunLoopMode::Tracking, 0);
         t.add("|");
         Clock::shared().settle();
       },
       "common tracking | default"},
      {"performs cancelled by target never run; others do",
       [](Trace& t) {
         auto a = make<Object>();
         auto b = make<Object>();
         performAfterDelay(a.get(), [&t] { t.add("a0"); }, 0);
         performAfterDelay(b.get(), [&t] { t.add("b0"); }, 0);
         performAfterDelay(a.get(), [&t] { t.add("a1"); }, 1);
         performAfterDelay(b.get(), [&t] { t.add("b1"); }, 1);
         // Takes out both performs for a, the immediate one and the one due in a second. Those for
         // b stay, and advancing 1000 ms reaches the later one.
         cancelPreviousPerformRequests(a.get());
         Clock::shared().advance(1000);
       },
       "b0 b1"},
      {"a delayed perform whose target died never runs",
       [](Trace& t) {
         auto a = make<Object>();
         performAfterDelay(a.get(), [&t] { t.add("dead"); }, 0.5);
         performAfterDelay(a.get(), [&t] { t.add("dead0"); }, 0);
         // Drops the only Ref, so neither perform has a living target when its time comes. The
         // untargeted one with the same 0.5 delay shows that the date was really reached.
         a = nullptr;
         performAfterDelay(nullptr, [&t] { t.add("untargeted"); }, 0.5);
         Clock::shared().advance(1000);
       },
       "untargeted"},
  };
  // The cases share one fixture and its loops, but each gets a new trace. A case must leave
  // nothing pending, or a later one would run a block whose trace is gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trace t;
    c.run(t);
    EXPECT_EQ(t.text(), c.expected);
  }
}

TEST_F(RunLoopOrderTest, FileDescriptorsAreWatchedInTheDefaultModeOnly) {
  int fds[2];
  // With O_NONBLOCK the read loop in the callback ends when the pipe is empty instead of hanging
  // there.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  Trace t;
  uint64_t id = RunLoop::main().addFileDescriptor(fds[0], POLLIN, [&](short revents) {
    char c;
    while (read(fds[0], &c, 1) == 1) t.add(std::string("read:") + c);
    if (revents & POLLHUP) t.add("hup");
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // The byte is already waiting, but a tracking pass must leave it alone. That is why the bar
  // comes before the read in the expected text.
  RunLoop::main().runMode(RunLoopMode::Tracking, 0);
  t.add("|");
  RunLoop::main().runMode(RunLoopMode::Default, 0);
  RunLoop::main().removeFileDescriptor(id);
  // Nobody watches the pipe any more, so this byte stays unread and y never shows up in the trace.
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  RunLoop::main().runMode(RunLoopMode::Default, 0);
  EXPECT_EQ(t.text(), "| read:x");
  close(fds[0]);
  close(fds[1]);
}

TEST_F(RunLoopOrderTest, TimersAndPerformsRunOnTheirOwnThread) {
  auto doc = make<Thread>("document");
  doc->start();
  Trace t;
  Thread* seenByTimer = nullptr;
  Thread* seenByPerform = nullptr;
  // Waiting makes sure the document timer is scheduled before the main one and before the clock
  // moves.
  performOnThread(*doc, nullptr, [&] {
    seenByPerform = Thread::current();
    Timer::scheduledTimerWithTimeInterval(0.25, false, [&](Timer&) {
      seenByTimer = Thread::current();
      t.add("doc-timer");
      MainQueue::async([&] { t.add("main-after-timer"); });
    });
  }, /*waitUntilDone=*/true);
  Timer::scheduledTimerWithTimeInterval(0.25, false, [&](Timer&) { t.add("main-timer"); });
  Clock::shared().advance(250);
  // Both timers are due at 250 ms. The document timer was scheduled first, and the block it sends
  // to the main queue runs before the main timer.
  EXPECT_EQ(t.text(), "doc-timer main-after-timer main-timer");
  EXPECT_EQ(seenByPerform, doc.get());
  EXPECT_EQ(seenByTimer, doc.get());
  doc->stop();
  doc->join();
}

// Atomic because work for the main loop can be queued from another thread, as the document thread
// does below.
std::atomic<int> gMainWakes{0};

TEST_F(RunLoopOrderTest, WorkQueuedOnTheMainLoopCallsItsWakeHandler) {
  // A main thread waiting in a window system's event queue hears of work from any thread: a
  // perform from another thread, one of its own, a timer. Work queued on another loop does not
  // call it, and neither does anything after the handler is taken away.
  RunLoop::setMainWakeHandler([] { gMainWakes.fetch_add(1); });
  // The counter is global and outlives a run of the test, so it starts again from zero here.
  gMainWakes.store(0);
  auto doc = make<Thread>("document");
  doc->start();
  Trace t;
  performOnThread(*doc, nullptr, [&] { performOnMainThread(nullptr, [&] { t.add("from-doc"); }, false); }, true);
  EXPECT_EQ(gMainWakes.load(), 1);
  RunLoop::main().perform([&] { t.add("own"); });
  EXPECT_EQ(gMainWakes.load(), 2);
  Timer::scheduledTimerWithTimeInterval(0.25, false, [&](Timer&) { t.add("timer"); });
  EXPECT_EQ(gMainWakes.load(), 3);
  performOnThread(*doc, nullptr, [] {}, true);
  EXPECT_EQ(gMainWakes.load(), 3);
  RunLoop::setMainWakeHandler(nullptr);
  RunLoop::main().perform([&] { t.add("unheard"); });
  EXPECT_EQ(gMainWakes.load(), 3);
  Clock::shared().advance(250);
  // The handler only announces work. The perform queued after it was taken away still runs in its
  // turn, and the timer comes last because it is not due until 250 ms.
  EXPECT_EQ(t.text(), "from-doc own unheard timer");
  doc->stop();
  doc->join();
}

TEST_F(RunLoopOrderTest, WaitingOnTheOwnThreadRunsInline) {
  Trace t;
  // Queuing the block and then waiting for it would never end, since the waiting thread is the one
  // that has to run it. It runs on the spot instead.
  performOnMainThread(nullptr, [&] { t.add("inline"); }, /*waitUntilDone=*/true);
  t.add("after");
  auto doc = make<Thread>("document");
  doc->start();
  performOnThread(*doc, nullptr, [&] {
    performOnThread(*doc, nullptr, [&] { t.add("doc-inline"); }, true);
    t.add("doc-after");
  }, true);
  EXPECT_EQ(t.text(), "inline after doc-inline doc-after");
  doc->stop();
  doc->join();
}

TEST_F(RunLoopOrderTest, CancelFromAnotherThreadIsExact) {
  auto doc = make<Thread>("document");
  doc->start();
  auto a = make<Object>();
  auto b = make<Object>();
  Trace t;
  // Main-thread performs for two targets; the document thread cancels one of them.
  for (int i = 0; i < 3; ++i) {
    // The targets alternate in the queue, so the cancel has to pick entries out of the middle and
    // keep the rest in order.
    RunLoop::main().perform([&t] { t.add("a"); }, a.get());
    RunLoop::main().perform([&t] { t.add("b"); }, b.get());
  }
  performOnThread(*doc, nullptr, [&] { cancelPreviousPerformRequests(a.get()); }, true);
  Clock::shared().settle();
  EXPECT_EQ(t.text(), "b b b");
  doc->stop();
  doc->join();
}

TEST_F(RunLoopOrderTest, SettleCountsAThreadBlockedInAConditionAsIdle) {
  auto doc = make<Thread>("document");
  doc->start();
  Condition c;
  bool go = false;
  Trace t;
  // This perform must not be waited for: the block only finishes after the main thread has set go
  // further down.
  performOnThread(*doc, nullptr, [&] {
    c.lock();
    while (!go) c.wait();
    c.unlock();
    t.add("woken");
  }, false);
  Clock::shared().settle();  // returns although the thread waits
  t.add("settled");
  c.lock();
  // The flag changes under the same lock that the waiting thread holds when it tests it, so the
  // signal cannot fall between its test and its wait.
  go = true;
  c.signal();
  c.unlock();
  Clock::shared().settle();  // the signal is handed over: settle waits for the woken thread
  t.add("again");
  EXPECT_EQ(t.text(), "settled woken again");
  doc->stop();
  doc->join();
}

TEST_F(RunLoopOrderTest, AMainThreadWaitForADateLetsVirtualTimePass) {
  Trace t;
  const double start = Clock::shared().now();
  Timer::scheduledTimerWithTimeInterval(0.5, false, [&](Timer&) { t.add("timer"); });
  performAfterDelay(nullptr, [&] { t.add("late"); }, 2.0);
  RunLoop::main().runUntilDate(start + 1.0);  // a modal wait: returns at its date, not later
  t.add("returned");
  EXPECT_DOUBLE_EQ(Clock::shared().now(), start + 1.0);
  // The clock stands at start + 1.0, so another 1000 ms lands exactly on the 2.0 second perform.
  Clock::shared().advance(1000);
  EXPECT_EQ(t.text(), "timer returned late");
}

TEST_F(RunLoopOrderTest, PerformOnAFinishedThreadDoesNotBlock) {
  auto doc = make<Thread>("document");
  doc->start();
  doc->stop();
  doc->join();
  bool ran = false;
  // The thread has ended and can no longer run the block. The call has to return even though it
  // was asked to wait, and the block is dropped.
  performOnThread(*doc, nullptr, [&] { ran = true; }, true);
  EXPECT_FALSE(ran);
}

TEST_F(RunLoopOrderTest, SettleOffTheMainThreadIsAConsistencyStop) {
  auto doc = make<Thread>("document");
  doc->start();
  bool stopped = false;
  performOnThread(*doc, nullptr, [&] {
    // The stop is caught on the thread that raises it. Only the flag crosses over, and the main
    // thread reads it after the wait.
    try {
      Clock::shared().settle();
    } catch (const ConsistencyStop&) {
      stopped = true;
    }
  }, true);
  EXPECT_TRUE(stopped);
  doc->stop();
  doc->join();
}

}  // namespace
}  // namespace mira::platform
