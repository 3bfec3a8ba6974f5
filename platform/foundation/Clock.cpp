/*
 * Supplies the time that timers and dates run on, taken from the system or from a virtual clock
 * that moves only on request. On the virtual clock, SettleUntil moves a cursor to the earliest
 * timer, wakes its loop and waits for idleness before the next; TimerIsDue answers from that
 * cursor. Both share one state behind a mutex.
 */
#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/RunLoopImpl.h"
#include "platform/foundation/Value.h"

namespace mira::platform {
namespace {

struct ClockState {
  std::mutex m;
  bool virtualTime = false;
  double epoch = 0;
  // The virtual release cursor: timers at or before (ns, seq) may fire.
  int64_t ns = 0;
  uint64_t seq = 0;
};

ClockState& State() {
  // Not deleted, so threads still running at exit can lock it.
  static ClockState* s = new ClockState;
  return *s;
}

int64_t RealNanoseconds() {
  static const auto origin = std::chrono::steady_clock::now();
  // Offset so real time never starts at 0 (a fire date of 0 reads as "now" everywhere).
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count() +
         1'000'000'000;
}

// Starts at 1, so a cursor sequence of 0 comes before every timer with the same time.
std::atomic<uint64_t> gSequence{1};

}  // namespace

namespace detail {

// Runs the main loop (in `mode`) and waits for the tracked threads until all are idle; on the
// virtual clock releases, one at a time, every timer due at or before `limitNs`.
void SettleUntil(int64_t limitNs, RunLoopMode mode) {
  if (!RunLoop::isMainThread()) MIRA_CONSISTENCY_FAILURE();
  RunLoop& main = RunLoop::main();
  detail::Registry& r = detail::GetRegistry();
  ClockState& c = State();
  for (;;) {
    if (detail::RunOneTurn(main, mode)) continue;
    bool isVirtual;
    {
      std::lock_guard<std::mutex> g(c.m);
      isVirtual = c.virtualTime;
    }
    RunLoop::Impl* owner = nullptr;
    int64_t fireNs = 0;
    uint64_t seq = 0;
    {
      std::unique_lock<std::mutex> lk(r.m);
      // Read under the registry lock, so a change made before the wait begins is still noticed.
      const uint64_t generation = r.generation;
      bool idle = true;
      for (RunLoop::Impl* impl : r.loops) {
        if (impl != &main.impl() && !detail::LoopIsIdle(*impl)) {
          idle = false;
          break;
        }
      }
      // Another thread may have queued main-loop work since the turn above, so idleness is
      // confirmed under the lock.
      if (idle && detail::MainLoopHasWork(mode)) continue;
      if (!idle) {
        // The timeout only guards against a missed wake; progress is signalled.
        r.cv.wait_for(lk, std::chrono::milliseconds(20), [&] { return r.generation != generation; });
        continue;
      }
      if (isVirtual) {
        for (RunLoop::Impl* impl : r.loops) {
          int64_t f;
          uint64_t s;
          // Picks the smallest time, then the smallest sequence: of (5, 7) and (5, 3) the second
          // goes first.
          if (detail::EarliestPendingTimer(*impl, limitNs, &f, &s) &&
              (!owner || f < fireNs || (f == fireNs && s < seq))) {
            owner = impl;
            fireNs = f;
            seq = s;
          }
        }
      }
    }
    // On real time no owner is chosen, so this ends once all loops are idle, without waiting for
    // future timers.
    if (!owner) break;
    {
      std::lock_guard<std::mutex> g(c.m);
      // The cursor must move before the wake, or the woken loop would find its timer not yet due.
      c.ns = fireNs;
      c.seq = seq;
    }
    owner->wake();
  }
  std::lock_guard<std::mutex> g(c.m);
  if (c.virtualTime && limitNs > c.ns) {
    // Covers the rest of the step after the last timer released.
    c.ns = limitNs;
    c.seq = 0;
  }
}

bool TimerIsDue(int64_t fireNs, uint64_t seq) {
  ClockState& c = State();
  std::lock_guard<std::mutex> g(c.m);
  if (!c.virtualTime) return fireNs <= RealNanoseconds();
  // With the cursor at (2000, 4), timer (2000, 4) is due and (2000, 5) waits.
  return fireNs < c.ns || (fireNs == c.ns && seq <= c.seq);
}

uint64_t NextTimerSequence() { return gSequence.fetch_add(1); }

}  // namespace detail

Clock& Clock::shared() {
  static Clock clock;
  return clock;
}

void Clock::useVirtualTime(double epoch) {
  ClockState& c = State();
  std::lock_guard<std::mutex> g(c.m);
  c.virtualTime = true;
  c.epoch = epoch;
  // The same one-second start as real time; date() subtracts it again.
  c.ns = 1'000'000'000;
  c.seq = 0;
}

void Clock::useRealTime() {
  ClockState& c = State();
  std::lock_guard<std::mutex> g(c.m);
  c.virtualTime = false;
}

bool Clock::isVirtual() const {
  ClockState& c = State();
  std::lock_guard<std::mutex> g(c.m);
  return c.virtualTime;
}

int64_t Clock::nowNanoseconds() const {
  ClockState& c = State();
  std::lock_guard<std::mutex> g(c.m);
  return c.virtualTime ? c.ns : RealNanoseconds();
}

double Clock::now() const { return nowNanoseconds() / 1e9; }

Date Clock::date() const {
  ClockState& c = State();
  std::lock_guard<std::mutex> g(c.m);
  // With epoch 100 and ns at 3.5 seconds this gives 102.5.
  if (c.virtualTime) return Date(c.epoch + (c.ns - 1'000'000'000) / 1e9);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return Date(std::chrono::duration<double>(since).count());
}

void Clock::advance(double milliseconds) {
  // Rounds to the nearest nanosecond; a negative step becomes 0.
  const int64_t step = std::max<int64_t>(0, static_cast<int64_t>(milliseconds * 1e6 + 0.5));
  // On real time the step is ignored: nothing sleeps, and only present work is settled.
  detail::SettleUntil(isVirtual() ? nowNanoseconds() + step : nowNanoseconds(), RunLoopMode::Default);
}

void Clock::settle() { detail::SettleUntil(nowNanoseconds(), RunLoopMode::Default); }

}  // namespace mira::platform
