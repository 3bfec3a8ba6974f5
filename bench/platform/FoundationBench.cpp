// Costs of the foundation's run-loop machinery: queued performs, a perform-and-wait round trip to
// the document thread, timers through the virtual clock, weak-reference locking and notification
// delivery. No peer tool does the same work, so the figures are absolute.
#include <benchmark/benchmark.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"

namespace mira::platform {
namespace {

// The whole batch is queued before the loop is drained, so a batch of 1 shows the cost of a lone
// perform and a batch of 1000 spreads the draining over many.
void BM_MainLoopPerforms(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) RunLoop::main().perform([&n] { ++n; });
    // A limit of 0 keeps the loop from waiting for new work; it is run again until it reports
    // nothing handled.
    while (RunLoop::main().runMode(RunLoopMode::Default, 0)) {
    }
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MainLoopPerforms)->Arg(1)->Arg(1000);

// Each iteration hands one block to the thread and, through the final `true`, waits for it. The
// wait is also what lets both threads use the plain int `n` without a lock.
void BM_PerformAndWaitOnTheDocumentThread(benchmark::State& state) {
  auto doc = make<Thread>("document");
  doc->start();
  int n = 0;
  for (auto _ : state) performOnThread(*doc, nullptr, [&n] { ++n; }, true);
  // The thread is stopped and joined before `n` is read and goes out of scope.
  doc->stop();
  doc->join();
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations());
}
// Wall time is needed because the block runs on the other thread, whose CPU time the default
// measure leaves out.
BENCHMARK(BM_PerformAndWaitOnTheDocumentThread)->UseRealTime();

void BM_VirtualClockTimers(benchmark::State& state) {
  Clock::shared().useVirtualTime();
  int fired = 0;
  for (auto _ : state) {
    // One hundred one-shot timers with distinct intervals, 0.001 to 0.1, so they fall due one
    // after another.
    for (int i = 1; i <= 100; ++i) Timer::scheduledTimerWithTimeInterval(i * 0.001, false, [&fired](Timer&) { ++fired; });
    Clock::shared().advance(100);
  }
  // The clock is shared by the process, so it goes back to real time for the benchmarks that run
  // after this one.
  Clock::shared().useRealTime();
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_VirtualClockTimers);

void BM_WeakLock(benchmark::State& state) {
  auto o = make<Object>();
  // `o` stays alive through the loop, so the lock measured is the one that succeeds.
  Weak<Object> w(o);
  for (auto _ : state) benchmark::DoNotOptimize(w.lock());
}
BENCHMARK(BM_WeakLock);

void BM_NotificationToTenObservers(benchmark::State& state) {
  NotificationCenter center;
  std::vector<Ref<Object>> observers;
  int seen = 0;
  for (int i = 0; i < 10; ++i) {
    // The vector holds the references, as the center is given only raw pointers. One iteration is
    // one post, hence ten block calls.
    observers.push_back(make<Object>());
    center.addObserver(observers.back().get(), "N", nullptr, [&seen](const Notification&) { ++seen; });
  }
  for (auto _ : state) center.postNotificationName("N");
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_NotificationToTenObservers);

}  // namespace
}  // namespace mira::platform
