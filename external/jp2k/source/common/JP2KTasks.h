// Splitting work over the host's threads: a fixed number of lanes, each run once, on the task
// runner the host installed or one after another on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <type_traits>

#include "jp2k/source/common/JP2KLib.h"

// How many lanes the installed runner can run at once (1 without one).
int32_t JP2KTaskLanes();

// Calls fn(lane) for every lane in [0, lanes) and returns when all have returned; the first
// exception a lane raised is raised again afterwards. fn must not allocate through the library's
// callbacks (lanes may run on threads the host's memory functions do not expect).
template <class F>
void JP2KRunLanes(int32_t lanes, F&& fn);

namespace jp2k_tasks_detail {
void Run(int32_t lanes, JP2KTaskBody body, void* arg);
template <class F>
struct Call {
  explicit Call(F* f) : fn(f) {}
  F* fn;
  std::exception_ptr failure;
  std::atomic_flag failed;  // clear from the start
  static void Body(void* arg, int32_t lane) {
    auto* self = static_cast<Call*>(arg);
    try {
      (*self->fn)(lane);
    } catch (...) {
      if (!self->failed.test_and_set()) self->failure = std::current_exception();
    }
  }
};
}  // namespace jp2k_tasks_detail

template <class F>
void JP2KRunLanes(int32_t lanes, F&& fn) {
  using Fn = std::remove_reference_t<F>;
  jp2k_tasks_detail::Call<Fn> call(&fn);
  jp2k_tasks_detail::Run(lanes, &jp2k_tasks_detail::Call<Fn>::Body, &call);
  if (call.failure) std::rethrow_exception(call.failure);
}
