// A timer on a run loop, read against the shared Clock. A scheduled timer is kept by its loop until
// it is invalidated or, when it does not repeat, until it has fired. A timer made with a target keeps
// the target weakly: once the target is gone the timer invalidates itself without firing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

namespace mira::platform {

namespace detail {
struct TimerAccess;
}

class Timer : public Object {
 public:
  using Block = std::function<void(Timer&)>;

  // A timer not yet on a loop (RunLoop::addTimer schedules it).
  static Ref<Timer> timerWithTimeInterval(double seconds, bool repeats, Block block, Object* target = nullptr);
  // A timer on the current loop in the default mode.
  static Ref<Timer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block,
                                                   Object* target = nullptr);

  // Stops the timer for good; thread-safe.
  void invalidate();
  bool isValid() const { return valid_.load(); }
  // Runs the block now, without changing the schedule (an invalid timer does nothing).
  void fire();
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }
  // The clock date of the next firing.
  double fireDate() const;

 private:
  friend class RunLoop;
  friend struct RunLoop::Impl;
  friend struct detail::TimerAccess;
  friend void performAfterDelay(Object*, std::function<void()>, double, RunLoopMode);
  Timer(double seconds, bool repeats, Block block, Object* target);
  // Runs the block unless the target is gone; answers false when the timer should be dropped.
  bool fireFromLoop();

  double interval_;
  bool repeats_;
  Block block_;
  bool hasTarget_;
  Weak<Object> target_;
  const Object* targetAddress_;
  std::atomic<bool> valid_{true};
  std::atomic<int64_t> fireNs_{0};
  std::mutex loopMutex_;
  std::weak_ptr<RunLoop> loop_;  // guarded by loopMutex_
  bool isDelayedPerform_ = false;  // cancelled by cancelPreviousPerformRequests
};

}  // namespace mira::platform
