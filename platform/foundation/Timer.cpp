/*
 * Holds a timer's clock deadline, its block and its weak hold on a target. invalidate() and firing
 * meet only in the atomic valid flag, so stopping takes no lock around the block. fire() and the
 * loop share fireFromLoop(), which pins the target first.
 */
#include "platform/foundation/Timer.h"

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoopImpl.h"

namespace mira::platform {

Timer::Timer(double seconds, bool repeats, Block block, Object* target)
    : interval_(seconds > 0 ? seconds : 0),
      repeats_(repeats),
      block_(std::move(block)),
      hasTarget_(target != nullptr),
      target_(target),
      targetAddress_(target) {
  // A negative interval has become 0, so the date is now; 0.25 s adds 250000000 ns.
  fireNs_.store(Clock::shared().nowNanoseconds() + std::llround(interval_ * 1e9));
}

Ref<Timer> Timer::timerWithTimeInterval(double seconds, bool repeats, Block block, Object* target) {
  return Ref<Timer>::adopt(new Timer(seconds, repeats, std::move(block), target));
}

Ref<Timer> Timer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block, Object* target) {
  Ref<Timer> t = timerWithTimeInterval(seconds, repeats, std::move(block), target);
  RunLoop::current().addTimer(t.get(), RunLoopMode::Default);
  return t;
}

void Timer::invalidate() {
  // The exchange lets one caller through; repeated calls do no second wake.
  if (!valid_.exchange(false)) return;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard<std::mutex> g(loopMutex_);
    loop = loop_.lock();
  }
  // The loop drops the entry on its next turn; waking it lets settle() see the change at once.
  if (loop) loop->impl().wake();
  detail::NotifyIdleChange();
}

void Timer::fire() {
  if (!isValid()) return;
  fireFromLoop();
}

bool Timer::fireFromLoop() {
  Ref<Object> keep;
  if (hasTarget_) {
    // The strong reference keeps the target alive until the block returns.
    keep = target_.lock();
    if (!keep) return false;
  }
  if (block_) block_(*this);
  return true;
}

double Timer::fireDate() const { return fireNs_.load() / 1e9; }

}  // namespace mira::platform
