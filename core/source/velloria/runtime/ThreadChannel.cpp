#include "velloria/runtime/ThreadChannel.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace velloria {

// A thread that runs the walks it is handed, one after another, and waits in between.
class ChannelWorker {
 public:
  ChannelWorker() : thread_([this] { Loop(); }) {}
  // Only an idle worker is destroyed: it leaves its loop and is joined.
  ~ChannelWorker() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ChannelWorker(const ChannelWorker&) = delete;
  ChannelWorker& operator=(const ChannelWorker&) = delete;

  void Start(std::function<void()> walk) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      walk_ = std::move(walk);
      busy_ = true;
    }
    changed_.notify_all();
  }
  // Returns once the walk handed last has returned.
  void WaitIdle() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return !busy_; });
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> walk;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return quit_ || walk_; });
        if (!walk_) return;
        walk = std::move(walk_);
        walk_ = nullptr;
      }
      walk();  // WorkerEntry: catches everything
      walk = nullptr;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        busy_ = false;
      }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> walk_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: started once the fields above exist
};

namespace {

// The idle workers parked with this thread. A thread has few channels at a time (one per walk it is
// reading), so a few parked workers serve all of them; one more is stopped and joined at once.
constexpr size_t kMaxParkedWorkers = 2;

struct ParkedWorkers {
  std::vector<std::unique_ptr<ChannelWorker>> idle;
  static thread_local bool gone;  // this thread's parked workers have been stopped
  ~ParkedWorkers() {
    gone = true;
    idle.clear();  // stops and joins them
  }
};
thread_local bool ParkedWorkers::gone = false;

ParkedWorkers& Parked() {
  thread_local ParkedWorkers parked;
  return parked;
}

std::unique_ptr<ChannelWorker> TakeWorker() {
  ParkedWorkers& parked = Parked();
  if (!parked.idle.empty()) {
    std::unique_ptr<ChannelWorker> w = std::move(parked.idle.back());
    parked.idle.pop_back();
    return w;
  }
  return std::make_unique<ChannelWorker>();
}

void ParkWorker(std::unique_ptr<ChannelWorker> worker) {
  // A channel destroyed while this thread's own objects are going away joins its worker at once.
  if (!worker || ParkedWorkers::gone) return;
  ParkedWorkers& parked = Parked();
  if (parked.idle.size() < kMaxParkedWorkers) parked.idle.push_back(std::move(worker));
}

}  // namespace

ThreadChannel::ThreadChannel(KZ3ApplicationContext<KZ3AppTraits>* context, Walk walk)
    : context_(context),
      walk_(std::move(walk)),
      yield_(context, false, false),
      resume_(context, false, false),
      uses_engine_lock_(HoldsEngineLock()) {}

ThreadChannel::~ThreadChannel() {
  try {
    Stop();
    ParkWorker(std::move(worker_));
  } catch (...) {
    std::terminate();
  }
  error_.reset();
}

bool ThreadChannel::Resume() {
  if (!target_) ThrowRuntimeError(kVellorRuntimeOperationErr);
  if (!worker_store_.load() || !walking_ || *target_ < reached_) {
    Stop();
    yield_.Reset();
    resume_.Reset();
    error_.reset();
    reached_ = ChannelPoint{};
    if (!worker_) worker_ = TakeWorker();
    worker_->Start([this] { WorkerEntry(); });
    walking_ = true;
  }
  has_result_ = false;
  resume_.Signal();  // hands the engine turn to the worker
  yield_.Wait();
  if (error_) {
    const error copy = *error_;
    Stop();
    throw copy;
  }
  return has_result_;
}

void ThreadChannel::Stop() {
  if (ThreadStore* s = worker_store_.load()) {
    if (uses_engine_lock_ && s->waited_condition.load()) {
      RequestStop(s);
    } else {
      s->stop.store(true);
      resume_.Signal();
    }
  }
  if (walking_) {
    if (uses_engine_lock_) {
      ScopedContextUnlock unlock;
      worker_->WaitIdle();
    } else {
      worker_->WaitIdle();
    }
    walking_ = false;
  }
  worker_store_.store(nullptr);
}

void ThreadChannel::Deliver(const ChannelPoint& p) {
  reached_ = p;
  if (target_ && p < *target_) return;
  has_result_ = true;
  yield_.Signal();
  resume_.Wait();
  if (ThreadStore* s = CurrentThreadLocalStore(); s && s->stop.load()) throw ThreadTerminationException();
}

void ThreadChannel::StoreError(const error& e) { error_ = e; }

void ThreadChannel::WorkerEntry() {
  ThreadLocalStoreScope scope;
  std::optional<EngineLock> lock;
  // Every way out clears the worker store and signals the yield event, so the client never waits
  // for a worker that is gone.
  auto finish = [this] {
    worker_store_.store(nullptr);
    try {
      yield_.Signal();
    } catch (...) {
      // Told to stop while handing the turn over: the signal itself was given.
    }
  };
  try {
    if (uses_engine_lock_) lock.emplace(context_);
    worker_store_.store(CurrentThreadLocalStore());
    resume_.Wait();
    {
      TransientHeapMark mark(CurrentTransientHeap());
      walk_(*this);
    }
    finish();
  } catch (const ThreadTerminationException&) {
    worker_store_.store(nullptr);
  } catch (const error& e) {
    StoreError(e);
    finish();
  } catch (const std::bad_alloc&) {
    StoreError(error{kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr, false, nullptr});
    finish();
  } catch (...) {
    StoreError(error{kVellorRuntimeDomain, kVellorRuntimeOperationErr, false, nullptr});
    finish();
  }
}

}  // namespace velloria
