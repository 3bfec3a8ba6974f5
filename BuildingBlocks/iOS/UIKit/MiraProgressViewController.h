// Progress views: a spinning indicator over part of the screen while an operation runs, shown only
// after a delay the caller chooses, so an operation that ends sooner never shows it, and larger on
// a tablet. MiraProgressViewController covers a parent view; its owner hears of taps and of the
// dismissal. PVProgressNoCancelViewController shows a bare indicator over the root view. Each
// controller serves one showing. Main thread only.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/GestureRecognizers.h"

#define MIRA_PROGRESS_VIEW_CONTROLLER_CONSTANTS(X) X(float, largeProgressIndicatorSize, 37.0f)
BB_DECLARE_CONSTANTS(MiraProgressViewControllerConstants, MIRA_PROGRESS_VIEW_CONTROLLER_CONSTANTS);

// The owner of a progress view. Both operations are optional: the defaults do nothing.
class MiraProgressCancelRequestProtocol {
 public:
  virtual ~MiraProgressCancelRequestProtocol() = default;
  // The progress view is being dismissed: the owner ends the operation.
  virtual void stop() {}
  // The user tapped the progress view.
  virtual void dismissOnTap() {}
};

class MiraProgressViewController : public MiraBaseUIViewController {
 public:
  // The owner and the parent view are not retained: an owner that is a platform object is held
  // weakly, any other must outlive the showing.
  MiraProgressViewController(MiraProgressCancelRequestProtocol* owner, mira::ui::View* parentView);
  ~MiraProgressViewController() override;

  // A view that fills its parent, dimmed, with the indicator in its middle.
  void loadView() override;
  void viewDidLoad() override;
  // Fits the view to the parent, styles the indicator and asks the run loop for showIndicator
  // after the delay (0: the next turn).
  void showProgressViewShowingBackground(bool background, double delay);
  // Puts the view into the parent view.
  void showIndicator();
  // Cancels a pending appearance, stops the indicator, tells the owner, takes the view away.
  void dismissProgressView();
  void handleTap(mira::ui::GestureRecognizer* recognizer);

  // From the first showing request until the dismissal.
  bool visible() const { return progressIndicator_ != nullptr; }
  mira::ui::ActivityIndicatorView* progressIndicator() const { return progressIndicator_.get(); }
  MiraProgressCancelRequestProtocol* viewController() const;
  mira::ui::View* parentView() const { return parentView_.lock().get(); }

 private:
  MiraProgressCancelRequestProtocol* owner_;
  // Set when the owner is a platform object: the owner counts as gone once it is.
  mira::platform::Weak<mira::platform::Object> ownerObject_;
  bool ownerIsObject_ = false;
  mira::platform::Weak<mira::ui::View> parentView_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> progressIndicator_;
};

class PVProgressNoCancelViewController : public MiraBaseUIViewController {
 public:
  // A gray 25 × 25 indicator, already turning, whose top-left corner lies at the middle of the
  // given controller's view.
  explicit PVProgressNoCancelViewController(mira::ui::ViewController* controller);
  ~PVProgressNoCancelViewController() override;

  void viewDidLoad() override;
  void showProgressViewShowingBackground(bool background, double delay);
  // Moves the indicator (not this controller's view) into the root view controller's view.
  void showIndicator();
  void dismissProgressView();

  mira::ui::ActivityIndicatorView* progressIndicator() const { return progressIndicator_.get(); }

 private:
  mira::platform::Ref<mira::ui::ActivityIndicatorView> progressIndicator_;
};
