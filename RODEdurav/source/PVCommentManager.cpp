/*
 * Holds the interaction state of one document view: the comment last hit, the active tool, and the
 * handlers that carry out the work. Handlers come from process-wide factories, which have to be
 * registered before initToolHandlers copies them. A hit test crosses to the document thread,
 * waits, and leaves a wrapper that lasts until another gesture, a release or a deselection deletes
 * it. Activation tells the document view which handler is active, and deActivateComment picks the
 * way out that fits the current state.
 */
#include "RODEdurav/source/PVCommentManager.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "RODEdurav/source/PVCommentEditHandler.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"

namespace talvoreader {

namespace {

// Shared by all managers; the mutex guards every access to the three members below it.
struct Factories {
  std::mutex m;
  std::array<PVCommentManager::ToolHandlerFactory, PVCommentManager::kHandlerKindCount> tools;
  PVCommentManager::EditHandlerFactory edit;
  PVCommentManager::PopupHandlerFactory popup;
};

Factories& factories() {
  static Factories f;
  return f;
}

// The owner of `comment` from its page's comment list; none when the list no longer holds it.
PVEngineComment sharedOwner(zqdoc::Document* document, zqdoc::Comment* comment, int32_t page) {
  auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(document);
  vellodoc::PDFCommentManager* comments = pdf ? pdf->commentManager() : nullptr;
  // Only a page that has been read is searched; this does not cause it to be read. A miss makes
  // the caller treat the hit as none.
  if (!comments || !comments->pageRead(page)) return nullptr;
  for (const PVEngineComment& c : comments->commentsOfPage(page))
    if (c.get() == comment) return c;
  return nullptr;
}

}  // namespace

void PVCommentManager::registerToolHandlerFactory(HandlerKind kind, ToolHandlerFactory factory) {
  // The edit and popup handlers have factories of their own types, so their kinds are refused here
  // along with values out of range.
  if (kind < 0 || kind >= kHandlerKindCount || kind == kHandlerEdit || kind == kHandlerPopup) return;
  std::lock_guard<std::mutex> g(factories().m);
  factories().tools[static_cast<size_t>(kind)] = std::move(factory);
}

void PVCommentManager::registerEditHandlerFactory(EditHandlerFactory factory) {
  std::lock_guard<std::mutex> g(factories().m);
  factories().edit = std::move(factory);
}

void PVCommentManager::registerPopupHandlerFactory(PopupHandlerFactory factory) {
  std::lock_guard<std::mutex> g(factories().m);
  factories().popup = std::move(factory);
}

void PVCommentManager::clearHandlerFactories() {
  std::lock_guard<std::mutex> g(factories().m);
  for (auto& f : factories().tools) f = nullptr;
  factories().edit = nullptr;
  factories().popup = nullptr;
}

// alive_ is a shared cell holding this pointer. The destructor sets it to null, so whoever kept a
// copy of the cell can tell that the manager has gone.
PVCommentManager::PVCommentManager(QorDocViewManager* docViewManager)
    : alive_(std::make_shared<PVCommentManager*>(this)), docViewManager_(docViewManager) {}

PVCommentManager::~PVCommentManager() {
  *alive_ = nullptr;
  delete hitComment_;
  hitComment_ = nullptr;
  // Cleared before the handlers are deleted, so that one calling back from its destructor finds no
  // document view. Each exchange likewise empties the member before the delete runs.
  docViewManager_ = nullptr;
  delete std::exchange(stickyNoteHandler_, nullptr);
  delete std::exchange(inkHandler_, nullptr);
  delete std::exchange(freeTextHandler_, nullptr);
  delete std::exchange(textMarkupHandler_, nullptr);
  delete std::exchange(editHandler_, nullptr);
  delete std::exchange(handler3D_, nullptr);
  delete std::exchange(popupHandler_, nullptr);
}

void PVCommentManager::enterCommentAuthoring() { MIRA_CONSISTENCY_FAILURE(); }

void PVCommentManager::exitCommentAuthoring() {
  toolType_ = kCommentToolNone;
  state_ = kInteractionIdle;
}

void PVCommentManager::verifyAuthorName(PVCommentToolHandler* handler) {
  // No name is asked for: creation goes on at once.
  if (handler) handler->continueCreation();
}

void PVCommentManager::initToolHandlers() {
  // The factories are copied under the lock and called after it is released, because a factory
  // that registered another one would otherwise lock the same mutex twice. A kind without a
  // factory leaves a null handler, which the lookups below pass on to their callers.
  ToolHandlerFactory tools[kHandlerKindCount];
  EditHandlerFactory edit;
  PopupHandlerFactory popup;
  {
    std::lock_guard<std::mutex> g(factories().m);
    for (int i = 0; i < kHandlerKindCount; ++i) tools[i] = factories().tools[static_cast<size_t>(i)];
    edit = factories().edit;
    popup = factories().popup;
  }
  auto make = [this](const ToolHandlerFactory& f) { return f ? f(this) : nullptr; };
  stickyNoteHandler_ = make(tools[kHandlerStickyNote]);
  inkHandler_ = make(tools[kHandlerInk]);
  textMarkupHandler_ = make(tools[kHandlerTextMarkup]);
  freeTextHandler_ = make(tools[kHandlerFreeText]);
  editHandler_ = edit ? edit(this) : nullptr;
  popupHandler_ = popup ? popup(this) : nullptr;
  handler3D_ = make(tools[kHandler3D]);
}

PVComment* PVCommentManager::hitTestForComments(GestureID gesture, const QorDocPoint& point, double zoom) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  // One test serves a whole gesture. If gesture 7 is tested by WantsTapGesture, HandleTapGesture
  // gets the same wrapper for 7, while gesture 8 deletes it and tests again.
  if (gesture == gestureID_) return hitComment_;
  if (hitComment_) {
    delete std::exchange(hitComment_, nullptr);
    gestureID_ = -1;
  }
  QorDocViewNavigationState* navigation = docViewManager_ ? docViewManager_->getNavigationState() : nullptr;
  // A point off the page is a miss without making the UI thread wait.
  if (navigation && navigation->isDocPointOnPage({point.x, point.y}, point.page)) {
    vqt::Dict properties(1);
    PVEngineComment result;
    const QorDocPoint p = point;
    // Capturing result and properties by reference depends on this call waiting: both are locals
    // of this function.
    QorThreadManager::postFunctionToBackgroundThreadAndWait(docViewManager_->getDocument(), [&, p, zoom] {
      result = hitTestForCommentsImpl(p, zoom, properties);
    });
    if (result) hitComment_ = new PVComment(std::move(result), properties);
  }
  // Stored for a miss as well, so a null answer is also remembered for the gesture.
  gestureID_ = gesture;
  return hitComment_;
}

PVEngineComment PVCommentManager::hitTestForCommentsImpl(const QorDocPoint& point, double zoom,
                                                         vqt::Dict& properties) {
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  QorDocument* document = docViewManager_ ? docViewManager_->getDocument() : nullptr;
  auto* renderer = document ? dynamic_cast<vellodoc::PDFRenderer*>(document->GetRenderer()) : nullptr;
  if (!renderer) MIRA_CONSISTENCY_FAILURE();
  zqdoc::Comment* hit = renderer->hitTestForComments(point, zoom, properties);
  if (!hit) return nullptr;
  // The wrapper carries the comment's owner, so a deletion or a page list read again cannot free
  // it under a change still queued.
  PVEngineComment owner = sharedOwner(document->GetDocument(), hit, point.page);
  // A comment that its page's list does not hold counts as no hit, since the wrapper could not
  // share its ownership.
  if (!owner) return nullptr;
  // Page and kind are added here because PVComment answers getPageNum and getType from this
  // dictionary. A hit on page 3 stores 3 under kPropPage.
  properties.set(vqt::Value::fromInt(zqdoc::kPropPage), vqt::Value::fromInt(point.page));
  properties.set(vqt::Value::fromInt(zqdoc::kPropKind), vqt::Value::fromInt(hit->getSubtype()));
  return owner;
}

PVCommentToolHandler* PVCommentManager::getToolHandlerForType(int32_t type) const {
  switch (type) {
    case kCommentToolStickyNote: return stickyNoteHandler_;
    // The three markup kinds share one handler. Comment types and tool types use the same codes,
    // so this switch serves both; an unlisted code gives null.
    case kCommentToolHighlight:
    case kCommentToolStrikeOut:
    case kCommentToolUnderline: return textMarkupHandler_;
    case kCommentToolFreeText: return freeTextHandler_;
    case kCommentToolInk: return inkHandler_;
    case kCommentTool3D: return handler3D_;
    default: return nullptr;
  }
}

PVCommentToolHandler* PVCommentManager::getToolHandlerForComment(PVComment* comment) const {
  return comment ? getToolHandlerForType(comment->getType()) : nullptr;
}

PVCommentToolHandler* PVCommentManager::getActiveToolHandler() const { return getToolHandlerForType(toolType_); }

void PVCommentManager::activateComment(QorDocViewHandler* handler) {
  // Only the activation is recorded here; state_ stays as it was until a handler sets it, as the
  // edit handler does once its menu is shown.
  active_ = true;
  if (docViewManager_) docViewManager_->SetActiveHandler(handler);
  commentActivated();
}

void PVCommentManager::clearActiveHandler() {
  if (!active_) return;
  // Reset before the document view is told, so a call coming back in from there returns at once.
  active_ = false;
  if (docViewManager_ && docViewManager_->getActiveHandler()) docViewManager_->SetActiveHandler(nullptr);
}

// gestureID_ is left alone: a further test for the same gesture then answers null instead of
// finding the comment again.
void PVCommentManager::releaseHitComment() { delete std::exchange(hitComment_, nullptr); }

void PVCommentManager::deActivateCommentAndTool() {
  delete std::exchange(hitComment_, nullptr);
  clearActiveHandler();
  // Unlike releaseHitComment this forgets the gesture too, so the next test runs afresh. toolType_
  // keeps its value; resetActiveTool is what clears it.
  gestureID_ = -1;
  state_ = kInteractionIdle;
}

bool PVCommentManager::deActivateComment() {
  // An open comment is ended by its tool handler and a selected one by the edit handler. Where the
  // needed comment or handler is absent, the state is forced back to idle so that it cannot stay
  // stuck. True means there was something to end.
  switch (state_) {
    case kInteractionToolActive: {
      if (PVCommentToolHandler* h = getActiveToolHandler()) {
        h->exitTool(nullptr);
      } else {
        std::fprintf(stderr, "talvoreader: tool %d has no handler; the tool is reset\n", toolType_);
        resetActiveTool();
      }
      return true;
    }
    case kInteractionCommentOpen:
    case kInteractionCommentSelected: {
      if (!hitComment_) {
        std::fprintf(stderr, "talvoreader: no comment to deactivate in state %d; back to idle\n", state_);
        deActivateCommentAndTool();
        return true;
      }
      if (state_ == kInteractionCommentOpen) {
        if (PVCommentToolHandler* h = getToolHandlerForComment(hitComment_)) {
          h->exitTool(hitComment_);
          return true;
        }
      } else if (editHandler_) {
        editHandler_->deActivate(hitComment_);
        return true;
      }
      std::fprintf(stderr, "talvoreader: the comment has no handler to deactivate it; back to idle\n");
      deActivateCommentAndTool();
      return true;
    }
    default: return false;
  }
}

bool PVCommentManager::setActiveTool(int32_t type) {
  // A tool can only start from idle, so an open or selected comment, or another tool, has to be
  // ended first. The type is not checked: one without a handler becomes active too, and
  // deActivateComment resets it.
  if (state_ != kInteractionIdle) return false;
  toolType_ = type;
  state_ = kInteractionToolActive;
  return true;
}

void PVCommentManager::resetActiveTool() {
  toolType_ = kCommentToolNone;
  state_ = kInteractionIdle;
}

PVCommentManager* commentManagerOf(QorDocViewManager* docViewManager) {
  // static_cast checks nothing at run time, so the object registered with the document view
  // manager has to be a PVCommentManager.
  return docViewManager ? static_cast<PVCommentManager*>(docViewManager->getCommentManager()) : nullptr;
}

}  // namespace talvoreader
