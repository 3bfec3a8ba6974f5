// The preview of a picture picked for image-to-PDF: the picture shown whole above a bottom toolbar
// with Cancel, the title and Convert. Convert hands the picture and its name to the delegate and
// then closes the preview; Cancel only closes it. While it is up, documents handed in by other
// applications are not opened and the viewer's toolbars do not fade. Main thread only.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"

#define MIRA_IMAGE_OVERLAY_CONSTANTS(X) X(float, labelFontSize, 16.0f)
BB_DECLARE_CONSTANTS(MiraImageOverlayViewControllerConstants, MIRA_IMAGE_OVERLAY_CONSTANTS);

class MiraImageOverlayViewControllerDelegate {
 public:
  virtual ~MiraImageOverlayViewControllerDelegate() = default;
  virtual void didFinishPickingImage(mira::platform::Image* image, const std::string& imageName) = 0;
};

// UILabel(MiraImageOverlayViewController): a bold white centred label of the text, sized to fit.
mira::platform::Ref<mira::ui::Label> MiraTitleLabelWithText(const std::string& text, double fontSize);

class MiraImageOverlayViewController : public MiraBaseUIViewController {
 public:
  // Presented (animated) by the window's root view controller. The delegate is held weakly when it
  // is a platform object.
  static void presentImageOverlayControllerWithImage(mira::platform::Image* image, const std::string& imageName,
                                                     MiraImageOverlayViewControllerDelegate* delegate);

  MiraImageOverlayViewController(mira::platform::Image* image, std::string imageName,
                                 MiraImageOverlayViewControllerDelegate* delegate);
  ~MiraImageOverlayViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void convertButton_TouchUpInside();
  void cancelButton_TouchUpInside();

  mira::platform::Image* image() const { return image_.get(); }
  const std::string& imageName() const { return imageName_; }
  MiraImageOverlayViewControllerDelegate* delegate() const;
  mira::ui::ImageView* imageView() const { return imageView_.lock().get(); }
  mira::ui::Toolbar* bottomToolbar() const { return bottomToolbar_.lock().get(); }
  mira::ui::BarButtonItem* cancelButton() const { return cancelButton_.lock().get(); }
  mira::ui::BarButtonItem* convertButton() const { return convertButton_.lock().get(); }
  mira::ui::BarButtonItem* previewLabel() const { return previewLabel_.lock().get(); }

 private:
  mira::platform::Ref<mira::platform::Image> image_;
  std::string imageName_;
  MiraImageOverlayViewControllerDelegate* delegate_ = nullptr;
  mira::platform::Weak<mira::platform::Object> delegateObject_;
  bool delegateIsObject_ = false;
  mira::platform::Weak<mira::ui::ImageView> imageView_;
  mira::platform::Weak<mira::ui::Toolbar> bottomToolbar_;
  mira::platform::Weak<mira::ui::BarButtonItem> cancelButton_, convertButton_, previewLabel_;
  // The toolbar holds its items; the views hold the rest.
  mira::platform::Ref<mira::ui::Toolbar> toolbar_;
};
