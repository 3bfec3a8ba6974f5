#include "velloria/runtime/ThreadEvent.h"

namespace velloria {

ThreadEvent::ThreadEvent(KZ3ApplicationContext<KZ3AppTraits>* context, bool manual_reset, bool initially_signalled)
    : context_(context),
      uses_engine_lock_(HoldsEngineLock()),
      signalled_(initially_signalled),
      manual_reset_(manual_reset) {}

void ThreadEvent::Signal() {
  if (!uses_engine_lock_) {
    std::lock_guard<std::mutex> g(own_mutex_);
    signalled_.store(true);
    condition_.cv.notify_all();
    return;
  }
  const bool inside = HoldsEngineLock();
  {
    // Waiters check the flag under the engine mutex; a signaller outside the engine takes it so the
    // wake-up cannot fall between a waiter's check and its wait.
    std::unique_lock<std::mutex> g;
    if (!inside) g = std::unique_lock<std::mutex>(detail::EngineMutex());
    signalled_.store(true);
    if (manual_reset_) {
      condition_.NotifyAll();
    } else {
      { std::lock_guard<std::mutex> g(condition_.mutex); }
      condition_.cv.notify_one();
    }
  }
  if (!manual_reset_ && inside) HandOffTurn();
}

void ThreadEvent::Wait() {
  if (uses_engine_lock_ && HoldsEngineLock()) {
    while (!signalled_.load()) YieldingWait(condition_);
    if (!manual_reset_) signalled_.store(false);
    return;
  }
  if (uses_engine_lock_) {
    // Created inside the engine, waited on from outside it: wait on the engine mutex, out of the ring.
    std::unique_lock<std::mutex> g(detail::EngineMutex());
    condition_.cv.wait(g, [this] { return signalled_.load(); });
    if (!manual_reset_) signalled_.store(false);
    return;
  }
  // An event from outside the engine is waited on without holding the engine: the signaller may
  // need the engine before it gets to signal.
  ScopedContextUnlock unlock;
  std::unique_lock<std::mutex> g(own_mutex_);
  condition_.cv.wait(g, [this] { return signalled_.load(); });
  if (ThreadStore* s = CurrentThreadLocalStore(); s && s->stop.load()) throw ThreadTerminationException();
  if (!manual_reset_) signalled_.store(false);
}

void ThreadEvent::Reset() {
  if (uses_engine_lock_) {
    std::unique_lock<std::mutex> g;
    if (!HoldsEngineLock()) g = std::unique_lock<std::mutex>(detail::EngineMutex());
    signalled_.store(false);
    return;
  }
  std::lock_guard<std::mutex> g(own_mutex_);
  signalled_.store(false);
}

}  // namespace velloria
