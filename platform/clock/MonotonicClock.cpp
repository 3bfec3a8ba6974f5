/*
 * Reads the system's monotonic clock and folds seconds and nanoseconds into one 64-bit count.
 */
#include "platform/clock/MonotonicClock.h"

#include <time.h>

namespace mira::platform {

uint64_t MonotonicNanoseconds() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace mira::platform
