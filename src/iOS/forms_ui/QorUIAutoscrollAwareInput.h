// The base of the inputs that stand in for the keyboard (the date and choice inputs). On a phone the
// input is the field view's input view and comes and goes with the keyboard focus, so nothing is
// done here. On a tablet it is shown in a popover beside the field: it is shown only while its field
// view is on screen and no animated scroll runs (retrying every 0.1 s, or right when the scroll
// ends), and shown again after the device turns between upright and on its side. Main thread.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"

class QorUIAutoscrollAwareInput : public mira::platform::Object {
 public:
  // Delays of a presentation, in seconds.
  static constexpr double kPresentDelay = 0.1;
  static constexpr double kPresentDelayWithKeyboard = 0.6;

  QorUIAutoscrollAwareInput();
  ~QorUIAutoscrollAwareInput() override;

  // The phone's idiom: the input replaces the keyboard.
  static bool inKeyboardArea();
  static bool inPopover() { return !inKeyboardArea(); }

  void present();
  void dismiss();
  // No notifications and no pending presentation afterwards; subclasses that extend it call it last.
  virtual void detach();

  bool currentlyAnimatingScrolling() const { return currentlyAnimatingScrolling_; }
  bool presentAfterAnimationEnds() const { return presentAfterAnimationEnds_; }

  void attemptPresentAfterDelay();
  void animatedScrollBegin();
  void animatedScrollEnd();
  void didChangeOrientation(const mira::platform::Notification& notification);

 protected:
  virtual void presentNow() = 0;
  // Whether the input was shown.
  virtual bool dismissNow() = 0;
  virtual bool isInputVisible() = 0;
  // Whether the field view that spawned the input is on screen.
  virtual bool isTargetVisible() = 0;

 private:
  void rePresentForOrientationChange();
  void schedulePresent(double seconds);
  void cancelPending();

  bool currentlyAnimatingScrolling_ = false;
  bool presentAfterAnimationEnds_ = false;
  bool observing_ = false;
  mira::platform::Ref<mira::platform::Timer> pending_;
};
