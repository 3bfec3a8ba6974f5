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
  found_ = client->detectTextAtPoint(point_, &begin, &end, wordFlag_, secondFlag_);
  if (!found_) return;
  begin_ = takeLocationRef(begin);
  end_ = takeLocationRef(end);
  if (!begin_ || !end_) found_ = false;
}

void PVTextAddHighlightRunnable::operator()() {
  QorRendererClient* client = requiredRendererClient(document_);
  client->addTextHighlight(&result_, kind_, begin_.get(), end_.get(), &rect_, points_);
}

void PVUpdateTextSelectionViaToolbarRunnable::operator()() {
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
  if (!client->detectTextAtPoint(point_, &begin, &end, firstFlag_, secondFlag_)) return;
  vellodoc::HighlightBounds bounds;
  vellodoc::HandlePoints handles;
  if (renderer->updateTextSelection(nullptr, isStartHandle_ ? begin : end, isStartHandle_ ? 1 : 0, 1, &bounds,
                                    &handles) < 0)
    return;
  QorRealPoint anchors[4];
  QorRendererClient::handleAnchors(handles.values, anchors);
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
  zq::String text = client->getHighlightText();
  QorThreadManager::postToUIThread(QorRunnableSmartPtr(new PVSetSelectedTextOnCBRunnable(document_, text, view_)));
}

void PVSetSelectedTextOnCBRunnable::operator()() {
  if (PVTextSelector* selector = liveSelector(view_)) utils::setClipboardSelection(text_, *selector);
}

void PVGetSelectedTextDataRunnable::operator()() {
  QorRendererClient* client = requiredRendererClient(document_);
  text_ = client->getHighlightText();
}

}  // namespace talvoreader
