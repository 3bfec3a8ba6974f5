/*
 * Runs the reader's threads and its posts to the UI thread on platform threads. QorThreadIOS hands
 * nearly all its work to thread_, adding only the handling of cancel markers, while the manager
 * sends immediate posts to the main thread and delayed ones through timer_.
 */
#include "talvoreader/iOS/QorThreadIOS.h"

#include "platform/foundation/ConsistencyFailure.h"

namespace talvoreader {

using mira::platform::make;

QorThreadIOS::QorThreadIOS() : thread_(make<MiraThreadIOS>()) {}

QorThreadIOS::~QorThreadIOS() {
  mira::platform::cancelPreviousPerformRequests(thread_.get());
}

void QorThreadIOS::start() { thread_->start(); }

void QorThreadIOS::stop() {
  // The loop ends behind the messages queued so far; the thread object goes only once it has.
  thread_->stopThreadRunLoop();
  thread_->join();
}

// Priorities cannot be changed here: calling either setter is a consistency failure.
void QorThreadIOS::setLowPriority() { MIRA_CONSISTENCY_FAILURE(); }
void QorThreadIOS::setNormalPriority() { MIRA_CONSISTENCY_FAILURE(); }
void QorThreadIOS::pause() { thread_->pause(); }
void QorThreadIOS::resume() { thread_->resume(); }
void QorThreadIOS::wait() { thread_->wait(); }
void QorThreadIOS::notify() { thread_->notify(); }
void QorThreadIOS::postMessage(QorRunnableWrapper* wrapper, bool wait) { thread_->postMessage(wrapper, wait); }

// Takes over the wrapper: one that carries no cancel marker is deleted, a real marker is passed on
// to the thread's queue.
void QorThreadIOS::postCancelMarker(QorRunnableWrapper* wrapper) {
  RunnableType cancelled = kRunnableTypeNone;
  QorRunnable* r = wrapper ? wrapper->runnable.get() : nullptr;
  if (!r || !r->isCancelMarker(&cancelled)) {
    delete wrapper;
    return;
  }
  // The cancellation is registered before the marker is queued; the other way round, the marker
  // could run first.
  thread_->cancelMessages(r->getDocID(), cancelled);
  thread_->postMessage(wrapper, false);
}

void QorThreadIOS::messageCancelled(QorDocument* document, QorDocument::DocID id, RunnableType type) {
  thread_->messageCancelled(id, type);
  // The interrupt is lifted only when, after this message is accounted for, the thread no longer
  // wants the document's pre-cache messages cancelled.
  if (type == kRunnableTypePreCacheTiles && document && !thread_->shouldCancelMessage(id, type))
    document->setPreCacheInterrupt(false);
}

bool QorThreadIOS::shouldCancelMessage(QorDocument::DocID id, RunnableType type) {
  return thread_->shouldCancelMessage(id, type);
}

bool QorThreadIOS::isCurrentThread() const { return mira::platform::Thread::current() == thread_.get(); }

QorThreadManagerIOS::QorThreadManagerIOS()
    : QorThreadManager(new QorThreadIOS()),
      manager_(make<MiraThreadManagerIOS>()),
      timer_(MiraTimer::initWithThreadMgr(manager_.get())) {}

QorThreadManagerIOS::~QorThreadManagerIOS() = default;

void QorThreadManagerIOS::postToUIThread(QorRunnableWrapper* wrapper, bool wait) {
  auto mgr = manager_;
  // The shared holder makes the closure copyable and frees the wrapper if the closure is dropped
  // without running; release hands it to processMessage.
  auto holder = std::make_shared<std::unique_ptr<QorRunnableWrapper>>(wrapper);
  mira::platform::performOnMainThread(mgr.get(), [mgr, holder] { mgr->processMessage(holder->release()); }, wait);
}

void QorThreadManagerIOS::postToUIThreadDelayed(QorRunnableWrapper* wrapper, unsigned milliseconds) {
  timer_->scheduleOnMainThread(wrapper, milliseconds);
}

bool QorThreadManagerIOS::isUIThreadImpl() { return mira::platform::Thread::isMainThread(); }

QorThreadManager* createPlatformThreadManager() { return new QorThreadManagerIOS(); }

}  // namespace talvoreader
