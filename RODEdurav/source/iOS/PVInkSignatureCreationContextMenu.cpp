/*
 * Builds a two-item menu over a page point and passes the user's choice, or a gesture that ends
 * the placement, on to the signature handler. The item actions and the gesture path share one
 * route: hold a reference to the menu, copy the handler pointer, dismiss, then call the handler.
 * Showing registers the observers before the base class puts the menu up. A turn of the device
 * dismisses the menu and shows it again at the same page point.
 */
#include "RODEdurav/source/iOS/PVInkSignatureCreationContextMenu.h"

#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVInkSignatureCommentHandlerIOS.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

namespace {

// The document controller as the menu holds it: weakly, through the page display's interface;
// empty when the controller does not adopt it (the menu then refuses to show).
MiraWeakDocController docControllerOf(PVInkSignatureCommentHandlerIOS* handler) {
  QorDocViewManager* vm = handler && handler->owner() ? handler->owner()->getDocViewManager() : nullptr;
  // A strong reference keeps the controller alive while the cast is made. A null anywhere on the
  // way leaves both pointers null.
  const mira::platform::Ref<mira::platform::Object> controller = vm ? vm->getDocViewController() : nullptr;
  auto* protocol = dynamic_cast<MiraDocControllerProtocol*>(controller.get());
  return MiraWeakDocController(controller.get(), protocol);
}

}  // namespace

mira::platform::Ref<PVInkSignatureCreationContextMenu> PVInkSignatureCreationContextMenu::initWithInkSignatureHandler(
    PVInkSignatureCommentHandlerIOS* handler) {
  return mira::platform::make<PVInkSignatureCreationContextMenu>(docControllerOf(handler), handler);
}

PVInkSignatureCreationContextMenu::PVInkSignatureCreationContextMenu(MiraWeakDocController docController,
                                                                     PVInkSignatureCommentHandlerIOS* handler)
    : PVDocViewContextMenu(std::move(docController)), inkSignatureHandler(handler) {
  MenuItems items;
  addMenuItem(items, PVGetLocalizedString("IDS_ADD_SIGNATURE_STR"), kAddAction);
  addMenuItem(items, PVGetLocalizedString("IDS_EDIT_SIGNATURE_STR"), kEditAction);
  setMenuItems(std::move(items));
}

PVInkSignatureCreationContextMenu::~PVInkSignatureCreationContextMenu() = default;

void PVInkSignatureCreationContextMenu::addSignature() {
  mira::platform::Ref<PVInkSignatureCreationContextMenu> keep(this);
  // The handler clears the member when it lets the menu go, so the pointer is copied before the
  // dismissal; keep holds the menu itself until the method returns.
  PVInkSignatureCommentHandlerIOS* handler = inkSignatureHandler;
  dismissContextualMenu();
  if (handler) handler->addSavedSignature();
}

void PVInkSignatureCreationContextMenu::editSignature() {
  mira::platform::Ref<PVInkSignatureCreationContextMenu> keep(this);
  PVInkSignatureCommentHandlerIOS* handler = inkSignatureHandler;
  dismissContextualMenu();
  if (handler) handler->presentSignatureCapture();
}

bool PVInkSignatureCreationContextMenu::showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page) {
  if (menuItems().empty()) return false;
  addObservers();
  return PVDocViewContextMenu::showContextualMenuAtLocation(location, page);
}

void PVInkSignatureCreationContextMenu::dismissContextualMenu() { PVDocViewContextMenu::dismissContextualMenu(); }

void PVInkSignatureCreationContextMenu::didChangeOrientation() { handleOrientationChange(); }

void PVInkSignatureCreationContextMenu::handleOrientationChange() {
  PVDocViewContextMenu::handleOrientationChange();
  // Point and page are read before the dismissal, so that showing the menu again does not depend
  // on what dismissing does to them.
  const zq::IntegralPoint at = location();
  const int32_t page = pageNum();
  mira::platform::Ref<PVInkSignatureCreationContextMenu> keep(this);
  dismissContextualMenu();
  showContextualMenuAtLocation(at, page);
}

void PVInkSignatureCreationContextMenu::handleGestures() {
  mira::platform::Ref<PVInkSignatureCreationContextMenu> keep(this);
  PVInkSignatureCommentHandlerIOS* handler = inkSignatureHandler;
  dismissContextualMenu();
  if (handler) handler->cancelPlacement();
}

void PVInkSignatureCreationContextMenu::addObservers() {
  // A menu shown twice in a row would otherwise register each callback a second time.
  if (observing()) return;
  // The callback is handed the base type; the static cast relies on the menu being the one that
  // registered here.
  observe(MiraPanAndZoomScrollViewConstants::notificationDocumentViewOrientationChanged(), [](PVDocViewContextMenu& menu) {
    static_cast<PVInkSignatureCreationContextMenu&>(menu).didChangeOrientation();
  });
  // These four events dismiss the menu and cancel the placement; the turn above is the one event
  // that brings the menu back.
  for (const std::string& name :
       {MiraPanAndZoomScrollViewConstants::notificationPanEnd(), MiraPanAndZoomScrollViewConstants::notificationScrollDidEnd(),
        MiraPanAndZoomScrollViewConstants::notificationDidScrollToTop(),
        PVCommentsToolbarViewControllerConstants::notificationCommentToolSelected()}) {
    observe(name, [](PVDocViewContextMenu& menu) { static_cast<PVInkSignatureCreationContextMenu&>(menu).handleGestures(); });
  }
}

// Accepts just the two names that performAction handles, so a system action such as copy is
// refused.
bool PVInkSignatureCreationContextMenu::canPerformAction(const std::string& action, mira::platform::Object*) const {
  return action == kAddAction || action == kEditAction;
}

void PVInkSignatureCreationContextMenu::performAction(const std::string& action, mira::platform::Object*) {
  if (action == kAddAction) addSignature();
  if (action == kEditAction) editSignature();
}

}  // namespace talvoreader
