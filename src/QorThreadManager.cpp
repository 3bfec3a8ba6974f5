#include "talvoreader/QorThreadManager.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "vellodoc/PDFProvider.h"

namespace talvoreader {

namespace {

std::atomic<QorThreadManager*> gManager{nullptr};
std::atomic<bool> gPaused{false};

// The manager with its document thread, or the consistency stop naming the caller.
#define QOR_REQUIRE_MANAGER()                                        \
  QorThreadManager* mgr = gManager.load(std::memory_order_acquire); \
  if (!mgr || !mgr->thread()) MIRA_CONSISTENCY_FAILURE()

// A runnable's failure ends that runnable only: the thread goes on with the next message.
template <class F>
void runGuarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvoreader: a runnable failed: %s\n", e.what());
  }
}

// The tile check of a post: one fetch-tiles-if-needed 500 ms later for an active document with a
// view manager, unless the runnable sets the document's state or deletes it.
// The document of a runnable being posted, when it is still open. A request posted for a document
// that was closed (its delete may already have run) is only queued, to be dropped when its turn
// comes: the document is not looked at, the runnable's copied DocID is.
QorDocument* OpenDocumentOf(const QorRunnable* r) {
  if (!r || !r->getDocument() || !QorDocument::isDocumentOpen(r->getDocID())) return nullptr;
  return r->getDocument();
}

void scheduleTileCheck(QorDocument* document, RunnableType type) {
  if (!document || type == kRunnableTypeDeleteDocument || type == kRunnableTypeSetDocumentState) return;
  if (document->getState() != kDocumentStateActive) return;
  if (QorDocViewManager* vm = document->getDocViewManager()) vm->scheduleFetchTilesIfNeeded(500);
}

}  // namespace

QorThreadManager::~QorThreadManager() { delete thread_; }

bool QorThreadManager::exists() { return gManager.load(std::memory_order_acquire) != nullptr; }

void QorThreadManager::initThreadManager() {
  if (gManager.load(std::memory_order_acquire)) MIRA_CONSISTENCY_FAILURE();
  QorThreadManager* mgr = createPlatformThreadManager();
  mgr->thread()->setCurrentType(kRunnableTypeNone);
  gPaused.store(false, std::memory_order_release);
  gManager.store(mgr, std::memory_order_release);
}

void QorThreadManager::startBackgroundThread() {
  QOR_REQUIRE_MANAGER();
  mgr->thread()->start();
}

void QorThreadManager::stopBackgroundThread() {
  QOR_REQUIRE_MANAGER();
  // A paused thread would never reach its stop: let it run to the end of its queue.
  if (gPaused.exchange(false, std::memory_order_acq_rel)) mgr->thread()->resume();
  // Stop the loop and wait for it to end before the thread object goes: a runnable may be running.
  mgr->thread()->stop();
  gManager.store(nullptr, std::memory_order_release);
  delete mgr;
}

bool QorThreadManager::isBackgroundThreadPaused() {
  QOR_REQUIRE_MANAGER();
  return gPaused.load(std::memory_order_acquire);
}

void QorThreadManager::pauseBackgroundThread() {
  QOR_REQUIRE_MANAGER();
  if (gPaused.load(std::memory_order_acquire)) MIRA_CONSISTENCY_FAILURE();
  mgr->thread()->pause();
  gPaused.store(true, std::memory_order_release);
}

void QorThreadManager::resumeBackgroundThread() {
  QOR_REQUIRE_MANAGER();
  if (!gPaused.load(std::memory_order_acquire)) MIRA_CONSISTENCY_FAILURE();
  mgr->thread()->resume();
  gPaused.store(false, std::memory_order_release);
}

void QorThreadManager::waitBackgroundThread() {
  QOR_REQUIRE_MANAGER();
  mgr->thread()->wait();
}

void QorThreadManager::notifyBackgroundThread() {
  QOR_REQUIRE_MANAGER();
  mgr->thread()->notify();
}

void QorThreadManager::postToUIThread(QorRunnableSmartPtr runnable) {
  QOR_REQUIRE_MANAGER();
  mgr->postToUIThread(new QorRunnableWrapper(std::move(runnable)), false);
}

void QorThreadManager::postToUIThreadDelayed(QorRunnableSmartPtr runnable, int milliseconds) {
  QOR_REQUIRE_MANAGER();
  mgr->postToUIThreadDelayed(new QorRunnableWrapper(std::move(runnable)),
                             static_cast<unsigned>(milliseconds < 0 ? 0 : milliseconds));
}

void QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr runnable) {
  QOR_REQUIRE_MANAGER();
  auto* wrapper = new QorRunnableWrapper(std::move(runnable));
  QorRunnable* r = wrapper->runnable.get();
  const RunnableType type = r ? r->getType() : kRunnableTypeOther;
  QorDocument* document = OpenDocumentOf(r);
  if (type == kRunnableTypePreCacheTiles) {
    cancelMessages(document, kRunnableTypePreCacheTiles, false);
  } else {
    cancelMessages(document, kRunnableTypePreCacheTiles, true);
    scheduleTileCheck(document, type);
  }
  mgr->thread()->postMessage(wrapper, false);
}

void QorThreadManager::postToBackgroundThreadAndWait(QorRunnableSmartPtr runnable) {
  QOR_REQUIRE_MANAGER();
  auto* wrapper = new QorRunnableWrapper(std::move(runnable));
  QorRunnable* r = wrapper->runnable.get();
  QorDocument* document = OpenDocumentOf(r);
  const RunnableType type = r ? r->getType() : kRunnableTypeOther;
  if (mgr->thread()->isCurrentThread()) {
    // Queuing behind ourselves and waiting would never return: the runnable runs here and now,
    // and the runnable in progress keeps its type.
    const RunnableType outer = mgr->thread()->currentType();
    handleBackgroundMessage(wrapper);
    mgr->thread()->setCurrentType(outer);
    return;
  }
  // Pending tile, thumbnail and pre-cache requests are cancelled before a paused thread is let go,
  // so none of them can slip ahead of its marker.
  cancelMessages(document, kRunnableTypeRequestTile, true);
  cancelMessages(document, kRunnableTypePaintThumbnail, true);
  cancelMessages(document, kRunnableTypePreCacheTiles, true);
  scheduleTileCheck(document, type);
  // Resumed for the call, paused again when it returns or unwinds.
  struct PauseAround {
    bool wasPaused = false;
    PauseAround() {
      if (isBackgroundThreadPaused()) {
        resumeBackgroundThread();
        wasPaused = true;
      }
    }
    ~PauseAround() {
      if (wasPaused && exists() && !isBackgroundThreadPaused()) pauseBackgroundThread();
    }
  } pauseAround;
  mgr->thread()->postMessage(wrapper, true);
}

void QorThreadManager::cancelMessages(QorDocument* document, RunnableType type, bool interrupt) {
  QOR_REQUIRE_MANAGER();
  if (!document || !QorDocument::isDocumentOpen(document->getDocID())) return;
  auto* wrapper = new QorRunnableWrapper(QorRunnableSmartPtr(new QorCancelRunnable(document, type, mgr->thread())));
  if (type == kRunnableTypePreCacheTiles && interrupt) document->setPreCacheInterrupt(true);
  mgr->thread()->postCancelMarker(wrapper);
}

bool QorThreadManager::shouldCancelMessage(QorDocument::DocID id, RunnableType type) {
  QOR_REQUIRE_MANAGER();
  return mgr->thread()->shouldCancelMessage(id, type);
}

bool QorThreadManager::isUIThread() {
  QOR_REQUIRE_MANAGER();
  return mgr->isUIThreadImpl();
}

bool QorThreadManager::isJSThread() {
  QOR_REQUIRE_MANAGER();
  return mgr->isJSThreadImpl();
}

bool QorThreadManager::isBackgroundThread() {
  QorThreadManager* mgr = gManager.load(std::memory_order_acquire);
  return mgr && mgr->thread() && mgr->thread()->isCurrentThread();
}

void QorThreadManager::setCurrentBackgroundRunnableType(RunnableType type) {
  QOR_REQUIRE_MANAGER();
  mgr->thread()->setCurrentType(type);
}

RunnableType QorThreadManager::getCurrentBackgroundRunnableType() {
  QOR_REQUIRE_MANAGER();
  return mgr->thread()->currentType();
}

void QorThreadManager::postFunctionToUIThread(QorDocument* document, std::function<void()> fn) {
  postToUIThread(QorRunnableSmartPtr(new QorFunctionRunnable(document, std::move(fn))));
}

void QorThreadManager::postFunctionToUIThreadDelayed(QorDocument* document, std::function<void()> fn,
                                                     int milliseconds) {
  postToUIThreadDelayed(QorRunnableSmartPtr(new QorFunctionRunnable(document, std::move(fn))), milliseconds);
}

void QorThreadManager::postFunctionToBackgroundThread(QorDocument* document, std::function<void()> fn) {
  postToBackgroundThread(QorRunnableSmartPtr(new QorFunctionRunnable(document, std::move(fn))));
}

void QorThreadManager::postFunctionToBackgroundThreadAndWait(QorDocument* document, std::function<void()> fn) {
  postToBackgroundThreadAndWait(QorRunnableSmartPtr(new QorFunctionRunnable(document, std::move(fn))));
}

void QorThreadManager::cancelTileMessages(QorDocument* document) {
  for (RunnableType t : {kRunnableTypeRequestTile, kRunnableTypePaintThumbnail, kRunnableTypePreCacheTiles})
    cancelMessages(document, t, true);
}

void QorThreadManager::cancelAllDocumentMessages(QorDocument* document) {
  cancelMessages(document, kRunnableTypeOpenDocument, true);
  for (int t = kRunnableTypeSetDocumentState; t <= kRunnableTypeTextDetectSelection; ++t)
    cancelMessages(document, static_cast<RunnableType>(t), true);
}

void QorThreadManager::handleBackgroundMessage(QorRunnableWrapper* wrapper) {
  std::unique_ptr<QorRunnableWrapper> cell(wrapper);
  QorRunnable* r = cell ? cell->runnable.get() : nullptr;
  if (!r) return;
  QorThreadManager* mgr = gManager.load(std::memory_order_acquire);
  QorThread* thread = mgr ? mgr->thread() : nullptr;
  const RunnableType type = r->getType();
  const QorDocument::DocID id = r->getDocID();
  if (QorDocument::isDocumentOpen(id) || type == kRunnableTypeDeleteDocument) {
    if (thread) thread->setCurrentType(type);
    if (thread && thread->shouldCancelMessage(id, type)) {
      runGuarded([&] { r->canceledBeforeExecution(); });
    } else {
      QorEngineScope scope;
      runGuarded([&] { (*r)(); });
    }
    if (thread) thread->setCurrentType(kRunnableTypeNone);
  } else if (!r->getDocument()) {
    QorEngineScope scope;
    runGuarded([&] { (*r)(); });
  }
  // Otherwise its document has closed: dropped without running.
}

void QorThreadManager::handleUIMessage(QorRunnableWrapper* wrapper) {
  std::unique_ptr<QorRunnableWrapper> cell(wrapper);
  QorRunnable* r = cell ? cell->runnable.get() : nullptr;
  if (!r) return;
  // A runnable of no document has no state to check: it runs (like on the document thread).
  if (!r->getDocument() || QorDocument::isDocumentOpen(r->getDocID())) runGuarded([&] { (*r)(); });
}

QorEngineScope::QorEngineScope() : context_(vellodoc::createEngineContext()) {}
QorEngineScope::~QorEngineScope() { vellodoc::destroyEngineContext(context_); }

}  // namespace talvoreader
