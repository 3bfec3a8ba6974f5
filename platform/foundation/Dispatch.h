// Queues of blocks. The main queue shares the main run loop's FIFO (its blocks run in every mode);
// the global queue runs blocks on a few background platform threads; a serial queue runs its blocks
// one at a time, in the order given, on a platform thread of its own.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Object.h"

namespace mira::platform {

struct MainQueue {
  static void async(std::function<void()> fn);
  // After `seconds` on the shared clock, in every mode.
  static void after(double seconds, std::function<void()> fn);
};

struct GlobalQueue {
  static void async(std::function<void()> fn);
};

class Thread;

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs the blocks already given, then ends the queue's thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  const std::string& label() const { return label_; }
  // From any thread.
  void async(std::function<void()> fn);

 private:
  std::string label_;
  Ref<Thread> thread_;
};

}  // namespace mira::platform
