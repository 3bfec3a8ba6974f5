/*
 * Registers for the force-dismiss notifications when built, both of them on a tablet and only the
 * modal one elsewhere, and closes without animation when one arrives. Appearing takes a
 * toolbar-fade guard under this object's name and disappearing gives it back, so a forced close
 * and an ordinary one release it the same way.
 */
#include "BuildingBlocks/iOS/UIKit/MiraReferenceLibraryViewController.h"

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/NotificationCenter.h"

using mira::platform::NotificationCenter;

MiraReferenceLibraryViewController::MiraReferenceLibraryViewController(std::string term)
    : ReferenceLibraryViewController(std::move(term)) {
  auto& center = NotificationCenter::defaultCenter();
  if (UIApplication_QorUtils::isTablet()) {
    center.addObserver(this, UIApplicationConstants::notificationForceDismissPopovers(), nullptr,
                       [this](const auto&) { forceDismiss(); });
  }
  center.addObserver(this, UIApplicationConstants::notificationForceDismissModals(), nullptr,
                     [this](const auto&) { forceDismiss(); });
}

MiraReferenceLibraryViewController::~MiraReferenceLibraryViewController() {
  // The observer closures hold a bare this, so they must be gone before the object is.
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Without a presenter there is nothing to dismiss here, so the guard is ended directly.
void MiraReferenceLibraryViewController::forceDismiss() {
  // Closing gives the toolbar-fade guard up through viewDidDisappear.
  if (presentingViewController()) dismissViewControllerAnimated(false);
  else MiraPreventToolbarFade::endFor(this);
}

void MiraReferenceLibraryViewController::viewWillAppear(bool animated) {
  ReferenceLibraryViewController::viewWillAppear(animated);
  MiraPreventToolbarFade::beginFor(this);
}

void MiraReferenceLibraryViewController::viewDidDisappear(bool animated) {
  ReferenceLibraryViewController::viewDidDisappear(animated);
  MiraPreventToolbarFade::endFor(this);
}
