/*
 * Carries out posted comment changes by unpacking the stored values into the matching static
 * function of PVCommentToolHandler. PVCommentRunnable wraps run() so that the comment's reference
 * goes right after it. The overlay runnable needs only a rectangle and a page, so it holds no
 * comment.
 */
#include "RODEdurav/source/PVCommentRunnables.h"

#include <utility>

#include "RODEdurav/source/PVCommentToolHandler.h"

namespace talvoreader {

PVCommentRunnable::PVCommentRunnable(QorDocument* document, PVEngineComment comment)
    : QorRunnable(document), comment_(std::move(comment)) {}

// After a run or a cancellation comment_ is already null, so a reference is left to hand over only
// when neither happened.
PVCommentRunnable::~PVCommentRunnable() { releaseOnDocumentThread(std::move(comment_)); }

void PVCommentRunnable::operator()() {
  run();
  comment_.reset();
}

void PVDeleteCommentRunnable::run() {
  (void)page_;
  // Null when the deletion was dropped. Even after the reset below, comment_ still holds the
  // comment until operator() releases it.
  PVEngineComment removed = PVCommentToolHandler::deleteCommentImpl(document_, comment_.get());
  removed.reset();
}

void PVSetColorForCommentRunnable::run() {
  PVCommentToolHandler::setColorImpl(document_, comment_.get(), red_, green_, blue_, rect_, page_);
}

void PVSetOpacityForCommentRunnable::run() {
  PVCommentToolHandler::setOpacityImpl(document_, comment_.get(), opacity_, rect_, page_);
}

void PVSetStrokeWidthForCommentRunnable::run() {
  PVCommentToolHandler::setStrokeWidthImpl(document_, comment_.get(), width_, rect_, page_);
}

void PVUpdateCommentRectRunnable::run() {
  PVCommentToolHandler::setRectImpl(document_, comment_.get(), rect_.x0, rect_.y0, rect_.x1, rect_.y1, page_);
}

void PVHideCommentRunnable::run() { PVCommentToolHandler::hideCommentImpl(document_, comment_.get(), hide_); }

void PVCommentUpdateContentRunnable::run() {
  PVCommentToolHandler::updateContentImpl(document_, comment_.get(), zq::String(content_.data(), content_.size()));
}

void PVCommentUpdateOverlayRunnable::operator()() {
  PVCommentToolHandler::updateOverlayImpl(document_, {x0_, y0_, x1_, y1_}, page_);
}

}  // namespace talvoreader
