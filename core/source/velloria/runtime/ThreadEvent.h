// Events between engine threads. An event created inside the engine waits through YieldingWait (out
// of the turn ring) and, with automatic reset, its Signal hands the engine turn on, so two threads
// passing an automatic-reset event back and forth strictly alternate.
#pragma once

#include <atomic>

#include "velloria/runtime/AppTraits.h"
#include "velloria/runtime/ContextLock.h"

namespace velloria {

class ThreadEvent {
 public:
  // Records whether the creating thread holds the engine lock.
  ThreadEvent(KZ3ApplicationContext<KZ3AppTraits>* context, bool manual_reset, bool initially_signalled);
  ThreadEvent(const ThreadEvent&) = delete;
  ThreadEvent& operator=(const ThreadEvent&) = delete;

  // Sets the event and wakes waiters; an automatic-reset event signalled from inside the engine then
  // hands the turn to the ring successor (which may throw ThreadTerminationException).
  void Signal();
  // Waits until signalled; an automatic-reset event is cleared again by the wait. Throws
  // ThreadTerminationException when the waiting thread was told to stop.
  void Wait();
  // Clears the signalled flag.
  void Reset();

  bool signalled() const noexcept { return signalled_.load(); }
  bool uses_engine_lock() const noexcept { return uses_engine_lock_; }
  KZ3ApplicationContext<KZ3AppTraits>* context() const noexcept { return context_; }

 private:
  KZ3ApplicationContext<KZ3AppTraits>* context_;
  WaitCondition condition_;
  std::mutex own_mutex_;
  const bool uses_engine_lock_;
  std::atomic<bool> signalled_;
  const bool manual_reset_;
};

}  // namespace velloria
