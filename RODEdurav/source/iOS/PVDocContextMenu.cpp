/*
 * Offers the long-press commands on a page and hands the chosen one to the comment tool handler
 * that carries it out. The constructor fixes the items from the document's permissions; showing
 * registers the observers, and the end of a pan, scroll or turn takes the menu down and shows it
 * again at the refreshed anchor. Hence the two ways down: dismiss() leaves active_ set for the
 * next show, while dismissContextualMenu() ends the menu for good.
 */
#include "RODEdurav/source/iOS/PVDocContextMenu.h"

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "RODEdurav/source/PVFreeTextCommentHandler.h"
#include "RODEdurav/source/PVInkCommentHandler.h"
#include "RODEdurav/source/iOS/PVStickyNoteCommentHandlerIOS.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

namespace doc_menu {

constexpr int kDocumentObject = 0, kCommentObject = 1, kFormFieldObject = 2;
constexpr int kCreateOperation = 0, kDeleteOperation = 1, kModifyOperation = 2;
// The form-field row's operation 1: a form field's content may change.
constexpr int kFormFieldChangeOperation = 1;

// Finds a tool's handler as the class the caller needs. The result is null without a document
// view, without a comment manager or when the handler is of another class, so callers need a
// single check.
template <class Handler>
Handler* toolHandler(QorDocViewManager* manager, int32_t tool) {
  PVCommentManager* comments = manager ? commentManagerOf(manager) : nullptr;
  return comments ? dynamic_cast<Handler*>(comments->getToolHandlerForType(tool)) : nullptr;
}

}  // namespace doc_menu

PVDocContextMenu::PVDocContextMenu(MiraWeakDocController docController)
    : PVDocViewContextMenu(std::move(docController)) {
  QorDocViewManager* manager = docViewManager();
  // These three permissions are needed together. If one is refused the list stays empty, and
  // showContextualMenuAtLocation then answers false before it adds observers.
  if (!manager || !manager->isOperationPermitted(doc_menu::kCommentObject, doc_menu::kCreateOperation, true) ||
      !manager->isOperationPermitted(doc_menu::kCommentObject, doc_menu::kDeleteOperation, true) ||
      !manager->isOperationPermitted(doc_menu::kFormFieldObject, doc_menu::kFormFieldChangeOperation, true))
    return;
  MenuItems items;
  addMenuItem(items, PVGetLocalizedString("IDS_ADD_NOTE_COMMAND_LABEL"), kAddStickyNoteAction);
  addMenuItem(items, PVGetLocalizedString("IDS_ADD_TEXT_COMMAND_LABEL"), kAddTextAction);
  addMenuItem(items, PVGetLocalizedString("IDS_ADD_FREEHAND_COMMAND_LABEL"), kAddFreehandAction);
  // The signature has a condition of its own, so a permitted menu holds three or four items.
  if (manager->isOperationPermitted(doc_menu::kDocumentObject, doc_menu::kModifyOperation, true))
    addMenuItem(items, PVGetLocalizedString("IDS_ADD_SIGNATURE_COMMAND_LABEL"), kAddSignatureAction);
  setMenuItems(std::move(items));
}

PVDocContextMenu::~PVDocContextMenu() { removeObservers(); }

bool PVDocContextMenu::showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page) {
  if (menuItems().empty()) return false;
  // Added before the base call and kept even if that answers false for a point off screen, so that
  // a later pan end can still bring the menu back.
  addObservers();
  return PVDocViewContextMenu::showContextualMenuAtLocation(location, page);
}

bool PVDocContextMenu::canPerformAction(const std::string& action, mira::platform::Object*) const {
  return action == kAddStickyNoteAction || action == kAddTextAction || action == kAddFreehandAction ||
         action == kAddSignatureAction;
}

void PVDocContextMenu::performAction(const std::string& action, mira::platform::Object*) {
  if (action == kAddStickyNoteAction) addStickyNote();
  if (action == kAddTextAction) addText();
  if (action == kAddFreehandAction) addFreehand();
  if (action == kAddSignatureAction) addSignature();
}

void PVDocContextMenu::addStickyNote() {
  // Dismissal takes the view out of its superview, which may hold the last reference. This one
  // keeps the object alive for the reads of location() and pageNum() below, which dismissal leaves
  // unchanged.
  mira::platform::Ref<PVDocContextMenu> keep(this);
  dismissContextualMenu();
  if (auto* handler = doc_menu::toolHandler<PVStickyNoteCommentHandlerIOS>(docViewManager(), kCommentToolStickyNote))
    handler->addStickyNote({location().x, location().y}, pageNum());
}

void PVDocContextMenu::addText() {
  mira::platform::Ref<PVDocContextMenu> keep(this);
  dismissContextualMenu();
  if (auto* handler = doc_menu::toolHandler<PVFreeTextCommentHandler>(docViewManager(), kCommentToolFreeText))
    handler->addTextAtPoint({location().x, location().y}, pageNum());
}

void PVDocContextMenu::addFreehand() {
  mira::platform::Ref<PVDocContextMenu> keep(this);
  dismissContextualMenu();
  if (auto* handler = doc_menu::toolHandler<PVInkCommentHandler>(docViewManager(), kCommentToolInk)) handler->addFreehand();
}

void PVDocContextMenu::addSignature() {
  mira::platform::Ref<PVDocContextMenu> keep(this);
  dismissContextualMenu();
  if (auto* handler = doc_menu::toolHandler<PVInkCommentHandler>(docViewManager(), kCommentToolInk))
    handler->addSignature({location().x, location().y}, pageNum());
}

void PVDocContextMenu::dismiss() {
  mira::platform::Ref<PVDocContextMenu> keep(this);
  // The qualified call bypasses this class's override, which itself calls dismiss() and would
  // recurse without end.
  PVDocViewContextMenu::dismissContextualMenu();
  // The base call has already ended the observations through its own non-virtual removeObservers.
  // This one also clears observersAdded_; with the flag still set, addObservers would return early
  // on the next show.
  removeObservers();
}

void PVDocContextMenu::dismissContextualMenu() {
  mira::platform::Ref<PVDocContextMenu> keep(this);
  dismiss();
  // Another handler may have taken over while the menu was up (a comment selected): its gestures
  // stay with it.
  if (QorDocViewManager* manager = docViewManager();
      manager && screenHandler_ && manager->getActiveHandler() == screenHandler_)
    manager->SetActiveHandler(nullptr);
  screenHandler_ = nullptr;
  active_ = false;
}

// Shows the menu anew instead of moving it. The caller has just had the base refresh location()
// from the page-space anchor, so the point passed on is in current galley coordinates. The
// observers go with dismiss() and come back with the new show.
void PVDocContextMenu::followPage() {
  mira::platform::Ref<PVDocContextMenu> keep(this);
  const zq::IntegralPoint at = location();
  const int32_t page = pageNum();
  dismiss();
  showContextualMenuAtLocation(at, page);
}

void PVDocContextMenu::handlePanEnd() {
  // A menu that has ended must not come back, and followPage would show it again.
  if (!active_) return;
  // Without a document view the base ends the menu.
  if (!docViewManager()) return PVDocViewContextMenu::handlePanEnd();
  PVDocViewContextMenu::handlePanEnd();
  followPage();
}

void PVDocContextMenu::handleOrientationChange() {
  if (!active_) return;
  if (!docViewManager()) return PVDocViewContextMenu::handleOrientationChange();
  PVDocViewContextMenu::handleOrientationChange();
  followPage();
}

void PVDocContextMenu::addObservers() {
  // A second registration would run followPage twice for one pan end.
  if (observersAdded_) return;
  using C = MiraPanAndZoomScrollViewConstants;
  // The cast is needed because observe() hands over the base type; the menu it passes is the one
  // that registered here, so it is a PVDocContextMenu.
  for (const std::string& name : {C::notificationPanEnd(), C::notificationScrollDidEnd(), C::notificationDidScrollToTop()})
    observe(name, [](PVDocViewContextMenu& menu) { static_cast<PVDocContextMenu&>(menu).handlePanEnd(); });
  observe(C::notificationPanBegin(), [](PVDocViewContextMenu& menu) { menu.handlePanBegin(); });
  observe(C::notificationDocumentViewOrientationChanged(),
          [](PVDocViewContextMenu& menu) { static_cast<PVDocContextMenu&>(menu).handleOrientationChange(); });
  observersAdded_ = true;
}

void PVDocContextMenu::removeObservers() {
  PVDocViewContextMenu::removeObservers();
  observersAdded_ = false;
}

}  // namespace talvoreader
