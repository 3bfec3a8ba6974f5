/*
 * Implements locks and conditions that hand the lock or signal straight to the longest waiter.
 * Each waiter record lives on its thread's stack and is queued by pointer under `m_`. Block counts
 * the thread as blocked, and the waking thread undoes that in Grant, so a woken thread already
 * counts as running before it resumes. ConditionLock adds an integer that waiters recheck after
 * each wake.
 */
#include "platform/foundation/Locks.h"

#include <chrono>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Scheduler.h"

namespace mira::platform {
namespace {

void Block(detail::Waiter& w) {
  w.mark = detail::CurrentThreadMark();
  if (w.mark) w.mark->blocked.fetch_add(1);
}

// Call with the queue's mutex held: once it is released, the waiter may return and its record is
// gone.
void Grant(detail::Waiter& w) {
  w.granted = true;
  if (w.mark) w.mark->blocked.fetch_sub(1);
}

}  // namespace

void Lock::lock() {
  std::unique_lock<std::mutex> lk(m_);
  if (!held_) {
    held_ = true;
    return;
  }
  detail::Waiter w;
  Block(w);
  waiters_.push_back(&w);
  lk.unlock();
  detail::NotifyIdleChange();
  lk.lock();
  // notify_all wakes every waiter, so each one checks its own flag.
  cv_.wait(lk, [&] { return w.granted; });  // the lock was handed over to us
}

bool Lock::tryLock() {
  std::lock_guard<std::mutex> g(m_);
  if (held_) return false;
  held_ = true;
  return true;
}

void Lock::unlock() {
  {
    std::lock_guard<std::mutex> g(m_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // `held_` stays true during the handover, so tryLock cannot slip in between.
    Grant(*waiters_.front());
    waiters_.pop_front();
  }
  cv_.notify_all();
}

void Condition::wait() {
  detail::Waiter w;
  {
    std::lock_guard<std::mutex> g(m_);
    Block(w);
    // Queued before `lock_` is released, so a signal sent right after the release is not lost.
    waiters_.push_back(&w);
  }
  lock_.unlock();
  detail::NotifyIdleChange();
  {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return w.granted; });
  }
  lock_.lock();
}

bool Condition::waitUntilDate(double limit) {
  Clock& clock = Clock::shared();
  detail::Waiter w;
  {
    std::lock_guard<std::mutex> g(m_);
    Block(w);  // idle for settle(): on the virtual clock only advance() can end it
    waiters_.push_back(&w);
  }
  detail::NotifyIdleChange();
  lock_.unlock();
  bool signalled;
  {
    std::unique_lock<std::mutex> lk(m_);
    while (!w.granted && clock.now() < limit) {
      // Real time: wait the remaining time. Virtual time: look again when the clock may have moved.
      const double left = clock.isVirtual() ? 0.005 : limit - clock.now();
      cv_.wait_for(lk, std::chrono::duration<double>(std::max(left, 0.0)));
    }
    signalled = w.granted;
    if (!signalled) {
      // Nobody granted this waiter, so it must leave the queue and lower the count itself before
      // its record goes out of scope.
      std::erase(waiters_, &w);
      if (w.mark) w.mark->blocked.fetch_sub(1);
    }
  }
  lock_.lock();
  return signalled;
}

void Condition::signal() {
  {
    std::lock_guard<std::mutex> g(m_);
    if (waiters_.empty()) return;
    Grant(*waiters_.front());
    waiters_.pop_front();
  }
  cv_.notify_all();
}

void Condition::broadcast() {
  {
    std::lock_guard<std::mutex> g(m_);
    for (auto* w : waiters_) Grant(*w);
    waiters_.clear();
  }
  cv_.notify_all();
}

int ConditionLock::condition() {
  c_.lock();
  int v = condition_;
  c_.unlock();
  return v;
}

void ConditionLock::lockWhenCondition(int condition) {
  c_.lock();
  while (condition_ != condition) c_.wait();
}

bool ConditionLock::lockWhenConditionBeforeDate(int condition, double limit) {
  c_.lock();
  while (condition_ != condition) {
    // The value is checked once more after a timeout, because it may have become right while the
    // lock was being retaken.
    if (!c_.waitUntilDate(limit) && condition_ != condition) {
      c_.unlock();
      return false;
    }
  }
  return true;
}

void ConditionLock::unlockWithCondition(int condition) {
  // The caller must hold the lock. Waiters woken by the broadcast can recheck the value only after
  // the unlock below.
  condition_ = condition;
  c_.broadcast();
  c_.unlock();
}

}  // namespace mira::platform
