/*
 * Decides when a popover input may appear, while subclasses do the showing, hiding and visibility
 * tests. present hides what is shown and starts a one-shot timer; when it fires,
 * attemptPresentAfterDelay shows the input, starts another wait, or leaves the showing to
 * animatedScrollEnd through presentAfterAnimationEnds_. schedulePresent cancels the earlier timer
 * first, so at most one is pending. A turn between upright and sideways hides a shown input and
 * sends it through the same wait.
 */
#include "forms_ui/QorUIAutoscrollAwareInput.h"

#include "platform/foundation/Application.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "talvoreader/iOS/MiraApp.h"

using mira::platform::Application;
using mira::platform::InterfaceOrientation;
using mira::platform::NotificationCenter;

namespace {
bool isPortraitClass(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}
}  // namespace

QorUIAutoscrollAwareInput::QorUIAutoscrollAwareInput() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, MiraPanAndZoomScrollViewConstants::notificationAnimatedScrollBegin(), nullptr,
                     [this](const mira::platform::Notification&) { animatedScrollBegin(); });
  center.addObserver(this, MiraPanAndZoomScrollViewConstants::notificationAnimatedScrollEnd(), nullptr,
                     [this](const mira::platform::Notification&) { animatedScrollEnd(); });
  center.addObserver(this, Application::kDidChangeStatusBarOrientationNotification, nullptr,
                     [this](const mira::platform::Notification& n) { didChangeOrientation(n); });
  observing_ = true;
}

// By now the subclass part is destroyed, so only this class's detach can run; a subclass's own
// clean-up must happen earlier.
QorUIAutoscrollAwareInput::~QorUIAutoscrollAwareInput() { QorUIAutoscrollAwareInput::detach(); }

bool QorUIAutoscrollAwareInput::inKeyboardArea() {
  return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Phone;
}

void QorUIAutoscrollAwareInput::present() {
  if (inKeyboardArea()) return;
  dismissNow();
  schedulePresent(kPresentDelay);
}

void QorUIAutoscrollAwareInput::dismiss() { dismissNow(); }

void QorUIAutoscrollAwareInput::attemptPresentAfterDelay() {
  mira::platform::Ref<QorUIAutoscrollAwareInput> keep(this);
  // The one-shot timer has fired, so it is dropped before a new one may be scheduled.
  pending_ = nullptr;
  if (currentlyAnimatingScrolling_) {
    // During an animated scroll no timer is restarted; the end of the scroll picks up this flag.
    presentAfterAnimationEnds_ = true;
  } else if (isTargetVisible()) {
    presentNow();
  } else {
    schedulePresent(kPresentDelay);
  }
}

void QorUIAutoscrollAwareInput::animatedScrollBegin() { currentlyAnimatingScrolling_ = true; }

void QorUIAutoscrollAwareInput::animatedScrollEnd() {
  currentlyAnimatingScrolling_ = false;
  if (!presentAfterAnimationEnds_) return;
  // Cleared before presenting, so a further scroll end does not present a second time.
  presentAfterAnimationEnds_ = false;
  presentNow();
}

void QorUIAutoscrollAwareInput::didChangeOrientation(const mira::platform::Notification& notification) {
  // The notification carries the orientation before the turn.
  const auto before = notification.userInfo[Application::kStatusBarOrientationUserInfoKey].asInteger();
  const InterfaceOrientation now = Application::shared().statusBarOrientation();
  // Portrait to upside down stays in one class and returns; landscape to portrait goes on. If the
  // earlier orientation is missing, the turn is treated as a change.
  if (before && isPortraitClass(static_cast<InterfaceOrientation>(*before)) == isPortraitClass(now)) return;
  rePresentForOrientationChange();
}

void QorUIAutoscrollAwareInput::rePresentForOrientationChange() {
  if (inKeyboardArea()) return;
  // Only an input that was actually showing is brought back.
  if (!dismissNow()) return;
  // With the keyboard up the wait is 0.6 s instead of 0.1 s.
  schedulePresent(talvoreader::MiraApp::keyboardVisible() ? kPresentDelayWithKeyboard : kPresentDelay);
}

void QorUIAutoscrollAwareInput::schedulePresent(double seconds) {
  cancelPending();
  // This object owns the timer, so a strong capture would keep both alive until it fired.
  mira::platform::Weak<QorUIAutoscrollAwareInput> weak(this);
  pending_ = mira::platform::Timer::scheduledTimerWithTimeInterval(seconds, false, [weak](mira::platform::Timer&) {
    if (auto input = weak.lock()) input->attemptPresentAfterDelay();
  });
}

void QorUIAutoscrollAwareInput::cancelPending() {
  if (!pending_) return;
  // The member is emptied before invalidate, so pending_ never refers to a timer being cancelled.
  mira::platform::Ref<mira::platform::Timer> timer = std::move(pending_);
  pending_ = nullptr;
  timer->invalidate();
}

void QorUIAutoscrollAwareInput::detach() {
  cancelPending();
  // The flag lets detach run more than once, for example explicitly and then from the destructor,
  // while removing the observers just once.
  if (!observing_) return;
  observing_ = false;
  NotificationCenter::defaultCenter().removeObserver(this);
}
