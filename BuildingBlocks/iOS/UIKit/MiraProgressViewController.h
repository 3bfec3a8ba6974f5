// The progress view: covers a parent view with a spinning indicator after a delay; its owner hears
// of taps and of the dismissal.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/uikit/Controls.h"

class MiraProgressCancelRequestProtocol {
 public:
  virtual ~MiraProgressCancelRequestProtocol() = default;
  // The progress view is being dismissed.
  virtual void stop() {}
  // The user tapped the progress view.
  virtual void dismissOnTap() {}
};

class MiraProgressViewController : public MiraBaseUIViewController {
 public:
  // The owner is not retained and must outlive the progress view's showing.
  MiraProgressViewController(MiraProgressCancelRequestProtocol* owner, mira::ui::View* parentView);
  ~MiraProgressViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void showProgressViewShowingBackground(bool background, double delay);
  void showIndicator();
  void dismissProgressView();
  // From the first showing request until the dismissal.
  bool visible() const { return progressIndicator_ != nullptr; }
  mira::ui::ActivityIndicatorView* progressIndicator() const { return progressIndicator_.get(); }

 private:
  MiraProgressCancelRequestProtocol* owner_;
  mira::platform::Weak<mira::ui::View> parentView_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> progressIndicator_;
};
