// Bounds recursion driven by file data (nested containers, name trees): each level holds a guard;
// past the nesting limit the guard raises kVellorRuntimeStackLimitErr before going deeper.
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
