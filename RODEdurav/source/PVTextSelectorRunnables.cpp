#include "RODEdurav/source/PVTextSelectorRunnables.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"
#include "vellodoc/PDFRenderer.h"

namespace talvoreader {

namespace {

QorRendererClient* rendererClientOf(QorDocument* document) {
  return document ? document->getRendererClient() : nullptr;
}

QorRendererClient* requiredRendererClient(QorDocument* document) {
  QorRendererClient* client = rendererClientOf(document);
  if (!client) MIRA_CONSISTENCY_FAILURE();
  return client;
}

vellodoc::PDFRenderer* pdfRendererOf(QorRendererClient* client) {
  return client ? dynamic_cast<vellodoc::PDFRenderer*>(client->getRenderer()) : nullptr;
}

// The handles' anchor points from the engine's handle values: the start edge's two, then the end
// edge's. The engine gives each edge from the foot of the line to its head; a handle takes its
// edge head first, so its knob goes above the start of the line and below its end.
void handleAnchors(const vellodoc::HandlePoints& handles, QorRealPoint* points) {
  for (int edge = 0; edge < 2; ++edge) {
    const double* v = handles.values + 4 * edge;
    points[2 * edge] = QorRealPoint{v[2], v[3]};
    points[2 * edge + 1] = QorRealPoint{v[0], v[1]};
  }
}

// The word (first flag: granularity 2, and a new selection anchor) or the nearest text position;
// the second flag asks for the whole word.
bool detect(QorRendererClient* client, const zq::DocPoint& point, bool firstFlag, bool secondFlag,
            zqdoc::Location** begin, zqdoc::Location** end) {
  return client->detectTextAtPoint(point, firstFlag, begin, end, firstFlag ? 1 : 0, secondFlag ? 1 : 0);
}

// The selector of the view the token names, on the UI thread; null once the view is gone.
PVTextSelector* liveSelector(const QorDocViewManager::LivenessToken& view) {
  QorDocViewManager* manager = view ? *view : nullptr;
  return manager ? textSelectorOf(manager) : nullptr;
}

}  // namespace

void PVTextDetectRunnable::operator()() {
  QorRendererClient* client = rendererClientOf(document_);
  if (!client) return;
  zqdoc::Location* begin = nullptr;
  zqdoc::Location* end = nullptr;
  found_ = detect(client, point_, wordFlag_, secondFlag_, &begin, &end);
  if (!found_) return;
  begin_ = takeLocationRef(begin);
  end_ = takeLocationRef(end);
  if (!begin_ || !end_) found_ = false;
}

void PVTextAddHighlightRunnable::operator()() {
  QorRendererClient* client = requiredRendererClient(document_);
  vellodoc::HighlightBounds bounds;
  vellodoc::HandlePoints handles;
  result_ = client->addTextHighlight(kind_, begin_.get(), end_.get(), &bounds, &handles);
  if (result_ < 0) return;
  rect_ = QorDocRect{bounds.x0, bounds.y0, bounds.x1, bounds.y1, bounds.page};
  handleAnchors(handles, points_);
}

void PVUpdateTextSelectionViaToolbarRunnable::operator()() {
  // Drag steps still queued behind this one are dropped.
  QorThreadManager::cancelMessages(document_, kRunnableTypeToolbarSelectionUpdate, true);
  vellodoc::PDFRenderer* renderer = pdfRendererOf(rendererClientOf(document_));
  if (!renderer) return;
  renderer->updateTextSelection(begin_.get(), end_.get(), 0, 0, nullptr, nullptr);
}

void PVRemoveSelectionRunnable::operator()() {
  QorRendererClient* client = requiredRendererClient(document_);
  if (vellodoc::PDFRenderer* renderer = pdfRendererOf(client)) renderer->removeAllHighlights(1, true);
}

void PVTextDetectAndUpdateSelectionRunnable::operator()() {
  QorRendererClient* client = rendererClientOf(document_);
  vellodoc::PDFRenderer* renderer = pdfRendererOf(client);
  if (!renderer) return;
  zqdoc::Location* begin = nullptr;
  zqdoc::Location* end = nullptr;
  if (!detect(client, point_, firstFlag_, secondFlag_, &begin, &end)) return;
  vellodoc::HighlightBounds bounds;
  vellodoc::HandlePoints handles;
  if (renderer->updateTextSelection(nullptr, isStartHandle_ ? begin : end, isStartHandle_ ? 1 : 0, 1, &bounds,
                                    &handles) < 0)
    return;
  QorRealPoint anchors[4];
  handleAnchors(handles, anchors);
  const QorRealPoint* pair = anchors + (isStartHandle_ ? 0 : 2);
  const QorDocRect rect{bounds.x0, bounds.y0, bounds.x1, bounds.y1, bounds.page};
  QorThreadManager::postToUIThread(QorRunnableSmartPtr(
      new PVUpdateHandlePositionInUIRunnable(document_, view_, generation_, isStartHandle_, rect, pair)));
}

void PVUpdateHandlePositionInUIRunnable::operator()() {
  PVTextSelector* selector = liveSelector(view_);
  // A position computed for an earlier selection, or for handles already gone, is dropped.
  if (!selector || !selector->isSelectionShown() || selector->selectionGeneration() != generation_) return;
  selector->setGrabberPosition(pair_, isStartHandle_);
  selector->setSelectionRect(rect_);
}

void PVSetSelectedTextDataRunnable::operator()() {
  QorRendererClient* client = rendererClientOf(document_);
  if (!client) return;
  zq::String text = client->getCurrentHighlightText();
  QorThreadManager::postToUIThread(QorRunnableSmartPtr(new PVSetSelectedTextOnCBRunnable(document_, text, view_)));
}

void PVSetSelectedTextOnCBRunnable::operator()() {
  if (PVTextSelector* selector = liveSelector(view_)) utils::setClipboardSelection(text_, *selector);
}

void PVGetSelectedTextDataRunnable::operator()() {
  QorRendererClient* client = requiredRendererClient(document_);
  text_ = client->getCurrentHighlightText();
}

}  // namespace talvoreader
