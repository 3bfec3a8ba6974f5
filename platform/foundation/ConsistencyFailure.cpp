/*
 * Prints where a stop happened, passes it to the installed handler, and aborts if there is none or
 * it returns; both functions reach the one process-wide handler under the same mutex.
 */
#include "platform/foundation/ConsistencyFailure.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace mira::platform {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

ConsistencyHandler& Handler() {
  static ConsistencyHandler h;
  return h;
}

}  // namespace

void consistencyFailure(const char* file, const char* function, unsigned long line) {
  std::fprintf(stderr, "\n\n File: %s \n Function :%s \n line: %lu - going to be dead soon!!\n\n", file, function,
               line);
  std::fflush(stderr);
  ConsistencyHandler h;
  {
    // Copied under the lock but called after its release, so a handler may throw or install
    // another one without the mutex being held.
    std::lock_guard<std::mutex> g(HandlerMutex());
    h = Handler();
  }
  if (h) h(file, function, line);
  std::abort();
}

ConsistencyHandler setConsistencyFailureHandler(ConsistencyHandler handler) {
  std::lock_guard<std::mutex> g(HandlerMutex());
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace mira::platform
