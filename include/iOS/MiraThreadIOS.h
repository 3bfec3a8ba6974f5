// The platform side of the reader's two threads: the document thread with its own run loop, the
// receiver of UI-thread messages that follows the application's background and foreground moves,
// delayed UI-thread messages and the locked counter the cancel markers use.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Locks.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "talvoreader/QorRunnable.h"

namespace talvoreader {

// A counter changed under its own lock.
class MiraAtomicInt {
 public:
  int32_t refCount() const {
    std::lock_guard<std::mutex> g(m_);
    return value_;
  }
  void increment() {
    std::lock_guard<std::mutex> g(m_);
    ++value_;
  }
  void decrement() {
    std::lock_guard<std::mutex> g(m_);
    --value_;
  }

 private:
  mutable std::mutex m_;
  int32_t value_ = 0;
};

// The document thread: handles queued wrappers one at a time on its own run loop, with the pause
// gate before each, the wait/notify handshake and the cancel counters.
class MiraThreadIOS : public mira::platform::Thread {
 public:
  MiraThreadIOS();
  ~MiraThreadIOS() override;

  // Queues the wrapper on this thread's run loop; with wait, blocks until it has been handled. A
  // wrapper that never runs (the loop has ended) is still given back.
  void postMessage(QorRunnableWrapper* wrapper, bool wait);
  // Queues the loop's stop behind every message queued so far.
  void stopThreadRunLoop();

  void pause();
  void resume();
  // On this thread only (elsewhere it returns at once): blocks until notify. A notify that came
  // before the wait began is remembered and consumed by it.
  void wait();
  void notify();
  bool backgroundThreadRunning() const { return running_.load(std::memory_order_acquire); }

  // The counter of (DocID, type), made with its document's 15 on first use; type above 14 is the
  // consistency stop.
  MiraAtomicInt* getCancelStatus(unsigned long docID, int type);
  void cancelMessages(unsigned long docID, int type);
  void messageCancelled(unsigned long docID, int type);
  bool shouldCancelMessage(unsigned long docID, int type);

 private:
  void processMessage(QorRunnableWrapper* wrapper);

  std::mutex cancelMapLock_;
  std::map<unsigned long, std::unique_ptr<std::array<MiraAtomicInt, kRunnableTypeCount>>> cancelMap_;
  mira::platform::Condition threadWaitCondition_;
  mira::platform::Lock threadPauseLock_;
  std::atomic<bool> running_{true};
  bool notified_ = false;  // guarded by threadWaitCondition_
};

// Receives messages on the main thread and pauses the document thread while the application is in
// the background.
class MiraThreadManagerIOS : public mira::platform::Object {
 public:
  MiraThreadManagerIOS();
  ~MiraThreadManagerIOS() override;

  void processMessage(QorRunnableWrapper* wrapper);
  void applicationWillEnterForeground();
  void applicationDidEnterBackground();
  bool didEnterBackgroundDone() const { return didEnterBackgroundDone_; }

 private:
  bool didEnterBackgroundDone_ = false;  // main thread only
};

// Delayed main-thread messages: a timer on the scheduling thread's run loop hands the message to
// the main thread when it fires, unless the thread manager has gone by then.
class MiraTimer : public mira::platform::Object {
 public:
  explicit MiraTimer(MiraThreadManagerIOS* threadMgr) : threadMgr_(threadMgr) {}
  static mira::platform::Ref<MiraTimer> initWithThreadMgr(MiraThreadManagerIOS* threadMgr) {
    return mira::platform::make<MiraTimer>(threadMgr);
  }
  ~MiraTimer() override;

  void scheduleOnMainThread(QorRunnableWrapper* wrapper, unsigned delayMillis);
  // The newest timer scheduled.
  mira::platform::Ref<mira::platform::Timer> timer() const;

 private:
  mira::platform::Weak<MiraThreadManagerIOS> threadMgr_;
  mutable std::mutex m_;
  mira::platform::Ref<mira::platform::Timer> timer_;
};

}  // namespace talvoreader
