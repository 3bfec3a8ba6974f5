// Queues of blocks. The main queue shares the main run loop's FIFO (its blocks run in every mode);
// the global queue runs blocks on a few background platform threads.
#pragma once

#include <functional>

namespace mira::platform {

struct MainQueue {
  static void async(std::function<void()> fn);
  // After `seconds` on the shared clock, in every mode.
  static void after(double seconds, std::function<void()> fn);
};

struct GlobalQueue {
  static void async(std::function<void()> fn);
};

}  // namespace mira::platform
