// The invisible strip through which the right pane of the split root view slides on a phone: a drag
// moves the right pane with the finger and, when it ends or is cancelled, opens or closes the left
// pane by the direction of the last movement; a tap opens a closed pane and closes an open one.
// The root view controller bounds the movement, animates and resizes the strip.
#pragma once

#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/View.h"

class MiraRootViewController;

class MiraSliderView : public mira::ui::View {
 public:
  MiraSliderView(MiraRootViewController* rootController, const mira::platform::Rect& frame);

  MiraRootViewController* rootController() const;
  void setRootController(MiraRootViewController* controller);
  float lastXPosition() const { return lastXPosition_; }
  void setLastXPosition(float x) { lastXPosition_ = x; }
  // YES when the last movement of a drag was to the right.
  bool direction() const { return direction_; }
  void setDirection(bool right) { direction_ = right; }

  void handleSliderPan(mira::ui::GestureRecognizer* recognizer);
  void handleSliderTap(mira::ui::GestureRecognizer* recognizer);

  mira::ui::PanGestureRecognizer* panRecognizer() const { return pan_.get(); }
  mira::ui::TapGestureRecognizer* tapRecognizer() const { return tap_.get(); }

 private:
  mira::platform::Weak<MiraRootViewController> rootController_;
  float lastXPosition_ = 0;
  bool direction_ = false;
  mira::platform::Ref<mira::ui::PanGestureRecognizer> pan_;
  mira::platform::Ref<mira::ui::TapGestureRecognizer> tap_;
};
