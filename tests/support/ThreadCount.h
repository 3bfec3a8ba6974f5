// The process's thread count, for tests that check threads are joined and not left behind.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace mira::testkit {

// The threads of this process as the kernel lists them.
inline int ThreadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// The thread count once joined threads have left the task list (the kernel removes a thread a
// moment after its join returns); gives up after a few seconds.
inline int SettledThreadCount(int expected) {
  int n = ThreadCount();
  for (int i = 0; i < 5000 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ThreadCount();
  }
  return n;
}

// Runs `f` on a thread of its own and returns once that thread has ended and left the task list, so
// that a count taken next no longer holds it (gives up after a few seconds).
template <class F>
void RunOnThreadToItsEnd(F&& f) {
  std::atomic<pid_t> tid{0};
  std::thread([&] {
    tid = ::gettid();
    f();
  }).join();
  const std::string entry = "/proc/self/task/" + std::to_string(tid.load());
  for (int i = 0; i < 5000 && ::access(entry.c_str(), F_OK) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace mira::testkit
