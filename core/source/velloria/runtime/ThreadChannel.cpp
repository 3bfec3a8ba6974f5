#include "velloria/runtime/ThreadChannel.h"

#include <exception>
#include <new>

namespace velloria {

ThreadChannel::ThreadChannel(KZ3ApplicationContext<KZ3AppTraits>* context, Walk walk)
    : context_(context),
      walk_(std::move(walk)),
      yield_(context, false, false),
      resume_(context, false, false),
      uses_engine_lock_(HoldsEngineLock()) {}

ThreadChannel::~ThreadChannel() {
  try {
    Stop();
  } catch (...) {
    std::terminate();
  }
  error_.reset();
}

bool ThreadChannel::Resume() {
  if (!target_) ThrowRuntimeError(kVellorRuntimeOperationErr);
  if (!worker_store_.load() || !worker_.joinable() || *target_ < reached_) {
    Stop();
    yield_.Reset();
    resume_.Reset();
    error_.reset();
    reached_ = ChannelPoint{};
    worker_ = std::thread([this] { WorkerEntry(); });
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
  if (worker_.joinable()) {
    if (uses_engine_lock_) {
      ScopedContextUnlock unlock;
      worker_.join();
    } else {
      worker_.join();
    }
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
