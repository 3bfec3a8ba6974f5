#include "velloria/runtime/ContextLock.h"

namespace velloria {
namespace detail {
thread_local constinit EngineLock* t_lock = nullptr;
}  // namespace detail
namespace {
thread_local constinit LentTurn* t_borrowed = nullptr;
}  // namespace

BorrowedTurnScope::BorrowedTurnScope(LentTurn* turn) noexcept : previous_(t_borrowed) { t_borrowed = turn; }
BorrowedTurnScope::~BorrowedTurnScope() { t_borrowed = previous_; }
namespace {

struct EngineState {
  std::mutex mutex;
  std::condition_variable_any cond;
  ThreadStore* holder = nullptr;  // guarded by mutex
  // Threads blocked on the mutex to enter or re-enter the ring. A lone holder whose budget runs out
  // lets one of them in instead of keeping the engine to itself.
  std::atomic<int> entrants{0};
};

EngineState& Engine() {
  // Never destroyed: engine threads may still leave the engine while statics are torn down.
  static EngineState* state = new EngineState;
  return *state;
}

using detail::t_lock;

// The engine mutex as taken by a thread that is about to join the ring.
struct EntrantLock {
  std::unique_lock<std::mutex>& lock;
  void lock_entrant() {
    EngineState& e = Engine();
    e.entrants.fetch_add(1);
    lock.lock();
    e.entrants.fetch_sub(1);
  }
  void unlock() { lock.unlock(); }
};

// BasicLockable for condition waits that relock as an entrant.
struct EntrantLockable {
  EntrantLock* l;
  void lock() { l->lock_entrant(); }
  void unlock() { l->unlock(); }
};

// Ring operations run under the engine mutex.
void Unlink(ThreadStore* s) {
  if (!s || !s->ring) return;
  EngineState& e = Engine();
  ThreadStore** head = s->ring;
  const ThreadStore* before = *head;
  if (s->ring_next == s) {
    *head = nullptr;
  } else {
    s->ring_prev->ring_next = s->ring_next;
    s->ring_next->ring_prev = s->ring_prev;
    if (*head == s) *head = s->ring_next;
  }
  s->ring_next = s->ring_prev = nullptr;
  s->ring = nullptr;
  // A new holder sleeps on the engine condition: a handover that wakes no one can deadlock.
  if (*head != before) e.cond.notify_all();
}

void JoinAsHolder(ThreadStore* s) {
  EngineState& e = Engine();
  Unlink(s);
  ThreadStore*& head = e.holder;
  if (!head) {
    s->ring_next = s->ring_prev = s;
  } else {
    s->ring_next = head;
    s->ring_prev = head->ring_prev;
    head->ring_prev->ring_next = s;
    head->ring_prev = s;
  }
  const bool changed = head != nullptr;
  head = s;
  s->ring = &head;
  // A lone holder may be waiting for this entrant to take the turn; the entrant gets a fresh budget.
  if (changed) {
    detail::g_time_budget.store(kTimeBudget);
    e.cond.notify_all();
  }
}

// Passes the turn on and waits for it to return; the caller holds the engine mutex through `lock`.
void PassTurnAndWait(EngineLock& lock, ThreadStore* s) {
  EngineState& e = Engine();
  if (s && s->ring && e.holder) {
    if (e.holder == s && s->ring_next == s && e.entrants.load() > 0) {
      // Alone in the ring while others wait to enter: release the engine until one of them has
      // joined (it becomes the holder), then wait for the turn to come back as usual.
      e.cond.wait(lock.mutex_lock(), [&] { return e.holder != s || e.entrants.load() == 0; });
    } else {
      e.holder = e.holder->ring_next;
      e.cond.notify_all();
    }
    while (e.holder != s && s->ring) e.cond.wait(lock.mutex_lock());
  }
  if (s && s->stop.load()) throw ThreadTerminationException();
  detail::g_time_budget.store(kTimeBudget);
}

}  // namespace

void WaitCondition::NotifyAll() {
  { std::lock_guard<std::mutex> g(mutex); }
  cv.notify_all();
}

namespace detail {
std::mutex& EngineMutex() { return Engine().mutex; }

void TimeBudgetUsedUp() {
  EngineLock* l = t_lock;
  if (!l) {
    // Outside the engine: the next charge by a ring thread hands the turn over. The budget stays
    // at 0 meanwhile, so that charges from outside never drive it towards overflow.
    int32_t v = g_time_budget.load(std::memory_order_relaxed);
    while (v < 0 && !g_time_budget.compare_exchange_weak(v, 0, std::memory_order_relaxed)) {
    }
    return;
  }
  PassTurnAndWait(*l, CurrentThreadLocalStore());
}
}  // namespace detail

void HandOffTurn() {
  EngineLock* l = t_lock;
  if (!l) return;
  PassTurnAndWait(*l, CurrentThreadLocalStore());
}

template <class Traits>
ContextLock<Traits>::ContextLock(KZ3ApplicationContext<Traits>* context) : context_(context) {
  if (t_lock) return;
  if (t_borrowed) {
    // A helper working in its lender's turn: the lender holds the engine; the helpers take turns on
    // the lent turn's mutex (re-entrant, as nested engine locks are).
    borrowed_ = std::unique_lock<std::recursive_mutex>(t_borrowed->mutex);
    return;
  }
  lock_ = std::unique_lock<std::mutex>(Engine().mutex, std::defer_lock);
  EntrantLock{lock_}.lock_entrant();
  outermost_ = true;
  t_lock = this;
  ThreadStore* store = CurrentThreadLocalStore();
  if (!store) {
    store = created_store_ = detail::CreateThreadStore();
    if (!store) {
      t_lock = nullptr;
      outermost_ = false;
      Engine().cond.notify_all();  // a lone holder may be waiting for this entrant
      lock_.unlock();
      ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
    }
  }
  JoinAsHolder(store);
}

template <class Traits>
ContextLock<Traits>::~ContextLock() {
  if (outermost_) {
    Unlink(CurrentThreadLocalStore());
    if (created_store_) detail::DestroyThreadStore(created_store_);
    t_lock = nullptr;
  }
  if (lock_.owns_lock()) lock_.unlock();
}

template class ContextLock<KZ3AppTraits>;

EngineLock* CurrentContextLock() noexcept { return t_lock; }

ScopedContextUnlock::ScopedContextUnlock() {
  lock_ = t_lock;
  if (!lock_) return;
  Unlink(CurrentThreadLocalStore());
  t_lock = nullptr;
  lock_->mutex_lock().unlock();
}

ScopedContextUnlock::~ScopedContextUnlock() {
  if (!lock_) return;
  EntrantLock{lock_->mutex_lock()}.lock_entrant();
  RejoinTurnRing(*lock_);
}

void RejoinTurnRing(EngineLock& lock) {
  t_lock = &lock;
  if (ThreadStore* s = CurrentThreadLocalStore()) JoinAsHolder(s);
}

void YieldingWait(WaitCondition& c) {
  EngineLock* l = t_lock;
  ThreadStore* s = CurrentThreadLocalStore();
  if (!l || !s) ThrowRuntimeError(kVellorRuntimeOperationErr);
  s->waited_condition.store(&c);
  Unlink(s);
  t_lock = nullptr;
  EntrantLock entrant{l->mutex_lock()};
  EntrantLockable relock{&entrant};
  c.cv.wait(relock);
  RejoinTurnRing(*l);
  s->waited_condition.store(nullptr);
  if (s->stop.load()) throw ThreadTerminationException();
}

void RequestStop(ThreadStore* store) {
  if (!store) return;
  // Under the engine mutex, so that a thread between checking its state and starting its wait cannot
  // miss the wake-up.
  std::unique_lock<std::mutex> g;
  if (!t_lock) g = std::unique_lock<std::mutex>(Engine().mutex);
  store->stop.store(true);
  if (WaitCondition* c = store->waited_condition.load()) c->NotifyAll();
}

void RequestStop(std::atomic<ThreadStore*>& slot) {
  std::unique_lock<std::mutex> g;
  if (!t_lock) g = std::unique_lock<std::mutex>(Engine().mutex);
  ThreadStore* store = slot.load();
  if (!store) return;
  store->stop.store(true);
  if (WaitCondition* c = store->waited_condition.load()) c->NotifyAll();
}

size_t TurnRingSize() {
  std::unique_lock<std::mutex> g;
  if (!t_lock) g = std::unique_lock<std::mutex>(Engine().mutex);
  ThreadStore* h = Engine().holder;
  if (!h) return 0;
  size_t n = 1;
  for (ThreadStore* s = h->ring_next; s != h && n < 1000000; s = s->ring_next) ++n;
  return n;
}

}  // namespace velloria
