/*
 * Runs the menu over a drawn signature, which can clear the drawing or change its line width. The
 * width is picked in a popover on a tablet and in a second menu otherwise; the choice arrives in
 * thicknessChanged, which updates the ink view and has it show its box and menu again. The ink
 * view is locked anew by the methods that need it, and they do nothing to it once it has gone.
 * Because the view owns this menu and may release it during a call, several methods first take a
 * reference to themselves.
 */
#include "RODEdurav/source/iOS/PVInkSignatureContextMenu.h"

#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"
#include "RODEdurav/source/iOS/PVCommentPropertiesMenuForPhone.h"
#include "RODEdurav/source/iOS/PVInkCommentView.h"
#include "RODEdurav/source/iOS/PVThicknessPicker.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/MenuController.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"

namespace talvoreader {

using mira::platform::make;
using mira::platform::Ref;

namespace ink_signature_menu {

// Popover arrows pointing up or down only.
constexpr unsigned kArrowUpOrDown = 3;

}  // namespace ink_signature_menu

// The view holds this menu by a strong reference, so the link back has to be one that does not
// keep the view alive; otherwise neither would be freed.
PVInkSignatureContextMenu::PVInkSignatureContextMenu(PVInkCommentView* inkCommentView)
    : inkCommentView_(inkCommentView) {
  MenuItems items;
  addMenuItem(items, PVGetLocalizedString("IDS_CLEAR_COMMAND_LABEL"), kClearAction);
  addMenuItem(items, PVGetLocalizedString("IDS_THICKNESS_COMMAND_LABEL"), kThicknessAction);
  setMenuItems(std::move(items));
}

// The popover may outlive this menu, so its delegate is cleared, and both notification tokens are
// given back.
PVInkSignatureContextMenu::~PVInkSignatureContextMenu() {
  removeObservers();
  if (menuHiddenToken_) mira::platform::NotificationCenter::defaultCenter().removeObserver(menuHiddenToken_.get());
  if (popoverController_) popoverController_->setDelegate(nullptr);
}

// Both arguments are ignored: the menu is placed by the view's current rectangle, so it follows
// the strokes as they are now.
void PVInkSignatureContextMenu::showContextualMenuFromRect(const mira::platform::Rect&, mira::ui::View*) {
  Ref<PVInkCommentView> view = inkCommentView_.lock();
  if (!view || menuItems().empty()) return;
  addObservers();
  PVContextMenu::showContextualMenuFromRect(view->currentRect(), view.get());
}

// Leaves propertyMenu_ alone, which handleOrientationChange relies on to know which menu to bring
// back.
void PVInkSignatureContextMenu::dismissContextualMenu() {
  Ref<PVInkSignatureContextMenu> keep(this);
  dismissPopover();
  removeFromSuperview();
  removeObservers();
  PVContextMenu::dismissContextualMenu();
}

void PVInkSignatureContextMenu::clear() {
  Ref<PVInkSignatureContextMenu> keep(this);
  dismissContextualMenu();
  if (Ref<PVInkCommentView> view = inkCommentView_.lock()) view->clearAndEnableDrawing();
}

void PVInkSignatureContextMenu::thickness() {
  Ref<PVInkCommentView> view = inkCommentView_.lock();
  if (!view) return;
  QorApp* app = QorApp::GetIfRegistered();
  // Without a registered app object the phone route is taken.
  if (app && app->isTablet()) {
    Ref<PVThicknessPicker> picker = PVThicknessPicker::initWithHandler(this, view->strokeColor());
    presentPopoverWithController(picker.get());
    if (popoverController_) popoverController_->setPopoverContentSize(picker->popoverContentSize());
    return;
  }
  Ref<PVInkSignatureContextMenu> keep(this);
  // The base class version is called on purpose: this class's own would also remove the
  // orientation observer, and a rotation could then no longer bring the width menu back through
  // handleOrientationChange.
  PVContextMenu::dismissContextualMenu();
  propertyMenu_ = make<PVCommentPropertiesNonDocViewMenuForPhone>(this, kThicknessProperty, kInkCommentType);
  propertyMenu_->showContextualMenuFromRect(view->currentRect(), view.get());
  // The width menu shows on a later pass; from then on its going away is watched.
  if (!menuHiddenToken_) {
    // The notification centre holds the block and this object holds the token, so a strong
    // reference here would keep the menu alive until the token was removed.
    mira::platform::Weak<PVInkSignatureContextMenu> weak(this);
    menuHiddenToken_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        mira::ui::MenuController::kDidHideMenuNotification, nullptr, [weak](const mira::platform::Notification&) {
          Ref<PVInkSignatureContextMenu> self = weak.lock();
          if (!self || !self->propertyMenu_) return;
          // The notification does not say which menu was hidden. If one is visible at this moment,
          // the width menu is not treated as finished.
          if (!mira::ui::MenuController::sharedMenuController().isMenuVisible()) self->propertyMenuHidden();
        });
  }
}

// The observer goes first, so dismissing the width menu below cannot lead back into this method.
// The box and the main menu are then asked for again after the pause.
void PVInkSignatureContextMenu::propertyMenuHidden() {
  Ref<PVInkSignatureContextMenu> keep(this);
  if (menuHiddenToken_) mira::platform::NotificationCenter::defaultCenter().removeObserver(menuHiddenToken_.get());
  menuHiddenToken_ = nullptr;
  if (propertyMenu_) propertyMenu_->dismissContextualMenu();
  propertyMenu_ = nullptr;
  if (Ref<PVInkCommentView> view = inkCommentView_.lock()) view->showBoundingBoxAfterPause();
}

void PVInkSignatureContextMenu::presentPopoverWithController(mira::ui::ViewController* controller) {
  // A popover being replaced must not report its closing here, where it would clear the reference
  // to the new one.
  if (popoverController_) popoverController_->setDelegate(nullptr);
  popoverController_ = make<MiraBaseUIPopoverController>(controller);
  popoverController_->setDelegate(this);
  presentPopover();
}

void PVInkSignatureContextMenu::presentPopover() {
  Ref<PVInkCommentView> view = inkCommentView_.lock();
  if (!view || !popoverController_) return;
  // The anchor is a one-point square at the centre of the strokes: bounds of 20 to 120 across and
  // 40 to 80 down give (70, 60).
  const mira::platform::Rect centre = mira::platform::Rect::make(
      (view->rectLeft() + view->rectRight()) / 2, (view->rectTop() + view->rectBottom()) / 2, 1, 1);
  popoverController_->presentPopoverFromRect(centre, view.get(), ink_signature_menu::kArrowUpOrDown, true);
}

// The member is emptied and the delegate cleared before the dismissal, so
// popoverControllerDidDismissPopover is not called for a popover closed from code.
void PVInkSignatureContextMenu::dismissPopover() {
  Ref<MiraBaseUIPopoverController> popover = std::move(popoverController_);
  popoverController_ = nullptr;
  if (!popover) return;
  popover->setDelegate(nullptr);
  popover->dismissPopoverAnimated(true);
}

// Only forgets the popover; the stroke width stays as it was.
void PVInkSignatureContextMenu::popoverControllerDidDismissPopover(mira::ui::PopoverController&) {
  if (popoverController_) popoverController_->setDelegate(nullptr);
  popoverController_ = nullptr;
}

// Popover and width menu are both let go before the view is asked to show its menu, because the
// view does not replace a menu whose picker is still open.
void PVInkSignatureContextMenu::thicknessChanged(float thickness) {
  Ref<PVInkSignatureContextMenu> keep(this);
  dismissPopover();
  // A width chosen from the phone menu ends that menu too.
  if (menuHiddenToken_) mira::platform::NotificationCenter::defaultCenter().removeObserver(menuHiddenToken_.get());
  menuHiddenToken_ = nullptr;
  propertyMenu_ = nullptr;
  Ref<PVInkCommentView> view = inkCommentView_.lock();
  if (!view || !view->inkSignatureMode()) return;
  view->setStrokeWidthInDocSpace(thickness);
  view->setNeedsDisplay();
  view->showBoundingBoxAndMenuOptions();
}

void PVInkSignatureContextMenu::addObservers() {
  // The token doubles as a flag, so showing the menu repeatedly registers one observer.
  if (orientationToken_) return;
  mira::platform::Weak<PVInkSignatureContextMenu> weak(this);
  orientationToken_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
      [weak](const mira::platform::Notification& notification) {
        if (Ref<PVInkSignatureContextMenu> self = weak.lock()) self->didChangeOrientation(notification);
      });
}

void PVInkSignatureContextMenu::removeObservers() {
  if (orientationToken_) mira::platform::NotificationCenter::defaultCenter().removeObserver(orientationToken_.get());
  orientationToken_ = nullptr;
}

void PVInkSignatureContextMenu::didChangeOrientation(const mira::platform::Notification& notification) {
  if (NSNotification_BuildingBlocks::orientationEffectivelyChanged(notification)) handleOrientationChange();
}

void PVInkSignatureContextMenu::handleOrientationChange() {
  // An open popover is left in place; only the menus are taken down and shown again at the new
  // rectangle.
  if (popoverController_) return;
  Ref<PVInkSignatureContextMenu> keep(this);
  dismissContextualMenu();
  Ref<PVInkCommentView> view = inkCommentView_.lock();
  if (!view) return;
  if (propertyMenu_) {
    propertyMenu_->showContextualMenuFromRect(view->currentRect(), view.get());
    return;
  }
  showContextualMenuFromRect(view->currentRect(), view.get());
}

// Only the two own commands are offered, so standard edit commands such as copy stay out of this
// menu.
bool PVInkSignatureContextMenu::canPerformAction(const std::string& action, mira::platform::Object*) const {
  return action == kClearAction || action == kThicknessAction;
}

void PVInkSignatureContextMenu::performAction(const std::string& action, mira::platform::Object* sender) {
  if (action == kClearAction) return clear();
  if (action == kThicknessAction) return thickness();
  PVContextMenu::performAction(action, sender);
}

}  // namespace talvoreader
