/*
 * Every transition of the stack passes through one helper that closes the application's popovers
 * unless the stack itself is shown in one, and then goes on to the platform's own handling. The
 * answer comes from popoverAncestor(), which looks at the stack's own popover first and then walks
 * up through its parents. Loading the view adds two more inputs: the force-dismiss-modals
 * notification, which can close the stack, and the bar's back button, which asks the top
 * controller before it pops.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationBar.h"

using mira::platform::NotificationCenter;
using mira::platform::Ref;
using mira::ui::ViewController;

// The notification centre holds a block with a raw pointer to this stack, so the observation has
// to end before the object does.
MiraBaseUINavigationController::~MiraBaseUINavigationController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void MiraBaseUINavigationController::viewDidLoad() {
  NavigationController::viewDidLoad();
  NotificationCenter::defaultCenter().addObserver(this, UIApplicationConstants::notificationForceDismissModals(),
                                                  nullptr, [this](const auto&) { forceDismiss(); });
  // The back button asks the top controller first.
  navigationBar()->onBack = [this] {
    // The bar and its top item are read at the tap, not when the block is made, so the question
    // concerns the page then on top.
    auto* bar = navigationBar();
    if (navigationBarShouldPopItem(*bar, bar->topItem())) popViewControllerAnimated(true);
  };
}

// A stack inside a popover must not close the popover it lives in. On a phone the ancestor is
// always null, so the closing always happens there.
void MiraBaseUINavigationController::forceDismissPopoversOutsideAPopover() {
  if (!popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
}

void MiraBaseUINavigationController::viewWillAppear(bool animated) {
  // Only a modal presentation counts: coming back into view after a covering page is popped leaves
  // popovers alone.
  if (isBeingPresented()) forceDismissPopoversOutsideAPopover();
  NavigationController::viewWillAppear(animated);
}

void MiraBaseUINavigationController::viewWillDisappear(bool animated) {
  if (isBeingDismissed()) forceDismissPopoversOutsideAPopover();
  NavigationController::viewWillDisappear(animated);
}

void MiraBaseUINavigationController::willMoveToParentViewController(ViewController* parent) {
  // A null parent means the stack is leaving its container. The check comes before the base call,
  // while the old parent can still lead to a popover.
  if (!parent) forceDismissPopoversOutsideAPopover();
  NavigationController::willMoveToParentViewController(parent);
}

void MiraBaseUINavigationController::didMoveToParentViewController(ViewController* parent) {
  // Joining is checked here rather than in the will-move step, because only now does the parent
  // chain include the new container.
  if (parent) forceDismissPopoversOutsideAPopover();
  NavigationController::didMoveToParentViewController(parent);
}

void MiraBaseUINavigationController::forceDismiss() {
  if (dismissOnForceDismissUIElement) dismissViewControllerAnimated(false);
}

void MiraBaseUINavigationController::pushViewController(ViewController* controller, bool animated) {
  // Popovers close before the stack changes, while the page that may hold their anchor is still on
  // top; the three pops keep the same order.
  forceDismissPopoversOutsideAPopover();
  NavigationController::pushViewController(controller, animated);
}

Ref<ViewController> MiraBaseUINavigationController::popViewControllerAnimated(bool animated) {
  forceDismissPopoversOutsideAPopover();
  return NavigationController::popViewControllerAnimated(animated);
}

std::vector<Ref<ViewController>> MiraBaseUINavigationController::popToRootViewControllerAnimated(bool animated) {
  forceDismissPopoversOutsideAPopover();
  return NavigationController::popToRootViewControllerAnimated(animated);
}

std::vector<Ref<ViewController>> MiraBaseUINavigationController::popToViewController(ViewController* controller,
                                                                                     bool animated) {
  forceDismissPopoversOutsideAPopover();
  return NavigationController::popToViewController(controller, animated);
}

// Only answers; the pop is made by the back button's block. Both arguments are ignored in favour
// of topViewController(). An empty stack or a top controller without the refusal interface gives
// true. Pops made in code do not pass through here.
bool MiraBaseUINavigationController::navigationBarShouldPopItem(mira::ui::NavigationBar&, mira::ui::NavigationItem*) {
  if (auto* top = dynamic_cast<MiraBaseUINavigationControllerShouldPop*>(topViewController())) {
    if (!top->shouldPopInNavigationController(*this)) return false;
  }
  return true;
}

unsigned MiraBaseUINavigationController::supportedInterfaceOrientations() const {
  if (topControllerOverridesSupportedInterfaceOrientations) {
    // With an empty stack the choice falls through to the platform's answer.
    if (ViewController* top = topViewController()) return top->supportedInterfaceOrientations();
  }
  return NavigationController::supportedInterfaceOrientations();
}

void MiraBaseUINavigationController::setPopoverController(MiraBaseUIPopoverController* popover) { popover_ = popover; }

MiraBaseUIPopoverController* MiraBaseUINavigationController::popover() const { return popover_.lock().get(); }

MiraBaseUIPopoverController* MiraBaseUINavigationController::popoverAncestor() const {
  return checkedPopoverAncestor(popover(), parentViewController());
}
