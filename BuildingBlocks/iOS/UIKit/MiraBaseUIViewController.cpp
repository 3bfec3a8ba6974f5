/*
 * Ties a screen's appearance and containment callbacks to the closing of open popovers. Each of
 * the four transition overrides asks popoverAncestor whether the screen sits inside a popover and,
 * when the answer is null, closes the popovers before handing the event to the base class.
 * Separately, an observer registered at load and dropped in the destructor leads to forceDismiss.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/NotificationCenter.h"

using mira::platform::NotificationCenter;

// The observer's callback captures a bare this, so the registration has to end with the object.
MiraBaseUIViewController::~MiraBaseUIViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void MiraBaseUIViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  NotificationCenter::defaultCenter().addObserver(this, UIApplicationConstants::notificationForceDismissModals(),
                                                  nullptr, [this](const auto&) { forceDismiss(); });
}

void MiraBaseUIViewController::viewWillAppear(bool animated) {
  // An appearance that is not part of a presentation closes nothing.
  if (isBeingPresented() && !popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
  ViewController::viewWillAppear(animated);
}

void MiraBaseUIViewController::viewWillDisappear(bool animated) {
  if (isBeingDismissed() && !popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
  ViewController::viewWillDisappear(animated);
}

void MiraBaseUIViewController::willMoveToParentViewController(mira::ui::ViewController* parent) {
  // A null parent means removal, handled in the will step while the parent link that
  // popoverAncestor climbs can still be in place; additions wait for the did step.
  if (!parent && !popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
  ViewController::willMoveToParentViewController(parent);
}

void MiraBaseUIViewController::didMoveToParentViewController(mira::ui::ViewController* parent) {
  if (parent && !popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
  ViewController::didMoveToParentViewController(parent);
}

void MiraBaseUIViewController::forceDismiss() {
  if (dismissOnForceDismissUIElement) dismissViewControllerAnimated(false);
}

void MiraBaseUIViewController::setPopoverController(MiraBaseUIPopoverController* popover) { popover_ = popover; }

MiraBaseUIPopoverController* MiraBaseUIViewController::popover() const { return popover_.lock().get(); }

// Off the tablet the answer is null, so every transition there counts as outside a popover. On a
// tablet the controller's own popover wins; otherwise the question climbs from parent to parent
// until one has a popover or does not implement the child interface.
MiraBaseUIPopoverController* MiraBaseUIViewController::popoverAncestor() const {
  if (!UIApplication_QorUtils::isTablet()) return nullptr;
  if (auto* own = popover()) return own;
  if (auto* parent = dynamic_cast<MiraBaseUIPopoverControllerChild*>(parentViewController())) {
    return parent->popoverAncestor();
  }
  return nullptr;
}
