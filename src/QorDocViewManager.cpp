// The document-view manager's handlers: construction and teardown, the ordered handler list with
// its active handler, gesture dispatch across the UI and document threads, and the broadcasts.
#include "talvoreader/QorDocViewManager.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorJavaScript.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorTileKey.h"
#include "talvoreader/QorTileManager.h"
#include "zq/SelectionRangeBounds.h"

namespace talvoreader {

// Made by the platform files (reader_ios).
QorThumbnailManager* createPlatformThumbnailManager(QorDocViewManager* viewManager);

namespace {

// The managers alive now, for the delayed tile check posted from any thread.
struct LiveManagers {
  // Guards the list and also each manager's document_ pointer at teardown: the destructor and
  // documentDestroyed both take it before they touch that pointer.
  std::mutex m;
  std::vector<const QorDocViewManager*> live;
};
// A function-local static, made on first use, so it exists whichever thread asks first and
// whatever the order of static initialisation.
LiveManagers& liveManagers() {
  static LiveManagers l;
  return l;
}
// Compares addresses and never follows `m`, so a delayed task may ask about a manager that has
// since been deleted.
bool isLiveManager(const QorDocViewManager* m) {
  std::lock_guard<std::mutex> g(liveManagers().m);
  return std::find(liveManagers().live.begin(), liveManagers().live.end(), m) != liveManagers().live.end();
}

std::mutex& factoryLock() {
  static std::mutex m;
  return m;
}
QorDocViewManager::TileManagerFactory& tileManagerFactory() {
  static QorDocViewManager::TileManagerFactory f;
  return f;
}

// fetch_add hands out the old value, so the first gesture gets 1.
std::atomic<GestureID> gNextGestureID{1};
// didOpen's retries while the form-script context gets ready; UI thread only.
int32_t gDidOpenRetries = 0;
constexpr int32_t kDidOpenRetryDelayMs = 100;
// 5000 / 100 = 50. didOpen tests the count with <=, so counts 0 to 50 each post a retry: 51 waits,
// about 5.1 seconds, before the handlers are told anyway.
constexpr int32_t kDidOpenRetryLimit = 5000 / kDidOpenRetryDelayMs;

}  // namespace

// Counts the walks in progress; the last one to end removes the handlers orphaned meanwhile.
class QorDocViewManager::WalkScope {
 public:
  // Walks nest when a handler's callback starts another broadcast or gesture. Only the outermost
  // one sweeps, before its caller takes a snapshot; an inner sweep could delete a handler whose
  // member function is still running further up the stack.
  explicit WalkScope(QorDocViewManager& m) : m_(m) {
    if (m_.walkDepth_ == 0) m_.removeOrphanedHandlers();
    ++m_.walkDepth_;
  }
  ~WalkScope() {
    // Counts down first, then tests: with two nested walks the inner end goes 2 to 1 and deletes
    // nothing, the outer end goes 1 to 0 and sweeps.
    if (--m_.walkDepth_ == 0) m_.removeOrphanedHandlers();
  }
  // A copy would count down twice for one count up, and a sweep could then run in the middle of a
  // walk.
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

 private:
  QorDocViewManager& m_;
};

// Affects managers constructed afterwards; one already built keeps the tile manager it has.
void QorDocViewManager::setTileManagerFactory(TileManagerFactory factory) {
  std::lock_guard<std::mutex> g(factoryLock());
  tileManagerFactory() = std::move(factory);
}

// Relaxed order is enough: the ids need to differ from each other, and no other data is published
// through the counter.
GestureID QorDocViewManager::nextGestureID() { return gNextGestureID.fetch_add(1, std::memory_order_relaxed); }

QorDocViewManager::QorDocViewManager(QorDocument* document) : document_(document) {
  // A shared cell holding this manager's address. Delayed didOpen retries keep the cell alive and
  // read it when they run; the destructor writes null into it, which is how they learn that the
  // manager is gone.
  self_ = std::make_shared<QorDocViewManager*>(this);
  std::lock_guard<std::mutex> g(liveManagers().m);
  liveManagers().live.push_back(this);
}

// Delegates first, so the manager is already in the live list and has its shared cell before the
// tile and thumbnail managers are built and handed `this`.
QorDocViewManager::QorDocViewManager(QorDocument* document, QorDocLoaderManager* loader, int32_t screenWidth,
                                     int32_t screenHeight)
    : QorDocViewManager(document) {
  loader_ = loader;
  navigation_ = std::make_unique<QorDocViewNavigationState>(this, document, screenWidth, screenHeight);
  // Not waited for, so it captures the document and the sizes by value and leaves `this` out: it
  // may run after this constructor has returned.
  QorThreadManager::postFunctionToBackgroundThread(document, [document, screenWidth, screenHeight] {
    document->SetScreenSize(QorSize{screenWidth, screenHeight});
  });
  {
    TileManagerFactory factory;
    {
      // Copies the factory under the lock and calls it after the lock is released. A factory that
      // itself calls setTileManagerFactory, or builds another manager, would otherwise block on a
      // mutex its own thread holds.
      std::lock_guard<std::mutex> g(factoryLock());
      factory = tileManagerFactory();
    }
    // With no factory set, the plain QorTileManager is used.
    tileManager_ = factory ? factory(this, screenWidth, screenHeight)
                           : std::make_unique<QorTileManager>(this, screenWidth, screenHeight);
  }
  thumbnailManager_.reset(createPlatformThumbnailManager(this));
  // Gives the thumbnail manager a raw pointer; navigation_ keeps ownership and has to outlive it,
  // which sets the order of the resets in the destructor.
  thumbnailManager_->setNavigationState(navigation_.get());
  // Done once navigation, tiles and thumbnails exist, so code that reaches this manager through
  // the document finds all three.
  document->setDocViewManager(this);
  int32_t securityType = 4;
  bool uniformSize = false, uniformGeometry = false;
  // The document is asked on its own thread. Capturing the locals by reference works because this
  // call waits until the task has written them.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    securityType = document->getSecurityHandlerType();
    // The call hands back widths, heights and geometry through these pointers, but just the two
    // uniform flags are kept.
    const double* widths = nullptr;
    const double* heights = nullptr;
    const QorPageGeometry* geometry = nullptr;
    document->getPagesGeometry(&widths, &heights, uniformSize, &geometry, uniformGeometry);
  });
  securityHandlerType_ = securityType;
  // Pages of one size with differing geometry do not count as uniform; both flags have to be true.
  uniformPages_ = uniformSize && uniformGeometry;
}

QorDocViewManager::~QorDocViewManager() {
  {
    // The inner block ends this walk before the deletions below. Handlers that willBeDestroyed
    // turned into orphans are deleted as the scope closes, apart from one that is still active,
    // which the loop below takes.
    WalkScope walk(*this);
    // A copy, because willBeDestroyed may add or delete handlers and so change handlers_ under the
    // loop; isLive then skips those deleted meanwhile.
    const auto snapshot = handlers_;
    for (QorDocViewHandler* h : snapshot)
      if (isLive(h)) h->willBeDestroyed();
  }
  // Each handler's destructor takes it out of the list.
  while (!handlers_.empty()) {
    // Reads the back of the list afresh on each turn, since one handler's destructor may take
    // others out as well.
    QorDocViewHandler* h = handlers_.back();
    delete h;
    // Without this the loop would delete the same pointer again. `h` is compared here, not
    // followed.
    if (!handlers_.empty() && handlers_.back() == h) handlers_.pop_back();  // a handler that was not unhooked
  }
  activeHandler_ = nullptr;
  // Tiles and thumbnails go before navigation_, because the thumbnail manager still holds its raw
  // pointer to it.
  tileManager_.reset();
  thumbnailManager_.reset();
  navigation_.reset();
  analyticsStrings_.clear();
  live_.clear();
  *self_ = nullptr;
  // Held across the test and the call below: documentDestroyed clears document_ under the same
  // lock, so the document cannot be reported gone between the two. The document is unhooked only
  // if it still names this manager, since a later one may have taken its place.
  std::lock_guard<std::mutex> g(liveManagers().m);
  if (document_ && document_->getDocViewManager() == this) document_->setDocViewManager(nullptr);
  std::erase(liveManagers().live, this);
}

// Tells the managers that their document is going, so that their destructors do not call into it.
// The argument is compared as an address and not followed.
void QorDocViewManager::documentDestroyed(const QorDocument* document) {
  std::lock_guard<std::mutex> g(liveManagers().m);
  // The list holds every manager alive (as const pointers for lookups); none was made const.
  for (const QorDocViewManager* m : liveManagers().live)
    if (m->document_ == document) const_cast<QorDocViewManager*>(m)->document_ = nullptr;
}

// --- Handlers ---

void QorDocViewManager::addHandler(QorDocViewHandler* handler) {
  if (!handler) return;
  // During a walk the sweep is left to the end of that walk, whose snapshot may still hold the
  // orphans.
  if (walkDepth_ == 0) removeOrphanedHandlers();
  // Lets the handler's destructor find its way back here to unhook itself. From now on the manager
  // owns the handler and deletes it at teardown or when it is orphaned.
  handler->manager = this;
  handlers_.push_back(handler);
  // live_ mirrors handlers_ for isLive, which the walks ask before each call. A handler added
  // during a walk is not in that walk's snapshot and first hears of the next one.
  live_.insert(handler);
  // A stable sort on the priorities read once each: equal priorities keep their insertion order.
  std::vector<std::pair<int, QorDocViewHandler*>> keyed;
  keyed.reserve(handlers_.size());
  // The sort then works on fixed numbers, even if a handler's priority depends on its state. Lower
  // numbers come first: adding a 10 to a list of 10, 20 gives old 10, new 10, 20.
  for (QorDocViewHandler* h : handlers_) keyed.emplace_back(h->gesturePriority(), h);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) handlers_[i] = keyed[i].second;
}

// Reached from the handler's destructor, so its pointer is only compared and erased. The active
// handler is cleared too, or the next gesture would be sent to a deleted object. For a handler
// that is not in the list nothing changes.
void QorDocViewManager::handlerDestroyed(QorDocViewHandler* handler) {
  if (activeHandler_ == handler) activeHandler_ = nullptr;
  std::erase(handlers_, handler);
  live_.erase(handler);
}

// Works in three steps: collect, take out of the list, delete. A destructor that looks at
// handlers_ therefore meets none of the handlers about to go. Callers run this only while no walk
// is in progress.
void QorDocViewManager::removeOrphanedHandlers() {
  std::vector<QorDocViewHandler*> orphans;
  // An orphan that is still active stays, since gestures go to it first; a later sweep takes it
  // once it has been deactivated.
  for (QorDocViewHandler* h : handlers_)
    if (h->isOrphaned() && h != activeHandler_) orphans.push_back(h);
  if (orphans.empty()) return;
  std::unordered_set<QorDocViewHandler*> gone(orphans.begin(), orphans.end());
  std::erase_if(handlers_, [&](QorDocViewHandler* h) { return gone.count(h) != 0; });
  for (QorDocViewHandler* h : orphans) {
    live_.erase(h);
    h->manager = nullptr;  // already out of the list: its destructor has nothing to unhook
    delete h;
  }
}

// Allowed changes are none to a handler, and a handler to none; setting the active one again does
// nothing. Going straight from handler A to handler B is a consistency stop: the caller sets null
// first, then B. Null while none is active is also a stop, which is why that test comes before the
// equality test.
void QorDocViewManager::SetActiveHandler(QorDocViewHandler* handler) {
  if (!handler && !activeHandler_) MIRA_CONSISTENCY_FAILURE();
  if (handler == activeHandler_) return;
  if (handler && activeHandler_) MIRA_CONSISTENCY_FAILURE();
  activeHandler_ = handler;
}

bool QorDocViewManager::canDeactivateActiveHandler() { return activeHandler_ ? activeHandler_->canDeactivate() : true; }

// Returns the first match in list order, so of two handlers with equal priority the one added
// earlier is found, and null when there is none.
QorDocViewHandler* QorDocViewManager::getHandlerByPriority(int32_t priority) {
  const auto snapshot = handlers_;
  for (QorDocViewHandler* h : snapshot)
    if (isLive(h) && h->gesturePriority() == priority) return h;
  return nullptr;
}

// --- Gestures ---

bool QorDocViewManager::isEligible(QorDocViewHandler* handler) {
  // Once a handler is active, gestures reach the handlers even while the screen is still being
  // painted.
  if (activeHandler_) return true;
  if (tileManager_ && tileManager_->isScreenPaintComplete(false)) return true;
  // Reached while tiles are still being painted, or without a tile manager: handlers that ask to
  // be left alone during rendering are then passed over.
  return !handler->ignoreGesturesDuringOnScreenRendering();
}

QorPageNum QorDocViewManager::gesturePage(QorPoint point) {
  syncDocNavigationMatrixWithViewState();
  // Handlers are then given page -1, the value tilePage also uses for no single page.
  if (!navigation_) return -1;
  return navigation_->getPageAtGalleyPoint(point.x, point.y, navigation_->getZoom(), navigation_->getViewMode());
}

namespace {

// Each handler chooses its thread for each kind of gesture, so one walk may go back and forth
// between the calling thread and the document thread.
bool runsOnUIThread(QorDocViewHandler* h, QorGestureKind kind) {
  switch (kind) {
    case kGestureKindTap: return h->executeTapInUIThread();
    case kGestureKindDoubleTap: return h->executeDoubleTapInUIThread();
    case kGestureKindDrag: return h->executeDragInUIThread();
    case kGestureKindLongPress: return h->executeLongPressInUIThread();
  }
  // For a kind outside the enum the work stays on the calling thread, where askWants answers false
  // and deliver answers not handled.
  return true;
}

bool askWants(QorDocViewHandler* h, QorGestureKind kind, GestureID gesture, QorPageNum page, QorPoint point) {
  switch (kind) {
    case kGestureKindTap: return h->WantsTapGesture(gesture, page, point);
    case kGestureKindDoubleTap: return h->WantsDoubleTapGesture(gesture, page, point);
    case kGestureKindDrag: return h->WantsDragGesture(gesture, page, point);
    case kGestureKindLongPress: return h->WantsLongPressGesture(gesture, page, point);
  }
  return false;
}

// Taps and double taps have no phases, so `phase` is dropped for them; drags and long presses pass
// it on.
GestureResponse deliver(QorDocViewHandler* h, bool handledPreviously, QorGestureKind kind, GestureID gesture,
                        GesturePhase phase, QorPageNum page, QorPoint point) {
  switch (kind) {
    case kGestureKindTap: return h->HandleTapGesture(handledPreviously, gesture, page, point);
    case kGestureKindDoubleTap: return h->HandleDoubleTapGesture(handledPreviously, gesture, page, point);
    case kGestureKindDrag: return h->HandleDragGesture(handledPreviously, gesture, phase, page, point);
    case kGestureKindLongPress: return h->HandleLongPressGesture(handledPreviously, gesture, phase, page, point);
  }
  return kGestureNotHandled;
}

}  // namespace

bool QorDocViewManager::wantsGesture(QorGestureKind kind, GestureID gesture, QorPoint point) {
  if (handlers_.empty()) return false;
  const QorPageNum page = gesturePage(point);
  WalkScope walk(*this);
  const auto snapshot = handlers_;
  bool wanted = false;
  // Every live, eligible handler is asked, even after one has said yes.
  for (QorDocViewHandler* h : snapshot) {
    if (!isLive(h) || !isEligible(h)) continue;
    bool answer = false;
    if (runsOnUIThread(h, kind)) {
      answer = askWants(h, kind, gesture, page, point);
    } else {
      // The calling thread stands still until the answer is in, which makes the reference captures
      // valid. A handler asked this way must not wait for the calling thread, or both would wait
      // for ever.
      QorThreadManager::postFunctionToBackgroundThreadAndWait(
          document_, [&] { answer = askWants(h, kind, gesture, page, point); });
    }
    wanted = wanted || answer;
  }
  // A tap goes to the renderer's pointer events when the finger came down over something of the
  // renderer's own (a Screen annotation): the handlers see it as taken, as they see a link's.
  if (kind == kGestureKindTap) tapForRenderer_ = pressRenderer(point);
  return wanted || tapForRenderer_;
}

void QorDocViewManager::handleGesture(QorGestureKind kind, GestureID gesture, GesturePhase phase, QorPoint point) {
  const QorPageNum page = gesturePage(point);
  WalkScope walk(*this);
  // Delivers to one handler on the thread it chose and returns its answer; for the document thread
  // this waits, so handlers receive the gesture strictly one after another.
  auto send = [&](QorDocViewHandler* h, bool handledPreviously) {
    GestureResponse answer = kGestureNotHandled;
    if (runsOnUIThread(h, kind)) {
      answer = deliver(h, handledPreviously, kind, gesture, phase, page, point);
    } else {
      QorThreadManager::postFunctionToBackgroundThreadAndWait(
          document_, [&] { answer = deliver(h, handledPreviously, kind, gesture, phase, page, point); });
    }
    return answer;
  };
  const bool forRenderer = kind == kGestureKindTap && tapForRenderer_;
  // Used up here: one answer of wantsGesture counts for one delivery, and a later tap needs a new
  // press to reach the renderer.
  tapForRenderer_ = false;
  // Starts true for a renderer tap, so the handlers are told from the first call that something
  // has taken it.
  bool handled = forRenderer;
  if (QorDocViewHandler* active = activeHandler_) {
    const GestureResponse answer = send(active, false);
    // A stop from the active handler ends the gesture outright: the other handlers do not see it
    // and the renderer gets no tap.
    if (answer == kGestureHandledStop) return;
    handled = handled || answer != kGestureNotHandled;
  }
  const auto snapshot = handlers_;
  bool stopped = false;
  for (QorDocViewHandler* h : snapshot) {
    // Both tests are repeated before each call, as the handler called just before may have deleted
    // this one or changed which handler is active.
    if (!isLive(h) || !isEligible(h)) continue;
    const GestureResponse answer = send(h, handled);
    // Once true it stays true: with the answers not handled, handled, not handled, a fourth
    // handler is still told that the gesture was taken.
    if (answer != kGestureNotHandled) handled = true;
    if (answer == kGestureHandledStop) {
      stopped = true;
      break;
    }
  }
  // The renderer comes last, so any handler can keep a tap from it by answering with a stop.
  if (forRenderer && !stopped) tapRenderer(point);
}

bool QorDocViewManager::rendererPoint(QorPoint point, int32_t* x, int32_t* y) {
  // The reflow view hands its own pointer to the renderer.
  if (!navigation_ || !document_ || getViewMode() == kViewModeReflow || !QorThreadManager::exists()) return false;
  // The renderer's device pixels are the view's: the galley point less the scroll offset.
  syncDocNavigationMatrixWithViewState();
  // A negative scroll offset counts as 0. A point at x 50 with scroll 30 becomes 20, and with
  // scroll -20 it stays 50. The subtraction is done in 64 bits, because a far negative point less
  // a large offset would overflow 32; a result that does not fit is refused, and x and y are then
  // left untouched.
  const QorPoint s = navigation_->getScrollOffset();
  const int64_t vx = int64_t{point.x} - std::max(s.x, 0), vy = int64_t{point.y} - std::max(s.y, 0);
  if (vx < INT32_MIN || vx > INT32_MAX || vy < INT32_MIN || vy > INT32_MAX) return false;
  *x = static_cast<int32_t>(vx);
  *y = static_cast<int32_t>(vy);
  return true;
}

// Sends the press to the renderer on the document thread and returns whether it landed on
// something of the renderer's own. False as well when the point cannot be converted or the
// document has no renderer client.
bool QorDocViewManager::pressRenderer(QorPoint point) {
  int32_t x = 0, y = 0;
  if (!rendererPoint(point, &x, &y)) return false;
  bool over = false;
  QorDocument* d = document_;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(d, [&] {
    if (QorRendererClient* client = d->getRendererClient()) over = client->pressAt(x, y);
  });
  return over;
}

// The second half of pressRenderer's press. The point is converted again here, so a scroll between
// the two calls is taken into account.
void QorDocViewManager::tapRenderer(QorPoint point) {
  int32_t x = 0, y = 0;
  if (!rendererPoint(point, &x, &y)) return;
  QorDocument* d = document_;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(d, [&] {
    if (QorRendererClient* client = d->getRendererClient()) client->tapAt(x, y);
  });
  // A Screen annotation may have opened its nested document: the tiles are drawn again, with its
  // first page.
  clearCaches(0);
  // Follows the clearing of the caches, so that the handlers ask for tiles drawn after the tap.
  requestFullCanvasRedraw();
}

bool QorDocViewManager::wantsTapGesture(GestureID g, QorPoint p) { return wantsGesture(kGestureKindTap, g, p); }
void QorDocViewManager::handleTapGesture(GestureID g, QorPoint p) {
  // The phase is a filler value; deliver does not read it for taps.
  handleGesture(kGestureKindTap, g, static_cast<GesturePhase>(0), p);
}
bool QorDocViewManager::wantsDoubleTapGesture(GestureID g, QorPoint p) {
  return wantsGesture(kGestureKindDoubleTap, g, p);
}
void QorDocViewManager::handleDoubleTapGesture(GestureID g, QorPoint p) {
  handleGesture(kGestureKindDoubleTap, g, static_cast<GesturePhase>(0), p);
}
bool QorDocViewManager::wantsDragGesture(GestureID g, QorPoint p) { return wantsGesture(kGestureKindDrag, g, p); }
// The four drag calls differ in phase alone and take the same path through the handlers, as do the
// four long-press calls below.
void QorDocViewManager::handleDragGestureBegan(GestureID g, QorPoint p) {
  handleGesture(kGestureKindDrag, g, kGesturePhaseBegan, p);
}
void QorDocViewManager::handleDragGestureChanged(GestureID g, QorPoint p) {
  handleGesture(kGestureKindDrag, g, kGesturePhaseChanged, p);
}
void QorDocViewManager::handleDragGestureEnded(GestureID g, QorPoint p) {
  handleGesture(kGestureKindDrag, g, kGesturePhaseEnded, p);
}
void QorDocViewManager::handleDragGestureCancelled(GestureID g, QorPoint p) {
  handleGesture(kGestureKindDrag, g, kGesturePhaseCancelled, p);
}
bool QorDocViewManager::wantsLongPressGesture(GestureID g, QorPoint p) {
  return wantsGesture(kGestureKindLongPress, g, p);
}
void QorDocViewManager::handleLongPressGestureBegan(GestureID g, QorPoint p) {
  handleGesture(kGestureKindLongPress, g, kGesturePhaseBegan, p);
}
void QorDocViewManager::handleLongPressGestureChanged(GestureID g, QorPoint p) {
  handleGesture(kGestureKindLongPress, g, kGesturePhaseChanged, p);
}
void QorDocViewManager::handleLongPressGestureEnded(GestureID g, QorPoint p) {
  handleGesture(kGestureKindLongPress, g, kGesturePhaseEnded, p);
}
void QorDocViewManager::handleLongPressGestureCancelled(GestureID g, QorPoint p) {
  handleGesture(kGestureKindLongPress, g, kGesturePhaseCancelled, p);
}

// exchange returns the old value: the first caller sees false and posts the check, later ones see
// true and leave. The delay of the first call therefore stands, even if a later call asks for a
// shorter one.
void QorDocViewManager::scheduleFetchTilesIfNeeded(int millis) {
  // Called from both threads: one check pending at a time.
  if (fetchScheduled_.exchange(true, std::memory_order_acq_rel)) return;
  QorThreadManager::postFunctionToUIThreadDelayed(document_, [this] {
    // A manager destroyed while its check was pending is not touched.
    if (!isLiveManager(this)) return;
    // Cleared before the fetch, so that fetchTilesIfNeeded, or another thread during it, can
    // schedule the next check.
    fetchScheduled_.store(false, std::memory_order_release);
    fetchTilesIfNeeded();
  }, millis);
}

// --- Broadcasts ---

void QorDocViewManager::broadcast(const std::function<void(QorDocViewHandler*)>& fn) {
  WalkScope walk(*this);
  const auto snapshot = handlers_;
  for (QorDocViewHandler* h : snapshot)
    if (isLive(h)) fn(h);
}

void QorDocViewManager::didOpen() {
  // Waits only when scripts are enabled and their context is not ready yet. Past the limit the
  // handlers are told regardless, so a context that never gets ready cannot hold the document back
  // for good.
  if (QorJavaScript::isEnabled() && !QorJavaScript::isReady() && gDidOpenRetries <= kDidOpenRetryLimit) {
    ++gDidOpenRetries;
    // The task captures the shared cell and not `this`, which may be deleted during the delay.
    std::shared_ptr<QorDocViewManager*> self = self_;
    QorThreadManager::postFunctionToUIThreadDelayed(document_, [self] {
      if (QorDocViewManager* m = *self) m->didOpen();
    }, kDidOpenRetryDelayMs);
    return;
  }
  // The count is shared by all managers; resetting it gives the next document its full number of
  // retries.
  gDidOpenRetries = 0;
  broadcast([](QorDocViewHandler* h) { h->docDidOpen(); });
}

// The loader's saveDocument calls this before it queues the save and docDidSave once the save has
// run, whether or not it succeeded.
void QorDocViewManager::docWillSave() {
  broadcast([](QorDocViewHandler* h) { h->docWillSave(); });
}
void QorDocViewManager::docDidSave() {
  broadcast([](QorDocViewHandler* h) { h->docDidSave(); });
}
void QorDocViewManager::docFilePathChanged() {
  broadcast([](QorDocViewHandler* h) { h->docFilePathChanged(); });
}

void QorDocViewManager::requestCanvasRedraw(const QorTileKey& key) {
  broadcast([&](QorDocViewHandler* h) { h->requestCanvasRedraw(key); });
}

void QorDocViewManager::requestFullCanvasRedraw() { requestCanvasRedraw(getVisibleAreaKey()); }

void QorDocViewManager::updateTextHighlightView(const zq::SelectionRangeBounds* bounds, uint32_t color) {
  // `bounds` is lent for the length of the call: the overload below passes the address of a local,
  // so a handler that needs it later has to copy it.
  broadcast([&](QorDocViewHandler* h) { h->updateTextHighlightView(bounds, color); });
  // The renderer draws its text highlights (the selection, the search hit) into the overlay tiles,
  // and a change of them asks for no repaint of its own: the overlays of every page are drawn
  // again, with the highlights as they are now.
  if (tileManager_)
    tileManager_->invalidateOverlayTiles(QorRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, QorTileManager::kAnyPage);
}

// Builds the box around all the rectangles: (10, 10, 50, 20) and (5, 22, 40, 32) give (5, 10, 50,
// 32). With no rectangles the handlers are still called, with the page and an empty list.
void QorDocViewManager::updateTextHighlightView(int32_t page, const std::vector<QorDocRect>& rects, uint32_t color) {
  zq::SelectionRangeBounds bounds;
  bounds.page = page;
  for (const QorDocRect& r : rects) {
    const zq::RealRect rect{r.x0, r.y0, r.x1, r.y1};
    // The first rectangle sets the box outright; merging it with the box's initial value could
    // stretch the result beyond the rectangles.
    if (bounds.rects.empty()) {
      bounds.bounds = rect;
    } else {
      bounds.bounds = zq::RealRect{std::min(bounds.bounds.x1, rect.x1), std::min(bounds.bounds.y1, rect.y1),
                                   std::max(bounds.bounds.x2, rect.x2), std::max(bounds.bounds.y2, rect.y2)};
    }
    bounds.rects.push_back(rect);
  }
  updateTextHighlightView(&bounds, color);
}

// Reaches the handlers present now; one added later is not told of a view attached before it.
void QorDocViewManager::attachPlatformView(mira::ui::View* view) {
  broadcast([&](QorDocViewHandler* h) { h->attachPlatformView(view); });
}
void QorDocViewManager::detachPlatformView(mira::ui::View* view) {
  broadcast([&](QorDocViewHandler* h) { h->detachPlatformView(view); });
}
void QorDocViewManager::presentPopover(mira::ui::PopoverController* popover, const mira::platform::Rect& fromRect,
                                       uint32_t arrowDirections, bool animated,
                                       const QorDocViewHandler::RePresentBlock& rePresent) {
  broadcast([&](QorDocViewHandler* h) { h->presentPopover(popover, fromRect, arrowDirections, animated, rePresent); });
}

void QorDocViewManager::updateHandlersZoom(double zoom, QorSize galleySize, QorPoint scrollOffset, bool animate) {
  const zq::IntegralSize size(galleySize.width, galleySize.height);
  const zq::IntegralPoint offset(scrollOffset.x, scrollOffset.y);
  broadcast([&](QorDocViewHandler* h) { h->updateZoom(zoom, size, offset, animate); });
}

void QorDocViewManager::pageNumChanged(QorPageNum page, bool animate) {
  broadcast([&](QorDocViewHandler* h) { h->PageNumChanged(page, animate); });
}

void QorDocViewManager::notifyViewModeChanged(PDFViewMode mode) {
  if (document_) {
    QorDocument* d = document_;
    // Not waited for, so the handlers below may hear of the new mode before the document has taken
    // it. The task holds its own copy of the document pointer and does not touch the manager.
    QorThreadManager::postFunctionToBackgroundThread(d, [d, mode] { d->SetViewMode(mode); });
  }
  broadcast([&](QorDocViewHandler* h) { h->viewModeChanged(mode); });
  if (mode == kViewModeReflow && tileManager_) tileManager_->clearCache();
}

// Describes the visible area as one tile the size of the screen, placed at the scroll offset.
// Without a navigation state the key keeps its default values.
QorTileKey QorDocViewManager::getVisibleAreaKey() const {
  QorTileKey key;
  if (!navigation_) return key;
  const QorPoint scroll = navigation_->getScrollOffset();
  const QorSize screen = navigation_->getScreenSize();
  key.mPos = zq::IntegralPoint(scroll.x, scroll.y);
  key.mZoomLevel = navigation_->getZoom();
  key.mPageNum = tilePage();
  key.mViewMode = navigation_->getViewMode();
  key.mTileSize = zq::IntegralSize(screen.width, screen.height);
  key.mMemoryInfo = 1;
  key.mTileType = kTileTypePage;
  return key;
}

QorPageNum QorDocViewManager::tilePage() const {
  if (!navigation_) return -1;
  // The continuous mode can show parts of several pages at once, so no single page number fits and
  // -1 stands for that.
  return navigation_->getViewMode() == kViewModeContinuous ? -1 : navigation_->getCurrentPage();
}

}  // namespace talvoreader
