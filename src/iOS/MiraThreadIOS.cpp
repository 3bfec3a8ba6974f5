/*
 * Carries messages to the document thread and back to the main thread, with a pause gate, a wait
 * and notify pair and cancel counters per document and type. A posted wrapper travels inside a
 * holder that owns it until the receiving thread takes it, so it is handed over or deleted exactly
 * once. The manager pauses the document thread when the application enters the background and
 * resumes it on return. The timer delays a message, then passes it to the manager on the main
 * thread.
 */
#include "talvoreader/iOS/MiraThreadIOS.h"

#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

using mira::platform::Ref;

namespace {

// Owns a queued wrapper until it is taken: a message dropped by a queue (a loop that has ended, a
// timer that never fires) still gives its reference back.
class WrapperHolder {
 public:
  explicit WrapperHolder(QorRunnableWrapper* w) : w_(w) {}
  ~WrapperHolder() { delete w_; }
  WrapperHolder(const WrapperHolder&) = delete;
  WrapperHolder& operator=(const WrapperHolder&) = delete;
  // Leaves nullptr behind, so the destructor then deletes nothing and a second call yields
  // nullptr.
  QorRunnableWrapper* take() { return std::exchange(w_, nullptr); }

 private:
  QorRunnableWrapper* w_;
};

void greaseTheWheel() {}

}  // namespace

// --- MiraThreadIOS ---

MiraThreadIOS::MiraThreadIOS() : Thread("talvoreader.document") {}

MiraThreadIOS::~MiraThreadIOS() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void MiraThreadIOS::postMessage(QorRunnableWrapper* wrapper, bool wait) {
  // Copies of the queued task share this one holder, so copying the task does not duplicate
  // ownership of the wrapper.
  auto holder = std::make_shared<WrapperHolder>(wrapper);
  mira::platform::performOnThread(*this, nullptr, [this, holder] { processMessage(holder->take()); }, wait);
}

void MiraThreadIOS::processMessage(QorRunnableWrapper* wrapper) {
  // The pause gate: while paused, the next message waits here.
  threadPauseLock_.lock();
  // Released before the message is handled, so pause() need not wait for a running message: that
  // one finishes, and the next one stops at the gate.
  threadPauseLock_.unlock();
  QorThreadManager::handleBackgroundMessage(wrapper);
  // Wakes the main run loop after every document-thread message.
  mira::platform::performOnMainThread(nullptr, greaseTheWheel, false);
}

void MiraThreadIOS::stopThreadRunLoop() {
  // Must run on the document thread itself, because RunLoop::current() names the loop of the
  // thread that calls it.
  mira::platform::performOnThread(*this, nullptr, [] { mira::platform::RunLoop::current().stop(); }, false);
}

void MiraThreadIOS::pause() { threadPauseLock_.lock(); }
void MiraThreadIOS::resume() { threadPauseLock_.unlock(); }

void MiraThreadIOS::wait() {
  // Only the document thread can wait here; a call from another thread returns at once.
  if (Thread::current() != this) return;
  // notified_ is tested under the lock, so a notify() that came first is not lost and a wake-up
  // without one goes back to waiting. Several notifications before a wait count as one.
  threadWaitCondition_.lock();
  running_.store(false, std::memory_order_release);
  while (!notified_) threadWaitCondition_.wait();
  notified_ = false;
  running_.store(true, std::memory_order_release);
  threadWaitCondition_.unlock();
}

void MiraThreadIOS::notify() {
  threadWaitCondition_.lock();
  notified_ = true;
  threadWaitCondition_.signal();
  threadWaitCondition_.unlock();
}

MiraAtomicInt* MiraThreadIOS::getCancelStatus(unsigned long docID, int type) {
  std::lock_guard<std::mutex> g(cancelMapLock_);
  if (type < 0 || type >= kRunnableTypeCount) MIRA_CONSISTENCY_FAILURE();
  auto& counters = cancelMap_[docID];
  // The counters are made on first use and held by pointer, so the address returned stays valid
  // when the map grows. An out-of-range type fails here, while the three methods below filter it
  // out beforehand.
  if (!counters) counters = std::make_unique<std::array<MiraAtomicInt, kRunnableTypeCount>>();
  return &(*counters)[static_cast<size_t>(type)];
}

void MiraThreadIOS::cancelMessages(unsigned long docID, int type) {
  if (type < 0 || type >= kRunnableTypeCount) return;
  getCancelStatus(docID, type)->increment();
}

void MiraThreadIOS::messageCancelled(unsigned long docID, int type) {
  if (type < 0 || type >= kRunnableTypeCount) return;
  getCancelStatus(docID, type)->decrement();
}

// True while more cancellations were asked for than reported done. Two cancelMessages calls give
// 2, one messageCancelled leaves 1 and still cancels, and the second brings it to 0.
bool MiraThreadIOS::shouldCancelMessage(unsigned long docID, int type) {
  if (type < 0 || type >= kRunnableTypeCount) return false;
  return getCancelStatus(docID, type)->refCount() > 0;
}

// --- MiraThreadManagerIOS ---

MiraThreadManagerIOS::MiraThreadManagerIOS() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // The handlers capture this, so the destructor has to remove the observer.
  center.addObserver(this, mira::platform::Application::kWillEnterForegroundNotification, nullptr,
                     [this](const mira::platform::Notification&) { applicationWillEnterForeground(); });
  center.addObserver(this, mira::platform::Application::kDidEnterBackgroundNotification, nullptr,
                     [this](const mira::platform::Notification&) { applicationDidEnterBackground(); });
}

MiraThreadManagerIOS::~MiraThreadManagerIOS() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void MiraThreadManagerIOS::processMessage(QorRunnableWrapper* wrapper) {
  if (wrapper) QorThreadManager::handleUIMessage(wrapper);
}

void MiraThreadManagerIOS::applicationDidEnterBackground() {
  // A repeated background notification is ignored until the application has come to the
  // foreground, so the thread is not paused twice for one stay in the background.
  if (didEnterBackgroundDone_) return;
  didEnterBackgroundDone_ = true;
  if (QorThreadManager::exists() && !QorThreadManager::isBackgroundThreadPaused())
    QorThreadManager::pauseBackgroundThread();
}

void MiraThreadManagerIOS::applicationWillEnterForeground() {
  didEnterBackgroundDone_ = false;
  if (QorThreadManager::exists() && QorThreadManager::isBackgroundThreadPaused())
    QorThreadManager::resumeBackgroundThread();
}

// --- MiraTimer ---

MiraTimer::~MiraTimer() {
  std::lock_guard<std::mutex> g(m_);
  if (timer_) timer_->invalidate();
}

void MiraTimer::scheduleOnMainThread(QorRunnableWrapper* wrapper, unsigned delayMillis) {
  auto holder = std::make_shared<WrapperHolder>(wrapper);
  // Held weakly, so a pending timer does not keep the manager alive.
  mira::platform::Weak<MiraThreadManagerIOS> weakMgr = threadMgr_;
  auto fired = [holder, weakMgr](mira::platform::Timer&) {
    Ref<MiraThreadManagerIOS> mgr = weakMgr.lock();
    if (!mgr) {
      delete holder->take();  // dropped: the reference goes back now, not when the timer goes
      return;
    }
    // From here the manager is held strongly, so it still exists when the main thread runs the
    // message.
    mira::platform::performOnMainThread(mgr.get(), [mgr, holder] { mgr->processMessage(holder->take()); }, false);
  };
  // Dividing by 1000.0 keeps fractions of a second: 250 ms gives 0.25, where integer division
  // would give 0.
  Ref<mira::platform::Timer> t =
      mira::platform::Timer::scheduledTimerWithTimeInterval(delayMillis / 1000.0, false, std::move(fired), this);
  // m_ guards only the timer_ reference, which timer() may read from another thread; it is not
  // held while the timer is being scheduled.
  std::lock_guard<std::mutex> g(m_);
  timer_ = std::move(t);
}

Ref<mira::platform::Timer> MiraTimer::timer() const {
  std::lock_guard<std::mutex> g(m_);
  return timer_;
}

}  // namespace talvoreader
