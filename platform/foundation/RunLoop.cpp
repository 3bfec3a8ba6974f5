/*
 * Runs a loop's queued performs, due timers and ready descriptors on its own thread, and parks
 * that thread in poll when nothing is ready. Other threads change the loop's lists under its mutex
 * and then write to its eventfd, which ends the poll. A turn takes or copies work under that mutex
 * and calls it after unlocking, so a callback can call back into the loop without deadlocking.
 * Changes that matter to idleness are announced through the shared registry. Its lock comes before
 * a loop's mutex: code here releases the loop's mutex before calling NotifyIdleChange.
 */
#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/RunLoopImpl.h"

namespace mira::platform {

namespace detail {
namespace {

// Does not own the loop. Null means that the thread has no loop yet, and so no mark.
thread_local RunLoop* tlsLoop = nullptr;

struct LoopHolder {
  std::shared_ptr<RunLoop> loop;
};

}  // namespace

void SetCurrentLoop(RunLoop* loop) { tlsLoop = loop; }

// Reads the pointer directly rather than through current(), so asking for a mark never makes a
// loop.
ThreadMark* CurrentThreadMark() {
  RunLoop* loop = tlsLoop;
  return loop ? &loop->impl().mark : nullptr;
}

Registry& GetRegistry() {
  // Allocated once and never freed, so a loop destroyed late in the process can still unregister
  // itself.
  static Registry* r = new Registry;
  return *r;
}

void NotifyIdleChange() {
  Registry& r = GetRegistry();
  {
    std::lock_guard<std::mutex> g(r.m);
    ++r.generation;
  }
  r.cv.notify_all();
}

void Completion::grant() {
  {
    std::lock_guard<std::mutex> g(m);
    // A cancel and a run may both grant the same item; the second must not lower `blocked` again.
    if (done) return;
    done = true;
    // Lowered by the granting thread, not by the waiter once it wakes, so a thread that has been
    // released stops counting as blocked at once.
    if (waiter) waiter->blocked.fetch_sub(1);
  }
  cv.notify_all();
}

void Completion::wait() {
  std::unique_lock<std::mutex> lk(m);
  if (done) return;
  waiter = CurrentThreadMark();
  // Raised while `m` is held, so a grant sees either no waiter or a mark that is already raised.
  if (waiter) waiter->blocked.fetch_add(1);
  // The registry lock is taken without holding `m`. A grant that lands in this gap is caught by
  // the predicate below.
  lk.unlock();
  NotifyIdleChange();
  lk.lock();
  cv.wait(lk, [&] { return done; });
}

bool LoopIsIdle(RunLoop::Impl& impl) {
  std::lock_guard<std::mutex> g(impl.m);
  if (!impl.tracked) return true;
  if (impl.mark.blocked.load() > 0) return true;
  // `waiting` alone is not enough: it stays true from the moment work is queued until the woken
  // thread gets past its poll.
  return impl.waiting && !impl.hasReadyWorkLocked(impl.waitMode);
}

bool EarliestPendingTimer(RunLoop::Impl& impl, int64_t limitNs, int64_t* fireNs, uint64_t* seq) {
  std::lock_guard<std::mutex> g(impl.m);
  bool found = false;
  for (const auto& t : impl.timers) {
    // Timers that are already due are skipped, as the search is for the next one to release. With
    // (fire 5, seq 3), (5, 2) and (7, 1) pending and a limit of 6, the answer is (5, 2). The out
    // parameters are left alone when nothing is found.
    if (!t.timer->isValid() || t.fireNs > limitNs || TimerIsDue(t.fireNs, t.seq)) continue;
    if (!found || t.fireNs < *fireNs || (t.fireNs == *fireNs && t.seq < *seq)) {
      *fireNs = t.fireNs;
      *seq = t.seq;
      found = true;
    }
  }
  return found;
}

bool MainLoopHasWork(RunLoopMode mode) {
  RunLoop::Impl& impl = RunLoop::main().impl();
  std::lock_guard<std::mutex> g(impl.m);
  return impl.hasReadyWorkLocked(mode);
}

namespace {

// Runs `item` unless a cancel claimed it first, then releases a waiter.
void RunItem(PerformItem& item) {
  // The destructor grants on every way out: after the call, when the item was already claimed, and
  // when `fn` throws. Without it a waiting thread could stay blocked.
  struct Grant {
    PerformItem& item;
    ~Grant() {
      if (item.completion) item.completion->grant();
    }
  } grant{item};
  if (item.claimed.exchange(true)) return;
  // Moved into locals declared after `grant`, so they are destroyed first: these references are
  // gone before the waiter is released.
  auto fn = std::move(item.fn);
  Ref<Object> keep = std::move(item.strongTarget);
  fn();
}

bool RunPerforms(RunLoop::Impl& impl, RunLoopMode mode) {
  std::vector<std::shared_ptr<PerformItem>> batch;
  {
    std::lock_guard<std::mutex> g(impl.m);
    std::deque<std::shared_ptr<PerformItem>> keep;
    for (auto& item : impl.performs) {
      if (item->claimed.load()) continue;
      if (RunsIn(item->modes, mode)) {
        batch.push_back(std::move(item));
      } else {
        keep.push_back(std::move(item));
      }
    }
    impl.performs.swap(keep);
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    try {
      RunItem(*batch[i]);
    } catch (...) {
      // Put the rest back in front, in order, so a throwing perform loses nothing else.
      std::lock_guard<std::mutex> g(impl.m);
      // Walks backwards because each push goes to the front. If item 1 of 4 throws, item 3 is
      // pushed and then item 2, leaving 2 before 3 and both ahead of performs queued during the
      // turn.
      for (size_t j = batch.size(); j > i + 1; --j) impl.performs.push_front(std::move(batch[j - 1]));
      throw;
    }
  }
  return !batch.empty();
}

bool RunTimers(RunLoop::Impl& impl, RunLoopMode mode) {
  std::vector<TimerEntry> due;
  std::vector<TimerEntry> dropped;  // released outside the lock
  {
    std::lock_guard<std::mutex> g(impl.m);
    const int64_t now = Clock::shared().nowNanoseconds();
    std::vector<TimerEntry> keep;
    for (auto& t : impl.timers) {
      if (!t.timer->isValid()) {
        dropped.push_back(std::move(t));
      } else if (RunsIn(t.modes, mode) && TimerIsDue(t.fireNs, t.seq)) {
        // The next firing is listed before the current one is called. With a fire time of 1.0 s, a
        // step of 0.5 s and the clock at 3.2 s, 1.5 s has passed already, so the next is 3.7 s.
        if (t.timer->repeats()) {
          // The step is at least 100000 ns, so an interval of zero still moves the fire time
          // forward.
          const int64_t step = std::max<int64_t>(100000, std::llround(t.timer->timeInterval() * 1e9));
          TimerEntry next{t.fireNs + step, NextTimerSequence(), t.timer, t.modes};
          // A timer far behind the clock skips the firings it missed rather than catching up.
          if (next.fireNs <= now) next.fireNs = now + step;
          TimerAccess::setFireNs(*next.timer, next.fireNs);
          keep.push_back(std::move(next));
        }
        due.push_back(std::move(t));
      } else {
        keep.push_back(std::move(t));
      }
    }
    impl.timers.swap(keep);
  }
  std::sort(due.begin(), due.end(),
            [](const TimerEntry& a, const TimerEntry& b) { return a.fireNs != b.fireNs ? a.fireNs < b.fireNs : a.seq < b.seq; });
  for (auto& t : due) {
    // A callback earlier in this batch may have invalidated this timer.
    if (!t.timer->isValid()) continue;
    // A one-shot timer becomes invalid before its callback runs, so it already reads as spent
    // inside it.
    if (!t.timer->repeats()) TimerAccess::markFired(*t.timer);
    if (!TimerAccess::fire(*t.timer)) t.timer->invalidate();
  }
  return !due.empty();
}

bool RunSources(RunLoop::Impl& impl, RunLoopMode mode) {
  if (!RunsIn(RunLoopMode::Default, mode)) return false;
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<std::function<void(short)>>> fns;
  {
    std::lock_guard<std::mutex> g(impl.m);
    for (auto& [id, s] : impl.sources) {
      fds.push_back(pollfd{s.fd, s.events, 0});
      // Shares ownership of the function, so a callback that removes its own source does not
      // destroy itself while running.
      fns.push_back(s.fn);
    }
  }
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return false;
  bool did = false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents) {
      (*fns[i])(fds[i].revents);
      did = true;
    }
  }
  return did;
}

void Wait(RunLoop::Impl& impl, RunLoopMode mode, double limit) {
  Clock& clock = Clock::shared();
  int timeoutMs = -1;
  std::vector<pollfd> fds{pollfd{impl.wakeFd, POLLIN, 0}};
  {
    std::lock_guard<std::mutex> g(impl.m);
    // Checked under the mutex that producers hold while queuing. Work queued after this point
    // writes to the eventfd, which stays readable, so the poll below returns at once and the wake
    // is not lost.
    if (impl.stopRequested || impl.hasReadyWorkLocked(mode)) return;
    if (!clock.isVirtual()) {
      double deadline = limit;
      for (const auto& t : impl.timers) {
        if (t.timer->isValid() && RunsIn(t.modes, mode)) deadline = std::min(deadline, t.fireNs / 1e9);
      }
      // A deadline this far off counts as none, and the timeout stays at -1, which waits without
      // limit.
      if (deadline < RunLoop::kDistantFuture / 2) {
        // Rounded up so the poll does not end just before a timer is due: 0.4 ms left gives 1 ms,
        // where 0 would make the loop spin. The cap of one hour keeps the value within an int; the
        // caller simply waits again.
        timeoutMs = static_cast<int>(std::clamp(std::ceil((deadline - clock.now()) * 1000.0), 0.0, 3600e3));
      }
    } else if (clock.now() >= limit) {
      return;
    }
    if (RunsIn(RunLoopMode::Default, mode)) {
      for (auto& [id, s] : impl.sources) fds.push_back(pollfd{s.fd, s.events, 0});
    }
    impl.waiting = true;
    impl.waitMode = mode;
  }
  NotifyIdleChange();
  ::poll(fds.data(), fds.size(), timeoutMs);
  {
    std::lock_guard<std::mutex> g(impl.m);
    impl.waiting = false;
  }
  uint64_t drain;
  // One read resets the eventfd to zero, so several wakes collapse into one. The descriptor is
  // non-blocking, so this returns even when a timer or a source ended the poll.
  [[maybe_unused]] ssize_t n = ::read(impl.wakeFd, &drain, sizeof drain);
}

}  // namespace

// The mode is pushed for the length of the turn and popped by a destructor, so nested turns and
// throwing callbacks leave the stack balanced.
bool RunOneTurn(RunLoop& loop, RunLoopMode mode) {
  RunLoop::Impl& impl = loop.impl();
  impl.modeStack.push_back(mode);
  struct Pop {
    RunLoop::Impl& impl;
    ~Pop() { impl.modeStack.pop_back(); }
  } pop{impl};
  bool did = RunPerforms(impl, mode);
  did |= RunTimers(impl, mode);
  did |= RunSources(impl, mode);
  return did;
}

}  // namespace detail

// The caller must hold `m`. Descriptors are not considered; Wait hands those to poll instead.
bool RunLoop::Impl::hasReadyWorkLocked(RunLoopMode mode) const {
  for (const auto& p : performs) {
    if (!p->claimed.load() && RunsIn(p->modes, mode)) return true;
  }
  for (const auto& t : timers) {
    if (t.timer->isValid() && RunsIn(t.modes, mode) && detail::TimerIsDue(t.fireNs, t.seq)) return true;
  }
  return false;
}

namespace {
std::atomic<void (*)()> gMainWakeHandler{nullptr};
}  // namespace

void RunLoop::setMainWakeHandler(void (*handler)()) { gMainWakeHandler.store(handler); }

void RunLoop::Impl::wake() const {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  if (void (*handler)() = gMainWakeHandler.load(); handler && owner == &RunLoop::main()) handler();
}

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wakeFd < 0) MIRA_CONSISTENCY_FAILURE();
  detail::Registry& r = detail::GetRegistry();
  std::lock_guard<std::mutex> g(r.m);
  r.loops.push_back(impl_.get());
}

RunLoop::~RunLoop() {
  {
    detail::Registry& r = detail::GetRegistry();
    std::lock_guard<std::mutex> g(r.m);
    // Unregistered before anything is torn down, so no other thread can find the loop through the
    // registry.
    r.loops.erase(std::remove(r.loops.begin(), r.loops.end(), impl_.get()), r.loops.end());
  }
  // Waiters on performs that will never run are released.
  for (auto& p : impl_->performs) {
    if (p->completion) p->completion->grant();
  }
  ::close(impl_->wakeFd);
}

std::shared_ptr<RunLoop> RunLoop::makeLoop() { return std::shared_ptr<RunLoop>(new RunLoop()); }

// On Linux the first thread's id equals the process id.
bool RunLoop::isMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

RunLoop& RunLoop::main() {
  static std::shared_ptr<RunLoop>* loop = new std::shared_ptr<RunLoop>(makeLoop());
  return **loop;
}

RunLoop& RunLoop::current() {
  if (detail::tlsLoop) return *detail::tlsLoop;
  // Tested before the holder is used, otherwise the main thread would get a second loop apart from
  // main().
  if (isMainThread()) {
    detail::tlsLoop = &main();
    return main();
  }
  thread_local detail::LoopHolder holder;
  holder.loop = makeLoop();
  detail::tlsLoop = holder.loop.get();
  return *holder.loop;
}

void RunLoop::perform(std::function<void()> fn, const Object* target, RunLoopMode modes) {
  auto item = std::make_shared<detail::PerformItem>();
  item->fn = std::move(fn);
  item->target = target;
  item->modes = modes;
  {
    std::lock_guard<std::mutex> g(impl_->m);
    // The item is declared outside this scope, so a refused function is destroyed after the mutex
    // is released.
    if (impl_->closed) return;
    impl_->performs.push_back(std::move(item));
  }
  impl_->wake();
  if (this == &main()) detail::NotifyIdleChange();
}

// Matches are collected under the lock and finished outside it, since granting, invalidating and
// releasing captures can run other code. Of the timers, only delayed performs match. A null target
// matches the work queued without one.
size_t RunLoop::cancelPerforms(const Object* target) {
  std::vector<std::shared_ptr<detail::PerformItem>> cancelled;
  std::vector<detail::TimerEntry> timers;
  {
    std::lock_guard<std::mutex> g(impl_->m);
    std::deque<std::shared_ptr<detail::PerformItem>> keep;
    for (auto& p : impl_->performs) {
      if (p->target == target) {
        cancelled.push_back(std::move(p));
      } else {
        keep.push_back(std::move(p));
      }
    }
    impl_->performs.swap(keep);
    std::vector<detail::TimerEntry> keepTimers;
    for (auto& t : impl_->timers) {
      const bool match = detail::TimerAccess::isDelayedPerformFor(*t.timer, target);
      (match ? timers : keepTimers).push_back(std::move(t));
    }
    impl_->timers.swap(keepTimers);
  }
  size_t n = 0;
  for (auto& p : cancelled) {
    if (!p->claimed.exchange(true)) ++n;
    if (p->completion) p->completion->grant();
  }
  for (auto& t : timers) {
    if (t.timer->isValid()) ++n;
    t.timer->invalidate();
  }
  return n;
}

void cancelPreviousPerformRequests(const Object* target) {
  std::vector<std::shared_ptr<RunLoop>> loops;
  {
    detail::Registry& r = detail::GetRegistry();
    std::lock_guard<std::mutex> g(r.m);
    for (RunLoop::Impl* impl : r.loops) {
      // The strong reference keeps the loop alive once the registry lock is released. A loop
      // already being destroyed gives null and is skipped.
      if (auto loop = impl->owner->weak_from_this().lock()) loops.push_back(std::move(loop));
    }
  }
  for (auto& loop : loops) loop->cancelPerforms(target);
}

void RunLoop::addTimer(Timer* timer, RunLoopMode modes) {
  if (!timer || !timer->isValid()) return;
  {
    std::lock_guard<std::mutex> g(timer->loopMutex_);
    // Weak, because the loop's entry holds a strong reference to the timer and two strong ones
    // would form a cycle.
    timer->loop_ = weak_from_this();
  }
  const int64_t fire = timer->fireNs_.load();
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->timers.push_back(detail::TimerEntry{fire, detail::NextTimerSequence(), Ref<Timer>(timer), modes});
  }
  impl_->wake();
  detail::NotifyIdleChange();
}

uint64_t RunLoop::addFileDescriptor(int fd, short events, std::function<void(short)> fn) {
  uint64_t id;
  {
    std::lock_guard<std::mutex> g(impl_->m);
    id = impl_->nextSource++;
    impl_->sources.emplace(id, detail::Source{fd, events, std::make_shared<std::function<void(short)>>(std::move(fn))});
  }
  // A parked poll works on a copy of the descriptor list, so it must end before the new one is
  // watched.
  impl_->wake();
  return id;
}

void RunLoop::removeFileDescriptor(uint64_t id) {
  std::lock_guard<std::mutex> g(impl_->m);
  impl_->sources.erase(id);
}

bool RunLoop::runMode(RunLoopMode mode, double limit) {
  if (detail::RunOneTurn(*this, mode)) return true;
  Clock& clock = Clock::shared();
  if (clock.isVirtual() && this == &main() && limit < kDistantFuture / 2 && clock.now() < limit) {
    // On virtual time nothing else moves the clock while the main thread waits (a modal loop, a
    // wait for a date): the wait itself lets the time pass, firing what falls due on the way.
    detail::SettleUntil(std::llround(limit * 1e9), mode);
    return true;
  }
  detail::Wait(*impl_, mode, limit);
  // Runs whatever ended the wait; false when only the time ran out.
  return detail::RunOneTurn(*this, mode);
}

void RunLoop::runUntilDate(double limit) {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(impl_->m);
      if (impl_->stopRequested) {
        // Clearing the flag lets one stop() end one run, so an outer run goes on. A stop() made
        // beforehand ends the next run before its first turn.
        impl_->stopRequested = false;
        return;
      }
    }
    if (Clock::shared().now() >= limit) return;
    runMode(RunLoopMode::Default, limit);
  }
}

void RunLoop::stop() {
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->stopRequested = true;
  }
  impl_->wake();
}

RunLoopMode RunLoop::currentMode() const {
  return impl_->modeStack.empty() ? RunLoopMode::Default : impl_->modeStack.back();
}

}  // namespace mira::platform
