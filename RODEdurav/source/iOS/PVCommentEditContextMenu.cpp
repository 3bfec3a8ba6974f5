/*
 * Shows the menu for a selected comment, opens a picker for the property chosen and writes the
 * picked value back. Property bits become menu items, and performAction sends each action either
 * to the edit handler or to a picker: a popover on a tablet, a second menu on a phone. The picker
 * reports to one of the Changed methods, which updates the comment, then the stored preference,
 * then closes the popover. Notifications from the document view and the selection box place the
 * menu anew; dismissing removes those observers, and the show methods add them again.
 */
#include "RODEdurav/source/iOS/PVCommentEditContextMenu.h"

#include <cmath>
#include <cstdio>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVColorPicker.h"
#include "RODEdurav/source/iOS/PVCommentEditHandlerIOS.h"
#include "RODEdurav/source/iOS/PVFontSizePicker.h"
#include "RODEdurav/source/iOS/PVGenericSelectionView.h"
#include "RODEdurav/source/iOS/PVThicknessPicker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"

using mira::platform::Ref;
using talvoreader::PVCommentEditHandlerIOS;
using talvoreader::QorPrefs;

namespace {

// Popover arrows pointing up or down only.
constexpr uint32_t kArrowUpOrDown = 3;
// Values compared with getCommentType; they decide the label of the open item and which preference
// a picked value goes to.
constexpr int32_t kStickyNote = 0, kHighlight = 2, kStrikeOut = 3, kUnderline = 4, kFreeText = 5, kInk = 6;

// Walks from the handler to the document's controller, and a null at any link ends in an empty
// weak controller. The cast is needed because the controller comes as a plain object while the
// menu talks to it through the protocol.
talvoreader::MiraWeakDocController docControllerOf(PVCommentEditHandlerIOS* handler) {
  talvoreader::PVCommentManager* cm = handler ? handler->getCommentManager() : nullptr;
  talvoreader::QorDocViewManager* vm = cm ? cm->getDocViewManager() : nullptr;
  Ref<mira::platform::Object> controller = vm ? vm->getDocViewController() : nullptr;
  auto* protocol = dynamic_cast<talvoreader::MiraDocControllerProtocol*>(controller.get());
  return protocol ? talvoreader::MiraWeakDocController(controller.get(), protocol) : talvoreader::MiraWeakDocController();
}

// Both ends of the range count as valid; NaN and infinities do not.
bool isUnitComponent(double c) { return std::isfinite(c) && c >= 0 && c <= 1; }

}  // namespace

PVCommentEditContextMenu::PVCommentEditContextMenu(uint32_t properties, PVCommentEditHandlerIOS* editHandler)
    : PVDocViewContextMenu(docControllerOf(editHandler)), editHandler_(editHandler) {
  // Set before the items are built, since the title of the open item depends on it. Without a
  // handler the value 8 matches none of the subtypes above, so no colour or opacity preference is
  // written.
  commentSubtype_ = editHandler ? editHandler->getCommentType() : 8;
  buildMenuItemsWithProperties(properties);
  // Observing starts before the menu is first shown, so a tap on the selection box can bring it
  // up.
  addObservers();
}

PVCommentEditContextMenu::~PVCommentEditContextMenu() {
  removeObservers();
  // The popover's delegate is this menu, and the popover may outlive it if someone else still
  // holds it, so the link is cut here.
  if (popoverController_) popoverController_->setDelegate(nullptr);
}

bool PVCommentEditContextMenu::isTablet() const {
  talvoreader::QorApp* app = talvoreader::QorApp::GetIfRegistered();
  // With no app registered the phone's way is taken.
  return app && app->isTablet();
}

void PVCommentEditContextMenu::buildMenuItemsWithProperties(uint32_t properties) {
  MenuItems items;
  // The calls below fix the order of the items, whatever the order of the bits; a bit that is not
  // set adds nothing.
  const auto add = [&](uint32_t bit, const char* title, const char* action) {
    if (properties & bit) addMenuItem(items, talvoreader::PVGetLocalizedString(title), action);
  };
  add(kOpen, commentSubtype_ == kStickyNote ? "IDS_OPEN_COMMAND_LABEL" : "IDS_OPEN_NOTE_COMMAND_LABEL",
      kOpenPopupAction);
  // Delete and Clear differ only in bit and title: both run kClearAction and so end in clear().
  add(kDelete, "IDS_DELETE_COMMAND_LABEL", kClearAction);
  add(kEditText, "IDS_EDIT_TEXT_COMMAND_LABEL", kEditTextAction);
  add(kFontSize, "IDS_FONT_SIZE_COMMAND_LABEL", kFontSizeAction);
  add(kClear, "IDS_CLEAR_COMMAND_LABEL", kClearAction);
  add(kThickness, "IDS_THICKNESS_COMMAND_LABEL", kThicknessAction);
  add(kColor, "IDS_COLOR_COMMAND_LABEL", kColorAction);
  add(kOpacity, "IDS_OPACITY_COMMAND_LABEL", kOpacityAction);
  // These bits add no item. kMoveResize grants both abilities and kMove only moving, and neither
  // takes away what the other has granted.
  if (properties & kMoveResize) commentMoveable_ = commentResizeable_ = true;
  if (properties & kMove) commentMoveable_ = true;
  setMenuItems(std::move(items));
}

// --- Actions ---

bool PVCommentEditContextMenu::canPerformAction(const std::string& action, mira::platform::Object*) const {
  // Answers by name alone, whether or not the properties put that action in the menu. Names from
  // outside this list are refused here, although performAction would pass them on to the base
  // class.
  for (const char* own : {kColorAction, kOpacityAction, kFontSizeAction, kThicknessAction, kEditTextAction,
                          kOpenPopupAction, kClearAction})
    if (action == own) return true;
  return false;
}

void PVCommentEditContextMenu::performAction(const std::string& action, mira::platform::Object* sender) {
  if (action == kColorAction) return color();
  if (action == kOpacityAction) return opacity();
  if (action == kFontSizeAction) return fontSize();
  if (action == kThicknessAction) return thickness();
  if (action == kEditTextAction) return editText();
  if (action == kOpenPopupAction) return openPopup();
  if (action == kClearAction) return clear();
  PVDocViewContextMenu::performAction(action, sender);
}

void PVCommentEditContextMenu::openPropertyMenu(int32_t property) {
  Ref<PVCommentEditContextMenu> keep(this);
  // Takes down only the menu itself. The full dismissContextualMenu would also go through
  // dismissPopover, and with it remove the observers.
  baseDismissal();
  // The new menu gets this one as its handler, so picked values come back through the same Changed
  // methods as from a popover. While it is set, showContextMenuAtNewLocation shows it in place of
  // the main menu.
  propertyMenu_ = mira::platform::make<talvoreader::PVCommentPropertiesDocViewMenuForPhone>(
      docController(), this, property, commentSubtype_);
  propertyMenu_->showContextualMenuAtRect(selectionRect(), pageNum());
}

void PVCommentEditContextMenu::color() {
  // On a phone the property menu takes over completely; everything below is for the tablet
  // popover.
  if (!isTablet()) return openPropertyMenu(talvoreader::kPropertyColor);
  Ref<talvoreader::PVColorPicker> picker = talvoreader::PVColorPicker::initWithHandler(this);
  presentPopoverWithController(picker.get());
  // The size goes to the popover and not to the picker, so it has to wait until
  // presentPopoverWithController has made the popover.
  if (popoverController_) popoverController_->setPopoverContentSize(picker->popoverContentSize());
}

void PVCommentEditContextMenu::opacity() {
  if (!isTablet()) return openPropertyMenu(talvoreader::kPropertyOpacity);
  // The colour is passed opaque; the picker gives each swatch its own alpha.
  Ref<talvoreader::PVOpacityPicker> picker = talvoreader::PVOpacityPicker::initWithHandler(this, commentColor());
  presentPopoverWithController(picker.get());
  if (popoverController_) popoverController_->setPopoverContentSize(picker->popoverContentSize());
}

void PVCommentEditContextMenu::fontSize() {
  if (!isTablet()) return openPropertyMenu(talvoreader::kPropertyFontSize);
  // Without an edit handler the size passed on is -1.
  Ref<talvoreader::PVFontSizePicker> picker =
      talvoreader::PVFontSizePicker::initWithHandler(this, commentColor(), commentFontSize());
  presentPopoverWithController(picker.get());
  if (popoverController_) popoverController_->setPopoverContentSize(picker->popoverContentSize());
}

void PVCommentEditContextMenu::thickness() {
  if (!isTablet()) return openPropertyMenu(talvoreader::kPropertyThickness);
  Ref<talvoreader::PVThicknessPicker> picker = talvoreader::PVThicknessPicker::initWithHandler(this, commentColor());
  presentPopoverWithController(picker.get());
  if (popoverController_) popoverController_->setPopoverContentSize(picker->popoverContentSize());
}

void PVCommentEditContextMenu::editText() {
  // Holds the menu until the method ends, in case the handler lets go of it during the call. The
  // other methods that keep such a reference do so for the same reason.
  Ref<PVCommentEditContextMenu> keep(this);
  if (editHandler_) editHandler_->editText();
}

void PVCommentEditContextMenu::openPopup() {
  Ref<PVCommentEditContextMenu> keep(this);
  if (editHandler_) editHandler_->openPopupNote();
}

void PVCommentEditContextMenu::clear() {
  Ref<PVCommentEditContextMenu> keep(this);
  if (!editHandler_) return;
  // The box leaves the page before the comment goes, so that it never stands over nothing.
  editHandler_->releaseSelectionView();
  // The handler is tested again, in case releasing the box has changed it.
  if (editHandler_) editHandler_->deleteComment();
}

// --- Values ---

void PVCommentEditContextMenu::colorChanged(const mira::platform::Color& color) {
  Ref<PVCommentEditContextMenu> keep(this);
  // One bad component rejects the whole colour: the comment and the preference stay as they are,
  // but the popover still closes, as after a valid choice.
  if (!isUnitComponent(color.red) || !isUnitComponent(color.green) || !isUnitComponent(color.blue) ||
      !isUnitComponent(color.alpha)) {
    std::fprintf(stderr, "talvoreader: a colour that is not an RGB colour is ignored\n");
    dismissPopover();
    return;
  }
  const float rgba[4] = {float(color.red), float(color.green), float(color.blue), float(color.alpha)};
  if (editHandler_) {
    // setColor takes no alpha, so the fourth component reaches only the stored preference. Both
    // steps need the handler: without a comment to change, the preference is left alone too.
    editHandler_->setColor(rgba[0], rgba[1], rgba[2]);
    setColorPreference(rgba);
  }
  dismissPopover();
}

void PVCommentEditContextMenu::opacityChanged(float opacity) {
  Ref<PVCommentEditContextMenu> keep(this);
  if (editHandler_) {
    // The comment is changed first and the preference after it, so the value becomes the one kept
    // for this subtype. The thickness and the font size follow the same order.
    editHandler_->setOpacity(opacity);
    setOpacityPreference(opacity);
  }
  dismissPopover();
}

void PVCommentEditContextMenu::thicknessChanged(float thickness) {
  Ref<PVCommentEditContextMenu> keep(this);
  if (editHandler_) {
    editHandler_->setStrokeWidth(thickness);
    setThicknessPreference(thickness);
  }
  dismissPopover();
}

void PVCommentEditContextMenu::fontSizeChanged(float fontSize) {
  Ref<PVCommentEditContextMenu> keep(this);
  if (editHandler_) {
    editHandler_->setFontSize(fontSize);
    setFontSizePreference(fontSize);
  }
  dismissPopover();
}

void PVCommentEditContextMenu::setColorPreference(const float* rgba) {
  const talvoreader::QorColor c{rgba[0], rgba[1], rgba[2], rgba[3]};
  QorPrefs& prefs = QorPrefs::shared();
  // The colour is kept per subtype, so a new highlight colour leaves the ink colour alone. A
  // subtype without a case changes the comment but no preference.
  switch (commentSubtype_) {
    case kStickyNote: return prefs.set_stickyNoteColor(c);
    case kHighlight: return prefs.set_highlightColor(c);
    case kStrikeOut: return prefs.set_strikeOutColor(c);
    case kUnderline: return prefs.set_underlineColor(c);
    case kFreeText: return prefs.set_freeTextColor(c);
    case kInk: return prefs.set_inkColor(c);
    default: return;
  }
}

void PVCommentEditContextMenu::setOpacityPreference(float opacity) {
  QorPrefs& prefs = QorPrefs::shared();
  // A sticky note has a colour preference but no opacity preference, so it falls to the default
  // and nothing is stored.
  switch (commentSubtype_) {
    case kHighlight: return prefs.set_highlightOpacity(opacity);
    case kStrikeOut: return prefs.set_strikeOutOpacity(opacity);
    case kUnderline: return prefs.set_underlineOpacity(opacity);
    case kFreeText: return prefs.set_freeTextOpacity(opacity);
    case kInk: return prefs.set_inkOpacity(opacity);
    default: return;
  }
}

// There is one thickness preference, that of ink, so the subtype is not looked at.
void PVCommentEditContextMenu::setThicknessPreference(float thickness) { QorPrefs::shared().set_inkStrokeWidth(thickness); }

// Likewise a single value, that of free text.
void PVCommentEditContextMenu::setFontSizePreference(float fontSize) { QorPrefs::shared().set_freeTextFontSize(fontSize); }

mira::platform::Color PVCommentEditContextMenu::commentColor() const {
  float r = 0, g = 0, b = 0;
  // The alpha is fixed at 1, whatever the comment's own opacity. When the handler can't give a
  // colour, the pickers get white.
  if (editHandler_ && editHandler_->getCommentColor(r, g, b)) return mira::platform::Color::rgba(r, g, b, 1.0);
  return mira::platform::Color::whiteColor();
}

float PVCommentEditContextMenu::commentFontSize() const {
  return editHandler_ ? editHandler_->getCommentFontSize() : -1.0f;
}

// --- Popover ---

void PVCommentEditContextMenu::presentPopoverWithController(mira::ui::ViewController* controller) {
  // A replaced popover could otherwise still report its dismissal here, and
  // popoverControllerDidDismissPopover would then drop the new popover and end the selection.
  if (popoverController_) popoverController_->setDelegate(nullptr);
  popoverController_ = mira::platform::make<MiraBaseUIPopoverController>(controller);
  popoverController_->setDelegate(this);
  presentPopover();
}

void PVCommentEditContextMenu::presentPopover() {
  talvoreader::QorDocViewManager* manager = docViewManager();
  if (!manager || !popoverController_) return;
  const double s = zqdev::mainScreenScale();
  // location() is divided by the screen scale to get points: at scale 2, (300, 500) becomes (150,
  // 250). The popover points at a rectangle of one point there.
  const mira::platform::Rect from = mira::platform::Rect::make(location().x / s, location().y / s, 1, 1);
  mira::platform::Weak<PVCommentEditContextMenu> weak(this);
  // The manager gets a way to present the popover again: the block refreshes the location first,
  // so the anchor is computed anew. It holds the menu weakly, and if the popover has gone by then,
  // presentPopover returns without doing anything.
  manager->presentPopover(popoverController_.get(), from, kArrowUpOrDown, true, [weak] {
    if (Ref<PVCommentEditContextMenu> self = weak.lock()) {
      self->updateLocation();
      self->presentPopover();
    }
  });
}

void PVCommentEditContextMenu::dismissPopover() {
  Ref<PVCommentEditContextMenu> keep(this);
  // The popover is moved out of the member first, so a call that comes back in during the
  // dismissal finds nothing left to dismiss.
  Ref<MiraBaseUIPopoverController> popover = std::move(popoverController_);
  popoverController_ = nullptr;
  if (popover) {
    // Cut before dismissing, so a picked value closes the popover without ending the selection, as
    // a tap outside it would.
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(true);
  }
  // Runs even when there was no popover. Pans and taps are not followed from here on until one of
  // the show methods adds the observers again.
  removeObservers();
}

void PVCommentEditContextMenu::popoverControllerDidDismissPopover(mira::ui::PopoverController&) {
  Ref<PVCommentEditContextMenu> keep(this);
  // The popover is forgotten before the comment is deactivated, so a dismissal set off by that
  // call has no popover to deal with.
  if (popoverController_) popoverController_->setDelegate(nullptr);
  popoverController_ = nullptr;
  // A tap outside the picker ends the selection.
  if (editHandler_) editHandler_->deActivateComment();
}

// --- Placement ---

mira::ui::View* PVCommentEditContextMenu::selectionBox() const {
  // Null without a handler or a box; the observers below must not mistake that for a match.
  talvoreader::PVGenericSelectionView* box = editHandler_ ? editHandler_->selectionView() : nullptr;
  return box ? box->view() : nullptr;
}

zq::IntegralRect PVCommentEditContextMenu::selectionRect() const {
  // Without a handler the rectangle is a default one. Otherwise the corners are copied one by one
  // between the two rectangle types.
  const talvoreader::QorRect r = editHandler_ ? editHandler_->getSelectionRect() : talvoreader::QorRect{};
  return {r.x0, r.y0, r.x1, r.y1};
}

void PVCommentEditContextMenu::showContextMenuAtNewLocation(zq::IntegralRect rect) {
  Ref<PVCommentEditContextMenu> keep(this);
  // Clears away whatever is showing and removes the observers, which the show methods called below
  // for the main menu add again. propertyMenu_ itself is kept by this, so it can be tested and
  // shown at the new place next.
  dismissContextualMenu();
  if (propertyMenu_) {
    propertyMenu_->showContextualMenuAtRect(rect, pageNum());
    return;
  }
  if (isTablet()) {
    talvoreader::QorDocViewManager* manager = docViewManager();
    // The old menu is already down at this point, so without a manager nothing is shown.
    if (!manager) return;
    zq::IntegralPoint touch = location();
    // The point is passed by address, so the menu goes to whatever location the calculation leaves
    // in it, with the arrow direction it returns.
    const int32_t arrow = PVDocViewContextMenu::calculateContextMenuLocation(rect, &touch, manager);
    showContextualMenuAtLocation(touch, pageNum(), arrow);
    return;
  }
  showContextualMenuAtRect(rect, pageNum());
}

// A tap and a move end the same way: the selection rectangle is read afresh from the handler, so
// the menu follows the box to where it is now.
void PVCommentEditContextMenu::handleTapOnGSV() { showContextMenuAtNewLocation(selectionRect()); }

void PVCommentEditContextMenu::handleGSVMove() { showContextMenuAtNewLocation(selectionRect()); }

void PVCommentEditContextMenu::handlePanEnd() {
  Ref<PVCommentEditContextMenu> keep(this);
  PVDocViewContextMenu::handlePanEnd();
  // The base class finishes its own pan handling first; once the document view is gone, no menu is
  // brought back.
  if (!docViewManager()) return;
  showContextMenuAtNewLocation(selectionRect());
}

void PVCommentEditContextMenu::handleOrientationChange() {
  Ref<PVCommentEditContextMenu> keep(this);
  PVDocViewContextMenu::handleOrientationChange();
  // Showing the menu would pass through dismissContextualMenu and close an open picker, so while a
  // popover is up the menu stays away.
  if (popoverController_ || !docViewManager()) return;
  showContextMenuAtNewLocation(selectionRect());
}

bool PVCommentEditContextMenu::showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page,
                                                            int32_t arrowDirection) {
  // The base method takes no arrow, so the direction has to be stored before it runs.
  setArrowDirection(arrowDirection);
  const bool shown = PVDocViewContextMenu::showContextualMenuAtLocation(location, page);
  // A dismissal before this call may have removed the observers. If they are still there, nothing
  // is added.
  addObservers();
  return shown;
}

bool PVCommentEditContextMenu::showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page) {
  // Keeps the direction of the last placement.
  return showContextualMenuAtLocation(location, page, arrowDirection());
}

bool PVCommentEditContextMenu::showContextualMenuAtRect(zq::IntegralRect rect, int32_t page) {
  const bool shown = PVDocViewContextMenu::showContextualMenuAtRect(rect, page);
  addObservers();
  return shown;
}

void PVCommentEditContextMenu::showContextualMenuAtLocation(talvoreader::QorPoint location,
                                                            talvoreader::QorPageNum page, int32_t arrowDirection) {
  // Only converts the point and page types and forwards; whether the menu was shown is not passed
  // on.
  showContextualMenuAtLocation(zq::IntegralPoint{location.x, location.y}, int32_t(page), arrowDirection);
}

void PVCommentEditContextMenu::showContextualMenuAtRect(const talvoreader::QorRect& rect,
                                                        talvoreader::QorPageNum page) {
  showContextualMenuAtRect(zq::IntegralRect{rect.x0, rect.y0, rect.x1, rect.y1}, int32_t(page));
}

// Names the base version outright, so callers can take the menu down without the popover and
// property menu steps of the override.
void PVCommentEditContextMenu::baseDismissal() { PVDocViewContextMenu::dismissContextualMenu(); }

void PVCommentEditContextMenu::dismissContextualMenu() {
  Ref<PVCommentEditContextMenu> keep(this);
  // The menu goes first, then the popover together with the observers, then the property menu,
  // which is only dismissed and stays in its member.
  baseDismissal();
  dismissPopover();
  if (propertyMenu_) propertyMenu_->dismissContextualMenu();
}

void PVCommentEditContextMenu::hideContextualMenu() {
  Ref<PVCommentEditContextMenu> keep(this);
  // The lighter counterpart of dismissContextualMenu: an open popover and the property menu are
  // not touched.
  baseDismissal();
}

// --- Observers ---

bool PVCommentEditContextMenu::isOwnPageView(const mira::platform::Object* sender) const {
  auto* view = dynamic_cast<const mira::ui::View*>(sender);
  if (!view) return false;
  auto controller = docController().lock();
  auto* screen = dynamic_cast<mira::ui::ViewController*>(controller.keep.get());
  // Any view inside the controller's view counts, not just the top one. isViewLoaded is asked
  // first so that this check doesn't itself cause the view to load, and the locked controller
  // stays alive throughout.
  return screen && screen->isViewLoaded() && view->isDescendantOfView(screen->view());
}

void PVCommentEditContextMenu::addObservers() {
  // Every show method calls this, so the check is what keeps one notification from running its
  // handler several times.
  if (!tokens_.empty()) return;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  mira::platform::Weak<PVCommentEditContextMenu> weak(this);
  using C = MiraPanAndZoomScrollViewConstants;
  using Handler = void (PVCommentEditContextMenu::*)();
  // Pans, scrolls and turns of this menu's own document view only.
  const auto onPage = [&](const std::string& name, Handler handler) {
    // Registered for every sender, because the sender may be any view within the document's view;
    // the block itself sorts out other documents. The weak reference lets the menu go while it is
    // still registered.
    tokens_.push_back(center.addObserverForName(name, nullptr, [weak, handler](const mira::platform::Notification& n) {
      Ref<PVCommentEditContextMenu> self = weak.lock();
      if (self && self->isOwnPageView(n.object.get())) (self.get()->*handler)();
    }));
  };
  // The end of a pan, the end of a scroll and a jump to the top all leave the selection somewhere
  // else on the screen, so they share one handler.
  onPage(C::notificationPanEnd(), &PVCommentEditContextMenu::handlePanEnd);
  onPage(C::notificationPanBegin(), &PVCommentEditContextMenu::handlePanBegin);
  onPage(C::notificationScrollDidEnd(), &PVCommentEditContextMenu::handlePanEnd);
  onPage(C::notificationDidScrollToTop(), &PVCommentEditContextMenu::handlePanEnd);
  onPage(C::notificationDocumentViewOrientationChanged(), &PVCommentEditContextMenu::handleOrientationChange);
  // Taps and moves of this menu's own selection box only.
  const auto onBox = [&](const std::string& name, Handler handler) {
    tokens_.push_back(center.addObserverForName(name, nullptr, [weak, handler](const mira::platform::Notification& n) {
      Ref<PVCommentEditContextMenu> self = weak.lock();
      // The box is looked up when the notification arrives, since the handler may have another one
      // by then. The test for a sender matters: without it, a notification with no object would
      // match a menu that has no box.
      if (self && n.object && n.object.get() == self->selectionBox()) (self.get()->*handler)();
    }));
  };
  onBox(PVGenericSelectionViewConstants::notificationTapOnGSV(), &PVCommentEditContextMenu::handleTapOnGSV);
  onBox(PVGenericSelectionViewConstants::notificationGSVMoved(), &PVCommentEditContextMenu::handleGSVMove);
}

void PVCommentEditContextMenu::removeObservers() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // Each registration has its own token and is removed by it. Emptying the list afterwards is what
  // lets addObservers register again.
  for (const auto& token : tokens_) center.removeObserver(token.get());
  tokens_.clear();
  PVDocViewContextMenu::removeObservers();
}
