// Waiting in tests for work that ends on the main run loop (network answers, posted completions).
#pragma once

#include <chrono>
#include <functional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace mira::testkit {

// Turns the main run loop (real clock) until `done` answers true or 20 seconds pass; false when
// the time ran out.
inline bool RunMainLoopUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto& loop = platform::RunLoop::main();
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    loop.runMode(platform::RunLoopMode::Default, platform::Clock::shared().now() + 0.005);
  }
  return true;
}

}  // namespace mira::testkit
