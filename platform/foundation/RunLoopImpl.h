// Internal to the foundation: what a run loop holds, shared by the loop, timers, performs and the
// clock's settling.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Scheduler.h"
#include "platform/foundation/Timer.h"

namespace mira::platform {

namespace detail {

// The hand-back of a perform-and-wait: granted when the perform has run or was cancelled.
struct Completion {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  ThreadMark* waiter = nullptr;  // the waiting thread's mark, raised while it waits
  void grant();
  void wait();
};

struct PerformItem {
  std::function<void()> fn;
  const void* target = nullptr;
  Ref<Object> strongTarget;  // performs on a thread keep their target alive
  RunLoopMode modes = RunLoopMode::Common;
  std::shared_ptr<Completion> completion;
  std::atomic<bool> claimed{false};  // run or cancelled, whichever came first
};

struct TimerEntry {
  int64_t fireNs;
  uint64_t seq;
  Ref<Timer> timer;
  RunLoopMode modes;
};

struct Source {
  int fd;
  short events;
  std::shared_ptr<std::function<void(short)>> fn;
};

// The loop's view of a timer's schedule.
struct TimerAccess {
  static void setFireNs(Timer& t, int64_t ns) { t.fireNs_.store(ns); }
  static void markFired(Timer& t) { t.valid_.store(false); }
  static bool fire(Timer& t) { return t.fireFromLoop(); }
  static bool isDelayedPerformFor(const Timer& t, const Object* target) {
    return t.isDelayedPerform_ && t.targetAddress_ == target;
  }
};

// One turn of `loop` in `mode` without waiting; answers whether anything ran.
bool RunOneTurn(RunLoop& loop, RunLoopMode mode);
// Whether a tracked loop counts as idle (called with the registry lock held).
bool LoopIsIdle(RunLoop::Impl& impl);
// The earliest timer of `impl` after the virtual cursor and at or before `limitNs`.
bool EarliestPendingTimer(RunLoop::Impl& impl, int64_t limitNs, int64_t* fireNs, uint64_t* seq);
bool MainLoopHasWork(RunLoopMode mode);
// The clock's settling, up to `limitNs`, running the main loop in `mode` (Clock.cpp).
void SettleUntil(int64_t limitNs, RunLoopMode mode);

struct Registry {
  std::mutex m;
  std::condition_variable cv;
  uint64_t generation = 0;
  std::vector<RunLoop::Impl*> loops;
};
Registry& GetRegistry();

}  // namespace detail

struct RunLoop::Impl {
  RunLoop* owner = nullptr;
  std::mutex m;
  std::deque<std::shared_ptr<detail::PerformItem>> performs;
  std::vector<detail::TimerEntry> timers;
  std::map<uint64_t, detail::Source> sources;
  uint64_t nextSource = 1;
  int wakeFd = -1;
  bool tracked = false;   // settle() waits for this loop (platform threads)
  bool waiting = false;   // the owner is parked waiting for work
  bool closed = false;    // the owner thread has ended: performs are dropped
  RunLoopMode waitMode = RunLoopMode::Default;
  bool stopRequested = false;
  std::vector<RunLoopMode> modeStack;  // touched by the owner thread only
  detail::ThreadMark mark;

  bool hasReadyWorkLocked(RunLoopMode mode) const;
  void wake() const;
};

}  // namespace mira::platform
