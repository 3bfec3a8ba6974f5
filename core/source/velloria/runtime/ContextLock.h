// The engine lock. One thread at a time runs engine code: a thread enters by taking a ContextLock,
// which takes the engine-wide mutex and puts the thread's store into the turn-taking ring. Long loops
// charge a shared time budget with ConsumeTimeSlice; when it runs out the turn passes to the next
// thread in the ring. Threads that block for something outside the engine leave the ring and release
// the mutex meanwhile (ScopedContextUnlock, YieldingWait).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "velloria/runtime/AppTraits.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria {

// A condition and its shared mutex, the shape YieldingWait and the thread events wait on.
struct WaitCondition {
  std::mutex mutex;
  std::condition_variable_any cv;
  // Locks and unlocks the mutex, then wakes every waiter.
  void NotifyAll();
};

inline constexpr int32_t kTimeBudget = 1000000;

template <class Traits>
class ContextLock;

// A turn lent by a thread inside the engine to helper threads that work for it while it waits (the
// bands of one page drawn side by side). Engine locks a borrowing helper takes lock the turn's own
// mutex instead of the engine mutex: the helpers take turns among themselves, and no other engine
// thread runs until the lender goes on.
struct LentTurn {
  std::recursive_mutex mutex;
};

// Marks the calling (helper) thread as borrowing `turn` for the scope.
class BorrowedTurnScope {
 public:
  explicit BorrowedTurnScope(LentTurn* turn) noexcept;
  ~BorrowedTurnScope();
  BorrowedTurnScope(const BorrowedTurnScope&) = delete;
  BorrowedTurnScope& operator=(const BorrowedTurnScope&) = delete;

 private:
  LentTurn* previous_;
};

namespace detail {
inline constinit std::atomic<int32_t> g_time_budget{kTimeBudget};
void TimeBudgetUsedUp();
// The engine mutex itself, for code outside the engine that must order itself with engine waits.
std::mutex& EngineMutex();
// The calling thread's outermost engine lock, null outside the engine.
extern thread_local constinit ContextLock<KZ3AppTraits>* t_lock;
}  // namespace detail

// Charges `cost` units; when the budget is used up, a thread inside the engine hands the turn to the
// next thread in the ring and sleeps until it comes back (then throws ThreadTerminationException if it
// was told to stop). Threads outside the engine (glyph workers, for one) charge nothing: the budget
// is the engine threads' turn-taking clock, and a shared counter hammered by many threads would
// serialise them.
inline void ConsumeTimeSlice(int32_t cost) {
  if (!detail::t_lock) return;
  if (detail::g_time_budget.fetch_sub(cost, std::memory_order_relaxed) - cost > 0) return;
  detail::TimeBudgetUsedUp();
}

template <class Traits>
class ContextLock {
 public:
  // Nested locks on a thread already inside the engine change nothing.
  explicit ContextLock(KZ3ApplicationContext<Traits>* context);
  ~ContextLock();
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;

  KZ3ApplicationContext<Traits>* context() const noexcept { return context_; }
  bool outermost() const noexcept { return outermost_; }
  bool owns() const noexcept { return lock_.owns_lock(); }
  // The engine mutex as held by the thread's outermost lock (waits release it through this).
  std::unique_lock<std::mutex>& mutex_lock() noexcept { return lock_; }

 private:
  KZ3ApplicationContext<Traits>* context_;
  std::unique_lock<std::mutex> lock_;
  std::unique_lock<std::recursive_mutex> borrowed_;  // a helper's lock of its lent turn
  ThreadLocalStore<Traits>* created_store_ = nullptr;
  bool outermost_ = false;
};

extern template class ContextLock<KZ3AppTraits>;
using EngineLock = ContextLock<KZ3AppTraits>;

// The calling thread's outermost lock, or null when it is outside the engine.
EngineLock* CurrentContextLock() noexcept;
inline bool HoldsEngineLock() noexcept { return CurrentContextLock() != nullptr; }

// Leaves the ring and releases the engine mutex for the scope (joins, pool waits); relocks and
// rejoins as turn holder at scope end. Does nothing on a thread outside the engine.
class ScopedContextUnlock {
 public:
  ScopedContextUnlock();
  ~ScopedContextUnlock();
  ScopedContextUnlock(const ScopedContextUnlock&) = delete;
  ScopedContextUnlock& operator=(const ScopedContextUnlock&) = delete;

 private:
  EngineLock* lock_ = nullptr;
};

// Puts the lock back in the thread's slot and the thread's store into the ring as turn holder.
void RejoinTurnRing(EngineLock& lock);

// Waits on `c` with the engine mutex as the external lock, out of the ring meanwhile; rejoins as turn
// holder and throws ThreadTerminationException when the thread was told to stop. The caller holds the
// engine lock.
void YieldingWait(WaitCondition& c);

// Hands the turn to the ring successor and waits for it to come back, as a used-up budget does.
void HandOffTurn();

// Sets the stop flag of `store` and wakes the condition it waits on, if any.
void RequestStop(ThreadStore* store);
// Same for the store published in `slot`, read under the engine mutex: a thread clears its slot
// under that mutex before its store goes away, so a stop never reaches a freed store.
void RequestStop(std::atomic<ThreadStore*>& slot);

// Number of threads in the turn-taking ring (tests, diagnostics).
size_t TurnRingSize();

}  // namespace velloria
