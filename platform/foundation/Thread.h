// Platform threads. A thread made without a body runs its run loop until stop() (the document
// thread's form); one made with a body runs it and ends. The clock's settle() waits for every
// started platform thread.
//
// Performs:
// - on a thread, with or without waiting; waiting on the target thread itself runs inline;
// - after a delay on the current loop (a delay of 0 runs after the current event, in FIFO order
//   with the other performs); delayed performs keep their target weakly and never run once it died;
// - cancelPreviousPerformRequests(target) (RunLoop.h) removes the target's pending ones everywhere.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

namespace mira::platform {

class Thread : public Object {
 public:
  explicit Thread(std::string name = {}, std::function<void()> body = {});
  ~Thread() override;

  // The main thread's object, and the calling thread's (nullptr on threads not made here).
  static Thread& mainThread();
  static Thread* current();
  static bool isMainThread() { return RunLoop::isMainThread(); }

  void start();
  // Stops the thread's run loop (thread-safe); the thread then ends.
  void stop();
  // Waits for the thread to end, its thread-local state destroyed too (never call on the thread
  // itself).
  void join();
  bool isExecuting() const;
  bool isFinished() const;
  RunLoop& runLoop() const { return *loop_; }
  const std::string& name() const { return name_; }

 private:
  struct MainTag {};
  Thread(MainTag);
  void main();

  std::string name_;
  std::function<void()> body_;
  std::shared_ptr<RunLoop> loop_;
  mutable std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  enum class State { Made, Running, Finished } state_ = State::Made;
  // The system thread, joined by join() or the destructor, so that libraries' per-thread state
  // (freed as the system thread exits) is gone before the caller goes on, e.g. to process exit.
  std::mutex osMutex_;
  std::thread os_;
};

void performOnThread(Thread& thread, Object* target, std::function<void()> fn, bool waitUntilDone,
                     RunLoopMode modes = RunLoopMode::Common);
void performOnMainThread(Object* target, std::function<void()> fn, bool waitUntilDone,
                         RunLoopMode modes = RunLoopMode::Common);
void performAfterDelay(Object* target, std::function<void()> fn, double seconds,
                       RunLoopMode modes = RunLoopMode::Default);

}  // namespace mira::platform
