// The services screens' container and their navigation. Every services screen (the sign-in pages,
// the network-error page) is a container: pushed into a pane's navigation stack, or shown modally
// in a services navigation controller of its own, which presentWithRootViewController makes. A
// modal container holds the guards against opening handed-in documents and against the toolbars'
// fading while it is on screen. Main thread only.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/uikit/WebView.h"

// The navigation controller of modally shown services screens: the keyboard goes away when its
// field gives up focus, modal or not.
class MiraServicesNavigationViewController : public MiraBaseUINavigationController {
 public:
  using MiraBaseUINavigationController::MiraBaseUINavigationController;
  bool disablesAutomaticKeyboardDismissal() const { return false; }
};

class MiraServicesContainerViewController : public MiraBaseUIViewController, public mira::ui::WebViewDelegate {
 public:
  // Shows `screen` from the key window's root view controller: modally in a new services
  // navigation controller when the root presents nothing, pushed onto the services navigation
  // controller it presents, and not at all while it presents anything else. The size has no effect.
  static void presentWithRootViewController(mira::ui::ViewController* screen, mira::platform::Size size);

  // initAsModal:
  explicit MiraServicesContainerViewController(bool modal);
  ~MiraServicesContainerViewController() override;

  // Stores the modality; a modal screen is presented full screen.
  void setModality(bool modal);
  bool modal() const { return modal_; }
  MiraBaseNavigationItemStack* navigationItemStack() const { return navigationItemStack_.get(); }

  // The screen's navigation item, made from its answers to MiraSimpleNavigationItemProtocol.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  bool modal_ = false;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
};
