// The lock's screen: a fixed title and a fixed text telling that the open document restricts what
// may be done with it. A popover of `viewSize` on a tablet, a modal screen with Done on a phone. The
// document toolbar does not fade while it shows. Main thread only.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/uikit/Label.h"

// viewSize: the content of the tablet popover. An override that is not a size text is not used.
#define MIRA_SECURITY_VIEW_CONTROLLER_CONSTANTS(X) X(size, viewSize, 320.0, 76.0)
BB_DECLARE_CONSTANTS(MiraSecurityViewControllerConstants, MIRA_SECURITY_VIEW_CONTROLLER_CONSTANTS);

class MiraSecurityViewController : public MiraBaseUIViewController {
 public:
  // Keeps the view it was opened from; the point is not kept.
  static mira::platform::Ref<MiraSecurityViewController> initWithSpawningView(mira::ui::View* view,
                                                                              mira::platform::Point point);
  explicit MiraSecurityViewController(mira::ui::View* spawningView);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dismiss();

  mira::ui::View* spawningView() const { return spawningView_.get(); }
  mira::ui::Label* label() const { return label_.lock().get(); }
  // The size the tablet popover gives the screen; set when the view loads.
  mira::platform::Size preferredContentSize() const { return preferredContentSize_; }

 private:
  mira::platform::Ref<mira::ui::View> spawningView_;
  mira::platform::Weak<mira::ui::Label> label_;
  mira::platform::Size preferredContentSize_{};
};

class MiraSecurityMenu {
 public:
  // The presented object: the popover controller on a tablet, the navigation controller on a phone.
  static mira::platform::Ref<mira::platform::Object> presentAt(mira::platform::Point point, mira::ui::View* view);
};
