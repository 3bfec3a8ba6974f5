#include "BuildingBlocks/iOS/UIKit/MiraModalProgressHUD.h"

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"

void MiraModalProgressHUD::showHUDAddedTo(mira::ui::View* view, bool animated) {
  // The overlay adds itself over the view it was made for when it appears.
  (void)view;
  show(animated);
}

void MiraModalProgressHUD::show(bool animated) {
  ProgressOverlay::show(animated);
  MiraPreventExternalOpen::beginFor(this);
  MiraPreventToolbarFade::beginFor(this);
}

void MiraModalProgressHUD::hide(bool animated) {
  ProgressOverlay::hide(animated);
  endGuards();
}

void MiraModalProgressHUD::willMoveToSuperview(mira::ui::View* superview) {
  ProgressOverlay::willMoveToSuperview(superview);
  if (!superview) endGuards();
}

void MiraModalProgressHUD::endGuards() {
  mira::platform::Ref<MiraModalProgressHUD> keep(this);
  MiraPreventExternalOpen::endFor(this);
  MiraPreventToolbarFade::endFor(this);
}
