// The image-to-PDF screen of the sources pane: a button that picks a picture from the pictures
// library (and one for the camera, hidden where there is none), the pick shown in the preview, and
// the picture written as PNG (a PNG picture) or JPEG into the capture folder and handed to the
// create-PDF conversion, which queues it in the Outbox and shows the Outbox. Each picture gets a
// file of its own there: a name already present gets " 2", " 3", … before its extension. The file
// is encoded afresh from the pixels, so it carries none of the original's metadata. Main thread
// only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIImagePickerController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"
#include "platform/foundation/Application.h"
#include "platform/uikit/Control.h"
#include "reader_ios_src/MiraImageOverlayViewController.h"

#define MIRA_IMAGE_TO_PDF_CONSTANTS(X)                               \
  X(float, buttonCornerRadius, 7.0f)                                \
  X(color, buttonBorderColor, 0.6705, 0.6705, 0.6705, 1.0)          \
  X(float, buttonBorderWidth, 1.0f)                                 \
  X(string, tempPath, "imageToPdfCaptured")                         \
  X(float, buttonPadding, 30.0f)                                    \
  X(double, animationDelay, 0.1)
BB_DECLARE_CONSTANTS(MiraImageToPDFViewControllerConstants, MIRA_IMAGE_TO_PDF_CONSTANTS);

// A square button with its image above its title, dark grey while highlighted, white otherwise.
class MiraImageToPDFControlButton : public mira::ui::Button {
 public:
  using Button::Button;
  void drawRect(const mira::platform::Rect& rect) override;

 protected:
  void stateChanged() override;
};

class MiraImageToPDFViewController : public MiraBaseUIViewController,
                                     public mira::ui::ImagePickerControllerDelegate,
                                     public mira::ui::PopoverControllerDelegate,
                                     public MiraSimpleNavigationItemProtocol,
                                     public MiraImageOverlayViewControllerDelegate {
 public:
  // The capture folder (the temporary folder's tempPath) and its removal with what it holds.
  static std::string temporaryImageDirPath();
  static void removeTemporaryImageDirectory();
  // Whether the image picker offers a camera (the device profile says; none on this machine).
  static bool cameraAvailable();

  MiraImageToPDFViewController();
  ~MiraImageToPDFViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Called by the screen's view after each of its layout passes.
  void viewDidLayoutSubviews();
  void layoutButtons(mira::platform::InterfaceOrientation orientation);
  void addImage(const std::string& image, const std::string& highlightedImage, const std::string& title,
                mira::ui::Button* button);
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration) override;
  void willAnimateRotationToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration) override;
  void didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation orientation) override;

  void takePhotoButton_TouchUpInside();
  void selectPhotoButton_TouchUpInside();
  void didFinishPickingMediaWithInfo(mira::ui::ImagePickerController& picker, const mira::ui::PickedMedia& media) override;
  void didCancel(mira::ui::ImagePickerController& picker) override;
  void dismissImagePickerController(mira::ui::ImagePickerController* picker, std::function<void()> completion);
  // Writes the picture into the capture folder and starts its conversion.
  void didFinishPickingImage(mira::platform::Image* image, const std::string& imageName) override;
  void popoverControllerDidDismissPopover(mira::ui::PopoverController& popover) override;
  void signedOut();

  std::string navigationItemTitle() override;
  std::string navigationItemAccessibilityHint() override { return navigationItemTitle(); }
  bool showsBackButton() override { return false; }
  bool showsCancelButton() override { return false; }
  bool showsFileBrowserToggleButton() override { return true; }
  void cancelButtonTapped() override {}

  // The generated name of a picture without a library name: the date and time, then " Image.jpg".
  static std::string generatedImageName();

  MiraImageToPDFControlButton* takePhotoButton() const { return takePhotoButton_.lock().get(); }
  MiraImageToPDFControlButton* selectPhotoButton() const { return selectPhotoButton_.lock().get(); }
  MiraBaseUIPopoverController* pickerPopoverController() const { return pickerPopoverController_.get(); }
  bool actuallyChangingOrientation() const { return actuallyChangingOrientation_; }
  // The path the last picture was written to (empty before).
  const std::string& lastWrittenPath() const { return lastWrittenPath_; }

 private:
  mira::platform::Weak<MiraImageToPDFControlButton> takePhotoButton_, selectPhotoButton_;
  mira::platform::Ref<MiraBaseUIPopoverController> pickerPopoverController_;
  bool actuallyChangingOrientation_ = false;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<mira::platform::Object> signedOutObserver_;
  mira::platform::Weak<mira::ui::ImagePickerController> picker_;
  std::string lastWrittenPath_;
};
