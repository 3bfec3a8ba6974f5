/*
 * Runs batches of tasks on worker threads and hands a failure back to the caller. A pool handle
 * forwards to a shared pool_core, whose one mutex guards the queue and the counters target_,
 * workers_ and running_. RunTasks queues a batch, waits until the pool is idle, then rethrows;
 * since the queued tasks refer to its stack frame, it must not leave before that wait.
 */
#include "velloria/runtime/WorkerPool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/clock/SystemInfo.h"
#include "velloria/runtime/ContextLock.h"

namespace threadpool::detail {

class pool_core {
 public:
  void resize_locked(size_t count) {
    target_ = count;
    // Shrinking only wakes the idle workers and returns; a busy one leaves after its task. The
    // caller must hold mutex_.
    if (target_ < workers_) {
      idle_.notify_all();
      return;
    }
    while (workers_ < target_) {
      ++workers_;
      ++running_;  // counted as running until it first goes idle
      try {
        // The core outlives its workers: the last pool handle joins them before dropping it.
        threads_.emplace_back([this] { worker_loop(); });
      } catch (...) {
        // The counters must match the threads that exist: a worker counted but never started would
        // keep terminate_all waiting for workers_ == 0.
        --workers_;
        --running_;
        target_ = workers_;
        throw;  // the platform's thread resource error
      }
    }
  }

  bool resize(size_t count) {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    if (terminate_) return false;
    resize_locked(count);
    return true;
  }

  bool schedule(pool::task_type task) {
    {
      std::unique_lock<std::recursive_mutex> g(mutex_);
      queue_.push_back(std::move(task));
    }
    idle_.notify_one();
    return true;
  }

  // Waits for the whole pool, not for one batch. A task must not call this on its own pool,
  // because its worker counts as running. Queued tasks need at least one worker, or the wait never
  // ends.
  void wait() {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    finished_.wait(g, [this] { return running_ == 0 && queue_.empty(); });
  }

  // Ends every worker; waits for running tasks and joins the threads.
  void terminate_all() {
    std::list<std::thread> threads;
    {
      std::unique_lock<std::recursive_mutex> g(mutex_);
      terminate_ = true;
      // A target of 0 makes workers leave even with tasks still queued, so ~pool lets the queue
      // drain first.
      target_ = 0;
      idle_.notify_all();
      finished_.wait(g, [this] { return workers_ == 0; });
      threads.swap(threads_);
    }
    const auto self = std::this_thread::get_id();
    for (auto& t : threads) {
      if (t.get_id() == self) {
        t.detach();  // a worker dropping the last handle cannot join itself
      } else if (t.joinable()) {
        t.join();
      }
    }
  }

  size_t size() {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    return workers_;
  }
  size_t active() {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    return running_;
  }
  size_t pending() {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    return queue_.size();
  }

 private:
  void worker_loop() {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    for (;;) {
      // Going idle.
      --running_;
      finished_.notify_all();
      idle_.wait(g, [this] { return !queue_.empty() || workers_ > target_; });
      // Tested before the queue is touched, so shrinking wins over queued tasks. With 4 workers
      // and a target of 2, two leave and the third finds 2 > 2 false.
      if (workers_ > target_) break;
      ++running_;
      pool::task_type task = std::move(queue_.front());
      queue_.pop_front();
      g.unlock();
      try {
        task();
      } catch (...) {
        // A task's exceptions are its own business.
      }
      // Destroys the task's captures outside the mutex and before running_ drops, so they are gone
      // by the time wait() returns.
      task = nullptr;
      g.lock();
    }
    --workers_;
    finished_.notify_all();
  }

  std::recursive_mutex mutex_;
  std::condition_variable_any finished_;
  std::condition_variable_any idle_;
  std::deque<pool::task_type> queue_;
  std::list<std::thread> threads_;
  size_t target_ = 0;
  size_t workers_ = 0;
  size_t running_ = 0;
  bool terminate_ = false;
};

}  // namespace threadpool::detail

namespace threadpool {

pool::pool(size_t size) : core_(std::make_shared<detail::pool_core>()) { core_->resize(size); }

pool::~pool() {
  // The last handle shuts the pool down (wait_for_all_tasks).
  if (core_.use_count() == 1) {
    core_->wait();
    core_->terminate_all();
  }
}

bool pool::schedule(task_type task) { return core_->schedule(std::move(task)); }
void pool::wait() const { core_->wait(); }
bool pool::resize(size_t count) { return core_->resize(count); }
size_t pool::size() const { return core_->size(); }
size_t pool::active() const { return core_->active(); }
size_t pool::pending() const { return core_->pending(); }

}  // namespace threadpool

namespace velloria {

namespace {

void RunTasks(threadpool::pool& pool, std::vector<std::function<void()>> tasks, LentTurn* turn,
              const std::function<void()>* meanwhile = nullptr) {
  std::mutex slot_mutex;
  std::exception_ptr first;
  std::exception_ptr scheduling_failed;
  std::exception_ptr meanwhile_failed;
  try {
    for (auto& t : tasks) {
      pool.schedule([&slot_mutex, &first, turn, task = std::move(t)] {
        BorrowedTurnScope borrowed(turn);
        try {
          task();
        } catch (...) {
          std::lock_guard<std::mutex> g(slot_mutex);
          // Keeps the first failure in time, not in task order, and drops later ones. It is caught
          // here because worker_loop would swallow it.
          if (!first) first = std::current_exception();
        }
      });
    }
  } catch (...) {
    // Tasks already queued refer to this frame: they must finish before the failure goes on.
    scheduling_failed = std::current_exception();
  }
  auto runMeanwhile = [&] {
    if (!meanwhile || !*meanwhile || scheduling_failed) return;
    try {
      (*meanwhile)();
    } catch (...) {
      meanwhile_failed = std::current_exception();
    }
  };
  // With a turn, the tasks borrow it and nothing is unlocked here; without one, the
  // ScopedContextUnlock spans both the meanwhile work and the wait.
  if (turn) {
    runMeanwhile();
    pool.wait();
  } else {
    ScopedContextUnlock unlock;
    runMeanwhile();
    pool.wait();
  }
  // The batch has finished, so `first` can be read without slot_mutex. A scheduling failure takes
  // precedence over the other two.
  if (scheduling_failed) std::rethrow_exception(scheduling_failed);
  if (meanwhile_failed) std::rethrow_exception(meanwhile_failed);
  if (first) std::rethrow_exception(first);
}

}  // namespace

void RunTasksAndWait(threadpool::pool& pool, std::vector<std::function<void()>> tasks) {
  RunTasks(pool, std::move(tasks), nullptr);
}

void RunTasksInTurn(threadpool::pool& pool, std::vector<std::function<void()>> tasks) {
  if (!HoldsEngineLock()) {
    RunTasks(pool, std::move(tasks), nullptr);
    return;
  }
  // Lives in this frame and so outlasts the tasks that borrow it, since RunTasks waits for them.
  LentTurn turn;
  RunTasks(pool, std::move(tasks), &turn);
}

void RunTasksInTurn(threadpool::pool& pool, std::vector<std::function<void()>> tasks,
                    const std::function<void()>& meanwhile) {
  if (!HoldsEngineLock()) {
    RunTasks(pool, std::move(tasks), nullptr, &meanwhile);
    return;
  }
  LentTurn turn;
  RunTasks(pool, std::move(tasks), &turn, &meanwhile);
}

// Grows the pool if it has fewer than `count` workers. If 8 are asked for and the sixth thread
// fails to start, resize throws with 5 running and the result is still true; false means there is
// no worker at all.
bool StartWorkers(threadpool::pool& pool, size_t count) {
  try {
    if (pool.size() < count) pool.resize(count);
  } catch (const std::system_error&) {
    // The platform's thread resource error: the workers started so far serve.
  }
  return pool.size() > 0;
}

size_t HardwareConcurrency() { return mira::platform::ProcessorCount(); }

}  // namespace velloria
