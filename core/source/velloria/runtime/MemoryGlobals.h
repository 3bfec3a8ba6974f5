// Process-wide tracked-heap counters and limits. Constant-initialised and never destroyed, so blocks
// freed by static destructors at exit are still uncounted correctly.
#pragma once

#include <atomic>
#include <cstdint>

#include "velloria/runtime/MemoryContext.h"

namespace kz4::memory_detail::globals {

inline constinit std::atomic<uint64_t> small_bytes{0};
inline constinit std::atomic<uint64_t> large_bytes{0};
inline constinit std::atomic<uint64_t> peak{0};
inline constinit std::atomic<uint64_t> split_size{kNoLimit};

inline constinit std::atomic<uint64_t> reclaim_threshold{kNoLimit};
inline constinit std::atomic<uint64_t> reclaim_amount{0};
inline constinit std::atomic<uint64_t> hard_limit{kNoLimit};
inline constinit std::atomic<uint64_t> last_reclaim_mark{0};
// 0 until set: the default ceiling applies.
inline constinit std::atomic<uint64_t> ceiling{0};

inline constinit std::atomic<uint32_t> access_clock{0};

inline uint64_t saturating_add(uint64_t a, uint64_t b) noexcept {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

}  // namespace kz4::memory_detail::globals
