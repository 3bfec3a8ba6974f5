// The view controller every screen of the application derives from. Outside a popover it closes
// every open popover whenever it is presented, dismissed, added to or removed from a container, so
// no popover outlives the screen it came from; with dismissOnForceDismissUIElement set it closes
// itself on the force-dismiss-modals notification.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverControllerChild.h"
#include "platform/uikit/ViewController.h"

class MiraBaseUIPopoverController;

class MiraBaseUIViewController : public mira::ui::ViewController, public MiraBaseUIPopoverControllerChild {
 public:
  MiraBaseUIViewController() = default;
  ~MiraBaseUIViewController() override;

  bool dismissOnForceDismissUIElement = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willMoveToParentViewController(mira::ui::ViewController* parent) override;
  void didMoveToParentViewController(mira::ui::ViewController* parent) override;

  // Closes the controller (not animated) when dismissOnForceDismissUIElement is set.
  virtual void forceDismiss();

  void setPopoverController(MiraBaseUIPopoverController* popover) override;
  MiraBaseUIPopoverController* popover() const;
  MiraBaseUIPopoverController* popoverAncestor() const override;

 private:
  mira::platform::Weak<MiraBaseUIPopoverController> popover_;
};
