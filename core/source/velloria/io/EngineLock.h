// The lock that shared stores and block-stream sources are called under.
//
// Engine code runs one thread at a time; a store marked shared may be reached by a thread that did
// not enter through the engine, so every call into it holds the engine lock (re-entrant: a thread
// already inside the engine takes nothing).
#pragma once

#include "velloria/runtime/ContextLock.h"

#include <optional>

namespace velloria::data_io {

// Holds the engine lock for its scope when `take` is set and the thread is not inside the engine.
class ContextLockScope {
 public:
  explicit ContextLockScope(bool take = true) {
    if (take && !HoldsEngineLock()) lock_.emplace(nullptr);
  }

 private:
  std::optional<EngineLock> lock_;
};

}  // namespace velloria::data_io
