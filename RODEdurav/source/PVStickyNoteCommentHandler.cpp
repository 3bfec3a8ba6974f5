/*
 * Turns taps into sticky notes and opens the popup of existing ones. For a new note, the UI thread
 * converts the tapped point to page units, stores it with the page, and has the manager verify the
 * author name before the popup is shown. Saving the popup reaches createNewPopupNote, which reads
 * the stored place and posts a runnable carrying copies of everything it needs. On the document
 * thread that runnable places the square, builds the property dictionary, creates the comment and
 * asks for a repaint. The remaining overrides answer the permitted operations and keep the note's
 * rectangle on screen at a usable size.
 */
#include "RODEdurav/source/PVStickyNoteCommentHandler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "RODEdurav/source/PVCommentEditHandler.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/DocumentInterface.h"

namespace talvoreader {

namespace {

constexpr int kCommentObject = 1;
constexpr int kDeleteOperation = 1, kChangeOperation = 2;

// Toward zero, held to the 32-bit range.
int32_t whole(double v) {
  // The negated tests make NaN land here and give 0, while -3e9 gives INT32_MIN. Both bounds are
  // checked before the cast because casting an out-of-range double to int32_t is undefined.
  if (!(v > -2147483648.0)) return v < 0 ? INT32_MIN : 0;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

vqt::Value num(double v) { return vqt::Value::fromFloat(static_cast<float>(v)); }

}  // namespace

bool PVStickyNoteCommentHandler::handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool /*forTool*/) {
  if (comment) {
    // The state first: a note that cannot be shown gives it up again at once.
    getCommentManager()->setInteractionState(kInteractionCommentOpen);
    showPopupForComment(comment);
    return true;
  }
  tapWithoutComment(point, page);
  return true;
}

bool PVStickyNoteCommentHandler::handleDragGesture(GesturePhase phase, PVComment* comment, QorPoint point,
                                                   QorPageNum page, bool forTool) {
  if (comment) {
    // Dragging an existing note needs the edit handler; without one the gesture is declined with
    // false. A drag that starts on no comment is handled like a tap.
    if (!getCommentManager()->getEditHandler()) return false;
    return PVCommentToolHandler::handleDragGesture(phase, comment, point, page, forTool);
  }
  tapWithoutComment(point, page);
  return true;
}

void PVStickyNoteCommentHandler::tapWithoutComment(QorPoint galleyPoint, QorPageNum page) {
  PVCommentPopupHandler* popup = getCommentManager()->getPopupHandler();
  // A tap beside an open popup only closes it and ends authoring, so it does not also place
  // another note. A new note starts when there is no popup handler or closePopup returns false.
  if (popup && popup->closePopup()) {
    getCommentManager()->exitCommentAuthoring();
    return;
  }
  startNewNoteAtGalleyPoint(galleyPoint, page);
}

void PVStickyNoteCommentHandler::startNewNoteAtGalleyPoint(QorPoint galleyPoint, QorPageNum page) {
  const zq::RealPoint p =
      getDocViewManager()->galleyPointToPage({double(galleyPoint.x), double(galleyPoint.y)}, page);
  // Fractions are cut toward zero: a page point of (100.7, -0.5) becomes (100, 0).
  startNewNote({whole(p.x), whole(p.y)}, page);
}

void PVStickyNoteCommentHandler::exitTool(PVComment* comment) {
  if (PVCommentPopupHandler* popup = getCommentManager()->getPopupHandler()) popup->closePopup();
  // With a comment, it is deactivated together with the tool; without one, only the authoring of a
  // new note has to end.
  if (comment) {
    getCommentManager()->deActivateCommentAndTool();
  } else {
    getCommentManager()->exitCommentAuthoring();
  }
}

uint32_t PVStickyNoteCommentHandler::getSupportedOperations(PVComment* /*comment*/) {
  QorDocViewManager* vm = getDocViewManager();
  const bool change = vm && vm->isOperationPermitted(kCommentObject, kChangeOperation, true);
  const bool remove = vm && vm->isOperationPermitted(kCommentObject, kDeleteOperation, true);
  // Opening the note needs just one of the two rights: delete alone gives delete plus open, and
  // neither gives 0. A missing view manager counts as having no rights.
  uint32_t ops = 0;
  if (change) ops |= kCommentOpMoveOnly;
  if (remove) ops |= kCommentOpDelete;
  if (change || remove) ops |= kCommentOpOpenNote;
  return ops;
}

// startNewNote has set pendingComment_ to null, so the popup opens for a note that does not exist
// yet.
void PVStickyNoteCommentHandler::continueCreation() { showPopupForComment(pendingComment_); }

void PVStickyNoteCommentHandler::getCommentGalleyRect(PVComment* comment, QorRect& out) {
  PVCommentToolHandler::getCommentGalleyRect(comment, out);
  fitRectToNoteIcon(out);
}

void PVStickyNoteCommentHandler::pageRectToGalleyRect(QorRect& out, PVComment* comment,
                                                      const QorRealRect& pageRect) {
  QorRealRect own;
  if (comment) comment->getRect(own);
  // Only x0 and y0 of the given rectangle count; its far edges are ignored. A note of {10, 10, 28,
  // 28} asked for at {100, 200, 150, 260} gives {100, 200, 118, 218}. The min and max below keep
  // the edges ordered if the note's own rectangle is reversed.
  const double x1 = pageRect.x0 + (own.x1 - own.x0), y1 = pageRect.y0 + (own.y1 - own.y0);
  const QorRealRect kept{std::min(pageRect.x0, x1), std::min(pageRect.y0, y1), std::max(pageRect.x0, x1),
                         std::max(pageRect.y0, y1)};
  PVCommentToolHandler::pageRectToGalleyRect(out, comment, kept);
  // Widening comes last, in galley pixels, because the icon's minimum size is a screen size and
  // does not follow the zoom.
  fitRectToNoteIcon(out);
}

void PVStickyNoteCommentHandler::openPopupNote(PVComment* comment) {
  getCommentManager()->setInteractionState(kInteractionCommentOpen);
  showComment(comment);
  showPopupForComment(comment);
}

void PVStickyNoteCommentHandler::createNewPopupNote(PVComment* /*comment*/, const zq::String& author,
                                                    const zq::String& content) {
  // Takes the place stored by startNewNote, which must have run before; the comment argument is
  // ignored.
  postCreateStickyNote(content, author, pendingPoint_, pendingPage_);
  getCommentManager()->exitCommentAuthoring();
}

void PVStickyNoteCommentHandler::startNewNote(const QorPoint& pagePoint, QorPageNum page) {
  // Page and point are stored before the name check, because creation continues from there and
  // createNewPopupNote reads them later.
  pendingPage_ = page;
  pendingPoint_ = pagePoint;
  pendingComment_ = nullptr;
  getCommentManager()->verifyAuthorName(this);
}

void PVStickyNoteCommentHandler::postCreateStickyNote(const zq::String& content, const zq::String& author,
                                                      const QorPoint& pagePoint, QorPageNum page) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  QorDocViewManager* vm = getDocViewManager();
  vm->setAnalyticsFlagStatus(kAnalyticsStickyNoteAdded, true);
  // The geometry is read here on the UI thread and travels by value in the runnable. A page
  // outside 0 to getNumPages() - 1 gets a default geometry instead of a lookup.
  const QorPageGeometry box = page >= 0 && page < vm->getNumPages() ? vm->getPageGeometry(page) : QorPageGeometry{};
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(
      new PVStickyNoteCommentCreateRunnable(vm->getDocument(), content, author, page, pagePoint, box)));
}

// Here y is the note's top edge and the square hangs down from it. In a box {0, 0, 612, 792}, the
// point (610, 5) moves to x = 594 and y = 18, giving {594, 0, 612, 18}. A null or empty box skips
// the move.
QorRealRect PVStickyNoteCommentHandler::placeNote(double x, double y, const QorPageGeometry* box) {
  if (box && box->x1 > box->x0 && box->y1 > box->y0) {
    // The right and top edges first, so that a box narrower than a note keeps it at its left and top.
    x = std::max(std::min(x, box->x1 - kNoteSize), box->x0);
    y = std::min(std::max(y, box->y0 + kNoteSize), box->y1);
  }
  return {x, y - kNoteSize, x + kNoteSize, y};
}

std::shared_ptr<zqdoc::Comment> PVStickyNoteCommentHandler::createStickyNoteImpl(
    QorDocument* document, const zq::String& content, const zq::String& author, const QorPoint& pagePoint,
    QorPageNum page, const QorPageGeometry* cropBox, QorDocRect& out) {
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (!document || !document->getRendererClient()) MIRA_CONSISTENCY_FAILURE();
  zqdoc::Document* engine = document->GetDocument();
  const QorRealRect r = placeNote(pagePoint.x, pagePoint.y, cropBox);
  vqt::Dict properties(8);
  vqt::Dict rect(4);
  rect.set(vqt::Value::fromInt(zqdoc::kPropLeft), num(r.x0));
  rect.set(vqt::Value::fromInt(zqdoc::kPropBottom), num(r.y0));
  rect.set(vqt::Value::fromInt(zqdoc::kPropRight), num(r.x1));
  rect.set(vqt::Value::fromInt(zqdoc::kPropTop), num(r.y1));
  properties.set(vqt::Value::fromInt(zqdoc::kPropRect), rect);
  properties.set(vqt::Value::fromInt(zqdoc::kPropKind), vqt::Value::fromInt(0));
  // Empty contents or author are left out of the dictionary altogether rather than stored as empty
  // strings.
  if (!content.view().empty()) properties.set(vqt::Value::fromInt(zqdoc::kPropContents), content.toVqtString());
  if (!author.view().empty()) properties.set(vqt::Value::fromInt(zqdoc::kPropAuthor), author.toVqtString());
  properties.set(vqt::Value::fromInt(zqdoc::kPropPage), vqt::Value::fromInt(page));
  addColorToDict(properties, 1.0f, 1.0f, 0.0f);
  // Without an engine the returned comment is null; the rectangle is filled and the repaint asked
  // for in either case.
  std::shared_ptr<zqdoc::Comment> comment = engine ? engine->createComment(properties) : nullptr;
  out = {r.x0, r.y0, r.x1, r.y1, 0};
  updateOverlayImpl(document, r, page);
  return comment;
}

PVStickyNoteCommentCreateRunnable::PVStickyNoteCommentCreateRunnable(QorDocument* document, const zq::String& content,
                                                                     const zq::String& author, QorPageNum page,
                                                                     QorPoint point, const QorPageGeometry& cropBox)
    : QorRunnable(document),
      content_(content.view()),
      author_(author.view()),
      page_(page),
      point_(point),
      cropBox_(cropBox) {}

void PVStickyNoteCommentCreateRunnable::operator()() {
  QorDocRect out;
  std::shared_ptr<zqdoc::Comment> created = PVStickyNoteCommentHandler::createStickyNoteImpl(
      document_, zq::String(content_.data(), content_.size()), zq::String(author_.data(), author_.size()), point_,
      page_, &cropBox_, out);
  // The runnable has no further use for the comment, so its reference is dropped here, still on
  // the document thread.
  created.reset();
}

}  // namespace talvoreader
