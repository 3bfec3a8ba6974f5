/*
 * Keeps at most one overlay, held in controller_. Starting a new one, finishing and destruction
 * all end the old one through dismiss, which does nothing when none is held, so repeated calls do
 * no harm.
 */
#include "RODEdurav/source/iOS/PV3DProgressViewHandlerIOS.h"

#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "talvoreader/iOS/MiraApp.h"

namespace talvoreader {

PV3DProgressViewHandlerIOS::~PV3DProgressViewHandlerIOS() {
  finish();
  controller_ = nullptr;
}

bool PV3DProgressViewHandlerIOS::show() {
  // Must come before controller_ is replaced, or the earlier overlay could no longer be dismissed
  // from here.
  finish();
  // The comments toolbar is told and let go again at once: it pushes nothing for a progress.
  const PVCommentUIServices& services = commentUIServices();
  if (docViewManager_ && services.createCommentsToolbarController) {
    if (std::unique_ptr<PVCommentsToolbarViewController> toolbar = services.createCommentsToolbarController(docViewManager_))
      toolbar->willShowProgress();
  }
  auto* root = dynamic_cast<mira::ui::ViewController*>(MiraApp::getRootViewController());
  // By now the earlier overlay is gone and the toolbar has been told, even though nothing new is
  // shown.
  if (!root || !root->view()) return false;
  controller_ = mira::platform::make<PVProgressNoCancelViewController>(root);
  controller_->showProgressViewShowingBackground(true, 0);
  return true;
}

void PV3DProgressViewHandlerIOS::finish() {
  if (controller_) dismiss();
}

void PV3DProgressViewHandlerIOS::dismiss() {
  if (!controller_) return;
  controller_->dismissProgressView();
  controller_ = nullptr;
}

}  // namespace talvoreader
