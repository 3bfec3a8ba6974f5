// One run loop per thread. A turn of the loop, in order:
//   1. the performs that were queued when the turn began and run in its mode, first in first out
//      (performs queued during the turn wait for the next one);
//   2. the timers due, in (fire time, scheduling order);
//   3. the ready file descriptors (default mode only).
// When a turn finds nothing to do it waits for work, for the next timer or for the turn's limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace mira::platform {

class Object;
class Timer;

// The modes a perform, timer or source runs in. Common is both default and tracking.
enum class RunLoopMode : uint8_t { Default = 1, Tracking = 2, Common = 3 };

constexpr bool RunsIn(RunLoopMode entry, RunLoopMode mode) {
  return (static_cast<uint8_t>(entry) & static_cast<uint8_t>(mode)) != 0;
}

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  static constexpr double kDistantFuture = 1e18;

  // The calling thread's loop (made on first use) and the main thread's.
  static RunLoop& current();
  static RunLoop& main();
  static bool isMainThread();
  // Called from whichever thread queues work on the main loop (a perform, a timer): a main thread
  // that waits in another queue than the loop's own (a window system's events) is woken through it.
  // Null for none.
  static void setMainWakeHandler(void (*handler)());

  ~RunLoop();

  // Queues `fn` (thread-safe). `target` only names the perform for cancelPerforms.
  void perform(std::function<void()> fn, const Object* target = nullptr, RunLoopMode modes = RunLoopMode::Common);
  // Removes every queued perform and timer for `target` from this loop; answers how many.
  size_t cancelPerforms(const Object* target);

  void addTimer(Timer* timer, RunLoopMode modes = RunLoopMode::Default);

  // A file descriptor watched for `events` (poll bits) in the default mode. Answers an id for removal.
  uint64_t addFileDescriptor(int fd, short events, std::function<void(short revents)> fn);
  void removeFileDescriptor(uint64_t id);

  // One turn in `mode`, waiting until clock date `limit` when nothing is ready. Answers whether
  // anything ran.
  bool runMode(RunLoopMode mode, double limit);
  // Turns in the default mode until stop() or clock date `limit`.
  void runUntilDate(double limit);
  void run() { runUntilDate(kDistantFuture); }
  // Makes the innermost run()/runUntilDate() return after its current turn (thread-safe).
  void stop();
  RunLoopMode currentMode() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  RunLoop();
  friend class Thread;
  static std::shared_ptr<RunLoop> makeLoop();
  std::unique_ptr<Impl> impl_;
};

// Cancels the queued performs, delayed performs and timers scheduled for `target` on every loop.
void cancelPreviousPerformRequests(const Object* target);

}  // namespace mira::platform
