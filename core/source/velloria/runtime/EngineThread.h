// Engine worker threads: started at construction, they enter the engine, wait for their start event
// and run once. Destroying one that has not finished stops it (ThreadTerminationException at its next
// wait or turn hand-off) and always joins it.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

#include "velloria/runtime/AppTraits.h"
#include "velloria/runtime/CacheEntryBase.h"
#include "velloria/runtime/ThreadEvent.h"

namespace velloria {
namespace detail {

template <class Traits>
class ThreadBase : public kz4::kz4_obj {
 public:
  ThreadBase() = default;
  ThreadBase(const ThreadBase&) = delete;
  ThreadBase& operator=(const ThreadBase&) = delete;
};

}  // namespace detail

template <class Traits>
class Thread : public detail::ThreadBase<Traits> {
 public:
  // Starts the platform thread at once (std::system_error "thread constructor failed" style errors
  // propagate).
  explicit Thread(KZ3ApplicationContext<Traits>* context);
  // Stops the worker if it has not finished and joins it.
  ~Thread() override;

  // Lets the worker run.
  void Start() { start_.Signal(); }
  bool finished() const noexcept { return finished_.load(); }

  virtual void Run() = 0;

 protected:
  // Stops and joins; derived classes call it first in their destructors so that Run never outlives
  // the object's derived part. Idempotent.
  void StopAndJoin();

 private:
  void Body();

  KZ3ApplicationContext<Traits>* context_;
  ThreadEvent start_;
  std::atomic<ThreadLocalStore<Traits>*> worker_store_{nullptr};
  std::atomic<bool> finished_{false};
  std::atomic<bool> stop_requested_{false};
  std::thread thread_;
};

extern template class Thread<KZ3AppTraits>;

// A thread whose Run calls a functor.
template <class Traits, class F>
class ThreadImpl final : public Thread<Traits> {
 public:
  ThreadImpl(KZ3ApplicationContext<Traits>* context, F f) : Thread<Traits>(context), f_(std::move(f)) {}
  ~ThreadImpl() override { this->StopAndJoin(); }
  void Run() override { f_(); }

 private:
  F f_;
};

}  // namespace velloria
