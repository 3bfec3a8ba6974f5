/*
 * Gives table screens the same popover rules as the navigation stack, with the check written out
 * at each transition: popovers are closed when the screen is presented, dismissed or moved between
 * containers, unless it lives in a popover itself. Loading the view also subscribes to the
 * force-dismiss-modals notification and fills in a default row height.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"

BB_DEFINE_CONSTANTS_CLASS(MiraBaseUITableViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraBaseUITableViewControllerConstants
MIRABASEUITABLEVIEWCONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::NotificationCenter;
using mira::ui::ViewController;

MiraBaseUITableViewController::~MiraBaseUITableViewController() {
  // Ends the observation whose block holds a raw pointer to this screen.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void MiraBaseUITableViewController::viewDidLoad() {
  TableViewController::viewDidLoad();
  NotificationCenter::defaultCenter().addObserver(this, UIApplicationConstants::notificationForceDismissModals(),
                                                  nullptr, [this](const auto&) { forceDismiss(); });
  // Only the automatic value is replaced, so a fixed height already set on the table is kept.
  if (tableView()->rowHeight == mira::ui::TableViewAutomaticDimension) {
    tableView()->rowHeight = MiraBaseUITableViewControllerConstants::defaultRowHeight();
  }
}

void MiraBaseUITableViewController::viewWillAppear(bool animated) {
  // The ancestor is looked up only when the screen is being presented, so a parent outside the
  // contract is not met on an ordinary reappearance.
  if (isBeingPresented() && !popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
  TableViewController::viewWillAppear(animated);
}

void MiraBaseUITableViewController::viewWillDisappear(bool animated) {
  if (isBeingDismissed() && !popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
  TableViewController::viewWillDisappear(animated);
}

void MiraBaseUITableViewController::willMoveToParentViewController(ViewController* parent) {
  // Asked before the base call, while the container being left can still lead to a popover.
  if (!parent && !popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
  TableViewController::willMoveToParentViewController(parent);
}

void MiraBaseUITableViewController::didMoveToParentViewController(ViewController* parent) {
  if (parent && !popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
  TableViewController::didMoveToParentViewController(parent);
}

void MiraBaseUITableViewController::forceDismiss() {
  // The flag is read when the notification arrives, so it may be changed after loading.
  if (dismissOnForceDismissUIElement) dismissViewControllerAnimated(false);
}

// Held weakly: the content does not keep its popover alive, and popover() gives null once it is
// gone.
void MiraBaseUITableViewController::setPopoverController(MiraBaseUIPopoverController* popover) { popover_ = popover; }

MiraBaseUIPopoverController* MiraBaseUITableViewController::popover() const { return popover_.lock().get(); }

MiraBaseUIPopoverController* MiraBaseUITableViewController::popoverAncestor() const {
  return checkedPopoverAncestor(popover(), parentViewController());
}
