/*
 * Shows a cookie menu in one of three containers, chosen by device and attributes, and announces
 * which level is on top as the user moves through it. The two navigation containers build a root
 * level and hand themselves to it, so a level's request to close comes back to their dismiss. Push
 * and pop change the stack first, then check the new top, fit the popover if there is one, and
 * post the notification last. A popover holds its navigation controller strongly and is pointed
 * back at weakly, so the controller can outlive it and be wrapped in a new one. The action sheet
 * has no levels: it turns the root's children into buttons and maps the picked index back to a
 * child.
 */
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"

BB_DEFINE_CONSTANTS_CLASS(MiraUIPopoverControllerConstants)
#define BB_CONSTANTS_CLASS MiraUIPopoverControllerConstants
MIRAUIPOPOVERCONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::NotificationCenter;
using mira::platform::Object;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::ViewController;

namespace {

constexpr double kNavigationBarHeight = 44;

// A null controller, as after a pop that leaves no top, posts a null cookie; a controller that is
// not a level stops.
void PostTopLevel(ViewController* top) {
  auto* level = dynamic_cast<MiraUITableViewController*>(top);
  if (top && !level) MIRA_CONSISTENCY_FAILURE();
  NotificationCenter::defaultCenter().postNotificationName(
      MiraUIPopoverControllerConstants::notificationDidDisplayTableViewWithCookie(),
      MiraCookieValue::valueWithPointer(level ? level->cookie() : nullptr).get());
}

void CheckPushed(ViewController* controller) {
  if (controller && !dynamic_cast<MiraUITableViewController*>(controller)) MIRA_CONSISTENCY_FAILURE();
}

// Null when there is no key window or its root is not a view controller, so callers must test the
// answer.
ViewController* KeyRootViewController() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  return window ? dynamic_cast<ViewController*>(window->rootViewController.get()) : nullptr;
}

}  // namespace

// ---- The popover's navigation controller ----

MiraUIPopoverNavigationController::MiraUIPopoverNavigationController(MiraCookie cookie,
                                                                     MiraCookieTableViewDelegate* delegate,
                                                                     int32_t attributes) {
  tableViewController_ = MiraUITableViewController::initWithCookieAndStyle(cookie, delegate, this, nullptr,
                                                                          mira::ui::TableViewStyle::Plain, attributes);
  setViewControllers({tableViewController_.get()});
  // The bar's visibility set here is read again by fitPopoverTo and by the popover's constructor
  // when they work out the height.
  setNavigationBarHidden(!(attributes & MiraCookieMenuAttributeNavigationBar), false);
  tableViewController_->setNavigationController(this);
}

MiraUIPopoverNavigationController::~MiraUIPopoverNavigationController() = default;

// Null before a popover has been set and after it has gone. The unchecked downcast holds because
// the setter accepts only this type.
MiraUIPopoverController* MiraUIPopoverNavigationController::owningPopoverController() const {
  return static_cast<MiraUIPopoverController*>(owningPopoverController_.lock().get());
}

void MiraUIPopoverNavigationController::setOwningPopoverController(MiraUIPopoverController* popover) {
  // Stored weakly because the popover owns this controller; a strong reference back would keep
  // both alive for good.
  owningPopoverController_ = static_cast<MiraBaseUIPopoverController*>(popover);
}

void MiraUIPopoverNavigationController::resize() { tableViewController_->resizeTableViewInPopoverAndAdjustBouncing(); }

void MiraUIPopoverNavigationController::clearCookieTableViewDelegate() {
  tableViewController_->clearCookieTableViewDelegate();
}

void MiraUIPopoverNavigationController::dismiss() {
  if (MiraUIPopoverController* popover = owningPopoverController()) popover->dismissPopoverAnimated(true);
}

// A missing popover, a null controller or one that is not a level leaves the size as it is.
void MiraUIPopoverNavigationController::fitPopoverTo(ViewController* controller) {
  auto* level = dynamic_cast<MiraUITableViewController*>(controller);
  MiraUIPopoverController* popover = owningPopoverController();
  if (!level || !popover) return;
  mira::platform::Size size = level->preferredContentSize();
  // The level's preferred size leaves out the bar: a level of 320 by 200 gives a popover of 320 by
  // 244 with the bar shown, and 320 by 200 without it.
  if (!isNavigationBarHidden()) size.height += kNavigationBarHeight;
  popover->setPopoverContentSize(size, true);
}

// The notification goes out last, so observers find the new level on the stack and the popover
// already resized for it.
void MiraUIPopoverNavigationController::pushViewController(ViewController* controller, bool animated) {
  MiraBaseUINavigationController::pushViewController(controller, animated);
  CheckPushed(controller);
  fitPopoverTo(controller);
  PostTopLevel(controller);
}

// The top is read after the base class has popped, so the size and the notification belong to the
// level that was uncovered, not to the one returned.
Ref<ViewController> MiraUIPopoverNavigationController::popViewControllerAnimated(bool animated) {
  Ref<ViewController> popped = MiraBaseUINavigationController::popViewControllerAnimated(animated);
  ViewController* top = topViewController();
  CheckPushed(top);
  fitPopoverTo(top);
  PostTopLevel(top);
  return popped;
}

// ---- The phone's modal navigation controller ----

MiraModalNavigationController::MiraModalNavigationController(MiraCookie cookie, MiraCookieTableViewDelegate* delegate,
                                                             int32_t attributes) {
  tableViewController_ = MiraUITableViewController::initWithCookieAndStyle(
      cookie, delegate, this, nullptr, mira::ui::TableViewStyle::Plain, attributes | MiraCookieMenuAttributeModal);
  setViewControllers({tableViewController_.get()});
  navigationBar()->setTintColor(mira::platform::Color::blackColor());
  tableViewController_->setNavigationController(this);
}

void MiraModalNavigationController::present(MiraModalNavigationController* controller) {
  controller->dismissOnForceDismissUIElement = true;
  // Begun at each presentation, a repeated one included, and ended by the completion block in
  // dismiss; the two calls must stay paired.
  MiraPreventToolbarFade::beginFor(controller);
  if (ViewController* root = KeyRootViewController()) root->presentViewController(controller, true);
}

Ref<MiraModalNavigationController> MiraModalNavigationController::presentAt(Point, MiraCookie cookie,
                                                                            MiraCookieTableViewDelegate* delegate,
                                                                            int32_t attributes) {
  if (UIApplication_QorUtils::isTablet()) MIRA_CONSISTENCY_FAILURE();
  auto controller = make<MiraModalNavigationController>(cookie, delegate, attributes);
  present(controller.get());
  return controller;
}

void MiraModalNavigationController::presentAtRestoreStateObject(Point, MiraModalNavigationController* controller) {
  if (!controller) MIRA_CONSISTENCY_FAILURE();
  present(controller);
}

void MiraModalNavigationController::dismiss() {
  // The block copies this reference, so the controller lives until the dismissal has finished and
  // endFor still gets a valid pointer.
  Ref<MiraModalNavigationController> keep(this);
  dismissViewControllerAnimated(true, [keep] { MiraPreventToolbarFade::endFor(keep.get()); });
}

void MiraModalNavigationController::pushViewController(ViewController* controller, bool animated) {
  MiraBaseUINavigationController::pushViewController(controller, animated);
  CheckPushed(controller);
  PostTopLevel(controller);
}

Ref<ViewController> MiraModalNavigationController::popViewControllerAnimated(bool animated) {
  Ref<ViewController> popped = MiraBaseUINavigationController::popViewControllerAnimated(animated);
  ViewController* top = topViewController();
  CheckPushed(top);
  PostTopLevel(top);
  return popped;
}

// ---- The phone's action sheet ----

namespace {

// The delegate must also be a platform object because the sheet keeps a strong reference to it. A
// null or empty list is passed on: presentAt answers nil for it, while the constructor stops in
// SheetTitles.
const MiraCookieVector* ChildrenForSheet(MiraCookie cookie, MiraCookieTableViewDelegate* delegate) {
  if (!delegate || !dynamic_cast<Object*>(delegate)) MIRA_CONSISTENCY_FAILURE();
  return delegate->childrenOfCookie(cookie);
}

// Makes one title per child in the same order, so button i stands for child i. A child without a
// label still gets an empty title, which keeps later indexes aligned.
std::vector<std::string> SheetTitles(MiraCookieTableViewDelegate* delegate, const MiraCookieVector* children) {
  if (!children || children->empty()) MIRA_CONSISTENCY_FAILURE();
  std::vector<std::string> titles;
  for (MiraCookie child : *children) {
    std::string title = delegate->labelForCookie(child).value_or("");
    // No answer counts as unchecked. A checked "Copy" becomes the check mark, a space and "Copy".
    const std::optional<bool> checked = delegate->isCheckedForCookie(child);
    if (checked && *checked) title = "\u2714 " + title;
    titles.push_back(std::move(title));
  }
  return titles;
}

}  // namespace

MiraActionSheet::MiraActionSheet(MiraCookie cookie, MiraCookieTableViewDelegate* delegate, int32_t attributes)
    : MiraActionSheet(cookie, delegate, attributes, ChildrenForSheet(cookie, delegate)) {}

// The titles are built while the base class is initialised, before any member is set, so
// SheetTitles works from the parameters alone. It also stops on a null or empty list, which lets
// the body use children without a test. delegateObject_ keeps the delegate alive; delegate_ is the
// typed pointer to the same object.
MiraActionSheet::MiraActionSheet(MiraCookie cookie, MiraCookieTableViewDelegate* delegate, int32_t attributes,
                                 const MiraCookieVector* children)
    : MiraBaseUIActionSheet("", nullptr, talvoreader::QorGetLocalizedString("IDS_CANCEL_STR"), "",
                            SheetTitles(delegate, children)),
      attributes_(attributes),
      cookie_(cookie),
      delegateObject_(dynamic_cast<Object*>(delegate)),
      delegate_(delegate),
      cookieVector_(children) {
  blackTranslucent = true;
  // The callback uses owner without a test, so it is set before the delegate is installed.
  sheetDelegate_.owner = this;
  setDelegate(&sheetDelegate_);
  // A disabled entry's button is greyed and cannot be picked.
  for (size_t i = 0; i < children->size(); ++i) {
    // Only an explicit no disables the button; no answer leaves it enabled.
    const std::optional<bool> enabled = delegate->isEnabledForCookie((*children)[i]);
    if (enabled && !*enabled) setButtonEnabled(int(i), false);
  }
}

Ref<MiraActionSheet> MiraActionSheet::presentAt(Point, mira::ui::View*, MiraCookie cookie,
                                                MiraCookieTableViewDelegate* delegate, int32_t attributes) {
  if (UIApplication_QorUtils::isTablet()) MIRA_CONSISTENCY_FAILURE();
  const MiraCookieVector* children = ChildrenForSheet(cookie, delegate);
  // A flat menu none of whose commands is available has nothing to show.
  if (!children || children->empty()) return nullptr;
  // The constructor that takes the fetched children is private, so the sheet is created here with
  // new; using it avoids asking the delegate for the children twice.
  auto sheet = Ref<MiraActionSheet>::adopt(new MiraActionSheet(cookie, delegate, attributes, children));
  ViewController* root = KeyRootViewController();
  sheet->showInView(root ? root->view() : nullptr);
  return sheet;
}

void MiraActionSheet::actionSheetDidDismissWithButtonIndex(int index) {
  if (!cookieVector_ || cookieVector_->empty()) MIRA_CONSISTENCY_FAILURE();
  // With three children, 0 to 2 pick an entry; any other index, such as a cancel, runs nothing.
  if (index < 0 || size_t(index) >= cookieVector_->size()) return;
  // The action may release the last outside reference to the sheet, whose members are still in use
  // during the call.
  Ref<MiraActionSheet> keep(this);
  const MiraCookie child = (*cookieVector_)[size_t(index)];
  if (MiraCookieAction action = delegate_->actionForCookie(child)) action(delegateObject_.get(), child);
}

// ---- The popover ----

MiraUIPopoverController::MiraUIPopoverController(ViewController* content) : MiraBaseUIPopoverController(content) {
  // navigationController_ stays null for plain content, and no size is set here.
  setDelegate(this);
}

// The comma expression makes the root level resize its table before the base class receives the
// controller, so the preferred size read below is taken after that.
MiraUIPopoverController::MiraUIPopoverController(MiraUIPopoverNavigationController* navigationController)
    : MiraBaseUIPopoverController((navigationController->resize(), navigationController)),
      navigationController_(navigationController) {
  setDelegate(this);
  navigationController->setOwningPopoverController(this);
  mira::platform::Size size = navigationController->tableViewController()->preferredContentSize();
  // A controller shown again may have deeper levels open, so the top level's size replaces the
  // root's. With a root 400 high, a top level 200 high and the bar shown, the height is 244.
  if (ViewController* top = navigationController->topViewController()) {
    if (auto* level = dynamic_cast<MiraUITableViewController*>(top)) size = level->preferredContentSize();
  }
  if (!navigationController->isNavigationBarHidden()) size.height += kNavigationBarHeight;
  setPopoverContentSize(size);
}

MiraUIPopoverController::~MiraUIPopoverController() { NotificationCenter::defaultCenter().removeObserver(this); }

// The point becomes a rectangle of 1 by 1 to anchor the arrow, and the popover opens above or
// below it.
void MiraUIPopoverController::presentPopover(MiraUIPopoverController* popover, Point point, mira::ui::View* view) {
  popover->presentPopoverFromRect(Rect::make(point.x, point.y, 1.0, 1.0), view,
                                  mira::ui::PopoverArrowDirectionUp | mira::ui::PopoverArrowDirectionDown, true);
}

Ref<MiraUIPopoverController> MiraUIPopoverController::presentAt(Point point, mira::ui::View* view, MiraCookie cookie,
                                                                MiraCookieTableViewDelegate* delegate, int32_t attributes,
                                                                Ref<Object>* restoreStateObject) {
  Ref<MiraUIPopoverController> result;
  Ref<Object> restore;
  if (UIApplication_QorUtils::isTablet()) {
    auto navigation = make<MiraUIPopoverNavigationController>(cookie, delegate, attributes);
    if (!navigation) MIRA_CONSISTENCY_FAILURE();
    result = make<MiraUIPopoverController>(navigation.get());
    if (!result) MIRA_CONSISTENCY_FAILURE();
    presentPopover(result.get(), point, view);
    // The navigation controller is handed back rather than the popover, since it holds the open
    // levels and a later call builds a new popover around it.
    restore = navigation;
  } else if (attributes & MiraCookieMenuAttributeSimpleMenu) {
    MiraActionSheet::presentAt(point, view, cookie, delegate, attributes);
  } else {
    restore = MiraModalNavigationController::presentAt(point, cookie, delegate, attributes);
  }
  // Written in every case, so after an action sheet the caller's earlier object is replaced by
  // nil.
  if (restoreStateObject) *restoreStateObject = restore;
  return result;
}

Ref<MiraUIPopoverController> MiraUIPopoverController::presentAt(Point point, mira::ui::View* view,
                                                                Object* restoreStateObject) {
  if (UIApplication_QorUtils::isTablet()) {
    // A null object fails the cast too, so it stops just like one of the wrong kind.
    auto* navigation = dynamic_cast<MiraUIPopoverNavigationController*>(restoreStateObject);
    if (!navigation) MIRA_CONSISTENCY_FAILURE();
    auto popover = make<MiraUIPopoverController>(navigation);
    if (!popover) MIRA_CONSISTENCY_FAILURE();
    presentPopover(popover.get(), point, view);
    return popover;
  }
  auto* modal = dynamic_cast<MiraModalNavigationController*>(restoreStateObject);
  if (!modal) MIRA_CONSISTENCY_FAILURE();
  MiraModalNavigationController::presentAtRestoreStateObject(point, modal);
  return nullptr;
}

// Sent through the notification center, so the caller needs no reference to the container that
// shows the menu.
void MiraUIPopoverController::refresh(MiraCookie cookie) {
  NotificationCenter::defaultCenter().postNotificationName(
      MiraUITableViewControllerConstants::notificationMiraUITableViewRefresh(),
      MiraCookieValue::valueWithPointer(cookie).get());
}

void MiraUIPopoverController::clearCookieTableViewDelegate() {
  if (navigationController_) navigationController_->clearCookieTableViewDelegate();
}
