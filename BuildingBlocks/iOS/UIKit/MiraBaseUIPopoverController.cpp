/*
 * A popover here owns itself through selfRetain_, while a process-wide weak pointer names the one
 * on screen. Presenting runs prepForPresent, stores a block that can repeat the presentation, and
 * then calls the platform; rePresent runs that block with currentlyRePresenting_ set, so the
 * dismissal in between does not count as final. A final dismissal, by code or by the user, goes
 * through the proxy delegate, which clears the shared state and tells the owner. Notifications and
 * rotation feed into these same paths.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"

#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverControllerChild.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"

using mira::platform::Application;
using mira::platform::Notification;
using mira::platform::NotificationCenter;
using mira::platform::Ref;
using mira::platform::Weak;

namespace {

// Allocated once and never destroyed, so it stays usable while the process shuts down. Being weak,
// it does not keep a popover alive.
Weak<MiraBaseUIPopoverController>& VisiblePopover() {
  static auto* visible = new Weak<MiraBaseUIPopoverController>;
  return *visible;
}

}  // namespace

bool MiraBaseUIPopoverControllerProxyDelegate::popoverControllerShouldDismissPopover(
    mira::ui::PopoverController& popover) {
  // Without an owner's delegate an outside tap may always dismiss.
  return proxiedDelegate ? proxiedDelegate->popoverControllerShouldDismissPopover(popover) : true;
}

// The end of a popover's shown life, reached from the platform or from dismissPopoverAnimated. The
// local reference keeps the object whole while the owner's delegate runs and selfRetain_ is
// dropped. Clearing the block and the timer comes first, so nothing can bring a dismissed popover
// back.
void MiraBaseUIPopoverControllerProxyDelegate::popoverControllerDidDismissPopover(mira::ui::PopoverController& p) {
  auto* popover = dynamic_cast<MiraBaseUIPopoverController*>(&p);
  if (!popover) mira::platform::consistencyFailure(__FILE__, __func__, __LINE__);
  Ref<MiraBaseUIPopoverController> keep(popover);
  popover->rePresentBlock_ = nullptr;
  if (popover->scheduledRePresent_) popover->scheduledRePresent_->invalidate();
  popover->scheduledRePresent_ = nullptr;
  if (!popover->dontSuppressToolbarFading) MiraPreventToolbarFade::endFor(popover);
  // Cleared only if it still names this popover; another one may have been shown since.
  if (VisiblePopover().lock().get() == popover) VisiblePopover() = nullptr;
  // Reset before the owner is told: an owner that calls dismissPopoverAnimated from its callback
  // then finds shown_ false and does not start the bookkeeping again.
  popover->shown_ = false;
  if (proxiedDelegate) proxiedDelegate->popoverControllerDidDismissPopover(p);
  popover->selfRetain_ = nullptr;
}

// The popover holds itself from here on, shown or not; one that is never presented is let go by a
// call to dismissPopoverAnimated. The platform's delegate is set to the proxy here, and
// setDelegate only changes whom the proxy forwards to.
MiraBaseUIPopoverController::MiraBaseUIPopoverController(mira::ui::ViewController* content)
    : mira::ui::PopoverController(content) {
  selfRetain_ = Ref<MiraBaseUIPopoverController>(this);
  if (auto* child = dynamic_cast<MiraBaseUIPopoverControllerChild*>(content)) child->setPopoverController(this);
  proxyDelegate_ = mira::platform::make<MiraBaseUIPopoverControllerProxyDelegate>();
  delegate = proxyDelegate_.get();
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, Application::kDidChangeStatusBarOrientationNotification, nullptr,
                     [this](const Notification& n) { didChangeOrientation(n); });
  for (const std::string& name : {UIApplicationConstants::notificationForceDismissPopovers(),
                                  UIApplicationConstants::notificationForceDismissModals(),
                                  std::string(Application::kWillResignActiveNotification)}) {
    // forceDismiss acts on the visible popover, not on the receiver. With several popovers alive,
    // the first to answer closes the visible one, and the rest find none.
    center.addObserver(this, name, nullptr, [this](const Notification&) { forceDismiss(); });
  }
  center.addObserver(this, UIApplicationConstants::notificationRePresentVisiblePopover(), nullptr,
                     [this](const Notification&) { rePresent(); });
}

// The observers capture a raw pointer to this object, so they must be removed here.
MiraBaseUIPopoverController::~MiraBaseUIPopoverController() {
  if (scheduledRePresent_) scheduledRePresent_->invalidate();
  NotificationCenter::defaultCenter().removeObserver(this);
  delegate = nullptr;
}

// The result is borrowed: the reference taken by lock() ends with this call, so a caller that
// needs the popover for longer must hold its own.
MiraBaseUIPopoverController* MiraBaseUIPopoverController::visiblePopover() { return VisiblePopover().lock().get(); }

void MiraBaseUIPopoverController::dismissVisiblePopover() {
  Ref<MiraBaseUIPopoverController> visible = VisiblePopover().lock();
  if (visible && !visible->ignoreDismissVisiblePopover) visible->dismissPopoverAnimated(false);
}

void MiraBaseUIPopoverController::rePresentVisiblePopover() {
  if (Ref<MiraBaseUIPopoverController> visible = VisiblePopover().lock()) visible->rePresent();
}

void MiraBaseUIPopoverController::setNotificationsToRePresent(std::vector<std::string> names) {
  auto& center = NotificationCenter::defaultCenter();
  // The old names are removed while the list still holds them; after the move they would be lost.
  // An empty list simply ends these observations.
  for (const std::string& name : notificationsToRePresent_) center.removeObserver(this, name);
  notificationsToRePresent_ = std::move(names);
  for (const std::string& name : notificationsToRePresent_) {
    center.addObserver(this, name, nullptr, [this](const Notification&) { rePresent(); });
  }
}

void MiraBaseUIPopoverController::setContentViewController(mira::ui::ViewController* content, bool animated) {
  // The content learns its popover before the platform installs it, so it can already answer
  // popoverAncestor() while being shown. Content outside the contract is installed without being
  // told.
  if (auto* child = dynamic_cast<MiraBaseUIPopoverControllerChild*>(content)) child->setPopoverController(this);
  mira::ui::PopoverController::setContentViewController(content, animated);
}

// Others are closed before this popover is registered as visible; in the reverse order the forced
// dismissal would find this one. In a re-presentation it is still registered, and the dismissal it
// receives skips the final bookkeeping. The old block is dropped here, so each presentation must
// store its own afterwards.
void MiraBaseUIPopoverController::prepForPresent() {
  UIApplication_QorUtils::forceDismissPopovers();
  VisiblePopover() = Weak<MiraBaseUIPopoverController>(this);
  rePresentBlock_ = nullptr;
  // Kept until the final dismissal, re-presentations included, so a shown popover is never destroyed.
  selfRetain_ = Ref<MiraBaseUIPopoverController>(this);
  shown_ = true;
  if (!dontSuppressToolbarFading) MiraPreventToolbarFade::beginFor(this);
}

void MiraBaseUIPopoverController::presentPopoverFromRect(const mira::platform::Rect& rect, mira::ui::View* view,
                                                         unsigned arrowDirections, bool animated) {
  prepForPresent();
  // The block is owned by the popover, so it refers back weakly to avoid a cycle. The anchor is
  // held strongly and lives until the block is replaced or cleared.
  Weak<MiraBaseUIPopoverController> weak(this);
  Ref<mira::ui::View> anchor(view);
  rePresentBlock_ = [weak, rect, anchor, arrowDirections, animated] {
    if (auto self = weak.lock()) self->presentPopoverFromRect(rect, anchor.get(), arrowDirections, animated);
  };
  mira::ui::PopoverController::presentPopoverFromRect(rect, view, arrowDirections, animated);
}

void MiraBaseUIPopoverController::presentPopoverFromBarButtonItem(mira::ui::BarButtonItem* item,
                                                                  unsigned arrowDirections, bool animated) {
  prepForPresent();
  Weak<MiraBaseUIPopoverController> weak(this);
  Ref<mira::ui::BarButtonItem> anchor(item);
  rePresentBlock_ = [weak, anchor, arrowDirections, animated] {
    if (auto self = weak.lock()) self->presentPopoverFromBarButtonItem(anchor.get(), arrowDirections, animated);
  };
  mira::ui::PopoverController::presentPopoverFromBarButtonItem(item, arrowDirections, animated);
}

// Here the caller supplies the way to present again, for an anchor that has to be worked out anew.
// With an empty block, rePresent does nothing.
void MiraBaseUIPopoverController::presentPopoverFromRect(const mira::platform::Rect& rect, mira::ui::View* view,
                                                         unsigned arrowDirections, bool animated,
                                                         std::function<void()> rePresentBlock) {
  prepForPresent();
  rePresentBlock_ = std::move(rePresentBlock);
  mira::ui::PopoverController::presentPopoverFromRect(rect, view, arrowDirections, animated);
}

// The local reference is needed because the proxy may drop selfRetain_ before the platform's
// dismissal below has run. A second call finds shown_ false, so the owner is told once per
// presentation.
void MiraBaseUIPopoverController::dismissPopoverAnimated(bool animated) {
  Ref<MiraBaseUIPopoverController> keep(this);
  // The platform tells no delegate of a dismissal in code: the bookkeeping runs here, once.
  if (shown_ && !currentlyRePresenting_) proxyDelegate_->popoverControllerDidDismissPopover(*this);
  mira::ui::PopoverController::dismissPopoverAnimated(animated);
  // A dismissal inside a re-presentation is followed at once by the new presentation: the popover
  // keeps itself alive through it.
  if (!currentlyRePresenting_) selfRetain_ = nullptr;
}

void MiraBaseUIPopoverController::rePresent() {
  if (!rePresentBlock_) return;
  Ref<MiraBaseUIPopoverController> keep(this);
  // Declared after the keeping reference and so destroyed before it: the flag is reset while the
  // popover is surely alive, even if the block throws.
  BlockScopeGuard guard([this] { currentlyRePresenting_ = true; }, [this] { currentlyRePresenting_ = false; });
  // Runs a copy, because presenting again clears and replaces rePresentBlock_ while the block is
  // still executing.
  std::function<void()> block = rePresentBlock_;
  block();
}

void MiraBaseUIPopoverController::didChangeOrientation(const Notification& notification) {
  if (!NSNotification_BuildingBlocks::orientationEffectivelyChanged(notification)) return;
  if (orientationChangeBehavior == OrientationChangeDismiss) {
    dismissPopoverAnimated(true);
  } else if (orientationChangeBehavior == OrientationChangeRePresent) {
    // A newer turn replaces the waiting one. With turns at 0 and 0.1 seconds, the first timer is
    // cancelled and the popover is presented once, at about 0.5 seconds.
    if (scheduledRePresent_) scheduledRePresent_->invalidate();
    Weak<MiraBaseUIPopoverController> weak(this);
    scheduledRePresent_ = mira::platform::Timer::scheduledTimerWithTimeInterval(
        kStatusBarOrientationAnimationDuration, false, [weak](mira::platform::Timer&) {
          if (auto self = weak.lock()) {
            self->scheduledRePresent_ = nullptr;
            self->rePresent();
          }
        });
  }
}

// Climbs one parent at a time through the virtual popoverAncestor(). On a tablet, a table without
// a popover of its own inside a stack shown by popover P asks the stack, which returns P. The
// phone test comes first, so there a parent outside the contract is never examined.
MiraBaseUIPopoverController* MiraBaseUIPopoverControllerChild::checkedPopoverAncestor(MiraBaseUIPopoverController* own,
                                                                                      mira::ui::ViewController* parent) {
  if (!UIApplication_QorUtils::isTablet()) return nullptr;
  if (own) return own;
  if (!parent) return nullptr;
  auto* child = dynamic_cast<MiraBaseUIPopoverControllerChild*>(parent);
  if (!child) mira::platform::consistencyFailure(__FILE__, __func__, __LINE__);
  return child->popoverAncestor();
}
