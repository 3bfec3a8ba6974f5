// The overlay of a 3D export: the no-cancel progress indicator over the root view controller.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "RODEdurav/source/PV3DCommentHandler.h"
#include "platform/foundation/Object.h"

namespace talvoreader {

class QorDocViewManager;

class PV3DProgressViewHandlerIOS final : public PV3DProgressViewHandler {
 public:
  explicit PV3DProgressViewHandlerIOS(QorDocViewManager* docViewManager) : docViewManager_(docViewManager) {}
  ~PV3DProgressViewHandlerIOS() override;
  // Ends what is shown, then shows the indicator over the root view controller's view; false
  // without one.
  bool show() override;
  void finish() override;
  void dismiss() override;
  PVProgressNoCancelViewController* controller() const { return controller_.get(); }

 private:
  QorDocViewManager* docViewManager_;
  mira::platform::Ref<PVProgressNoCancelViewController> controller_;
};

}  // namespace talvoreader
