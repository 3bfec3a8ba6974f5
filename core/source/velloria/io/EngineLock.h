// The lock that shared stores and block-stream sources are called under.
//
// Engine code runs one thread at a time; a store marked shared may be reached by a thread that did
// not enter through the engine, so every call into it holds this lock. It is re-entrant per thread
// and is always the innermost lock taken by the io layer.
#pragma once

#include <mutex>

namespace velloria::data_io {

std::recursive_mutex& EngineMutex();

// Holds the engine lock for its scope when `take` is set.
class ContextLockScope {
 public:
  explicit ContextLockScope(bool take = true) : lock_(EngineMutex(), std::defer_lock) {
    if (take) lock_.lock();
  }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace velloria::data_io
