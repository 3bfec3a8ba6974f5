#include "velloria/runtime/EngineThread.h"

#include <exception>

namespace velloria {

template <class Traits>
Thread<Traits>::Thread(KZ3ApplicationContext<Traits>* context)
    : context_(context), start_(context, /*manual_reset=*/true, /*initially_signalled=*/false) {
  thread_ = std::thread([this] { Body(); });
}

template <class Traits>
void Thread<Traits>::Body() {
  try {
    ContextLock<Traits> lock(context_);
    ThreadLocalStore<Traits>* store = CurrentThreadLocalStore();
    worker_store_.store(store);
    // A stop requested before the store was recorded is seen here.
    if (stop_requested_.load() && store) store->stop.store(true);
    // The store goes with the lock: the slot is cleared first, under the engine mutex, so that a
    // stop request from the owner never reaches it afterwards.
    struct ClearSlot {
      std::atomic<ThreadLocalStore<Traits>*>& slot;
      ~ClearSlot() { slot.store(nullptr); }
    } clear{worker_store_};
    start_.Wait();
    if (!stop_requested_.load()) Run();
  } catch (...) {
    // Any exception ends the body; ThreadTerminationException is the normal way to stop.
  }
  finished_.store(true);
}

template <class Traits>
void Thread<Traits>::StopAndJoin() {
  if (!thread_.joinable()) return;
  try {
    if (!finished_.load()) {
      stop_requested_.store(true);
      RequestStop(worker_store_);
      // A worker still waiting for its start is released so that it can see the stop.
      start_.Signal();
    }
    ScopedContextUnlock unlock;
    thread_.join();
  } catch (...) {
    std::terminate();
  }
}

template <class Traits>
Thread<Traits>::~Thread() {
  StopAndJoin();
}

template class Thread<KZ3AppTraits>;

}  // namespace velloria
