/*
 * Wraps the platform's progress overlay so that showing it starts both guards with the overlay as
 * their key. hide and the loss of the superview both lead to endGuards, which may run twice
 * because ending a guard for a non-member changes nothing.
 */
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
  // The guards hold strong references that may be the last ones, so the overlay is kept alive
  // until both have ended.
  mira::platform::Ref<MiraModalProgressHUD> keep(this);
  MiraPreventExternalOpen::endFor(this);
  MiraPreventToolbarFade::endFor(this);
}

bool MiraModalProgressHUD::containsPoint(mira::platform::Point point, const mira::ui::View* referenceView) const {
  const mira::ui::View* host = superview();
  if (!host) return false;
  const mira::platform::Point p = referenceView ? referenceView->convertPointToView(point, host) : point;
  mira::platform::Rect box = boxFrame();
  // The box is relative to the overlay, the point to its superview: a box at (60, 40) in an
  // overlay at (10, 20) is tested at (70, 60).
  box.origin.x += frame().origin.x;
  box.origin.y += frame().origin.y;
  return box.containsPoint(p);
}
