#include "platform/foundation/Thread.h"

#include <thread>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/RunLoopImpl.h"
#include "platform/foundation/Timer.h"

namespace mira::platform {

namespace detail {
void SetCurrentLoop(RunLoop* loop);
}

namespace {
thread_local Thread* tlsThread = nullptr;
}

Thread::Thread(std::string name, std::function<void()> body)
    : name_(std::move(name)), body_(std::move(body)), loop_(RunLoop::makeLoop()) {}

Thread::Thread(MainTag) : name_("main") {
  // The main loop lives for the whole process; this object only points at it.
  loop_ = std::shared_ptr<RunLoop>(std::shared_ptr<RunLoop>{}, &RunLoop::main());
  state_ = State::Running;
}

Thread::~Thread() {
  // A running thread keeps its own reference, so only made or finished threads get here. The last
  // reference may be dropped on the thread itself, which then cannot wait for its own end.
  if (os_.joinable()) {
    if (os_.get_id() == std::this_thread::get_id()) {
      os_.detach();
    } else {
      os_.join();
    }
  }
}

Thread& Thread::mainThread() {
  static Thread* t = new Thread(MainTag{});
  return *t;
}

Thread* Thread::current() {
  if (tlsThread) return tlsThread;
  return RunLoop::isMainThread() ? &mainThread() : nullptr;
}

void Thread::start() {
  {
    std::lock_guard<std::mutex> g(stateMutex_);
    if (state_ != State::Made) MIRA_CONSISTENCY_FAILURE();
    state_ = State::Running;
  }
  {
    std::lock_guard<std::mutex> g(loop_->impl().m);
    loop_->impl().tracked = true;  // busy from now until it waits: settle() waits for it
  }
  Ref<Thread> self(this);
  std::lock_guard<std::mutex> g(osMutex_);
  os_ = std::thread([self]() mutable {
    self->main();
    self = nullptr;  // may destroy the object here, on its own thread
  });
}

void Thread::main() {
  tlsThread = this;
  detail::SetCurrentLoop(loop_.get());
  if (body_) {
    body_();
  } else {
    loop_->run();
  }
  {
    RunLoop::Impl& impl = loop_->impl();
    std::deque<std::shared_ptr<detail::PerformItem>> left;
    std::vector<detail::TimerEntry> timers;  // dropped with the loop's work: they can never fire
    {
      std::lock_guard<std::mutex> g(impl.m);
      impl.tracked = false;
      impl.closed = true;
      left.swap(impl.performs);
      timers.swap(impl.timers);
    }
    for (auto& t : timers) t.timer->invalidate();
    for (auto& p : left) {
      if (p->completion) p->completion->grant();
    }
  }
  detail::SetCurrentLoop(nullptr);
  tlsThread = nullptr;
  {
    std::lock_guard<std::mutex> g(stateMutex_);
    state_ = State::Finished;
  }
  stateChanged_.notify_all();
  detail::NotifyIdleChange();
}

void Thread::stop() { loop_->stop(); }

void Thread::join() {
  if (tlsThread == this) MIRA_CONSISTENCY_FAILURE();
  {
    std::unique_lock<std::mutex> lk(stateMutex_);
    stateChanged_.wait(lk, [&] { return state_ != State::Running; });
  }
  // The body is over; wait for the system thread too, past its thread-local destructors.
  std::lock_guard<std::mutex> g(osMutex_);
  if (os_.joinable()) os_.join();
}

bool Thread::isExecuting() const {
  std::lock_guard<std::mutex> g(stateMutex_);
  return state_ == State::Running;
}

bool Thread::isFinished() const {
  std::lock_guard<std::mutex> g(stateMutex_);
  return state_ == State::Finished;
}

void performOnThread(Thread& thread, Object* target, std::function<void()> fn, bool waitUntilDone,
                     RunLoopMode modes) {
  if (waitUntilDone && Thread::current() == &thread) {
    fn();
    return;
  }
  RunLoop::Impl& impl = thread.runLoop().impl();
  auto item = std::make_shared<detail::PerformItem>();
  item->fn = std::move(fn);
  item->target = target;
  item->strongTarget = Ref<Object>(target);
  item->modes = modes;
  if (waitUntilDone) item->completion = std::make_shared<detail::Completion>();
  auto completion = item->completion;
  {
    std::lock_guard<std::mutex> g(impl.m);
    if (impl.closed) return;  // the thread has ended: nothing will run it
    impl.performs.push_back(std::move(item));
  }
  impl.wake();
  if (&thread.runLoop() == &RunLoop::main()) detail::NotifyIdleChange();
  if (completion) completion->wait();
}

void performOnMainThread(Object* target, std::function<void()> fn, bool waitUntilDone, RunLoopMode modes) {
  performOnThread(Thread::mainThread(), target, std::move(fn), waitUntilDone, modes);
}

void performAfterDelay(Object* target, std::function<void()> fn, double seconds, RunLoopMode modes) {
  Weak<Object> weak(target);
  auto guarded = [weak, hasTarget = target != nullptr, fn = std::move(fn)] {
    Ref<Object> keep = weak.lock();
    if (hasTarget && !keep) return;
    fn();
  };
  if (seconds <= 0) {
    RunLoop::current().perform(std::move(guarded), target, modes);
    return;
  }
  Ref<Timer> t = Timer::timerWithTimeInterval(seconds, false, [guarded](Timer&) { guarded(); });
  t->isDelayedPerform_ = true;
  t->targetAddress_ = target;
  RunLoop::current().addTimer(t.get(), modes);
}

}  // namespace mira::platform
