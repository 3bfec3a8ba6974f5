/*
 * Carries a sheet from being shown, through temporary closings, to its final close. The four show
 * methods share one pattern: prepForPresent records the sheet as the visible one, a block that
 * repeats the same call is stored, and then the platform shows it. A dismissal normally ends in
 * closedForGood, which drops the block, the timer and the record; while
 * suppressClearingPresentedInfoOnDismiss is set, it leaves them for rePresent to use. The static
 * methods and forceDismiss find their sheet through the single weak record in VisibleSheet.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"

#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/NavigationBar.h"

using mira::platform::Application;
using mira::platform::Notification;
using mira::platform::NotificationCenter;
using mira::platform::Ref;
using mira::platform::Weak;

namespace {

// Weak, so the record does not keep a sheet alive and reads as null once the sheet is destroyed.
// The holder is allocated once and not freed, which keeps it usable by sheets that close while the
// process exits.
Weak<MiraBaseUIActionSheet>& VisibleSheet() {
  static auto* visible = new Weak<MiraBaseUIActionSheet>;
  return *visible;
}

}  // namespace

MiraBaseUIActionSheet::MiraBaseUIActionSheet(std::string title, mira::ui::ActionSheetDelegate* delegate,
                                             const std::string& cancelButtonTitle,
                                             const std::string& destructiveButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles)
    : ActionSheet(std::move(title), nullptr, cancelButtonTitle, destructiveButtonTitle, otherButtonTitles),
      owner_(delegate) {
  ActionSheet::delegate = this;
  auto& center = NotificationCenter::defaultCenter();
  if (UIApplication_QorUtils::isTablet()) {
    // A phone keeps 0 and does not observe turns, so setting another behaviour there has no effect
    // by itself.
    orientationChangeBehavior = 2;
    center.addObserver(this, Application::kDidChangeStatusBarOrientationNotification, nullptr,
                       [this](const Notification& n) { didChangeOrientation(n); });
    center.addObserver(this, UIApplicationConstants::notificationForceDismissPopovers(), nullptr,
                       [this](const Notification&) { forceDismiss(); });
    // Heard by hidden sheets too; one that was closed for good has no block, so its rePresent
    // returns without showing anything.
    center.addObserver(this, UIApplicationConstants::notificationRePresentVisiblePopover(), nullptr,
                       [this](const Notification&) { rePresent(); });
  }
  center.addObserver(this, UIApplicationConstants::notificationForceDismissModals(), nullptr,
                     [this](const Notification&) { forceDismiss(); });
}

MiraBaseUIActionSheet::~MiraBaseUIActionSheet() {
  if (scheduledRePresent_) scheduledRePresent_->invalidate();
  // The observers capture a bare this, so they must be gone before the object is.
  NotificationCenter::defaultCenter().removeObserver(this);
}

MiraBaseUIActionSheet* MiraBaseUIActionSheet::visibleActionSheet() { return VisibleSheet().lock().get(); }

// Closes without animation, passing the cancel button's index. When several sheets hear one
// force-dismiss notification, they all act on the recorded sheet, and after it is closed for good
// the later handlers find no record.
void MiraBaseUIActionSheet::dismissVisibleActionSheet() {
  Ref<MiraBaseUIActionSheet> visible = VisibleSheet().lock();
  if (visible && !visible->ignoreDismissVisibleActionSheet) {
    visible->dismissWithClickedButtonIndex(visible->cancelButtonIndex(), false);
  }
}

void MiraBaseUIActionSheet::rePresentVisibleActionSheet() {
  if (!UIApplication_QorUtils::isTablet()) return;
  Ref<MiraBaseUIActionSheet> visible = VisibleSheet().lock();
  if (!visible) return;
  // This close must keep the block, or the timer started next would find nothing to run.
  visible->dismissWithoutClearingPresentedInfo();
  visible->scheduleRePresent(0);
}

void MiraBaseUIActionSheet::prepForPresent() {
  // Popovers go before the record moves: forceDismiss acts on the recorded sheet, so with the two
  // lines swapped it would hit this sheet instead of the previous one.
  UIApplication_QorUtils::forceDismissPopovers();
  VisibleSheet() = Weak<MiraBaseUIActionSheet>(this);
  MiraPreventToolbarFade::beginFor(this);
}

void MiraBaseUIActionSheet::showInView(mira::ui::View* view) {
  prepForPresent();
  Weak<MiraBaseUIActionSheet> weak(this);
  Ref<mira::ui::View> anchor(view);
  // The sheet stores this block, so a strong reference to itself would be a cycle. The anchor is
  // held strongly and stays alive until the block is cleared or replaced.
  rePresentBlock_ = [weak, anchor] {
    if (auto self = weak.lock()) self->showInView(anchor.get());
  };
  ActionSheet::showInView(view);
}

void MiraBaseUIActionSheet::showFromRect(const mira::platform::Rect& rect, mira::ui::View* view, bool animated) {
  prepForPresent();
  Weak<MiraBaseUIActionSheet> weak(this);
  Ref<mira::ui::View> anchor(view);
  // The rectangle is kept by value in the anchor view's coordinates: a repeat follows the view
  // when it moves, but not a new layout inside it.
  rePresentBlock_ = [weak, rect, anchor, animated] {
    if (auto self = weak.lock()) self->showFromRect(rect, anchor.get(), animated);
  };
  ActionSheet::showFromRect(rect, view, animated);
}

void MiraBaseUIActionSheet::showFromBarButtonItem(mira::ui::BarButtonItem* item, bool animated) {
  prepForPresent();
  Weak<MiraBaseUIActionSheet> weak(this);
  Ref<mira::ui::BarButtonItem> anchor(item);
  rePresentBlock_ = [weak, anchor, animated] {
    if (auto self = weak.lock()) self->showFromBarButtonItem(anchor.get(), animated);
  };
  ActionSheet::showFromBarButtonItem(item, animated);
}

void MiraBaseUIActionSheet::showFromToolbar(mira::ui::Toolbar* toolbar) {
  prepForPresent();
  Weak<MiraBaseUIActionSheet> weak(this);
  Ref<mira::ui::Toolbar> anchor(toolbar);
  rePresentBlock_ = [weak, anchor] {
    if (auto self = weak.lock()) self->showFromToolbar(anchor.get());
  };
  ActionSheet::showFromToolbar(toolbar);
}

void MiraBaseUIActionSheet::closedForGood() {
  // selfRetain_ may be the last reference, so it is moved to a local that lasts until the method
  // ends.
  Ref<MiraBaseUIActionSheet> keep = std::move(selfRetain_);
  rePresentBlock_ = nullptr;
  if (scheduledRePresent_) scheduledRePresent_->invalidate();
  scheduledRePresent_ = nullptr;
  // Another sheet may have been recorded since, and its record must stay.
  if (VisibleSheet().lock().get() == this) VisibleSheet() = nullptr;
}

void MiraBaseUIActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
  Ref<MiraBaseUIActionSheet> keep(this);
  if (!suppressClearingPresentedInfoOnDismiss) rePresentBlock_ = nullptr;
  MiraPreventToolbarFade::endFor(this);
  ActionSheet::dismissWithClickedButtonIndex(index, animated);
  // The platform's dismissal may already have led here through didDismissWithButtonIndex; a second
  // run is harmless, as its steps do nothing on fields already cleared.
  if (!suppressClearingPresentedInfoOnDismiss) closedForGood();
}

void MiraBaseUIActionSheet::dismissWithoutClearingPresentedInfo() {
  // The flag is up for this one call only, so the next ordinary dismissal clears the record again.
  BlockScopeGuard guard([this] { suppressClearingPresentedInfoOnDismiss = true; },
                        [this] { suppressClearingPresentedInfoOnDismiss = false; });
  dismissWithClickedButtonIndex(cancelButtonIndex(), false);
}

void MiraBaseUIActionSheet::rePresent() {
  if (!UIApplication_QorUtils::isTablet()) mira::platform::consistencyFailure(__FILE__, __func__, __LINE__);
  // Taken over before the early return, so the self-reference ends even when there is no block to
  // run.
  Ref<MiraBaseUIActionSheet> keep = std::move(selfRetain_);
  if (!rePresentBlock_) return;
  // Run from a copy, because the show method called by the block assigns rePresentBlock_ while the
  // block is still executing.
  std::function<void()> block = rePresentBlock_;
  block();
}

void MiraBaseUIActionSheet::scheduleRePresent(double seconds) {
  // A newer request replaces the waiting one. With turns at 0 s and 0.3 s and a delay of 0.4 s,
  // the sheet comes back once, at 0.7 s.
  if (scheduledRePresent_) scheduledRePresent_->invalidate();
  // A deliberate cycle, broken by rePresent when the timer fires or by closedForGood if the sheet
  // is dismissed for good while waiting.
  selfRetain_ = Ref<MiraBaseUIActionSheet>(this);
  Weak<MiraBaseUIActionSheet> weak(this);
  scheduledRePresent_ =
      mira::platform::Timer::scheduledTimerWithTimeInterval(seconds, false, [weak](mira::platform::Timer&) {
        if (auto self = weak.lock()) {
          self->scheduledRePresent_ = nullptr;
          self->rePresent();
        }
      });
}

void MiraBaseUIActionSheet::didChangeOrientation(const Notification& notification) {
  if (!NSNotification_BuildingBlocks::orientationEffectivelyChanged(notification)) return;
  if (orientationChangeBehavior == 1) {
    dismissWithoutClearingPresentedInfo();
  } else if (orientationChangeBehavior == 2) {
    dismissWithoutClearingPresentedInfo();
    scheduleRePresent(kStatusBarOrientationAnimationDuration);
  }
}

void MiraBaseUIActionSheet::clickedButtonAtIndex(mira::ui::ActionSheet& sheet, int index) {
  if (owner_) owner_->clickedButtonAtIndex(sheet, index);
}

void MiraBaseUIActionSheet::willDismissWithButtonIndex(mira::ui::ActionSheet& sheet, int index) {
  if (owner_) owner_->willDismissWithButtonIndex(sheet, index);
}

void MiraBaseUIActionSheet::didDismissWithButtonIndex(mira::ui::ActionSheet& sheet, int index) {
  Ref<MiraBaseUIActionSheet> keep(this);
  // A button or a tap outside closes the sheet without passing through the method above.
  if (!suppressClearingPresentedInfoOnDismiss) {
    MiraPreventToolbarFade::endFor(this);
    closedForGood();
  }
  // The owner comes last, so the record is already settled if it shows another sheet from here;
  // keep covers an owner that drops its reference to this one.
  if (owner_) owner_->didDismissWithButtonIndex(sheet, index);
}
