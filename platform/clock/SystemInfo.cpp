#include "platform/clock/SystemInfo.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <sys/auxv.h>

#include <cstring>

// The C library's record of where the stack pointer was when the program started.
extern "C" void* __libc_stack_end;
#endif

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

// The main thread's stack as the C library reports it, without the reading and parsing of the
// process's memory map that the library's answer takes: the system puts the program's name at the
// top of the stack, followed by one null word, and the library reports the stack from the page
// above where the program started, down to the resource limit counted from the top. False for
// any other thread, and when the facts it counts on do not hold.
bool MainThreadStackBounds(uintptr_t* low, uintptr_t* high) noexcept {
#if defined(__GLIBC__) && defined(AT_EXECFN)
  if (getpid() != gettid()) return false;
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  rlimit rl{};
  if (!name || getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return false;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return false;
  const auto page = static_cast<uintptr_t>(pageSize);
  const uintptr_t nameEnd = reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
  const uintptr_t top = (nameEnd + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(__libc_stack_end) & ~(page - 1)) + page;
  if (nameEnd != top || end > top || rl.rlim_cur <= top - end) return false;
  const uintptr_t size = (static_cast<uintptr_t>(rl.rlim_cur) - (top - end)) & ~(page - 1);
  if (size == 0 || size > end) return false;
  *low = end - size;
  *high = end;
  return true;
#else
  (void)low, (void)high;
  return false;
#endif
}

}  // namespace

bool ReportedThreadStackBounds(uintptr_t* low, uintptr_t* high) noexcept {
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

bool CurrentThreadStackBounds(uintptr_t* low, uintptr_t* high) noexcept {
  // A thread's stack stays where it is for the thread's life, and asking the C library is slow (for
  // the main thread it reads the process's memory map, which is found faster here), so each thread
  // asks once.
  thread_local struct Bounds {
    bool known = false;
    bool ok = false;
    uintptr_t low = 0, high = 0;
  } bounds;
  if (!bounds.known) {
    bounds.ok = MainThreadStackBounds(&bounds.low, &bounds.high) || ReportedThreadStackBounds(&bounds.low, &bounds.high);
    bounds.known = true;
  }
  if (!bounds.ok) return false;
  *low = bounds.low;
  *high = bounds.high;
  return true;
}

}  // namespace mira::platform
