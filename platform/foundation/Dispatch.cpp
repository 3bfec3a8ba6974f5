/*
 * Hands blocks to run loops, which do the actual queueing and running. The main queue uses the
 * main loop, the global queue spreads blocks over a small pool of threads, and a serial queue
 * keeps to the loop of one thread it owns.
 */
#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/clock/SystemInfo.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"

namespace mira::platform {

void MainQueue::async(std::function<void()> fn) { RunLoop::main().perform(std::move(fn)); }

void MainQueue::after(double seconds, std::function<void()> fn) {
  if (seconds <= 0) {
    async(std::move(fn));
    return;
  }
  Ref<Timer> t = Timer::timerWithTimeInterval(seconds, false, [fn = std::move(fn)](Timer&) { fn(); });
  RunLoop::main().addTimer(t.get(), RunLoopMode::Common);
}

void GlobalQueue::async(std::function<void()> fn) {
  struct Pool {
    std::vector<Ref<Thread>> threads;
    std::atomic<size_t> next{0};
  };
  // Built on first use and never deleted. A single processor still gets 2 threads, and 16 get 4.
  static Pool* pool = [] {
    auto* p = new Pool;
    const unsigned n = std::clamp(ProcessorCount(), 2u, 4u);
    for (unsigned i = 0; i < n; ++i) {
      p->threads.push_back(make<Thread>("global-queue"));
      p->threads.back()->start();
    }
    return p;
  }();
  // Threads take turns, so two blocks given in succession land on different loops and have no
  // order between them.
  Thread& t = *pool->threads[pool->next.fetch_add(1) % pool->threads.size()];
  t.runLoop().perform(std::move(fn));
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_(make<Thread>(label_)) { thread_->start(); }

SerialQueue::~SerialQueue() {
  // The stop is queued behind the blocks given so far.
  Thread* thread = thread_.get();
  // The raw pointer stays valid because thread_ is held until after the join.
  thread_->runLoop().perform([thread] { thread->stop(); });
  thread_->join();
}

void SerialQueue::async(std::function<void()> fn) { thread_->runLoop().perform(std::move(fn)); }

}  // namespace mira::platform
