// The image picker with the rules of the other base controllers: it knows whether it lives inside a
// popover, closes stray popovers when it is presented, dismissed, moved between containers or when
// it pushes or pops a page outside a popover, and dismisses itself on the force-dismiss
// notifications when asked to. Its bars are tinted black (a bar turned to the black style drops the
// tint) and the navigation bar casts a soft shadow whose metrics are overridable constants.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverControllerChild.h"
#include "platform/uikit/ImagePickerController.h"

#define MIRABASEUIIMAGEPICKERCONTROLLER_CONSTANTS(X) \
  X(size, shadowOffset, 0.0, 1.0)                     \
  X(float, shadowRadius, 4.0f)                        \
  X(float, shadowOpacity, 0.65f)
BB_DECLARE_CONSTANTS(MiraBaseUIImagePickerControllerConstants, MIRABASEUIIMAGEPICKERCONTROLLER_CONSTANTS);

class MiraBaseUIImagePickerController : public mira::ui::ImagePickerController,
                                        public MiraBaseUIPopoverControllerChild {
 public:
  MiraBaseUIImagePickerController() = default;
  ~MiraBaseUIImagePickerController() override;

  bool dismissOnForceDismissUIElement = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willMoveToParentViewController(mira::ui::ViewController* parent) override;
  void didMoveToParentViewController(mira::ui::ViewController* parent) override;
  void pushViewController(mira::ui::ViewController* controller, bool animated) override;
  mira::platform::Ref<mira::ui::ViewController> popViewControllerAnimated(bool animated) override;
  std::vector<mira::platform::Ref<mira::ui::ViewController>> popToRootViewControllerAnimated(bool animated) override;
  std::vector<mira::platform::Ref<mira::ui::ViewController>> popToViewController(mira::ui::ViewController* controller,
                                                                                 bool animated) override;
  virtual void forceDismiss();
  // Told when either bar's style changes (the only key path observed).
  void observeValueForKeyPath(const std::string& keyPath);

  void setPopoverController(MiraBaseUIPopoverController* popover) override;
  MiraBaseUIPopoverController* popover() const;
  // A parent outside the popover-child contract is a programming error: the consistency stop.
  MiraBaseUIPopoverController* popoverAncestor() const override;

 private:
  void forceDismissPopoversOutsideAPopover();
  mira::platform::Weak<MiraBaseUIPopoverController> popover_;
  uint64_t navigationBarObservation_ = 0, toolbarObservation_ = 0;
};
