/*
 * Turns the commands of the edit menu and the final place of the selection box into calls on the
 * tool handler that activate was given. activate stores the selection, a command or a deselection
 * uses it, and then hideEditUI and forgetSelection end it. Whatever depends on the box has to be
 * read before hideEditUI. A comment hidden by getViewForMoveResize is remembered separately from
 * the selection, so that unhideComment can still show it when the wrapper is gone.
 */
#include "RODEdurav/source/PVCommentEditHandler.h"

#include <cstdio>
#include <utility>

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentRunnables.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

bool PVCommentEditHandler::activate(PVComment* comment, QorPoint point, QorPageNum page,
                                    PVCommentToolHandler* handler) {
  if (!handler) return false;
  const uint32_t operations = handler->getSupportedOperations(comment);
  if (operations == 0) return false;
  toolHandler_ = handler;
  comment_ = comment;
  page_ = page;
  // The selection is stored before the menu is shown, because the getters for type, colour and
  // rectangle answer from comment_ and would report no comment otherwise.
  if (showEditMenu(point, operations)) {
    if (commentManager_) commentManager_->setInteractionState(kInteractionCommentSelected);
    return true;
  }
  forgetSelection();
  return false;
}

void PVCommentEditHandler::deActivate(PVComment* comment) {
  if (!comment_ && comment) {
    // A command this comment's handler does not carry out ended the selection here but left the
    // comment manager selecting: end that too, or no later tap would reach the page.
    std::fprintf(stderr, "talvoreader: deselecting a comment the edit handler no longer shows\n");
    // This deletes the manager's hit comment, which is what `comment` is when the manager's
    // deActivateComment made the call, so nothing may use it afterwards.
    if (commentManager_) commentManager_->deActivateCommentAndTool();
    return;
  }
  if (!comment || comment != comment_) return;
  QorRect rect;
  if (hasMoved(rect)) {
    toolHandler_->moveComment(rect, comment, true);
  } else {
    toolHandler_->endCommentEdit(comment);
  }
  // The tool handler's call above may already have had the wrapper deleted. unhideComment works
  // from hidden_ and forgetSelection only overwrites pointers, so neither reads through comment_.
  hideEditUI();
  forgetSelection();
}

void PVCommentEditHandler::cancel() {
  if (toolHandler_) toolHandler_->endCommentEdit(comment_);
  hideEditUI();
  forgetSelection();
}

void PVCommentEditHandler::dismiss() {
  hideEditUI();
  forgetSelection();
}

void PVCommentEditHandler::deActivateComment() {
  // For a selected comment the manager comes back through deActivate with its hit comment, so a
  // pending move is committed on this way out too.
  if (commentManager_) commentManager_->deActivateComment();
}

void PVCommentEditHandler::deleteComment() {
  if (toolHandler_) toolHandler_->deleteComment(comment_);
  dismiss();
}

void PVCommentEditHandler::setColor(float red, float green, float blue) {
  // Taken before dismiss, which removes the box; the other property commands keep the same order.
  const QorRect rect = getSelectionRect();
  if (toolHandler_) toolHandler_->setColor(comment_, red, green, blue, rect);
  dismiss();
}

void PVCommentEditHandler::setOpacity(float opacity) {
  const QorRect rect = getSelectionRect();
  if (toolHandler_) toolHandler_->setOpacity(comment_, opacity, rect);
  dismiss();
}

void PVCommentEditHandler::setStrokeWidth(float width) {
  const QorRect rect = getSelectionRect();
  if (toolHandler_) toolHandler_->setStrokeWidth(comment_, width, rect);
  dismiss();
}

void PVCommentEditHandler::setFontSize(float size) {
  const QorRect rect = getSelectionRect();
  if (toolHandler_) toolHandler_->setFontSize(comment_, size, rect);
  dismiss();
}

mira::ui::View* PVCommentEditHandler::getViewForMoveResize() {
  if (!toolHandler_) return nullptr;
  mira::ui::View* view = toolHandler_->getViewForMoveResize(comment_);
  if (view && comment_) {
    toolHandler_->hideComment(comment_);
    hidden_ = comment_->getSharedComment();
    hiddenPage_ = comment_->getPageNum();
    // getRect leaves its output alone when the comment has no rectangle, so without this reset the
    // repaint would use the one of an earlier comment.
    hiddenRect_ = {};
    comment_->getRect(hiddenRect_);
  }
  return view;
}

void PVCommentEditHandler::editText() {
  if (toolHandler_) {
    // Keeps its default value unless hasMoved fills it in; editText receives it either way.
    QorRect rect;
    if (hasMoved(rect)) toolHandler_->moveComment(rect, comment_, false);
    toolHandler_->editText(comment_, rect);
  }
  dismiss();
}

void PVCommentEditHandler::openPopupNote() {
  if (toolHandler_) {
    QorRect rect;
    if (hasMoved(rect)) toolHandler_->moveComment(rect, comment_, false);
    toolHandler_->openPopupNote(comment_);
  }
  dismiss();
}

void PVCommentEditHandler::getCommentRect(QorRect& out) const {
  out = {};
  if (comment_ && toolHandler_) toolHandler_->getCommentGalleyRect(comment_, out);
}

int32_t PVCommentEditHandler::getCommentType() const {
  return comment_ ? comment_->getType() : PVComment::kTypeNone;
}

bool PVCommentEditHandler::getCommentColor(float& red, float& green, float& blue) const {
  return comment_ && comment_->getColor(red, green, blue);
}

float PVCommentEditHandler::getCommentFontSize() const { return comment_ ? comment_->getFontSize() : -1.0f; }

void PVCommentEditHandler::forgetSelection() {
  toolHandler_ = nullptr;
  comment_ = nullptr;
  page_ = -1;
}

void PVCommentEditHandler::unhideComment() {
  if (!hidden_) return;
  // hidden_ is emptied before anything is posted, so a second call finds nothing left to show.
  PVEngineComment comment = std::move(hidden_);
  hidden_ = nullptr;
  QorDocViewManager* vm = commentManager_ ? commentManager_->getDocViewManager() : nullptr;
  QorDocument* document = vm ? vm->getDocument() : nullptr;
  if (!document || !QorThreadManager::exists()) {
    releaseOnDocumentThread(std::move(comment));
    return;
  }
  const QorRealRect& r = hiddenRect_;
  // Show first, then repaint: a repaint that ran earlier would draw the page with the comment
  // still hidden. Without a document there is nothing to repaint, and only the reference is given
  // back.
  QorThreadManager::postToBackgroundThread(
      QorRunnableSmartPtr(new PVHideCommentRunnable(document, std::move(comment), false)));
  QorThreadManager::postToBackgroundThread(
      QorRunnableSmartPtr(new PVCommentUpdateOverlayRunnable(document, r.x0, r.y0, r.x1, r.y1, hiddenPage_)));
}

}  // namespace talvoreader
