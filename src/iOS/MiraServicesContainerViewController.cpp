/*
 * Puts a services screen in front of the user and prepares what it needs while it is visible. The
 * modality given at construction steers the rest: it sets the presentation style, the navigation
 * bar's image in viewDidLoad, and whether viewWillAppear takes the two guards that
 * viewDidDisappear gives back.
 */
#include "reader_ios_src/MiraServicesContainerViewController.h"

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"
#include "talvoreader/iOS/MiraApp.h"

using mira::platform::make;
using mira::platform::Ref;
using mira::ui::ViewController;

void MiraServicesContainerViewController::presentWithRootViewController(ViewController* screen, mira::platform::Size) {
  if (!screen) return;
  auto* root = dynamic_cast<ViewController*>(talvoreader::MiraApp::getRootViewController());
  if (!root) return;
  ViewController* presented = root->presentedViewController();
  if (!presented) {
    auto nav = make<MiraServicesNavigationViewController>(screen);
    nav->topControllerOverridesSupportedInterfaceOrientations = true;
    nav->modalPresentationStyle = mira::ui::ModalPresentationStyle::FullScreen;
    root->presentViewController(nav.get(), true);
    return;
  }
  if (auto* services = dynamic_cast<MiraServicesNavigationViewController*>(presented)) {
    services->pushViewController(screen, true);
  }
  // Another kind of modal screen is up: the request is dropped.
}

MiraServicesContainerViewController::MiraServicesContainerViewController(bool modal) { setModality(modal); }

MiraServicesContainerViewController::~MiraServicesContainerViewController() = default;

void MiraServicesContainerViewController::setModality(bool modal) {
  modal_ = modal;
  if (modal) modalPresentationStyle = mira::ui::ModalPresentationStyle::FullScreen;
}

void MiraServicesContainerViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  auto item = make<MiraSimpleNavigationItem>(this);
  // Set only for a screen in a pane; a modal one keeps the item's own default.
  if (!modal_) item->navBarCustomImageName = std::string("m_navbar");
  navigationItemStack_ = make<MiraBaseNavigationItemStack>(this, item.get());
}

void MiraServicesContainerViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  // The stack is made in viewDidLoad, so it is null until the view has loaded.
  if (navigationItemStack_) navigationItemStack_->willAppear();
  if (modal_) {
    MiraPreventExternalOpen::beginFor(this);
    MiraPreventToolbarFade::beginFor(this);
  }
}

void MiraServicesContainerViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  // Ends what viewWillAppear began, under the same key (this controller). Both sides read modal_,
  // so setModality must not change it while the screen is visible, or a begin is left without its
  // end.
  if (modal_) {
    MiraPreventExternalOpen::endFor(this);
    MiraPreventToolbarFade::endFor(this);
  }
}
