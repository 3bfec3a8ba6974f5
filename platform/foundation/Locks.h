// Locks and conditions. A thread waiting in a Lock, Condition or ConditionLock counts as idle for
// the clock's settle(); the waker hands the wait over before it returns, so settle() never sees a
// woken thread as idle.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace mira::platform {

namespace detail {
struct ThreadMark;
struct Waiter {
  bool granted = false;
  ThreadMark* mark = nullptr;
};
}  // namespace detail

// A plain lock, granted in arrival order. It may be unlocked by another thread than the locker.
class Lock {
 public:
  void lock();
  bool tryLock();
  void unlock();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::deque<detail::Waiter*> waiters_;
};

class RecursiveLock {
 public:
  void lock() { m_.lock(); }
  bool tryLock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

// A lock with waits and signals. wait() must be called with the lock held.
class Condition {
 public:
  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  void wait();
  // Waits until signalled or until clock date `limit`; answers whether it was signalled.
  bool waitUntilDate(double limit);
  void signal();
  void broadcast();

 private:
  Lock lock_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<detail::Waiter*> waiters_;
};

// A lock with an integer condition.
class ConditionLock {
 public:
  explicit ConditionLock(int condition = 0) : condition_(condition) {}
  int condition();
  void lock() { c_.lock(); }
  void unlock() { c_.unlock(); }
  void lockWhenCondition(int condition);
  // Locks once the condition is `condition`, waiting at most until clock date `limit`; answers
  // whether it got the lock (on false it is not held).
  bool lockWhenConditionBeforeDate(int condition, double limit);
  void unlockWithCondition(int condition);

 private:
  Condition c_;
  int condition_;
};

// Runs `fn` once per token, whichever thread comes first; the others wait for it.
using OnceToken = std::once_flag;
inline void once(OnceToken& token, const std::function<void()>& fn) { std::call_once(token, fn); }

}  // namespace mira::platform
