#include "velloria/runtime/ThreadLocalStore.h"

#include <algorithm>

#include "platform/clock/SystemInfo.h"
#include "velloria/runtime/TrackedHeap.h"

namespace velloria {

namespace detail {
thread_local constinit ThreadStore* t_thread_store = nullptr;
thread_local constinit uintptr_t t_fallback_stack_limit = 0;
}  // namespace detail

#if defined(__SANITIZE_ADDRESS__)
#define MIRA_ASAN_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRA_ASAN_FRAMES 1
#endif
#endif

#ifdef MIRA_ASAN_FRAMES
// AddressSanitizer pads every frame with red zones; the sanitizer build gets a proportionally larger
// budget so that it reaches the same recursion depths as the release build.
constexpr uint32_t kFrameScale = 4;
#else
constexpr uint32_t kFrameScale = 1;
#endif

uint32_t ComputeStackBudget(bool readable, uint64_t soft, uint64_t hard) noexcept {
  uint64_t s = 1048576;
  if (readable) {
    if (soft != UINT64_MAX && soft < s) s = soft;
    if (hard != UINT64_MAX && hard < s) s = hard;
  }
  const uint64_t budget = s > 2048 ? s - 2048 : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(budget, 131072));
}

namespace {

// What a thread's stack limit is computed from. The resource limit and the thread's stack area do
// not change while the thread lives, and reading the area can be costly (for the main thread the C
// library parses /proc/self/maps), so each thread reads them once, however often a store is created
// and destroyed on it.
struct StackFacts {
  bool known;
  bool readable;
  bool bounded;
  uint64_t soft;
  uint64_t hard;
  uintptr_t low;
  uintptr_t high;
};
thread_local constinit StackFacts t_stack_facts{};

const StackFacts& ThreadStackFacts() {
  StackFacts& f = t_stack_facts;
  if (!f.known) {
    f.readable = mira::platform::StackResourceLimit(&f.soft, &f.hard);
    f.bounded = mira::platform::CurrentThreadStackBounds(&f.low, &f.high);
    f.known = true;
  }
  return f;
}

__attribute__((noinline)) uintptr_t ComputeStackLimit() {
  const StackFacts& f = ThreadStackFacts();
  const uint64_t budget = uint64_t{ComputeStackBudget(f.readable, f.soft, f.hard)} * kFrameScale;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t limit = here > budget ? here - budget : 0;
  // Never let the limit lie below the thread's real stack (small thread stacks).
  if (f.bounded && here > f.low && here <= f.high && limit < f.low) limit = f.low;
  return limit;
}

}  // namespace

namespace detail {
uintptr_t ComputeFallbackStackLimit() noexcept {
  t_fallback_stack_limit = ComputeStackLimit();
  if (!t_fallback_stack_limit) t_fallback_stack_limit = 1;
  return t_fallback_stack_limit;
}
}  // namespace detail

template <class Traits>
ThreadLocalStore<Traits>::ThreadLocalStore() : stack_limit(ComputeStackLimit()) {}

template class ThreadLocalStore<KZ3AppTraits>;

void SetCurrentThreadLocalStore(ThreadStore* store) noexcept { detail::t_thread_store = store; }

TransientHeap& CurrentTransientHeap() {
  ThreadStore* s = CurrentThreadLocalStore();
  if (!s) ThrowRuntimeError(kVellorRuntimeOperationErr);
  return s->heap;
}

void ThrowStackLimit() { ThrowRuntimeError(kVellorRuntimeStackLimitErr); }

namespace detail {

ThreadStore* CreateThreadStore() noexcept {
  void* p = kz4::tracked_malloc_nothrow(sizeof(ThreadStore));
  if (!p) return nullptr;
  auto* store = ::new (p) ThreadStore();
  t_thread_store = store;
  return store;
}

void DestroyThreadStore(ThreadStore* store) noexcept {
  if (!store) return;
  if (t_thread_store == store) t_thread_store = nullptr;
  kz4::tracked_delete(store);
}

}  // namespace detail

ThreadLocalStoreScope::ThreadLocalStoreScope() noexcept {
  if (CurrentThreadLocalStore()) return;
  created_ = detail::CreateThreadStore();
  registered_ = created_ != nullptr;
}

ThreadLocalStoreScope::~ThreadLocalStoreScope() {
  if (registered_) detail::DestroyThreadStore(created_);
}

}  // namespace velloria
