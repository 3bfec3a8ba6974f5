// Small dialogs on tablets shown as modal children of the screen on top: a dimmed black curtain
// over the parent's whole view, the dialog (the child controller) slid up from below the screen
// into the middle of the area the keyboard leaves free, kept there while the keyboard comes and
// goes and across turns, and slid down again when it ends. Phones present such dialogs as screens
// of their own: adding or removing a modal child there is a consistency stop.
#pragma once

#include <cstdint>
#include <functional>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"

#define PVMODAL_VIEW_CONTROLLER_CONSTANTS(X)         \
  X(float, curtainAlpha, 0.3f)                       \
  X(double, slideUpSlideDownAnimationDuration, 0.25) \
  X(double, keyboardShowHideAdjustmentAnimationDuration, 0.25)
BB_DECLARE_CONSTANTS(PVModalViewControllerConstants, PVMODAL_VIEW_CONTROLLER_CONSTANTS);

class PVModalViewController : public mira::ui::ViewController {
 public:
  // Posted (no object) as a dialog is added over its parent.
  static constexpr const char* kWillAddNotification = "PVModalViewControllerWillAddNotification";
  // How the child arrives and leaves.
  enum Animation : uint32_t { kAnimationNone = 0, kAnimationSlide = 1 };

  // Any other animation value is a programming error (asserted in debug builds; release builds
  // neither move the child nor run the completion).
  PVModalViewController(mira::ui::ViewController* child, uint32_t animation, std::function<void()> completion);
  ~PVModalViewController() override;

  mira::ui::ViewController* childController() const { return child_.get(); }
  uint32_t animation() const { return animation_; }
  double keyboardHeight() const { return keyboardHeight_; }

  // Slides the child down (animation 1) or not (0), then takes the curtain and the child away and
  // runs the completion.
  void removeFromParentViewControllerWithAnimation(uint32_t animation, std::function<void()> completion);

  // The view's bounds above the keyboard's top edge (the whole bounds without a keyboard).
  mira::platform::Rect boundsNotObscuredByKeyboard(mira::platform::InterfaceOrientation orientation);
  // The keyboard's band in this view's coordinates; only its top edge is used.
  mira::platform::Rect keyboardFrame(mira::platform::InterfaceOrientation orientation);
  // The main screen's bounds, with width and height swapped in landscape on systems below 8.
  mira::platform::Rect mainScreenBoundsAdjustedForOrientation(mira::platform::InterfaceOrientation orientation);

  bool shouldAutorotate() const override { return true; }
  unsigned supportedInterfaceOrientations() const override { return mira::ui::InterfaceOrientationMaskAll; }
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration) override;

 private:
  void keyboardWillChange(const mira::platform::Notification& note, bool showing);
  void centreChild(mira::platform::InterfaceOrientation orientation, double duration);

  mira::platform::Ref<mira::ui::ViewController> child_;
  uint32_t animation_;
  std::function<void()> completion_;
  double keyboardHeight_ = 0;
  mira::platform::Ref<mira::platform::Object> keyboardWillShowObserver_, keyboardWillHideObserver_;
};

// UIViewController(Parenting)
struct UIViewController_Parenting {
  // On a tablet: covers the parent's view with a curtain controller showing `child`.
  static void addModalChildViewController(mira::ui::ViewController& parent, mira::ui::ViewController* child,
                                          uint32_t animation, std::function<void()> completion);
  // On a tablet: the child's curtain controller takes the curtain and the child away. A child
  // without a parent does nothing (no completion); another kind of parent is a consistency stop.
  static void removeModalChildViewControllerFromParentViewControllerWithAnimation(mira::ui::ViewController& child,
                                                                                 uint32_t animation,
                                                                                 std::function<void()> completion);
};
