/*
 * Routes taps and long presses to whoever owns them at that moment. The Wants methods claim a
 * gesture when a comment or tool is active or a comment lies under the point, and the Handle
 * methods then decide in the same order: active comment, active tool, hit comment. Both halves may
 * run the hit test, and the manager's cache by gesture id makes them see one result. Page turns,
 * view-mode changes and closing the document end the selection through the manager.
 */
#include "RODEdurav/source/PVCommentGestureHandler.h"

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

namespace {

constexpr int kFeatureCommenting = 0;

QorDocPoint pagePoint(QorDocViewManager* vm, QorPageNum page, QorPoint point) {
  const zq::RealPoint p = vm->galleyPointToPage({double(point.x), double(point.y)}, page);
  QorDocPoint out;
  out.x = p.x;
  out.y = p.y;
  out.page = page;
  return out;
}

}  // namespace

PVCommentManager* PVCommentGestureHandler::commentManager() const { return commentManagerOf(getManager()); }

bool PVCommentGestureHandler::commentingSupported() const {
  QorApp* app = QorApp::GetIfRegistered();
  return app && app->isFeatureSupported(kFeatureCommenting);
}

void PVCommentGestureHandler::deactivateActiveComment() {
  PVCommentManager* cm = commentManager();
  if (!cm || !commentingSupported()) return;
  if (cm->isCommentActive()) cm->deActivateComment();
}

void PVCommentGestureHandler::PageNumChanged(QorPageNum, bool) { deactivateActiveComment(); }
void PVCommentGestureHandler::viewModeChanged(int) { deactivateActiveComment(); }

bool PVCommentGestureHandler::wants(GestureID gesture, QorPageNum page, QorPoint point) {
  PVCommentManager* cm = commentManager();
  const QorDocPoint p = pagePoint(getManager(), page, point);
  // Answered before the hit test, which on a new gesture id deletes the wrapper the manager holds.
  // Both callers have already checked that there is a manager.
  if (cm->isCommentActive() || cm->hasActiveToolType()) return true;
  return cm->hitTestForComments(gesture, p, getManager()->getZoomLevel()) != nullptr;
}

bool PVCommentGestureHandler::WantsTapGesture(GestureID gesture, QorPageNum page, QorPoint point) {
  if (!commentManager()) return false;
  return wants(gesture, page, point);
}

bool PVCommentGestureHandler::WantsLongPressGesture(GestureID gesture, QorPageNum page, QorPoint point) {
  // Long presses also need the commenting feature, which the tap path does not ask about.
  if (!commentManager() || !commentingSupported()) return false;
  return wants(gesture, page, point);
}

GestureResponse PVCommentGestureHandler::HandleTapGesture(bool, GestureID gesture, QorPageNum page, QorPoint point) {
  PVCommentManager* cm = commentManager();
  if (!cm) return kGestureNotHandled;
  QorDocViewManager* vm = getManager();
  if (cm->isCommentActive()) {
    // The tap is used up by ending the selection; a comment under the finger needs another tap.
    cm->deActivateComment();
    return kGestureHandledStop;
  }
  if (cm->getInteractionState() == kInteractionToolActive) {
    QorPageNum toolPage = page;
    // A tool works on the page found under the point, which replaces the reported one. A tap
    // outside the pages is swallowed, and the tool stays active.
    if (!vm->getPageAtViewPoint(point, &toolPage)) return kGestureHandledStop;
    if (PVCommentToolHandler* tool = cm->getActiveToolHandler()) {
      tool->handleTap(nullptr, point, toolPage, true);
      return kGestureHandledStop;
    }
  }
  // Also reached when the active tool has no handler. If wants already tested this gesture, the
  // manager returns the same wrapper, or the same miss, without a second wait.
  PVComment* hit = cm->hitTestForComments(gesture, pagePoint(vm, page, point), vm->getZoomLevel());
  if (!hit) return kGestureNotHandled;
  PVCommentToolHandler* handler = cm->getToolHandlerForComment(hit);
  if (!handler) {
    cm->releaseHitComment();
    return kGestureNotHandled;
  }
  cm->activateComment(this);
  if (handler->handleTap(hit, point, page, false)) return kGestureHandledStop;
  // The handler declined, so the activation is taken back. The manager keeps the gesture id, and
  // asking again within this gesture therefore yields no comment.
  cm->clearActiveHandler();
  cm->releaseHitComment();
  return kGestureNotHandled;
}

GestureResponse PVCommentGestureHandler::HandleLongPressGesture(bool, GestureID gesture, GesturePhase phase,
                                                                QorPageNum page, QorPoint point) {
  PVCommentManager* cm = commentManager();
  if (!cm || !commentingSupported()) return kGestureNotHandled;
  QorDocViewManager* vm = getManager();
  if (cm->isCommentActive()) {
    PVComment* active = cm->getActiveComment();
    PVCommentToolHandler* handler = cm->getToolHandlerForComment(active);
    // While a comment is active, movement and release go to its handler as a drag. A press in
    // another phase, such as a new one beginning, ends the selection instead.
    if ((phase == kGesturePhaseChanged || phase == kGesturePhaseEnded) && handler) {
      handler->handleDragGesture(phase, active, point, page, false);
      return kGestureHandledStop;
    }
    cm->deActivateComment();
    return kGestureHandledStop;
  }
  const QorDocPoint p = pagePoint(vm, page, point);
  // With no comment active, only the start of a press can choose a tool or a comment; its later
  // phases are consumed without effect.
  if (phase != kGesturePhaseBegan) return kGestureHandledStop;
  if (cm->getInteractionState() == kInteractionToolActive) {
    QorPageNum toolPage = page;
    if (!vm->getPageAtViewPoint(point, &toolPage)) return kGestureHandledStop;
    if (PVCommentToolHandler* tool = cm->getActiveToolHandler()) {
      tool->handleDragGesture(kGesturePhaseBegan, nullptr, point, toolPage, true);
      return kGestureHandledStop;
    }
  }
  PVComment* hit = cm->hitTestForComments(gesture, p, vm->getZoomLevel());
  if (!hit) return kGestureNotHandled;
  PVCommentToolHandler* handler = cm->getToolHandlerForComment(hit);
  if (!handler) {
    cm->releaseHitComment();
    return kGestureNotHandled;
  }
  cm->activateComment(this);
  // A refused drag returns the manager to idle, yet the press still counts as handled because a
  // comment was hit.
  if (!handler->handleDragGesture(kGesturePhaseBegan, hit, point, page, false)) cm->deActivateCommentAndTool();
  return kGestureHandledStop;
}

void PVCommentGestureHandler::docWillClose() {
  // Unlike deactivateActiveComment this asks neither for the feature nor for an active comment:
  // the manager does nothing when idle, and exits a tool that is still active.
  if (PVCommentManager* cm = commentManager()) cm->deActivateComment();
}

}  // namespace talvoreader
