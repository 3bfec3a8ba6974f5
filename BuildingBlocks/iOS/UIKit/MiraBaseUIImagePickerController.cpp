/*
 * Gives the system image picker the application's bar look and closes open popovers whenever the
 * picker is shown, dismissed, moved between parents or navigated. Those overrides go through
 * forceDismissPopoversOutsideAPopover, which holds back when the picker itself sits in a popover.
 * viewDidLoad sets up the bars, the force-dismiss observers and the two barStyle observations, and
 * the destructor takes them down again.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIImagePickerController.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Layer.h"

BB_DEFINE_CONSTANTS_CLASS(MiraBaseUIImagePickerControllerConstants)
#define BB_CONSTANTS_CLASS MiraBaseUIImagePickerControllerConstants
MIRABASEUIIMAGEPICKERCONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::NotificationCenter;
using mira::platform::Ref;
using mira::ui::BarStyle;
using mira::ui::ViewController;

MiraBaseUIImagePickerController::~MiraBaseUIImagePickerController() {
  // A picker whose view never loaded made no observations.
  if (navigationBarObservation_) navigationBar()->removeObservation(navigationBarObservation_);
  if (toolbarObservation_) toolbar()->removeObservation(toolbarObservation_);
  // These observers hold a bare this, unlike the bar observations, which hold the picker weakly.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void MiraBaseUIImagePickerController::viewDidLoad() {
  ImagePickerController::viewDidLoad();
  navigationBar()->setTintColor(Color::blackColor());
  toolbar()->setTintColor(Color::blackColor());
  mira::ui::Layer* shadow = navigationBar()->layer();
  const auto offset = MiraBaseUIImagePickerControllerConstants::shadowOffset();
  shadow->shadowOffset = {offset.width, offset.height};
  shadow->shadowRadius = MiraBaseUIImagePickerControllerConstants::shadowRadius();
  shadow->shadowOpacity = MiraBaseUIImagePickerControllerConstants::shadowOpacity();
  shadow->shouldRasterize = true;
  // Clipping to the bar's bounds would cut off the shadow, which is drawn outside them.
  shadow->masksToBounds = false;
  auto& centre = NotificationCenter::defaultCenter();
  // A phone listens only for the modal notification; a tablet reacts to either one.
  if (UIApplication_QorUtils::isTablet()) {
    centre.addObserver(this, UIApplicationConstants::notificationForceDismissPopovers(), nullptr,
                       [this](const auto&) { forceDismiss(); });
  }
  centre.addObserver(this, UIApplicationConstants::notificationForceDismissModals(), nullptr,
                     [this](const auto&) { forceDismiss(); });
  mira::platform::Weak<MiraBaseUIImagePickerController> self(this);
  // The bars keep this closure, so it holds the picker weakly; a strong reference would form a
  // cycle through the picker's own bars.
  auto observer = [self](const mira::platform::Value&, const mira::platform::Value&) {
    if (Ref<MiraBaseUIImagePickerController> picker = self.lock()) picker->observeValueForKeyPath("barStyle");
  };
  navigationBarObservation_ = navigationBar()->observe("barStyle", observer);
  toolbarObservation_ = toolbar()->observe("barStyle", observer);
}

// Takes the black tint from viewDidLoad off a bar that has turned Black, so that black is not laid
// on black. Both bars are checked whichever one changed, and a bar that later leaves Black does
// not get the tint back. Any other key path is a consistency stop.
void MiraBaseUIImagePickerController::observeValueForKeyPath(const std::string& keyPath) {
  if (keyPath != "barStyle") mira::platform::consistencyFailure(__FILE__, __func__, __LINE__);
  if (navigationBar()->barStyle() == BarStyle::Black) navigationBar()->setTintColor(std::nullopt);
  if (toolbar()->barStyle() == BarStyle::Black) toolbar()->setTintColor(std::nullopt);
}

void MiraBaseUIImagePickerController::forceDismissPopoversOutsideAPopover() {
  // Inside a popover the call would also close the popover that holds the picker.
  if (!popoverAncestor()) UIApplication_QorUtils::forceDismissPopovers();
}

void MiraBaseUIImagePickerController::viewWillAppear(bool animated) {
  // True only while the picker itself is being presented; reappearing after a screen that covered
  // it leaves popovers alone.
  if (isBeingPresented()) forceDismissPopoversOutsideAPopover();
  ImagePickerController::viewWillAppear(animated);
}

void MiraBaseUIImagePickerController::viewWillDisappear(bool animated) {
  if (isBeingDismissed()) forceDismissPopoversOutsideAPopover();
  ImagePickerController::viewWillDisappear(animated);
}

void MiraBaseUIImagePickerController::willMoveToParentViewController(ViewController* parent) {
  // A null parent means removal. It is handled in the "will" step because the old parent is still
  // set then, and popoverAncestor needs it to tell whether the picker is in a popover.
  if (!parent) forceDismissPopoversOutsideAPopover();
  ImagePickerController::willMoveToParentViewController(parent);
}

void MiraBaseUIImagePickerController::didMoveToParentViewController(ViewController* parent) {
  // The mirror case: on being added, the new parent is in place only by the "did" step, so the
  // check waits until here.
  if (parent) forceDismissPopoversOutsideAPopover();
  ImagePickerController::didMoveToParentViewController(parent);
}

void MiraBaseUIImagePickerController::pushViewController(ViewController* controller, bool animated) {
  // Popovers close before the stack changes, while the screen they may be anchored to is still
  // showing. The three pop methods keep the same order.
  forceDismissPopoversOutsideAPopover();
  ImagePickerController::pushViewController(controller, animated);
}

Ref<ViewController> MiraBaseUIImagePickerController::popViewControllerAnimated(bool animated) {
  forceDismissPopoversOutsideAPopover();
  return ImagePickerController::popViewControllerAnimated(animated);
}

std::vector<Ref<ViewController>> MiraBaseUIImagePickerController::popToRootViewControllerAnimated(bool animated) {
  forceDismissPopoversOutsideAPopover();
  return ImagePickerController::popToRootViewControllerAnimated(animated);
}

std::vector<Ref<ViewController>> MiraBaseUIImagePickerController::popToViewController(ViewController* controller,
                                                                                       bool animated) {
  forceDismissPopoversOutsideAPopover();
  return ImagePickerController::popToViewController(controller, animated);
}

void MiraBaseUIImagePickerController::forceDismiss() {
  // With the flag off, the picker stays up through both force-dismiss notifications.
  if (dismissOnForceDismissUIElement) dismissViewControllerAnimated(false);
}

void MiraBaseUIImagePickerController::setPopoverController(MiraBaseUIPopoverController* popover) {
  // Held weakly, so the picker does not keep its popover alive. It has to be set before the picker
  // appears in the popover: until then popoverAncestor cannot count it, and viewWillAppear may
  // close all popovers.
  popover_ = popover;
}

MiraBaseUIPopoverController* MiraBaseUIImagePickerController::popover() const { return popover_.lock().get(); }

MiraBaseUIPopoverController* MiraBaseUIImagePickerController::popoverAncestor() const {
  // Worked out afresh from the current popover and parent on each call, so nothing needs updating
  // when the picker moves.
  return checkedPopoverAncestor(popover(), parentViewController());
}
