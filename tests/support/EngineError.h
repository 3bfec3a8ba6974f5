#pragma once
// The code of the engine error a call throws, for tests that hold a refusal to the code it must
// carry.

#include <cstdint>
#include <utility>

#include "velloria/runtime/Error.h"

namespace mira::testkit {

// Runs `f` and returns the code of the velloria::error it throws, or -1 when it throws none.
template <class F>
int32_t ErrorCode(F&& f) {
  try {
    static_cast<void>(std::forward<F>(f)());
  } catch (const velloria::error& e) {
    return e.code;
  }
  return -1;
}

}  // namespace mira::testkit
