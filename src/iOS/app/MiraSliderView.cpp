/*
 * Turns drags and taps on a clear strip into calls on the root view controller, which does the
 * moving. The controller is held weakly and locked for the length of each gesture callback, so a
 * gesture after it has gone does nothing. Drag events share the last position and direction, and
 * the direction found while moving decides how the pane finishes.
 */
#include "app/MiraSliderView.h"

#include "app/MiraRootViewController.h"

using mira::platform::make;
using mira::ui::GestureRecognizer;
using mira::ui::GestureRecognizerState;

MiraSliderView::MiraSliderView(MiraRootViewController* rootController, const mira::platform::Rect& frame)
    : View(frame), rootController_(rootController) {
  userInteractionEnabled = true;
  exclusiveTouch = true;
  opaque = false;
  setBackgroundColor(mira::platform::Color::clearColor());
  pan_ = make<mira::ui::PanGestureRecognizer>(this, [this](GestureRecognizer* r) { handleSliderPan(r); });
  addGestureRecognizer(pan_.get());
  tap_ = make<mira::ui::TapGestureRecognizer>(this, [this](GestureRecognizer* r) { handleSliderTap(r); });
  addGestureRecognizer(tap_.get());
}

MiraRootViewController* MiraSliderView::rootController() const { return rootController_.lock().get(); }

void MiraSliderView::setRootController(MiraRootViewController* controller) { rootController_ = controller; }

void MiraSliderView::handleSliderPan(GestureRecognizer* recognizer) {
  mira::platform::Ref<MiraRootViewController> root = rootController_.lock();
  if (!root || !recognizer) return;
  root->fileBrowserViewLeft()->setHidden(false);
  // Measured in the superview, since the strip itself travels with the finger and its own
  // coordinates would hide the movement.
  const mira::ui::View* container = recognizer->view() ? recognizer->view()->superview() : nullptr;
  const float x = static_cast<float>(recognizer->locationInView(container).x);
  switch (recognizer->state()) {
    case GestureRecognizerState::Began:
      root->moveSliderToLocation(x);
      break;
    case GestureRecognizerState::Changed:
      root->moveSliderToLocation(x);
      // Compared before lastXPosition_ is updated below: from 120 to 135 gives true, from 135 to
      // 130 or an unchanged x gives false.
      direction_ = x > lastXPosition_;
      break;
    case GestureRecognizerState::Ended:
    // A cancelled drag (the system took the touch away) finishes like a released one, so the pane
    // never stays half open with nothing to close it.
    case GestureRecognizerState::Cancelled:
      root->completeLeftPaneAnimation(direction_);
      break;
    default:
      break;
  }
  lastXPosition_ = x;
}

void MiraSliderView::handleSliderTap(GestureRecognizer*) {
  if (mira::platform::Ref<MiraRootViewController> root = rootController_.lock()) root->toggleFileBrowserLeftView();
}
