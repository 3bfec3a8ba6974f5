#include "platform/clock/SystemInfo.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace mira::platform {

unsigned ProcessorCount() noexcept {
  unsigned n = std::thread::hardware_concurrency();
  if (n == 0) {
    long c = sysconf(_SC_NPROCESSORS_ONLN);
    n = c > 0 ? static_cast<unsigned>(c) : 1;
  }
  return n;
}

uint64_t PhysicalMemoryBytes() noexcept {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

bool StackResourceLimit(uint64_t* soft, uint64_t* hard) noexcept {
  rlimit rl{};
  if (getrlimit(RLIMIT_STACK, &rl) != 0) return false;
  *soft = rl.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(rl.rlim_cur);
  *hard = rl.rlim_max == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(rl.rlim_max);
  return true;
}

namespace {

bool QueryThreadStackBounds(uintptr_t* low, uintptr_t* high) noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  size_t size = 0;
  size_t guard = 0;
  bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
  if (ok) pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  if (!ok || size == 0) return false;
  uintptr_t lo = reinterpret_cast<uintptr_t>(addr);
  uintptr_t hi = lo + size;
  // The reported area of a non-main thread includes its guard pages at the low end.
  if (guard < size) lo += guard;
  *low = lo;
  *high = hi;
  return true;
}

}  // namespace

bool CurrentThreadStackBounds(uintptr_t* low, uintptr_t* high) noexcept {
  // A thread's stack stays where it is for the thread's life, and asking is slow (for the main
  // thread the C library reads the process's memory map), so each thread asks once.
  thread_local struct Bounds {
    bool known = false;
    bool ok = false;
    uintptr_t low = 0, high = 0;
  } bounds;
  if (!bounds.known) {
    bounds.ok = QueryThreadStackBounds(&bounds.low, &bounds.high);
    bounds.known = true;
  }
  if (!bounds.ok) return false;
  *low = bounds.low;
  *high = bounds.high;
  return true;
}

}  // namespace mira::platform
