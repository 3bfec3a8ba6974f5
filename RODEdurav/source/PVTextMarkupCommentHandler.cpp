/*
 * Turns a text selection into highlight, strike-out or underline comments, going from the UI
 * thread to the document thread and back. The selector is stored and the author name checked;
 * continueCreation then asks the selector for the markup, and the selector calls back with colour,
 * opacity and author. A runnable takes these values to the document thread, where the comments are
 * built and their pages repainted, and a second runnable ends authoring on the UI thread. The
 * selection highlight must still exist when the first one runs, because the boxes are read only
 * then.
 */
#include "RODEdurav/source/PVTextMarkupCommentHandler.h"

#include <algorithm>

#include "RODEdurav/source/PVComment.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentPopupHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorErrorMapping.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/RangeInfoInterface.h"
#include "vellodoc/RendererInterface.h"
#include "zq/Dict.h"
#include "zq/Vector.h"

namespace talvoreader {

namespace {

constexpr int kCommentObject = 1;
constexpr int kDeleteOperation = 1, kChangeOperation = 2;
constexpr int kSelectionHighlight = 1;

vqt::Value key(int id) { return vqt::Value::fromInt(id); }

// The quadrilaterals of the range's boxes on `page`; boxes that do not give eight numbers are
// skipped. The range gives a box's corners round from the start of its lower edge (start and end
// on the descent, end and start on the ascent); a markup's box runs along its upper edge, then
// along its lower edge, as readers expect when they draw an underline at the second pair.
vqt::Vector quadPointsOnPage(zqdoc::RangeInfo* range, int page) {
  // A negative count is held to 0 first, because the cast to size_t would turn it into a huge
  // number.
  const int boxes = std::max(range->getBoxCount(page), 0);
  vqt::Vector list(0, static_cast<size_t>(boxes) * 8);
  for (int i = 0; i < boxes; ++i) {
    vqt::Vector quad(0, 8);
    range->getQuadpoints(page, i, &quad);
    if (quad.isNull() || quad.length() != 8) continue;
    // Corners given as (10,100), (50,100), (50,112), (10,112) come out as (10,112), (50,112),
    // (10,100), (50,100). An accepted box adds eight numbers, so the list's length stays a
    // multiple of eight.
    for (size_t j : {6, 7, 4, 5, 0, 1, 2, 3}) list.append(quad.get(j));
  }
  return list;
}

}  // namespace

void PVTextMarkupCommentHandler::exitTool(PVComment* comment) {
  if (PVCommentPopupHandler* popup = getCommentManager()->getPopupHandler()) popup->closePopup();
  if (comment) {
    getCommentManager()->deActivateCommentAndTool();
  } else {
    getCommentManager()->exitCommentAuthoring();
  }
}

uint32_t PVTextMarkupCommentHandler::getSupportedOperations(PVComment* comment) {
  QorDocViewManager* vm = getDocViewManager();
  uint32_t ops = 0;
  // With no view manager there is no permission to ask for, so colour, opacity and clear are all
  // offered.
  if (!vm || vm->isOperationPermitted(kCommentObject, kChangeOperation, true)) ops |= kCommentOpColor | kCommentOpOpacity;
  if (!vm || vm->isOperationPermitted(kCommentObject, kDeleteOperation, true)) ops |= kCommentOpClear;
  if (comment) {
    const vqt::Value contents = comment->getProperties().get(key(zqdoc::kPropContents));
    // The null test comes first, so a comment without contents is not converted to a string.
    if (!contents.isNull() && !vqt::Value::toString(contents).view().empty()) ops |= kCommentOpOpenNote;
  }
  return ops;
}

void PVTextMarkupCommentHandler::continueCreation() {
  if (selector_) selector_->createMarkupComment();
}

void PVTextMarkupCommentHandler::setTextSelector(PVTextSelector* selector) {
  // Stored before the author check, because continueCreation reads selector_ and does nothing
  // while it is null.
  selector_ = selector;
  getCommentManager()->verifyAuthorName(this);
}

void PVTextMarkupCommentHandler::postCreateTextMarkupComment(int32_t markupType, QorPageNum page, float red,
                                                             float green, float blue, float opacity,
                                                             const zq::String& author) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  QorDocViewManager* vm = getDocViewManager();
  if (!vm) return;
  switch (markupType) {
    case kCommentToolHighlight: vm->setAnalyticsFlagStatus(kAnalyticsHighlightAdded, true); break;
    case kCommentToolStrikeOut: vm->setAnalyticsFlagStatus(kAnalyticsStrikeOutAdded, true); break;
    case kCommentToolUnderline: vm->setAnalyticsFlagStatus(kAnalyticsUnderlineAdded, true); break;
    default: break;
  }
  // Page count and liveness token are read here on the UI thread, so the document thread need not
  // touch the view manager; it only passes the token on.
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVTextMarkupCommentRunnable(
      vm->getDocument(), vm->getLivenessToken(), markupType, page, vm->getNumPages(), red, green, blue, opacity,
      author)));
}

std::vector<std::shared_ptr<zqdoc::Comment>> PVTextMarkupCommentHandler::createTextMarkupCommentImpl(
    QorDocument* document, const QorDocViewManager::LivenessToken& view, int32_t markupType, QorPageNum page,
    int32_t pageCount, float red, float green, float blue, float opacity, const zq::String& author,
    QorDocRect& out) {
  std::vector<std::shared_ptr<zqdoc::Comment>> made;
  // The early returns leave `out` as it was and skip the toolbar post at the end, because nothing
  // was attempted.
  if (!document || !document->getRendererClient()) return made;
  zqdoc::Renderer* renderer = document->GetRenderer();
  zqdoc::Document* engine = document->GetDocument();
  // The renderer keeps the range.
  zqdoc::RangeInfo* range = renderer ? renderer->getHighlightRangeInfo(kSelectionHighlight, 0) : nullptr;
  if (!range) return made;
  const int first = range->getFirstPage(), last = range->getLastPage();
  if (page < 0 || page >= pageCount) page = first;
  // The range's own pages, held to the document; a page the range does not cover stays alone.
  int from = std::max(first, 0), to = std::min(last, pageCount - 1);
  if (from > to || page < from || page > to) from = to = page;

  bool attempted = false, first_out = true;
  for (int p = from; p <= to; ++p) {
    const vqt::Vector quads = quadPointsOnPage(range, p);
    if (quads.length() < 8) continue;
    vqt::Dict properties(9);
    properties.set(key(zqdoc::kPropKind), vqt::Value::fromInt(markupType));
    if (!author.view().empty()) properties.set(key(zqdoc::kPropAuthor), author.toVqtString());
    properties.set(key(zqdoc::kPropPage), vqt::Value::fromInt(p));
    properties.set(key(zqdoc::kPropQuadPoints), quads);
    addColorToDict(properties, red, green, blue);
    properties.set(key(zqdoc::kPropOpacity), vqt::Value::fromFloat(opacity));
    properties.set(key(zqdoc::kPropRect), vqt::Dict(4));
    // Set before the outcome is known, so authoring also ends when the creation fails.
    attempted = true;
    // A null engine counts as a failed creation and takes the error branch. The loop goes on after
    // a failure, so later pages are still tried.
    std::shared_ptr<zqdoc::Comment> comment = engine ? engine->createComment(properties) : nullptr;
    if (comment) {
      made.push_back(std::move(comment));
    } else if (QorRendererClient* client = document->getRendererClient()) {
      client->reportError(kQorErrorGeneric, static_cast<int32_t>(kQorSeverityToast),
                          zq::String("The markup could not be added to the page."));
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    range->getBoundingRect(p, &x0, &y0, &x1, &y1);
    const QorRealRect r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    // The first page with boxes sets `out`, even if its comment could not be made.
    if (first_out) out = {r.x0, r.y0, r.x1, r.y1, p};
    first_out = false;
    updateOverlayImpl(document, r, p);
  }
  if (attempted)
    QorThreadManager::postToUIThread(QorRunnableSmartPtr(new PVTextMarkupResetToolbarRunnable(document, view)));
  return made;
}

PVTextMarkupCommentRunnable::PVTextMarkupCommentRunnable(QorDocument* document, QorDocViewManager::LivenessToken view,
                                                         int32_t markupType, QorPageNum page, int32_t pageCount,
                                                         float red, float green, float blue, float opacity,
                                                         const zq::String& author)
    : QorRunnable(document),
      view_(std::move(view)),
      type_(markupType),
      page_(page),
      pageCount_(pageCount),
      red_(red),
      green_(green),
      blue_(blue),
      opacity_(opacity),
      author_(author.view()) {}

void PVTextMarkupCommentRunnable::operator()() {
  QorDocRect out;
  auto made = PVTextMarkupCommentHandler::createTextMarkupCommentImpl(
      document_, view_, type_, page_, pageCount_, red_, green_, blue_, opacity_,
      zq::String(author_.data(), author_.size()), out);
  made.clear();
}

void PVTextMarkupResetToolbarRunnable::operator()() {
  // The token is read only now, when the runnable runs, because the view may go after the post. An
  // empty token and one that holds null both end in doing nothing.
  QorDocViewManager* manager = view_ ? *view_ : nullptr;
  if (PVCommentManager* cm = manager ? commentManagerOf(manager) : nullptr) cm->exitCommentAuthoring();
}

}  // namespace talvoreader
