// Per-thread engine context: the stack limit for recursion checks, the thread's transient heap, its
// stop flag and its place in the engine's turn-taking ring.
#pragma once

#include <atomic>
#include <cstdint>

#include "velloria/runtime/AppTraits.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria {

struct WaitCondition;

template <class Traits>
class ThreadLocalStore {
 public:
  // Computes the stack limit from the creating frame and the thread's stack limits.
  ThreadLocalStore();
  ThreadLocalStore(const ThreadLocalStore&) = delete;
  ThreadLocalStore& operator=(const ThreadLocalStore&) = delete;

  // Lowest stack address the thread may use (the recursion check keeps 4096 bytes above it).
  uintptr_t stack_limit = 0;
  // Set by whoever stops the thread; checked after every wait and turn hand-off.
  std::atomic<bool> stop{false};
  // The thread's transient heap: 16384-byte chunks, 4096-byte large-object threshold.
  TransientHeap heap{16384, 4096};
  // The condition the thread sleeps on, so that a stop request can wake it.
  std::atomic<WaitCondition*> waited_condition{nullptr};
  // Links in the engine's turn-taking ring (guarded by the engine mutex).
  ThreadLocalStore* ring_next = nullptr;
  ThreadLocalStore* ring_prev = nullptr;
  ThreadLocalStore** ring = nullptr;
};

extern template class ThreadLocalStore<KZ3AppTraits>;
using ThreadStore = ThreadLocalStore<KZ3AppTraits>;

namespace detail {
// The thread's store slot; it does not own the store.
extern thread_local constinit ThreadStore* t_thread_store;
}  // namespace detail

inline ThreadStore* CurrentThreadLocalStore() noexcept { return detail::t_thread_store; }
void SetCurrentThreadLocalStore(ThreadStore* store) noexcept;

// The calling thread's transient heap; throws code 1 when the thread has no store.
TransientHeap& CurrentTransientHeap();

// Creates the calling thread's store when it has none and destroys it again at scope end.
class ThreadLocalStoreScope {
 public:
  ThreadLocalStoreScope() noexcept;
  ~ThreadLocalStoreScope();
  ThreadLocalStoreScope(const ThreadLocalStoreScope&) = delete;
  ThreadLocalStoreScope& operator=(const ThreadLocalStoreScope&) = delete;
  ThreadStore* created() const noexcept { return created_; }

 private:
  ThreadStore* created_ = nullptr;
  bool registered_ = false;
};

namespace detail {
// Builds a store on the tracked heap and puts it in the slot; null when out of memory.
ThreadStore* CreateThreadStore() noexcept;
// Clears the slot (if it holds `store`) and destroys the store with its heap.
void DestroyThreadStore(ThreadStore* store) noexcept;
}  // namespace detail

// Stack budget from the stack resource limit: S = 1 MiB, lowered to a finite soft limit below it,
// then to a finite hard limit below that; the budget is S - 2048, at most 128 KiB. `readable` false
// (or UINT64_MAX limits) means no limit.
uint32_t ComputeStackBudget(bool readable, uint64_t soft, uint64_t hard) noexcept;

[[noreturn]] void ThrowStackLimit();

namespace detail {
// Limit used by threads that run engine code without a store: computed as a store would compute it,
// at the thread's first check.
extern thread_local constinit uintptr_t t_fallback_stack_limit;
uintptr_t ComputeFallbackStackLimit() noexcept;
}  // namespace detail

// Recursion check, done on entry by every recursive routine: throws code 4 when the stack has grown
// to within 4096 bytes of the thread's limit. The frame address is the real stack even when a
// sanitizer moves locals elsewhere.
__attribute__((always_inline)) inline void CheckStackBudget() {
  const ThreadStore* s = detail::t_thread_store;
  uintptr_t limit;
  if (s) {
    limit = s->stack_limit;
  } else {
    limit = detail::t_fallback_stack_limit;
    if (!limit) limit = detail::ComputeFallbackStackLimit();
  }
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here <= limit + 4096) ThrowStackLimit();
}

}  // namespace velloria
