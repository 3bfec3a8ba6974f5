#include "reader_ios_src/MiraBaseModalViewController.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

using mira::platform::make;
using mira::platform::Ref;

mira::platform::Ref<MiraBaseModalViewController> MiraBaseModalViewController::initWithNibName(std::string nibName) {
  return make<MiraBaseModalViewController>(std::move(nibName));
}

void MiraBaseModalViewController::presentInNavigationControllerWithSize(mira::platform::Size size,
                                                                         std::function<void()> completion) {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  auto* presenting = window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
  if (!presenting) return;
  edgesForExtendedLayout = kRectEdgeLeft | kRectEdgeBottom | kRectEdgeRight;
  auto navigation = make<MiraBaseUINavigationController>(this);
  navigation->topControllerOverridesSupportedInterfaceOrientations = true;
  navigation->modalPresentationStyle = mira::ui::ModalPresentationStyle::FormSheet;
  presenting->presentViewController(navigation.get(), true, std::move(completion));
  // The form sheet takes the requested size about its centre; on a phone the sheet fills the screen.
  if (UIApplication_QorUtils::isTablet() && presenting->presentedViewController() == navigation.get())
    navigation->view()->setBounds(mira::platform::Rect::make(0, 0, size.width, size.height));
}

void MiraBaseModalViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  MiraPreventExternalOpen::beginFor(this);
  MiraPreventToolbarFade::beginFor(this);
}

void MiraBaseModalViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  MiraPreventExternalOpen::endFor(this);
  MiraPreventToolbarFade::endFor(this);
}

unsigned MiraBaseModalViewController::supportedInterfaceOrientations() const {
  return UIApplication_QorUtils::isTablet() ? mira::ui::InterfaceOrientationMaskAll
                                             : mira::ui::InterfaceOrientationMaskPortrait;
}
