// Monotonic time for the engine: never goes back, unaffected by changes of the wall clock.
#pragma once

#include <cstdint>

namespace mira::platform {

// Nanoseconds on the steady clock since an arbitrary fixed origin.
uint64_t MonotonicNanoseconds() noexcept;

}  // namespace mira::platform
