/*
 * Keeps the host's task runner behind a mutex and runs lanes on it, or in order on the calling
 * thread when no usable one is installed.
 */
#include "jp2k/source/common/JP2KTasks.h"

#include <mutex>

namespace {

std::mutex g_mutex;
JP2KTaskRunner g_runner{nullptr, nullptr, 1};

JP2KTaskRunner Current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_runner;
}

}  // namespace

extern "C" int JP2KSetTaskRunner(const JP2KTaskRunner* runner) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!runner || !runner->Run || runner->lanes <= 1) g_runner = JP2KTaskRunner{nullptr, nullptr, 1};
  else g_runner = *runner;
  return 0;
}

int32_t JP2KTaskLanes() { return Current().lanes; }

namespace jp2k_tasks_detail {

void Run(int32_t lanes, JP2KTaskBody body, void* arg) {
  // Works on a copy, so the mutex is not held while lanes run.
  const JP2KTaskRunner r = Current();
  if (r.Run && lanes > 1) {
    r.Run(r.host, lanes, body, arg);
    return;
  }
  for (int32_t i = 0; i < lanes; ++i) body(arg, i);
}

}  // namespace jp2k_tasks_detail
