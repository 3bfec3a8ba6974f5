/*
 * Turns long presses, taps and drags on a page into calls on the view's text selector. Each
 * gesture has a test that says whether it is wanted and a step that carries it out; a word found
 * by the long-press test stays in begin_ and end_ for the step that follows. For a long press the
 * UI thread waits for the lookup and the highlight, then places the handles from the result. A
 * markup drag waits for the lookup only, posts its highlight updates and leaves the markup to the
 * selector at its end.
 */
#include "RODEdurav/source/PVTextSelectionHandler.h"

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVTextSelectorRunnables.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

PVTextSelectionHandler::PVTextSelectionHandler(QorDocViewManager* docViewManager) : owner_(docViewManager) {
  // The selector is needed at once for the registration, which later lets hideSelection recognise
  // this handler as the active one.
  if (!docViewManager || !textSelectorOf(docViewManager)) MIRA_CONSISTENCY_FAILURE();
  textSelectorOf(docViewManager)->addContextMenuEventListener(this);
}

PVTextSelector* PVTextSelectionHandler::selector() const {
  // While getManager() answers null, the manager given to the constructor stands in.
  return textSelectorOf(getManager() ? getManager() : owner_);
}

zq::DocPoint PVTextSelectionHandler::pagePoint(QorPoint point, QorPageNum page) const {
  QorDocViewManager* vm = getManager() ? getManager() : owner_;
  const zq::RealPoint p = vm->galleyPointToPage({double(point.x), double(point.y)}, page);
  zq::DocPoint out;
  out.x = p.x;
  out.y = p.y;
  out.page = page;
  return out;
}

void PVTextSelectionHandler::PageNumChanged(QorPageNum, bool) {
  if (PVTextSelector* s = selector()) s->clearSelection();
}

void PVTextSelectionHandler::viewModeChanged(int) {
  if (PVTextSelector* s = selector()) s->clearSelection();
}

bool PVTextSelectionHandler::hitTestText(QorPoint point, QorPageNum page, bool detectWord, float) {
  QorDocViewManager* vm = getManager() ? getManager() : owner_;
  const zq::DocPoint at = pagePoint(point, page);
  QorDocument* document = vm->getDocument();
  if (!document) MIRA_CONSISTENCY_FAILURE();
  auto* detect = new PVTextDetectRunnable(document, at, detectWord, true);
  // Keeps the runnable alive after it has run, so that its results can still be read through
  // `detect`.
  QorRunnableSmartPtr hold(detect);
  QorThreadManager::postToBackgroundThreadAndWait(hold);
  // A miss leaves the range of the last hit in begin_ and end_, so callers must go by the answer.
  if (!detect->found()) return false;
  begin_ = detect->begin();
  end_ = detect->end();
  return true;
}

bool PVTextSelectionHandler::selectTextRange(const PVLocationRef& begin, const PVLocationRef& end, QorPageNum page) {
  QorDocViewManager* vm = getManager() ? getManager() : owner_;
  PVTextSelector* s = selector();
  if (!s || !vm->getDocument()) return false;
  // Another handler busy with its own gesture keeps the view: the press is declined.
  QorDocViewHandler* active = vm->getActiveHandler();
  if (active && active != this) return false;
  auto* add = new PVTextAddHighlightRunnable(vm->getDocument(), begin, end);
  QorRunnableSmartPtr hold(add);
  QorThreadManager::postToBackgroundThreadAndWait(hold);
  // Tested before any view is touched, so a refused range creates no handles and leaves the active
  // handler as it was.
  if (add->result() == -1) return false;
  // Comes before the attaching because it creates the handle views that the two getters answer.
  s->beginSelection(page);
  vm->attachPlatformView(s->getStartHandleView());
  vm->attachPlatformView(s->getEndHandleView());
  // Points 0 and 1 are the start handle's pair, points 2 and 3 the end handle's.
  s->setGrabbersPosition(add->points(), add->points() + 2);
  s->setSelectionRect(add->rect());
  vm->SetActiveHandler(this);
  return true;
}

bool PVTextSelectionHandler::WantsLongPressGesture(GestureID gesture, QorPageNum page, QorPoint point) {
  PVTextSelector* s = selector();
  if (!s) return false;
  // Taken without a hit test, so that HandleLongPressGesture gets the press and can clear the old
  // selection even where no word lies under the finger.
  if (s->isSelectionShown()) return true;
  QorDocViewHandler* active = getManager() ? getManager()->getActiveHandler() : nullptr;
  if (active && active != this) return false;
  wordFound_ = hitTestText(point, page, true, 0);
  if (wordFound_) trackedGesture_ = gesture;
  return wordFound_;
}

GestureResponse PVTextSelectionHandler::HandleLongPressGesture(bool, GestureID gesture, GesturePhase, QorPageNum page,
                                                               QorPoint point) {
  PVTextSelector* s = selector();
  if (!s) return kGestureNotHandled;
  // Later events of the press that made the selection stop here, so it is not built again.
  if (gesture == trackedGesture_ && s->isSelectionShown()) return kGestureHandledStop;
  // Example: gesture 7 made the shown selection and gesture 8 arrives. Clearing also gives up the
  // active place if this handler holds it, so the test below passes; 8 differs from 7, so the word
  // is looked up afresh. If none is found, the old selection is gone all the same.
  if (gesture != trackedGesture_ && s->isSelectionShown()) s->clearSelection();
  QorDocViewHandler* active = getManager() ? getManager()->getActiveHandler() : nullptr;
  if (active && active != this) return kGestureNotHandled;
  if (gesture != trackedGesture_ || !wordFound_) {
    wordFound_ = hitTestText(point, page, true, 0);
    if (!wordFound_) return kGestureNotHandled;
    trackedGesture_ = gesture;
  }
  if (!selectTextRange(begin_, end_, page)) return kGestureNotHandled;
  s->presentContextMenu(page, false);
  return kGestureHandledStop;
}

bool PVTextSelectionHandler::WantsTapGesture(GestureID, QorPageNum, QorPoint) {
  PVTextSelector* s = selector();
  return s && s->isSelectionShown();
}

GestureResponse PVTextSelectionHandler::HandleTapGesture(bool, GestureID, QorPageNum, QorPoint) {
  PVTextSelector* s = selector();
  if (!s || !s->isSelectionShown()) return kGestureNotHandled;
  s->clearSelection();
  return kGestureHandled;
}

bool PVTextSelectionHandler::WantsDragGesture(GestureID, QorPageNum, QorPoint) {
  PVTextSelector* s = selector();
  return s && s->isTextMarkupToolActive();
}

GestureResponse PVTextSelectionHandler::HandleDragGesture(bool, GestureID, GesturePhase phase, QorPageNum page,
                                                          QorPoint point) {
  PVTextSelector* s = selector();
  if (!s || !s->isTextMarkupToolActive()) return kGestureNotHandled;
  // Lowered for each new drag, so that its first hit does not continue the range of an earlier
  // one.
  if (phase == kGesturePhaseBegan) dragInProgress_ = false;
  updateSelectionByDrag(point, page, nullptr);
  if (phase == kGesturePhaseEnded || phase == kGesturePhaseCancelled) finishDragSelection(page);
  return kGestureHandledStop;
}

void PVTextSelectionHandler::updateSelectionByDrag(QorPoint point, QorPageNum page, QorDocRect*) {
  QorDocViewManager* vm = getManager() ? getManager() : owner_;
  QorDocument* document = vm->getDocument();
  PVTextSelector* s = selector();
  if (!document || !s) return;
  // Each step asks for whole words, so the markup covers every word the finger crossed and none in
  // part.
  auto* detect = new PVTextDetectRunnable(document, pagePoint(point, page), !dragInProgress_, true);
  QorRunnableSmartPtr hold(detect);
  QorThreadManager::postToBackgroundThreadAndWait(hold);
  if (detect->found()) {
    begin_ = detect->begin();
    end_ = detect->end();
    // Read before the flag is raised below. For the steps miss, hit, hit, nothing is posted for
    // the first, false goes with the second and true with the third.
    const bool continuing = dragInProgress_;
    QorThreadManager::postToBackgroundThread(
        QorRunnableSmartPtr(new PVUpdateTextSelectionViaToolbarRunnable(document, begin_, end_, continuing)));
    dragInProgress_ = true;
  }
  if (dragInProgress_) s->showMagnifierView(point);
}

void PVTextSelectionHandler::finishDragSelection(QorPageNum page) {
  if (!dragInProgress_) return;
  PVTextSelector* s = selector();
  PVCommentManager* cm = commentManagerOf(getManager() ? getManager() : owner_);
  if (s) {
    s->hideMagnifierView();
    // The drag's updates were posted before this call, so a creation that follows from it is
    // queued behind them.
    s->markupSelection(cm ? cm->getActiveToolType() : kCommentToolNone, page);
  }
  dragInProgress_ = false;
}

void PVTextSelectionHandler::docWillClose() {
  QorDocViewManager* vm = getManager() ? getManager() : owner_;
  PVTextSelector* s = vm ? textSelectorOf(vm) : nullptr;
  if (!vm || !s) MIRA_CONSISTENCY_FAILURE();
  // The selector holds a bare pointer to this handler, so the entry has to go before the handler
  // does.
  s->removeContextMenuEventListener(this);
}

}  // namespace talvoreader
