// A fixed-size pool of worker threads with a first-in-first-out task queue. Tasks are plain callables
// that never enter the engine; the scheduling thread releases the engine lock while it waits for
// them. Destroying the pool waits for every queued and running task, then ends and joins the workers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace threadpool {
namespace detail {
class pool_core;
}

class pool {
 public:
  using task_type = std::function<void()>;

  // Starts `size` workers.
  explicit pool(size_t size);
  ~pool();
  pool(const pool&) = default;
  pool& operator=(const pool&) = default;

  // Appends a task and wakes an idle worker.
  bool schedule(task_type task);
  // Returns once no task is queued or running.
  void wait() const;
  // Changes the worker count; refused (false) once the pool is shutting down.
  bool resize(size_t count);

  size_t size() const;     // live workers
  size_t active() const;   // workers running a task
  size_t pending() const;  // queued tasks

 private:
  std::shared_ptr<detail::pool_core> core_;
};

}  // namespace threadpool

namespace velloria {

// Runs the tasks on the pool and waits for all of them with the engine lock released (the thread
// leaves the turn ring meanwhile). The first exception a task threw is rethrown afterwards.
void RunTasksAndWait(threadpool::pool& pool, std::vector<std::function<void()>> tasks);

// Runs the tasks on the pool as part of the calling thread's engine turn and waits for all of them.
// A caller inside the engine keeps the engine lock and lends its turn to the tasks (LentTurn): the
// engine locks they take only order them among themselves, so no other engine thread runs meanwhile.
// A caller outside the engine runs them as RunTasksAndWait does. The first exception a task threw is
// rethrown afterwards.
void RunTasksInTurn(threadpool::pool& pool, std::vector<std::function<void()>> tasks);
// The same, the calling thread running `meanwhile` once the tasks are queued and before it waits for
// them; `meanwhile` never enters the engine (its turn is lent to the tasks) and returns once the tasks
// need nothing more of it. Its exception is rethrown once the tasks have finished, before theirs.
void RunTasksInTurn(threadpool::pool& pool, std::vector<std::function<void()>> tasks,
                    const std::function<void()>& meanwhile);

// Starts workers on `pool` up to `count` when it has fewer, so that a pool made without workers
// starts them only once there is work for them. True when the pool has a worker to run tasks on
// (when the platform refuses more threads, those it has).
bool StartWorkers(threadpool::pool& pool, size_t count);

// One worker per processor core.
size_t HardwareConcurrency();

}  // namespace velloria
