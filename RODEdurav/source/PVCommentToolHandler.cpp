/*
 * Turns gestures, property changes and popup presses on the active comment into work for the
 * document thread. A change starts on the UI thread, where the comment is validated, view
 * coordinates become page coordinates and a runnable is posted; many changes then deactivate the
 * comment. The matching Impl function later runs on the document thread, checks that the comment
 * is still on its page, changes the engine comment and, where the look on the page changes, sends
 * a repaint request back to the UI thread. The two halves share no handler state: everything the
 * second needs travels in the runnable.
 */
#include "RODEdurav/source/PVCommentToolHandler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "RODEdurav/source/PVCommentEditHandler.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentRunnables.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/CommentAnnotations.h"
#include "vellodoc/PDFComment.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"

namespace talvoreader {

namespace {

// Object and operation codes for isOperationPermitted, which takes the object first.
constexpr int kDocumentObject = 0, kCommentObject = 1;
constexpr int kCopyOperation = 3, kDeleteOperation = 1, kChangeOperation = 2;

// The smart pointer takes over the runnable, so callers pass a fresh one and must not touch it
// afterwards.
void post(QorRunnable* runnable) { QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(runnable)); }

// Proves only that this is not the UI thread; another background thread would pass as well.
void requireDocumentThread() {
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
}

// Cuts towards zero and saturates, because casting a double outside the int32_t range is
// undefined: 12.9 gives 12, -3.7 gives -3 and 3e9 gives INT32_MAX. The negated comparisons also
// catch NaN, which fails the first test and gives INT32_MIN.
int32_t truncate(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

QorRect ordered(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Puts two opposite corners in order, which is needed when an axis flips between view and page:
// (10, 700) and (60, 650) become {10, 650, 60, 700}.
QorRealRect normalised(double x0, double y0, double x1, double y1) {
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

vqt::Value num(float f) { return vqt::Value::fromFloat(f); }

// The rectangle change every property change ends with: stores the rectangle and regenerates the
// appearance once for both changes.
void setRectProperty(zqdoc::Comment* comment, const QorRealRect& rect) {
  vqt::Dict d(1);
  PVCommentToolHandler::buildPropertyDict(d, rect);
  comment->setProperty(d, zqdoc::kPropRect, true);
}

// Null for a null document. The Impl functions use the result unchecked once liveComment has
// answered a comment, since that already needed an engine document.
zqdoc::Document* engineDocument(QorDocument* document) {
  return document ? document->GetDocument() : nullptr;
}

}  // namespace

PVCommentToolHandler::PVCommentToolHandler(PVCommentManager* manager)
    : commentManager_(manager), docViewManager_(manager ? manager->getDocViewManager() : nullptr) {}

PVCommentToolHandler::~PVCommentToolHandler() = default;

// With a tool active or a comment that cannot be moved the tap is left unhandled; otherwise the
// edit handler selects the comment, with this handler as the one to call back.
bool PVCommentToolHandler::handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool forTool) {
  if (forTool || !canMoveComment()) return false;
  PVCommentEditHandler* edit = commentManager_->getEditHandler();
  return edit && edit->activate(comment, point, page, this);
}

bool PVCommentToolHandler::handleDragGesture(GesturePhase phase, PVComment* comment, QorPoint point,
                                             QorPageNum page, bool forTool) {
  if (forTool) return false;
  PVCommentEditHandler* edit = commentManager_->getEditHandler();
  switch (phase) {
    case kGesturePhaseBegan:
      // Activation must succeed before moveResizeBegan. A refusal reports the whole gesture as
      // unhandled.
      if (!canMoveComment() || !edit || !edit->activate(comment, point, page, this)) return false;
      edit->moveResizeBegan(point);
      return true;
    case kGesturePhaseChanged:
      if (edit) edit->moveResize(point);
      return true;
    // Any phase other than began and changed ends the move, so an interrupted drag does not leave
    // the edit handler in the middle of one.
    default:
      if (edit) edit->moveResizeEnded();
      return true;
  }
}

bool PVCommentToolHandler::validateComment(PVComment* comment, const char* operation) {
  // getActiveComment answers null when nothing is active, so without the first test a null comment
  // would match it and pass.
  if (comment && comment == commentManager_->getActiveComment()) return true;
  std::fprintf(stderr, "talvoreader: %s for a comment that is not the active one is ignored\n", operation);
  return false;
}

void PVCommentToolHandler::deActivateCommentAndTool() { commentManager_->deActivateCommentAndTool(); }

void PVCommentToolHandler::deleteComment(PVComment* comment) {
  if (!validateComment(comment, "delete")) return;
  // The comment's owner and page are taken before deActivateCommentAndTool, since the manager, not
  // this handler, keeps the comment. The runnable's own reference keeps the engine comment alive
  // until it has run.
  post(new PVDeleteCommentRunnable(docViewManager_->getDocument(), comment->getSharedComment(),
                                   comment->getPageNum()));
  // The deletion itself requests no repaint, unlike the colour, opacity, width and rectangle
  // changes, so the area is posted separately and after it.
  postUpdateOverlay(comment);
  deActivateCommentAndTool();
}

void PVCommentToolHandler::setColor(PVComment* comment, float red, float green, float blue, const QorRect& viewRect) {
  if (!validateComment(comment, "a colour change")) return;
  const QorPageNum page = comment->getPageNum();
  // viewRect is not just the area to repaint: setColorImpl also stores it as the comment's
  // rectangle, so the caller must pass the comment's current place in the view. It is converted
  // here because the document view manager belongs to the UI thread.
  post(new PVSetColorForCommentRunnable(docViewManager_->getDocument(), comment->getSharedComment(), clampUnit(red),
                                        clampUnit(green), clampUnit(blue), viewRectToPageRect(viewRect, page), page));
  deActivateCommentAndTool();
}

void PVCommentToolHandler::setOpacity(PVComment* comment, float opacity, const QorRect& viewRect) {
  if (!validateComment(comment, "an opacity change")) return;
  const QorPageNum page = comment->getPageNum();
  post(new PVSetOpacityForCommentRunnable(docViewManager_->getDocument(), comment->getSharedComment(),
                                          clampUnit(opacity), viewRectToPageRect(viewRect, page), page));
  deActivateCommentAndTool();
}

void PVCommentToolHandler::setStrokeWidth(PVComment* comment, float width, const QorRect& viewRect) {
  if (!validateComment(comment, "a stroke width change")) return;
  const QorPageNum page = comment->getPageNum();
  post(new PVSetStrokeWidthForCommentRunnable(docViewManager_->getDocument(), comment->getSharedComment(),
                                              clampWidth(width), viewRectToPageRect(viewRect, page), page));
  deActivateCommentAndTool();
}

void PVCommentToolHandler::updateCommentRect(PVComment* comment, const QorRect& viewRect, bool end) {
  if (!validateComment(comment, "a move")) return;
  const QorPageNum page = comment->getPageNum();
  const zq::RealPoint a = docViewManager_->viewPointToPage({double(viewRect.x0), double(viewRect.y0)}, page);
  const zq::RealPoint b = docViewManager_->viewPointToPage({double(viewRect.x1), double(viewRect.y1)}, page);
  post(new PVUpdateCommentRectRunnable(docViewManager_->getDocument(), comment->getSharedComment(),
                                       normalised(a.x, a.y, b.x, b.y), page));
  // While the drag goes on, end is false and the comment stays active; deactivating it earlier
  // would make validateComment reject the next step.
  if (end) deActivateCommentAndTool();
}

// The comment stays active while hidden. Its mark lasts until showComment, endCommentEdit or a
// later property change or deletion clears it through endEditComment.
void PVCommentToolHandler::hideComment(PVComment* comment) {
  if (!validateComment(comment, "hiding")) return;
  post(new PVHideCommentRunnable(docViewManager_->getDocument(), comment->getSharedComment(), true));
  postUpdateOverlay(comment);
}

void PVCommentToolHandler::showComment(PVComment* comment) {
  if (!validateComment(comment, "showing")) return;
  post(new PVHideCommentRunnable(docViewManager_->getDocument(), comment->getSharedComment(), false));
  postUpdateOverlay(comment);
}

void PVCommentToolHandler::getCommentGalleyRect(PVComment* comment, QorRect& out) {
  getCommentBoundingRectInScreenSpace(comment, out);
  // Converts in place: out holds the view rectangle before this call and the galley rectangle
  // after it.
  docViewManager_->viewToGalleyRect(out);
}

void PVCommentToolHandler::pageRectToGalleyRect(QorRect& out, PVComment* comment, const QorRealRect& pageRect) {
  const QorPageNum page = comment ? comment->getPageNum() : -1;
  const double zoom = docViewManager_->getZoomLevel();
  QorRealRect r = pageRect;
  // At zoom 2 the page rectangle {100, 200, 300, 260} becomes {100, 200, 200, 230}: half the width
  // and height, with (x0, y0) fixed. At zoom 1 or below, without a comment, or for a zoomable one,
  // the rectangle is used as it is.
  if (zoom > 1.0 && comment && !comment->isZoomable()) {
    // A NoZoom comment keeps its size on screen: the far corner moves towards (x0, y0).
    r.x1 = r.x0 + (r.x1 - r.x0) / zoom;
    r.y1 = r.y0 - (r.y0 - r.y1) / zoom;
  }
  const zq::RealPoint a = docViewManager_->pagePointToGalley({r.x0, r.y0}, page);
  const zq::RealPoint b = docViewManager_->pagePointToGalley({r.x1, r.y1}, page);
  out = ordered(truncate(a.x), truncate(a.y), truncate(b.x), truncate(b.y));
}

void PVCommentToolHandler::openPopupNote(PVComment* comment) {
  // Set before the popup is shown, so that deActivateComment goes to this comment's handler (state
  // 3) and not to the edit handler.
  commentManager_->setInteractionState(kInteractionCommentOpen);
  showPopupForComment(comment);
}

void PVCommentToolHandler::moveComment(const QorRect& viewRect, PVComment* comment, bool end) {
  if (!comment) {
    std::fprintf(stderr, "talvoreader: a move without a comment is ignored\n");
    return;
  }
  updateCommentRect(comment, viewRect, end);
}

void PVCommentToolHandler::deletePopupNote(PVComment* comment) { deleteComment(comment); }

void PVCommentToolHandler::endAuthoring() { commentManager_->exitCommentAuthoring(); }

// Reached when a new note is saved through a handler that does not create notes; there is no
// sensible fallback, so the program stops.
void PVCommentToolHandler::createNewPopupNote(PVComment*, const zq::String&, const zq::String&) {
  MIRA_CONSISTENCY_FAILURE();
}

// The author is ignored: saving an existing note changes its contents alone.
void PVCommentToolHandler::updatePopupNote(PVComment* comment, const zq::String& /*author*/,
                                           const zq::String& content) {
  if (!validateComment(comment, "a note update")) return;
  postUpdateContent(comment, content);
  deActivateCommentAndTool();
}

void PVCommentToolHandler::closePopupNote(PVComment* comment) {
  // The popup lets a close press through for a new note too, which has no comment. Nothing is
  // exited then, but the popup still closes itself after this call.
  if (!comment) {
    std::fprintf(stderr, "talvoreader: closing a note without a comment is ignored\n");
    return;
  }
  exitTool(comment);
}

void PVCommentToolHandler::postUpdateOverlay(PVComment* comment) {
  QorRealRect r;
  if (comment) comment->getRect(r);
  post(new PVCommentUpdateOverlayRunnable(docViewManager_->getDocument(), r.x0, r.y0, r.x1, r.y1,
                                          comment ? comment->getPageNum() : -1));
}

// Unlike the other changes this does not ask whether the comment is the active one, and it accepts
// null: an edit must always end with the tool deactivated, and with the comment visible again if
// there is one.
void PVCommentToolHandler::endCommentEdit(PVComment* comment) {
  if (comment) {
    post(new PVHideCommentRunnable(docViewManager_->getDocument(), comment->getSharedComment(), false));
    postUpdateOverlay(comment);
  }
  deActivateCommentAndTool();
}

void PVCommentToolHandler::postUpdateContent(PVComment* comment, const zq::String& content) {
  if (!comment) return;
  const std::string_view bytes = content.view();
  // The bytes are copied, so the caller's string may go before the runnable runs. A view without
  // data may hold a null pointer, which is replaced by an empty literal.
  post(new PVCommentUpdateContentRunnable(docViewManager_->getDocument(), comment->getSharedComment(),
                                          std::string(bytes.data() ? bytes.data() : "", bytes.size())));
}

void PVCommentToolHandler::showPopupForComment(PVComment* comment) {
  PVPopupColor outer, inner;
  // A new note stays selectable, since its text is the user's own input; the copy permission is
  // asked only for an existing comment.
  bool selectable = true;
  if (comment) {
    selectable = docViewManager_->isOperationPermitted(kDocumentObject, kCopyOperation, false);
    float r = 0, g = 0, b = 0;
    // If the comment has no colour to give, both colours keep the PVPopupColor default of 1, 1, 0,
    // 1.
    if (comment->getColor(r, g, b)) {
      outer = {r, g, b, 1};
      inner = outer;
    }
  }
  // The blend works on three floats, so alpha is carried round it unchanged. Inner and outer start
  // from the same colour and differ only by the blend factor.
  float o[3] = {outer.red, outer.green, outer.blue};
  float i[3] = {inner.red, inner.green, inner.blue};
  blendColorWithWhite(o, 0.2f);
  blendColorWithWhite(i, 0.05f);
  outer = {o[0], o[1], o[2], outer.alpha};
  inner = {i[0], i[1], i[2], inner.alpha};
  const bool editable = docViewManager_->isOperationPermitted(kCommentObject, kChangeOperation, false);
  const bool deletable = docViewManager_->isOperationPermitted(kCommentObject, kDeleteOperation, false);
  // showPopup takes the inner colour before the outer one; both have the same type, so a swap
  // would compile. Without a popup handler nothing is shown.
  if (PVCommentPopupHandler* popup = commentManager_->getPopupHandler())
    popup->showPopup(comment, this, inner, outer, selectable, editable, deletable, 0);
}

void PVCommentToolHandler::getCommentBoundingRectInScreenSpace(PVComment* comment, QorRect& out) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  QorRealRect r;
  if (comment) comment->getRect(r);
  out = pageRectToViewRect(r, comment ? comment->getPageNum() : -1);
}

// Two opposite corners are enough, and normalised restores their order whichever way the page's y
// axis runs against the view's.
QorRealRect PVCommentToolHandler::viewRectToPageRect(QorRect v, QorPageNum page) {
  const zq::RealPoint a = docViewManager_->viewPointToPage({double(v.x0), double(v.y1)}, page);
  const zq::RealPoint b = docViewManager_->viewPointToPage({double(v.x1), double(v.y0)}, page);
  return normalised(a.x, a.y, b.x, b.y);
}

// The rectangle is taken by value because galleyToViewRect rewrites it in place.
QorRealRect PVCommentToolHandler::galleyRectToPageRect(QorRect galleyRect, QorPageNum page) {
  docViewManager_->galleyToViewRect(galleyRect);
  return viewRectToPageRect(galleyRect, page);
}

// Truncation drops fractions of a pixel (10.9 becomes 10), so converting to the view and back need
// not give the same page rectangle.
QorRect PVCommentToolHandler::pageRectToViewRect(QorRealRect p, QorPageNum page) {
  const zq::RealPoint a = docViewManager_->pagePointToView({p.x0, p.y1}, page);
  const zq::RealPoint b = docViewManager_->pagePointToView({p.x1, p.y0}, page);
  return ordered(truncate(a.x), truncate(a.y), truncate(b.x), truncate(b.y));
}

// Same corners as viewRectToPageRect, but in doubles, so fractions of a view coordinate survive.
QorRealRect PVCommentToolHandler::viewRealRectToPageRect(QorRealRect v, QorPageNum page) {
  const zq::RealPoint a = docViewManager_->viewPointToPage({v.x0, v.y1}, page);
  const zq::RealPoint b = docViewManager_->viewPointToPage({v.x1, v.y0}, page);
  return normalised(a.x, a.y, b.x, b.y);
}

// --- Document thread ---

bool PVCommentToolHandler::isCommentOnPage(QorDocument* document, zqdoc::Comment* comment) {
  auto* pdfComment = dynamic_cast<vellodoc::PDFComment*>(comment);
  auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(engineDocument(document));
  vellodoc::PDFCommentManager* comments = pdf ? pdf->commentManager() : nullptr;
  // Every missing link counts as not on the page: a null or non-PDF comment, a null or non-PDF
  // document, or a page whose comments have not been read.
  if (!pdfComment || !comments || !comments->pageRead(pdfComment->page())) return false;
  // Compares identity, not content, so an equal comment on the same page does not match.
  for (const PVEngineComment& c : comments->commentsOfPage(pdfComment->page()))
    if (c.get() == comment) return true;
  return false;
}

namespace {

// The comment when it may still be changed, else null with a warning.
zqdoc::Comment* liveComment(QorDocument* document, zqdoc::Comment* comment, const char* operation) {
  // A change can wait in the queue while an earlier one deletes its comment. The runnable's
  // reference keeps the pointer valid, but the comment has left its page, so a second deletion,
  // for example, ends here.
  if (comment && PVCommentToolHandler::isCommentOnPage(document, comment)) return comment;
  std::fprintf(stderr, "talvoreader: %s of a comment no longer on its page is dropped\n", operation);
  return nullptr;
}

}  // namespace

void PVCommentToolHandler::setColorImpl(QorDocument* document, zqdoc::Comment* comment, float red, float green,
                                        float blue, const QorRealRect& pageRect, QorPageNum page) {
  requireDocumentThread();
  zqdoc::Comment* c = liveComment(document, comment, "a colour change");
  if (!c) return;
  // Clears the mark hideCommentImpl may have set, so that the changed comment is drawn again.
  engineDocument(document)->endEditComment(c);
  vqt::Dict color(3);
  addColorToDict(color, clampUnit(red), clampUnit(green), clampUnit(blue));
  // The colour is stored without regenerating the appearance (false). The rectangle must follow,
  // because its change regenerates the appearance and so picks up the new colour.
  c->setProperty(color, zqdoc::kPropColor, false);
  setRectProperty(c, pageRect);
  updateOverlayImpl(document, pageRect, page);
}

void PVCommentToolHandler::setOpacityImpl(QorDocument* document, zqdoc::Comment* comment, float opacity,
                                          const QorRealRect& pageRect, QorPageNum page) {
  requireDocumentThread();
  zqdoc::Comment* c = liveComment(document, comment, "an opacity change");
  if (!c) return;
  engineDocument(document)->endEditComment(c);
  vqt::Dict d(1);
  d.set(vqt::Value::fromInt(zqdoc::kPropOpacity), num(clampUnit(opacity)));
  c->setProperty(d, zqdoc::kPropOpacity, false);
  setRectProperty(c, pageRect);
  updateOverlayImpl(document, pageRect, page);
}

void PVCommentToolHandler::setStrokeWidthImpl(QorDocument* document, zqdoc::Comment* comment, float width,
                                              const QorRealRect& pageRect, QorPageNum page) {
  requireDocumentThread();
  zqdoc::Comment* c = liveComment(document, comment, "a stroke width change");
  if (!c) return;
  engineDocument(document)->endEditComment(c);
  vqt::Dict d(1);
  // The width is limited here as well as in setStrokeWidth, so a direct caller of this static
  // function cannot store one out of range.
  d.set(vqt::Value::fromInt(zqdoc::kPropStrokeWidth), num(clampWidth(width)));
  c->setProperty(d, zqdoc::kPropStrokeWidth, false);
  setRectProperty(c, pageRect);
  updateOverlayImpl(document, pageRect, page);
}

void PVCommentToolHandler::setRectImpl(QorDocument* document, zqdoc::Comment* comment, double x0, double y0,
                                       double x1, double y1, QorPageNum page) {
  requireDocumentThread();
  zqdoc::Comment* c = liveComment(document, comment, "a move");
  if (!c) return;
  engineDocument(document)->endEditComment(c);
  // The rectangle the comment leaves, read before the change: it is repainted with the new one.
  vqt::Dict before(1);
  c->getProperty(before, zqdoc::kPropRect);
  const auto old = vellodoc::rectFromValue(before);
  const QorRealRect now = normalised(x0, y0, x1, y1);
  setRectProperty(c, now);
  QorRealRect area = now;
  const QorRealRect left = normalised(old.x0, old.y0, old.x1, old.y1);
  // Moving {10, 10, 50, 40} to {30, 20, 70, 50} repaints {10, 10, 70, 50}. An old rectangle
  // without area is left out: an all-zero one would stretch the repaint to the page origin.
  if (left.x1 > left.x0 && left.y1 > left.y0)
    area = {std::min(area.x0, left.x0), std::min(area.y0, left.y0), std::max(area.x1, left.x1),
            std::max(area.y1, left.y1)};
  updateOverlayImpl(document, area, page);
}

void PVCommentToolHandler::updateContentImpl(QorDocument* document, zqdoc::Comment* comment,
                                             const zq::String& content) {
  requireDocumentThread();
  zqdoc::Comment* c = liveComment(document, comment, "a note update");
  if (!c) return;
  vqt::Dict d(1);
  d.set(vqt::Value::fromInt(zqdoc::kPropContents), content.toVqtString());
  // This is the only change made, so the appearance is regenerated at once (true). No repaint is
  // requested here.
  c->setProperty(d, zqdoc::kPropContents, true);
}

void PVCommentToolHandler::hideCommentImpl(QorDocument* document, zqdoc::Comment* comment, bool hide) {
  requireDocumentThread();
  zqdoc::Document* d = engineDocument(document);
  if (!d) return;
  if (hide) {
    // Marking needs a live comment, or the document would keep a mark for one that has left its
    // page.
    zqdoc::Comment* c = liveComment(document, comment, "hiding");
    if (c) d->beginEditComment(c);
  } else {
    // Showing only clears this comment's own mark, so it is safe for a comment already gone.
    if (comment) d->endEditComment(comment);
  }
}

PVEngineComment PVCommentToolHandler::deleteCommentImpl(QorDocument* document, zqdoc::Comment* comment) {
  requireDocumentThread();
  zqdoc::Comment* c = liveComment(document, comment, "a deletion");
  if (!c) return nullptr;
  zqdoc::Document* d = engineDocument(document);
  // The edit mark goes first, while the comment still belongs to the document. The reference
  // returned below passes to the caller, which must release it on the document thread.
  d->endEditComment(c);
  return d->deleteComment(c);
}

void PVCommentToolHandler::updateOverlayImpl(QorDocument* document, const QorRealRect& r, QorPageNum page) {
  requireDocumentThread();
  // Callers must have a document with a renderer client; its absence stops the program instead of
  // losing the repaint.
  if (!document || !document->getRendererClient()) MIRA_CONSISTENCY_FAILURE();
  const QorDocRect rect{std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1), 0};
  // The repaint goes to the document's view with the comment's own page (not the current one).
  QorThreadManager::postFunctionToUIThread(document, [document, rect, page] {
    // The view manager is looked up when the function runs on the UI thread, since the view may
    // have gone by then; the repaint is then skipped.
    if (QorDocViewManager* vm = document->getDocViewManager()) vm->requestRepaint(rect, page);
  });
}

// Writes the three components straight into the given dictionary, whereas buildPropertyDict nests
// its rectangle under one key.
void PVCommentToolHandler::addColorToDict(vqt::Dict& dict, float red, float green, float blue) {
  dict.set(vqt::Value::fromInt(zqdoc::kPropRed), num(red));
  dict.set(vqt::Value::fromInt(zqdoc::kPropGreen), num(green));
  dict.set(vqt::Value::fromInt(zqdoc::kPropBlue), num(blue));
}

// Expects an ordered rectangle, since y0 is stored as bottom and y1 as top: {10, 650, 60, 700}
// gives left 10, bottom 650, right 60, top 700. The doubles are narrowed to float, so very fine
// fractions are lost.
void PVCommentToolHandler::buildPropertyDict(vqt::Dict& dict, const QorRealRect& r) {
  vqt::Dict rect(4);
  rect.set(vqt::Value::fromInt(zqdoc::kPropLeft), num(static_cast<float>(r.x0)));
  rect.set(vqt::Value::fromInt(zqdoc::kPropBottom), num(static_cast<float>(r.y0)));
  rect.set(vqt::Value::fromInt(zqdoc::kPropRight), num(static_cast<float>(r.x1)));
  rect.set(vqt::Value::fromInt(zqdoc::kPropTop), num(static_cast<float>(r.y1)));
  dict.set(vqt::Value::fromInt(zqdoc::kPropRect), rect);
}

}  // namespace talvoreader
