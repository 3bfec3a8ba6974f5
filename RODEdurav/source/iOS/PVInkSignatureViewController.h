// The signature capture screen: a full-screen drawing view in signature mode under a navigation
// bar with Cancel and Save, presented by the signature handler in its own navigation controller.
// Save continues the ink handler's creation (the author check, then saving and placing), Cancel
// and a forced dismissal end it. The saved signature, when there is one, is shown at once with its
// dashed box.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/foundation/Object.h"

namespace talvoreader {

class PVInkCommentHandlerIOS;
class PVInkCommentView;

#define PV_INK_SIGNATURE_VIEW_CONTROLLER_CONSTANTS(X) \
  X(float, strokeWidth, 3.0f)                         \
  X(float, maxWidthPhone, 75.0f)                      \
  X(float, maxWidthTablet, 150.0f)
BB_DECLARE_CONSTANTS(PVInkSignatureViewControllerConstants, PV_INK_SIGNATURE_VIEW_CONTROLLER_CONSTANTS);

class PVInkSignatureViewController : public MiraBaseUIViewController {
 public:
  // The layout of the device ("PVInkSignatureViewController_iPad" or "…_iPhone").
  static mira::platform::Ref<PVInkSignatureViewController> initWithInkCommentHandler(PVInkCommentHandlerIOS* handler);
  explicit PVInkSignatureViewController(PVInkCommentHandlerIOS* handler);
  ~PVInkSignatureViewController() override;

  // Registers the two layouts (done by the first controller made).
  static void registerLayouts();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // Closes the navigation controller around this screen.
  void forceDismiss() override;

  void doneButtonPressed();
  void cancelButtonPressed();

  PVInkCommentView* inkSignatureDrawingView() const { return drawingView_.lock().get(); }
  PVInkCommentHandlerIOS* inkCommentHandler() const { return handler_; }
  // Cleared by the signature handler when it goes, so a late completion reaches no handler.
  void setInkCommentHandler(PVInkCommentHandlerIOS* handler) { handler_ = handler; }
  bool doneOrCancelButtonWasPressed = false;

 private:
  void dismissThen(void (PVInkCommentHandlerIOS::*then)());

  mira::platform::Weak<PVInkCommentView> drawingView_;
  PVInkCommentHandlerIOS* handler_;
};

}  // namespace talvoreader
