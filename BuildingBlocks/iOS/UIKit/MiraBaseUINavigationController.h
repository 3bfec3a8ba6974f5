// The navigation stack every navigation controller of the application derives from or uses. It
// keeps the rules of the base view controller (forced dismissal of popovers outside a popover,
// closing on force-dismiss-modals when asked), extends the first to every push and pop, lets the
// controller on top refuse a pop by the back button, and can let that controller decide the
// supported orientations.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverControllerChild.h"
#include "platform/uikit/NavigationController.h"

class MiraBaseUINavigationController;

// Adopted by controllers pushed onto a base stack that may refuse a back-button pop.
class MiraBaseUINavigationControllerShouldPop {
 public:
  virtual ~MiraBaseUINavigationControllerShouldPop() = default;
  virtual bool shouldPopInNavigationController(MiraBaseUINavigationController& navigationController) = 0;
};

class MiraBaseUINavigationController : public mira::ui::NavigationController, public MiraBaseUIPopoverControllerChild {
 public:
  MiraBaseUINavigationController() = default;
  // The root joins once this stack is whole, so a root that asks its parent for the popover-child
  // contract (a base table screen on a tablet) finds it.
  explicit MiraBaseUINavigationController(mira::ui::ViewController* root) {
    if (root) setViewControllers({root});
  }
  ~MiraBaseUINavigationController() override;

  bool dismissOnForceDismissUIElement = false;
  bool topControllerOverridesSupportedInterfaceOrientations = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willMoveToParentViewController(mira::ui::ViewController* parent) override;
  void didMoveToParentViewController(mira::ui::ViewController* parent) override;
  virtual void forceDismiss();

  void pushViewController(mira::ui::ViewController* controller, bool animated) override;
  mira::platform::Ref<mira::ui::ViewController> popViewControllerAnimated(bool animated) override;
  std::vector<mira::platform::Ref<mira::ui::ViewController>> popToRootViewControllerAnimated(bool animated) override;
  std::vector<mira::platform::Ref<mira::ui::ViewController>> popToViewController(mira::ui::ViewController* controller,
                                                                                 bool animated) override;

  // Whether the back button may pop the top controller (and then pops it).
  bool navigationBarShouldPopItem(mira::ui::NavigationBar& navigationBar, mira::ui::NavigationItem* item);
  unsigned supportedInterfaceOrientations() const override;

  void setPopoverController(MiraBaseUIPopoverController* popover) override;
  MiraBaseUIPopoverController* popover() const;
  // Embedding the stack in a container that does not keep the contract is a programming error: the
  // consistency stop.
  MiraBaseUIPopoverController* popoverAncestor() const override;

 private:
  void forceDismissPopoversOutsideAPopover();
  mira::platform::Weak<MiraBaseUIPopoverController> popover_;
};
