/*
 * Lets the user take or choose a picture, writes it as a JPEG or PNG file into a temporary folder
 * and starts the conversion workflow on that file. A camera shot goes straight to
 * didFinishPickingImage, while a library picture is first shown in the preview, which calls the
 * same method as its delegate when the user converts. Pickers are shown by the root controller, or
 * in a popover on tablets, and must be gone before an alert or the preview follows. The two
 * buttons are placed from the view's layout passes, except during a rotation, when the animation
 * places them.
 */
#include "reader_ios_src/MiraImageToPDFViewController.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SafeFiles.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/iOS/MiraApp.h"

BB_DEFINE_CONSTANTS_CLASS(MiraImageToPDFViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraImageToPDFViewControllerConstants
MIRA_IMAGE_TO_PDF_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::InterfaceOrientation;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using K = MiraImageToPDFViewControllerConstants;

namespace {

// Both buttons are squares of this side; layoutButtons reads the width back from the frame and
// uses it for height as well.
constexpr double kButtonSide = 150;

std::string CaptureText(const char* key) { return talvoreader::QorGetLocalizedString(key); }

bool CaptureIsTablet() {
  // The registered app object decides when there is one; the screen's idiom is only the fallback.
  if (talvoreader::QorApp* app = talvoreader::QorApp::GetIfRegistered()) return app->isTablet();
  return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
}

mira::ui::ViewController* CaptureRootController() {
  // Null when there is no root or it is of another type, so callers test the result before
  // presenting.
  return dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController());
}

std::string CaptureLastComponent(const std::string& path) {
  // "/a/b/cat.png" gives "cat.png", a path without a slash comes back unchanged, and "a/b/" gives
  // an empty string, which the library route replaces with a generated name.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The screen's view: it tells its controller after each layout pass.
class MiraImageToPDFView : public mira::ui::View {
 public:
  MiraImageToPDFView(const Rect& frame, MiraImageToPDFViewController* controller) : View(frame), controller_(controller) {}
  void layoutSubviews() override {
    View::layoutSubviews();
    // The controller owns this view, so the link back is weak, and a layout pass after the
    // controller has gone does nothing more than the base layout.
    if (auto c = controller_.lock()) c->viewDidLayoutSubviews();
  }

 private:
  mira::platform::Weak<MiraImageToPDFViewController> controller_;
};

}  // namespace

// ---- the buttons ----

void MiraImageToPDFControlButton::stateChanged() {
  // The dark background goes with the white title and the second image that addImage sets for the
  // highlighted state. The starting white is set in viewDidLoad.
  setBackgroundColor(isHighlighted() ? mira::platform::Color::darkGrayColor() : mira::platform::Color::whiteColor());
  Button::stateChanged();
}

void MiraImageToPDFControlButton::drawRect(const Rect&) {
  auto* ctx = mira::platform::GraphicsContext::current();
  if (!ctx) return;
  const unsigned st = state();
  const Rect b = bounds();
  // The same style serves measuring and drawing, so the measured size fits the drawn text. A
  // button without a font gets the system font at 15.
  mira::platform::TextStyle style{font ? font : mira::platform::Font::systemFontOfSize(15), titleColorForState(st),
                                  mira::platform::TextAlignment::Center, mira::platform::LineBreakMode::ByTruncatingTail,
                                  1, false};
  const std::string title = titleForState(st);
  const mira::platform::Size ts = title.empty() ? mira::platform::Size{} : mira::platform::measureText(title, style);
  Ref<mira::platform::Image> img = imageForState(st);
  const mira::platform::Size is = img ? img->size() : mira::platform::Size{};
  const double gap = img && !title.empty() ? 8 : 0;
  // Image, gap and title are centred as one block. In a 150 high button with a 60 high image and
  // an 18 high title, y is (150 - 60 - 8 - 18) / 2 = 32, the title starts at 100 and ends at 118,
  // leaving 32 below. With only one of the two parts the gap is 0.
  double y = (b.size.height - is.height - gap - ts.height) / 2;
  if (img) {
    ctx->drawImageInRect(Rect::make((b.size.width - is.width) / 2, y, is.width, is.height), *img);
    y += is.height + gap;
  }
  // One point of slack is added to the measured width, and 4 points stay free at each side: in a
  // 150 wide button the limit is 142, and a longer title is cut at its tail.
  const double width = std::min(ts.width + 1, b.size.width - 8);
  if (!title.empty()) mira::platform::drawText(*ctx, title, Rect::make((b.size.width - width) / 2, y, width, ts.height), style);
}

// ---- the screen ----

std::string MiraImageToPDFViewController::temporaryImageDirPath() {
  // Writing and removing both take the folder from here, so they cannot drift apart.
  return mira::platform::FileManager::temporaryDirectory() + "/" + K::tempPath();
}

void MiraImageToPDFViewController::removeTemporaryImageDirectory() {
  // Takes the folder with the pictures of all earlier conversions, so a conversion that still has
  // to read its file would lose it. didFinishPickingImage creates the folder again for the next
  // picture.
  mira::platform::FileManager::removeItem(temporaryImageDirPath());
}

bool MiraImageToPDFViewController::cameraAvailable() {
  return mira::ui::ImagePickerController::isSourceTypeAvailable(mira::ui::ImagePickerControllerSourceType::Camera);
}

std::string MiraImageToPDFViewController::generatedImageName() {
  // The ".jpg" ending matters: didFinishPickingImage picks the encoding from the name, so a
  // picture without a name of its own is written as JPEG.
  return mira::platform::localizedStringFromDate(mira::platform::Date::now(), mira::platform::DateStyle::Medium,
                                                 mira::platform::DateStyle::Medium) +
         " Image.jpg";
}

MiraImageToPDFViewController::MiraImageToPDFViewController() { setTitle(CaptureText("IDS_IMAGE_TO_PDF_STR")); }

MiraImageToPDFViewController::~MiraImageToPDFViewController() {
  // The centre's registration would otherwise outlast the screen.
  if (signedOutObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(signedOutObserver_.get());
  // The picker may still be on screen when this controller ends. Its delegate is cleared only if
  // it still points here, so one set by somebody else is left alone.
  if (auto picker = picker_.lock(); picker && picker->delegate == this) picker->delegate = nullptr;
  if (pickerPopoverController_) pickerPopoverController_->setDelegate(nullptr);
}

void MiraImageToPDFViewController::loadView() {
  auto root = mira::platform::make<MiraImageToPDFView>(mira::ui::Screen::mainScreen().bounds(), this);
  root->setBackgroundColor(mira::platform::Color::rgba(241 / 255.0, 241 / 255.0, 241 / 255.0, 1));
  root->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  mira::platform::Weak<MiraImageToPDFViewController> weak(this);
  // The origin is only a placeholder; layoutButtons sets the centres, and the size given here is
  // what it works from.
  auto camera = mira::platform::make<MiraImageToPDFControlButton>(Rect::make(0, 0, kButtonSide, kButtonSide));
  camera->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control&) {
    if (auto self = weak.lock()) self->takePhotoButton_TouchUpInside();
  });
  auto library = mira::platform::make<MiraImageToPDFControlButton>(Rect::make(0, 0, kButtonSide, kButtonSide));
  library->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control&) {
    if (auto self = weak.lock()) self->selectPhotoButton_TouchUpInside();
  });
  root->addSubview(camera.get());
  root->addSubview(library.get());
  takePhotoButton_ = mira::platform::Weak<MiraImageToPDFControlButton>(camera.get());
  selectPhotoButton_ = mira::platform::Weak<MiraImageToPDFControlButton>(library.get());
  // The view now owns both buttons, and the weak members stay valid as long as it keeps them.
  setView(root.get());
}

void MiraImageToPDFViewController::addImage(const std::string& image, const std::string& highlightedImage,
                                            const std::string& title, mira::ui::Button* button) {
  if (!button) return;
  button->setImage(UIImage_BuildingBlocks::imageNamed(image), mira::ui::ControlStateNormal);
  button->setImage(UIImage_BuildingBlocks::imageNamed(highlightedImage), mira::ui::ControlStateHighlighted);
  // The button's own drawRect paints this title and image.
  button->setTitle(title, mira::ui::ControlStateNormal);
  button->setTitleColor(mira::platform::Color::blackColor(), mira::ui::ControlStateNormal);
  button->setTitleColor(mira::platform::Color::whiteColor(), mira::ui::ControlStateHighlighted);
  button->accessibilityLabel = title;
  button->layer()->borderColor = K::buttonBorderColor();
  button->layer()->borderWidth = K::buttonBorderWidth();
  button->layer()->setCornerRadius(K::buttonCornerRadius());
  // Keeps both buttons from being pressed together, which could open two pickers at once.
  button->exclusiveTouch = true;
}

void MiraImageToPDFViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  MiraImageToPDFControlButton* camera = takePhotoButton();
  MiraImageToPDFControlButton* library = selectPhotoButton();
  camera->setBackgroundColor(mira::platform::Color::whiteColor());
  library->setBackgroundColor(mira::platform::Color::whiteColor());
  addImage("mp_camera_md_n_lt", "mp_camera_md_n_dk", CaptureText("IDS_TAKE_PHOTO_STR"), camera);
  addImage("mp_picture_md_n_lt", "mp_picture_md_n_dk", CaptureText("IDS_SELECT_PHOTO_STR"), library);
  // A hidden camera button also changes the layout: layoutButtons then places the library button
  // alone, and the rotation animation is skipped.
  camera->setHidden(!cameraAvailable());
  mira::platform::Weak<MiraImageToPDFViewController> weak(this);
  // The returned token is kept because the destructor needs it to take the observer out again.
  signedOutObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      SVServicesAuthManager::notificationNBXSignedOut(), nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->signedOut();
      });
  auto item = mira::platform::make<MiraBaseNavigationItem>(this, MiraBaseNavigationItem::BarItems{},
                                                           MiraBaseNavigationItem::BarItems{},
                                                           MiraBaseNavigationItem::BarItems{}, 2,
                                                           std::string("m_navbar"), true);
  // The stack copies the item's title onto the screen: the item carries the screen's own.
  item->title = navigationItemTitle();
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
}

void MiraImageToPDFViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  // The stack is made in viewDidLoad, so before that there is nothing to tell.
  if (navigationItemStack_) navigationItemStack_->willAppear();
}

void MiraImageToPDFViewController::viewDidLayoutSubviews() {
  MiraImageToPDFControlButton* camera = takePhotoButton();
  // During a rotation the animation block moves the buttons, and a layout pass in between would
  // make them jump ahead of it. With the camera button hidden there is no such animation, so the
  // pass has to go on and place the library button.
  if (camera && !camera->isHidden() && actuallyChangingOrientation_) return;
  layoutButtons(mira::platform::Application::shared().statusBarOrientation());
}

// Sets centres only and may be called repeatedly. It needs a loaded view, and it takes the
// orientation as an argument because the animation passes the one being turned to, while a layout
// pass passes the current one.
void MiraImageToPDFViewController::layoutButtons(InterfaceOrientation orientation) {
  MiraImageToPDFControlButton* camera = takePhotoButton();
  MiraImageToPDFControlButton* library = selectPhotoButton();
  if (!camera || !library) return;
  const double w = library->frame().size.width;
  const double p = K::buttonPadding();
  const Rect b = view()->bounds();
  const Point c{b.size.width / 2, b.size.height / 2};
  // A lone library button is centred across and sits one padding below the top, on phones and
  // tablets and in either orientation.
  if (camera->isHidden()) {
    library->setCenter({c.x, w / 2 + p});
    return;
  }
  // An orientation other than the two portrait ones is laid out as landscape.
  const bool portrait = orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::PortraitUpsideDown;
  const bool tablet = CaptureIsTablet();
  // Portrait tablets stack the buttons from the top: with a width of 150 and, say, a padding of
  // 20, the centres lie at 95 and 265.
  if (portrait && tablet) {
    camera->setCenter({c.x, w / 2 + p});
    library->setCenter({c.x, w / 2 + p + w + p});
  } else if (portrait) {
    // Portrait phones centre the stacked pair: in a height of 460 with the same sizes, y is 230 -
    // 75 - 10 = 145 and the second centre is 315, so the middle of the gap is at 230.
    const double y = b.size.height / 2 - w / 2 - p / 2;
    camera->setCenter({c.x, y});
    library->setCenter({c.x, y + w + p});
  } else if (tablet) {
    // Landscape tablets put the pair side by side, centred across and one padding below the top.
    const double x = b.size.width / 2 - w / 2 - p / 2;
    camera->setCenter({x, w / 2 + p});
    library->setCenter({x + w + p, w / 2 + p});
  } else {
    // Landscape phones use the same horizontal placing but centre the pair vertically too. In a
    // width of 480 with a padding of 20, the centres are at 155 and 325, equally far from 240.
    const double x = b.size.width / 2 - w / 2 - p / 2;
    camera->setCenter({x, c.y});
    library->setCenter({x + w + p, c.y});
  }
}

void MiraImageToPDFViewController::willRotateToInterfaceOrientation(InterfaceOrientation, double) {
  // Holds back the layout passes until didRotateFromInterfaceOrientation clears the flag. The two
  // calls must come in pairs, or a visible pair of buttons would no longer follow layout changes.
  actuallyChangingOrientation_ = true;
}

void MiraImageToPDFViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation,
                                                                             double duration) {
  MiraImageToPDFControlButton* camera = takePhotoButton();
  // Without a camera button the ordinary layout pass places the library button, so there is
  // nothing to animate.
  if (!camera || camera->isHidden()) return;
  mira::platform::Weak<MiraImageToPDFViewController> weak(this);
  mira::ui::View::animateWithDuration(duration, K::animationDelay(), mira::ui::AnimationOptionCurveLinear,
                                      [weak, orientation] {
                                        if (auto self = weak.lock()) self->layoutButtons(orientation);
                                      },
                                      nullptr);
}

void MiraImageToPDFViewController::didRotateFromInterfaceOrientation(InterfaceOrientation) {
  // From here on layout passes place the buttons again.
  actuallyChangingOrientation_ = false;
}

void MiraImageToPDFViewController::takePhotoButton_TouchUpInside() {
  auto picker = mira::platform::make<MiraBaseUIImagePickerController>();
  picker->delegate = this;
  picker->sourceType = mira::ui::ImagePickerControllerSourceType::Camera;
  // Only a weak reference is kept, for the destructor. Presentation has to keep the picker alive;
  // without a root controller it ends with this method.
  picker_ = mira::platform::Weak<mira::ui::ImagePickerController>(picker.get());
  if (mira::ui::ViewController* root = CaptureRootController()) root->presentViewController(picker.get(), true);
}

void MiraImageToPDFViewController::selectPhotoButton_TouchUpInside() {
  auto picker = mira::platform::make<MiraBaseUIImagePickerController>();
  picker->delegate = this;
  picker->sourceType = mira::ui::ImagePickerControllerSourceType::PhotoLibrary;
  picker_ = mira::platform::Weak<mira::ui::ImagePickerController>(picker.get());
  if (CaptureIsTablet()) {
    // popoverControllerDidDismissPopover clears the member whichever popover calls it, so a late
    // call from the old one would drop the new one. Cutting its delegate first prevents that.
    if (pickerPopoverController_) pickerPopoverController_->setDelegate(nullptr);
    pickerPopoverController_ = mira::platform::make<MiraBaseUIPopoverController>(picker.get());
    pickerPopoverController_->setDelegate(this);
    MiraImageToPDFControlButton* library = selectPhotoButton();
    // The rectangle is in the library button's own coordinates, so the popover points at that
    // button.
    pickerPopoverController_->presentPopoverFromRect(library->bounds(), library, mira::ui::PopoverArrowDirectionUp, true);
  } else if (mira::ui::ViewController* root = CaptureRootController()) {
    root->presentViewController(picker.get(), true);
  }
}

void MiraImageToPDFViewController::didFinishPickingMediaWithInfo(mira::ui::ImagePickerController& picker,
                                                                 const mira::ui::PickedMedia& media) {
  // Dismissing the picker or popover can release the last references to this controller and to the
  // picker, and both are still used below.
  Ref<MiraImageToPDFViewController> keep(this);
  Ref<mira::ui::ImagePickerController> keepPicker(&picker);
  // A camera's picture is stored as the sensor saw it, with a tag saying how to turn it: the
  // conversion and the preview get it turned upright.
  Ref<mira::platform::Image> upright = UIImage_BuildingBlocks::orientationUpImage(media.originalImage);
  const bool camera = picker.sourceType == mira::ui::ImagePickerControllerSourceType::Camera;
  if (!upright) {
    // Handed over as a completion, so the alert comes after the picker is dismissed. It captures
    // nothing and can run even when this controller has gone.
    auto alert = [] { QorAlertView::showAlertWithTitle("", CaptureText("IDS_IMAGE_TO_PDF_FAILED_ERROR")); };
    // The camera picker was presented directly by the root controller, never in a popover, so it
    // is dismissed directly.
    if (camera) picker.dismissViewControllerAnimated(true, alert);
    else dismissImagePickerController(&picker, alert);
    return;
  }
  const std::string generated = generatedImageName();
  mira::platform::Weak<MiraImageToPDFViewController> weak(this);
  if (camera) {
    // The shot as taken goes to the Pictures folder, and its file's name names the picture.
    std::string name = generated;
    // If the album gives back no path, the generated name stays in use.
    if (media.originalImage) {
      if (std::optional<std::string> saved = UIImage_BuildingBlocks::addToPhotoAlbum(*media.originalImage))
        name = CaptureLastComponent(*saved);
    }
    // The camera route has no preview: the file is written and the workflow started before the
    // picker is told to close.
    didFinishPickingImage(upright.get(), name);
    picker.dismissViewControllerAnimated(true);
    return;
  }
  const std::string libraryName = CaptureLastComponent(media.referenceURL);
  // A reference that is empty or ends in a slash leaves no last component, and the generated name
  // steps in.
  const std::string name = libraryName.empty() ? generated : libraryName;
  // The preview is presented by the same root controller as the phone's picker, so it waits for
  // the dismissal. The picture is captured strongly because the picker's media may be gone by
  // then; this controller is captured weakly, and without it no preview appears.
  dismissImagePickerController(&picker, [weak, upright, name] {
    if (auto self = weak.lock())
      MiraImageOverlayViewController::presentImageOverlayControllerWithImage(upright.get(), name, self.get());
  });
}

void MiraImageToPDFViewController::didCancel(mira::ui::ImagePickerController& picker) {
  // With no completion, a popover is closed with animation.
  dismissImagePickerController(&picker, nullptr);
}

// Closes the picker by the way it was shown. The completion, if given, is run here or passed to
// the dismissal, also when the picker is null or no longer presented, so callers can rely on it
// for their next step.
void MiraImageToPDFViewController::dismissImagePickerController(mira::ui::ImagePickerController* picker,
                                                                std::function<void()> completion) {
  Ref<MiraImageToPDFViewController> keep(this);
  if (CaptureIsTablet() && pickerPopoverController_) {
    // The local reference keeps the popover alive while it closes and the member is cleared. With
    // its delegate cut, it no longer reports back here.
    Ref<MiraBaseUIPopoverController> popover = pickerPopoverController_;
    popover->setDelegate(nullptr);
    // When a completion follows at once, the popover goes without animation, so that the next
    // screen does not meet one still closing.
    popover->dismissPopoverAnimated(!completion);
    pickerPopoverController_ = nullptr;
    if (completion) completion();
    return;
  }
  if (picker && picker->presentingViewController()) {
    picker->dismissViewControllerAnimated(true, std::move(completion));
  } else if (completion) {
    completion();
  }
}

// Called directly for a camera shot and by the preview for a library picture. The image must
// already be upright, since it is encoded as it comes.
void MiraImageToPDFViewController::didFinishPickingImage(mira::platform::Image* image, const std::string& imageName) {
  Ref<MiraImageToPDFViewController> keep(this);
  if (!image) return;
  // The picture's name comes from outside: only its safe form names a file.
  const std::string name = SVServices::safeCloudFileName(imageName).value_or(generatedImageName());
  // The name decides the format, not the picture's data: "cat.png" is written as PNG and "cat.jpg"
  // as JPEG at full quality. A name of another or unknown type ends in the alert with nothing
  // written.
  const std::optional<std::string> mime = NSFileManager_BuildingBlocks::mimeTypeForPath(name);
  std::vector<uint8_t> data;
  if (mime && *mime == NSFileManagerConstants::jpegMimeType()) {
    data = image->jpegData(1.0);
  } else if (mime && *mime == NSFileManagerConstants::pngMimeType()) {
    data = image->pngData();
  } else {
    QorAlertView::showAlertWithTitle("", CaptureText("IDS_CREATE_FAILED_UNSUPPORTED_TYPE"));
    return;
  }
  // A failed encoding ends here without an alert, before the folder is touched.
  if (data.empty()) return;
  const std::string folder = temporaryImageDirPath();
  // Needed each time, because removeTemporaryImageDirectory may have taken the folder away since
  // the last picture.
  mira::platform::FileManager::createDirectory(folder, true);
  // A new file of its own for every picture: a conversion still waiting in the Outbox keeps its
  // picture when another one of the same name comes.
  std::optional<std::string> written = mira::platform::CreateFileExclusive(folder, name, data);
  if (!written) return;
  // The path used from here on is the one returned by the file's creation, not one put together
  // from folder and name. It is recorded only after a successful write, so a failure leaves the
  // previous path in place.
  lastWrittenPath_ = *written;
  QorServicesManager::shared().initiateMakefolioWorkflowForFile(*written, std::nullopt, false, true, nullptr);
}

void MiraImageToPDFViewController::popoverControllerDidDismissPopover(mira::ui::PopoverController&) {
  // Drops the owning reference once the user has closed the popover, so that
  // dismissImagePickerController does not treat it as still open.
  pickerPopoverController_ = nullptr;
}

void MiraImageToPDFViewController::signedOut() {
  // Returns to the first screen at once, and does nothing when this screen is not in a navigation
  // controller.
  if (mira::ui::NavigationController* navigation = navigationController()) navigation->popToRootViewControllerAnimated(false);
}

// The same text as the title set in the constructor; viewDidLoad copies it to the navigation item
// so that both agree.
std::string MiraImageToPDFViewController::navigationItemTitle() { return CaptureText("IDS_IMAGE_TO_PDF_STR"); }
