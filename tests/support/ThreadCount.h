// The process's thread count, for tests that check threads are joined and not left behind.
#pragma once

#include <dirent.h>

#include <chrono>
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

}  // namespace mira::testkit
