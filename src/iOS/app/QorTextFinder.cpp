/*
 * Runs text searches off the UI thread and brings their outcomes back to it. findText reads the
 * current page and posts a runnable; findTextImpl searches through the renderer client, and
 * postSearchComplete posts a second runnable that calls onSearchComplete on the finder. These
 * steps share one state block: cancelled turns an outcome into 3, detached silences the runnables
 * once the finder is being destroyed, and the searching mutex makes the destructor wait for a
 * search in progress. The iOS subclass hands the outcome to a delegate it holds until then.
 */
#include "app/QorTextFinder.h"

#include "RODEdurav/source/PVTextSelector.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/DocumentInterface.h"
#include "vellodoc/RendererInterface.h"

namespace talvoreader {

namespace {

using Shared = std::shared_ptr<QorTextFinderShared>;

class QorFindTextRunnable final : public QorRunnable {
 public:
  // The base class is initialised before the members, so shared->document is read before shared is
  // moved from. The other two runnables rely on the same order.
  QorFindTextRunnable(Shared shared, zq::String text, int32_t startPage, bool backwards)
      : QorRunnable(shared->document), shared_(std::move(shared)), text_(std::move(text)),
        startPage_(startPage), backwards_(backwards) {}
  void operator()() override {
    if (!shared_) MIRA_CONSISTENCY_FAILURE();
    QorTextFinder::findTextImpl(shared_, text_, startPage_, backwards_);
  }
  // cancelFind passes this type to cancelMessages, which is how searches are told apart from the
  // document's other runnables.
  RunnableType getType() override { return kRunnableTypeFindText; }
  // A search dropped from the queue takes the same way back as one that ran, so a waiting delegate
  // still hears an outcome.
  void canceledBeforeExecution() override { QorTextFinder::postSearchComplete(shared_, kFindResultCancelled); }

 private:
  Shared shared_;
  zq::String text_;
  int32_t startPage_;
  bool backwards_;
};

class QorFindCompleteRunnable final : public QorRunnable {
 public:
  QorFindCompleteRunnable(Shared shared, int32_t result)
      : QorRunnable(shared->document), shared_(std::move(shared)), result_(result) {}
  void operator()() override {
    if (!shared_) MIRA_CONSISTENCY_FAILURE();
    // A finder deleted since the outcome was posted hears nothing.
    if (QorTextFinder* finder = shared_->finder) finder->onSearchComplete(result_);
  }

 private:
  Shared shared_;
  int32_t result_;
};

class QorRemoveTextHighlightRunnable final : public QorRunnable {
 public:
  explicit QorRemoveTextHighlightRunnable(Shared shared) : QorRunnable(shared->document), shared_(std::move(shared)) {}
  void operator()() override {
    if (!shared_ || !shared_->document) MIRA_CONSISTENCY_FAILURE();
    QorTextFinder::removeTextHighlightImpl(shared_);
  }

 private:
  Shared shared_;
};

// Accepts null and clears the caller's pointer, so a location that was never filled in needs no
// test and none is released twice.
void release(zqdoc::Location*& location) {
  if (location) location->release();
  location = nullptr;
}

// The manager hands the selector out as void*, converted from PVTextSelector*, so it must be cast
// back to exactly that type. The result is null for a view-only document, which has no selector.
PVTextSelector* textSelector(QorDocViewManager* vm) { return static_cast<PVTextSelector*>(vm->getTextSelector()); }

}  // namespace

QorTextFinder::QorTextFinder(QorDocument* document) : shared_(std::make_shared<QorTextFinderShared>(document)) {
  shared_->finder = this;
}

QorTextFinder::~QorTextFinder() {
  // The subclass part is already destroyed here, so onSearchComplete can no longer be called on
  // this object. Outcomes already posted find a null finder and end quietly.
  shared_->finder = nullptr;
  // Raised before the cancel and the lock: searches dropped from the queue then post no outcome,
  // and a run that gets the mutex after this destructor returns at once.
  shared_->detached.store(true, std::memory_order_release);
  // Searches still queued end without running; one that runs stops at its next page and is waited
  // for, so it never reads a document view that is going away.
  if (QorThreadManager::exists() && QorDocument::isDocumentOpen(shared_->docID)) cancelFind();
  std::lock_guard<std::mutex> wait(shared_->searching);
}

void QorTextFinder::findText(const zq::String& text, bool backwards) {
  QorDocViewManager* vm = getDocument() ? getDocument()->getDocViewManager() : nullptr;
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  // The page is read now, on the UI thread, and travels with the runnable as a plain number;
  // scrolling after this point does not move the start of the search.
  const int32_t startPage = vm->getCurrentPage();
  if (PVTextSelector* selector = textSelector(vm)) selector->clearSelection();
  // A cancelFind with no search pending leaves the flag raised. Without this reset the next search
  // would report 3 even after a hit.
  shared_->cancelled.store(false, std::memory_order_release);
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new QorFindTextRunnable(shared_, text, startPage, backwards)));
}

void QorTextFinder::cancelFind() {
  shared_->cancelled.store(true, std::memory_order_release);
  if (getDocument()) QorThreadManager::cancelMessages(getDocument(), kRunnableTypeFindText, true);
}

void QorTextFinder::removeTextHighlight() {
  QorDocViewManager* vm = getDocument() ? getDocument()->getDocViewManager() : nullptr;
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  if (PVTextSelector* selector = textSelector(vm)) selector->hideSelection();
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new QorRemoveTextHighlightRunnable(shared_)));
}

void QorTextFinder::findTextImpl(const Shared& shared, const zq::String& text, int32_t startPage, bool backwards) {
  // Held until the outcome is posted, because the destructor takes the same mutex to wait for this
  // run. The detached flag is tested under the lock, so a run that starts late leaves before it
  // touches the document.
  std::lock_guard<std::mutex> searching(shared->searching);
  if (shared->detached.load(std::memory_order_acquire)) return;
  QorDocument* document = shared->document;
  if (!document) MIRA_CONSISTENCY_FAILURE();
  QorRendererClient* client = document->getRendererClient();
  zqdoc::Document* engine = client ? client->getDocument() : nullptr;
  bool found = false;
  if (engine) {
    zqdoc::Location* pageStart = engine->getLocationFromPagePosition(static_cast<double>(startPage));
    zqdoc::Location* hitStart = nullptr;
    zqdoc::Location* hitEnd = nullptr;
    // The default start is the top of the current page. It gives way to the current hit only if
    // that hit's page is still in view.
    zqdoc::Location* start = pageStart;
    zqdoc::Renderer* renderer = client->getRenderer();
    const int32_t current = client->currentHighlightId();
    if (renderer && current >= 0 && renderer->getHighlight(kSearchHighlightKind, current, &hitStart, &hitEnd) &&
        hitStart && hitEnd) {
      const auto page = static_cast<QorPageNum>(hitStart->getPagePosition());
      QorDocViewManager* vm = document->getDocViewManager();
      QorDocViewNavigationState* navigation = vm ? vm->getNavigationState() : nullptr;
      const QorRect visible = navigation ? navigation->getVisiblePageRect(page) : QorRect{};
      // Starting past the old hit keeps it from being found again. With a visible hit on page 4, a
      // forward search starts at the hit's end and a backward one at its start; if the user has
      // scrolled on to page 9, the search starts at the top of page 9.
      if (visible.x1 != visible.x0 && visible.y1 != visible.y0) start = backwards ? hitStart : hitEnd;
      client->removeCurrentHighlight();
    }
    if (start) found = client->findText(text, start, start, backwards, false, false) == 1;
    // start only aliases one of these three locations, so it is not released itself, and the
    // release has to wait until findText has used it.
    release(pageStart);
    release(hitStart);
    release(hitEnd);
  }
  // Cancellation outranks the search result: a hit found after cancelFind is reported as 3, not 1.
  // Without an engine document found stays false, which gives 2.
  const int32_t result = shared->cancelled.load(std::memory_order_acquire) ? kFindResultCancelled
                         : found                                          ? kFindResultFound
                                                                          : kFindResultNotFound;
  postSearchComplete(shared, result);
}

void QorTextFinder::postSearchComplete(const Shared& shared, int32_t result) {
  // Lowered only after the caller has settled its result, so this cancellation does not carry over
  // to a later search.
  shared->cancelled.store(false, std::memory_order_release);
  if (shared->detached.load(std::memory_order_acquire)) return;
  QorThreadManager::postToUIThread(QorRunnableSmartPtr(new QorFindCompleteRunnable(shared, result)));
}

void QorTextFinder::removeTextHighlightImpl(const Shared& shared) {
  // The document pointer is used only after this test, since the finder may have gone while the
  // runnable was queued.
  if (shared->detached.load(std::memory_order_acquire)) return;
  if (QorRendererClient* client = shared->document->getRendererClient()) client->removeCurrentHighlight();
}

// --- QorTextFinderIOS ---

QorTextFinderIOS::~QorTextFinderIOS() {
  if (auto waiting = std::move(delegate_))
    if (auto* d = dynamic_cast<QorTextFinderSearchDelegate*>(waiting.get())) d->onSearchComplete(kFindResultCancelled);
}

void QorTextFinderIOS::setSearchDelegate(mira::platform::Object* delegate) {
  // The old delegate is moved into a local, which keeps it alive while it hears 3. Passing null as
  // the new delegate just tells and drops the old one.
  if (auto waiting = std::move(delegate_))
    if (auto* d = dynamic_cast<QorTextFinderSearchDelegate*>(waiting.get())) d->onSearchComplete(kFindResultCancelled);
  delegate_ = mira::platform::Ref<mira::platform::Object>(delegate);
}

void QorTextFinderIOS::onSearchComplete(int32_t result) {
  // Dropped first: the delegate may start the next search from its handler.
  auto delegate = std::move(delegate_);
  delegate_ = nullptr;
  // The local reference keeps the delegate alive through its handler, even if the handler sets
  // another one. With no delegate the cast gives null and the outcome is dropped.
  if (auto* d = dynamic_cast<QorTextFinderSearchDelegate*>(delegate.get())) d->onSearchComplete(result);
}

QorTextFinderIOS* createTextFinder(QorDocument* document) { return new QorTextFinderIOS(document); }

}  // namespace talvoreader
