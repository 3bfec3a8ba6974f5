/*
 * Keeps the handles and state of a text selection in step with the highlight that the engine
 * holds. Handles are shown and hidden directly, while changes to the highlight are posted to the
 * document thread. A markup takes two calls: markupSelection stores type and page and starts the
 * author check, and createMarkupComment later reads them back, passes the markup on and removes
 * the selection. A subclass supplies the handle views, their positions and the markup's
 * properties.
 */
#include "RODEdurav/source/PVTextSelector.h"

#include <algorithm>

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "RODEdurav/source/PVTextSelectorRunnables.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/View.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

namespace {

constexpr int kDocumentObject = 0, kCopyTextOperation = 3;
constexpr int kCommentObject = 1, kCreateOperation = 0;

}  // namespace

PVTextSelector::PVTextSelector(QorDocViewManager* docViewManager) : docViewManager_(docViewManager) {
  // Without a view manager both permissions stay false, so copySelectedText then does nothing.
  if (docViewManager_) {
    copyPermitted_ = docViewManager_->isOperationPermitted(kDocumentObject, kCopyTextOperation, true);
    markupPermitted_ = docViewManager_->isOperationPermitted(kCommentObject, kCreateOperation, true);
  }
}

PVTextSelector::~PVTextSelector() {
  // The subclass part is already destroyed here, so its destroyHandlePlatformView can no longer be
  // reached and the handles must have been released before.
  if (startHandle_ || endHandle_) MIRA_CONSISTENCY_FAILURE();
  listeners_.clear();
}

bool PVTextSelector::beginSelection(QorPageNum page) {
  // moveHandle sends this number along, so a move posted under 4 can be told from the selection
  // that is now 5.
  ++generation_;
  createHandlePlatformView(this, page);
  shown_ = true;
  page_ = page;
  return true;
}

void PVTextSelector::hideSelection() {
  if (!shown_) return;
  // The selection handler made itself active when the selection began; another handler active
  // since keeps its place.
  if (QorDocViewHandler* active = docViewManager_ ? docViewManager_->getActiveHandler() : nullptr) {
    // The cast goes across to an unrelated base class and gives null for a handler that is no
    // listener. The search in listeners_ then makes sure it is registered with this selector.
    auto* listener = dynamic_cast<PVTextSelectionContextMenuEventListener*>(active);
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
      docViewManager_->SetActiveHandler(nullptr);
  }
  shown_ = false;
  // Detaching needs the views that startHandle_ and endHandle_ still hold, so it comes before
  // destroyHandlePlatformView.
  if (startHandle_ && endHandle_ && docViewManager_) {
    docViewManager_->detachPlatformView(startHandle_.get());
    docViewManager_->detachPlatformView(endHandle_.get());
  }
  destroyHandlePlatformView();
}

mira::ui::View* PVTextSelector::getStartHandleView() const { return startHandle_.get(); }
mira::ui::View* PVTextSelector::getEndHandleView() const { return endHandle_.get(); }

void PVTextSelector::clearSelection() {
  if (!shown_) return;
  // Leaves the engine's highlight in place, which is why the removal is posted separately.
  hideSelection();
  postRemoveSelection();
}

void PVTextSelector::postRemoveSelection() {
  QorDocument* document = docViewManager_ ? docViewManager_->getDocument() : nullptr;
  if (!document) return;
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVRemoveSelectionRunnable(document)));
}

void PVTextSelector::moveHandle(bool isStartHandle, const zq::DocPoint& point) {
  QorDocument* document = docViewManager_ ? docViewManager_->getDocument() : nullptr;
  if (!document) return;
  // Keeps moves from piling up when they arrive faster than the document thread handles them.
  QorThreadManager::cancelMessages(document, kRunnableTypeTextDetectSelection, true);
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVTextDetectAndUpdateSelectionRunnable(
      document, isStartHandle, point, docViewManager_->getLivenessToken(), generation_)));
}

bool PVTextSelector::isTextMarkupToolActive() const {
  PVCommentManager* cm = commentManagerOf(docViewManager_);
  if (!cm) return false;
  const int32_t tool = cm->getActiveToolType();
  return tool == kCommentToolHighlight || tool == kCommentToolStrikeOut || tool == kCommentToolUnderline;
}

void PVTextSelector::copySelectedText() {
  if (!copyPermitted_) return;
  QorDocument* document = docViewManager_ ? docViewManager_->getDocument() : nullptr;
  if (!document) return;
  QorThreadManager::postToBackgroundThread(
      QorRunnableSmartPtr(new PVSetSelectedTextDataRunnable(document, docViewManager_->getLivenessToken())));
}

zq::String PVTextSelector::getSelectedText() {
  QorDocument* document = docViewManager_ ? docViewManager_->getDocument() : nullptr;
  if (!document) return zq::String();
  auto* r = new PVGetSelectedTextDataRunnable(document);
  QorRunnableSmartPtr hold(r);
  QorThreadManager::postToBackgroundThreadAndWait(hold);
  return r->text();
}

void PVTextSelector::sendSelectedTextToClipboard(const zq::String& text) {
  QorDocument* document = docViewManager_ ? docViewManager_->getDocument() : nullptr;
  // Only a missing view manager stops the post, since the token comes from it; a null document is
  // passed on.
  if (!docViewManager_) return;
  QorThreadManager::postToUIThread(
      QorRunnableSmartPtr(new PVSetSelectedTextOnCBRunnable(document, text, docViewManager_->getLivenessToken())));
}

void PVTextSelector::markupSelection(int32_t markupType, QorPageNum page) {
  if (docViewManager_) docViewManager_->syncDocNavigationMatrixWithViewState();
  // Type and page are kept in fields because createMarkupComment takes no arguments and runs only
  // once the author name is settled.
  markupType_ = markupType;
  page_ = page;
  PVCommentManager* cm = commentManagerOf(docViewManager_);
  // The three markup types share the handler found under highlight; the type to create travels in
  // markupType_.
  PVCommentToolHandler* handler = cm ? cm->getToolHandlerForType(kCommentToolHighlight) : nullptr;
  if (!handler) return;
  // A markup handler keeps the selector and asks for the author name itself; the name is asked for
  // once either way.
  if (auto* client = dynamic_cast<PVTextMarkupSelectionClient*>(handler)) {
    client->setTextSelector(this);
  } else {
    cm->verifyAuthorName(handler);
  }
}

void PVTextSelector::createMarkupComment() {
  float red = 0, green = 0, blue = 0, opacity = 0;
  zq::String author;
  // On false nothing is posted and the selection stays as it is.
  if (!getMarkupProperties(markupType_, &red, &green, &blue, &opacity, &author)) return;
  PVCommentManager* cm = commentManagerOf(docViewManager_);
  PVCommentToolHandler* handler = cm ? cm->getToolHandlerForType(kCommentToolHighlight) : nullptr;
  // The creation is queued before the removal, so the engine builds the comment from the
  // selection highlight before the highlight goes.
  if (auto* client = dynamic_cast<PVTextMarkupSelectionClient*>(handler))
    client->createMarkupComment(markupType_, page_, red, green, blue, opacity, author);
  hideSelection();
  // Called directly, not through clearSelection, which does nothing when no selection is shown and
  // would then leave the highlight in the engine.
  postRemoveSelection();
}

void PVTextSelector::addContextMenuEventListener(PVTextSelectionContextMenuEventListener* listener) {
  // Duplicates are not filtered: a listener added twice has two entries, and one removal takes
  // both.
  listeners_.push_back(listener);
}

void PVTextSelector::removeContextMenuEventListener(PVTextSelectionContextMenuEventListener* listener) {
  std::erase(listeners_, listener);
}

PVTextSelector* textSelectorOf(QorDocViewManager* docViewManager) {
  // static_cast makes no check, so a view's target must really be a PVTextSelector; null stays
  // null.
  return docViewManager ? static_cast<PVTextSelector*>(docViewManager->getTextSelector()) : nullptr;
}

}  // namespace talvoreader
