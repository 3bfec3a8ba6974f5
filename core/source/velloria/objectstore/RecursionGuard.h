// Bounds recursion driven by file data (nested containers, name trees): each level holds a guard,
// which checks the thread's stack budget and, past a fixed nesting limit (whatever the stack
// size), raises kVellorRuntimeStackLimitErr before going deeper.
#pragma once

#include <cstdint>

namespace velloria::pdf::store {

class RecursionGuard {
 public:
  static constexpr int32_t kMaxNesting = 256;
  RecursionGuard();
  ~RecursionGuard();
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
};

}  // namespace velloria::pdf::store
