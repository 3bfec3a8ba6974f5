// A watch over the steps of a long sweep: when one step takes longer than the limit (a hang that
// would otherwise stall the run until the machine's own limit), it aborts the test program, naming
// the step. start(what) begins a step; start("") ends the last one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace mira::testkit {

class HangWatch {
 public:
  // `doing` names the kind of step in the message ("opening", "painting").
  HangWatch(std::chrono::seconds limit, std::string doing)
      : limit_(limit), doing_(std::move(doing)), thread_([this] { run(); }) {}
  ~HangWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;
  void start(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = std::move(what);
    ++generation_;
    cv_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      const uint64_t seen = generation_;
      if (what_.empty()) {
        cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
        continue;
      }
      if (!cv_.wait_for(lock, limit_, [&] { return stop_ || generation_ != seen; })) {
        std::fprintf(stderr, "%s %s took longer than %lld s\n", doing_.c_str(), what_.c_str(),
                     static_cast<long long>(limit_.count()));
        std::abort();
      }
    }
  }
  std::chrono::seconds limit_;
  std::string doing_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string what_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace mira::testkit
