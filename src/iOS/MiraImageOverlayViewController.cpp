/*
 * Shows one picked picture over the app and reports the choice through a delegate. The static
 * presenter builds the controller and hands it to the root controller; loadView then lays out the
 * picture and an untitled toolbar, and viewDidLoad fills in titles and picture, so it depends on
 * the items loadView made. Both buttons end in a dismissal, and the convert button calls the
 * delegate first. Views and bar items are kept weakly, while the toolbar and the picture are owned
 * here.
 */
#include "reader_ios_src/MiraImageOverlayViewController.h"

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"
#include "talvoreader/iOS/MiraApp.h"

BB_DEFINE_CONSTANTS_CLASS(MiraImageOverlayViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraImageOverlayViewControllerConstants
MIRA_IMAGE_OVERLAY_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;
using mira::ui::BarButtonItem;

mira::platform::Ref<mira::ui::Label> MiraTitleLabelWithText(const std::string& text, double fontSize) {
  auto label = mira::platform::make<mira::ui::Label>(mira::platform::Rect{});
  label->setBackgroundColor(mira::platform::Color::clearColor());
  label->setTextAlignment(mira::platform::TextAlignment::Center);
  label->setTextColor(mira::platform::Color::whiteColor());
  label->setFont(mira::platform::Font::boldSystemFontOfSize(fontSize));
  label->setText(text);
  label->sizeToFit();
  return label;
}

void MiraImageOverlayViewController::presentImageOverlayControllerWithImage(mira::platform::Image* image,
                                                                            const std::string& imageName,
                                                                            MiraImageOverlayViewControllerDelegate* delegate) {
  auto preview = mira::platform::make<MiraImageOverlayViewController>(image, imageName, delegate);
  // Without a root view controller nothing is shown, and the preview goes away with the local
  // reference on return.
  auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController());
  if (root) root->presentViewController(preview.get(), true);
}

MiraImageOverlayViewController::MiraImageOverlayViewController(mira::platform::Image* image, std::string imageName,
                                                               MiraImageOverlayViewControllerDelegate* delegate)
    : image_(image), imageName_(std::move(imageName)), delegate_(delegate) {
  // A platform object gets a weak reference beside the raw pointer, so its end can be noticed. A
  // delegate of another kind is known only by the raw pointer and must outlive this screen.
  if (auto* object = dynamic_cast<mira::platform::Object*>(delegate)) {
    delegateObject_ = object;
    delegateIsObject_ = true;
  }
  modalPresentationStyle = mira::ui::ModalPresentationStyle::FullScreen;
}

MiraImageOverlayViewController::~MiraImageOverlayViewController() = default;

MiraImageOverlayViewControllerDelegate* MiraImageOverlayViewController::delegate() const {
  // The flag tells an object that has gone from a delegate that never was an object: in both cases
  // the weak reference is empty, but only in the first is the raw pointer stale.
  if (delegateIsObject_ && !delegateObject_.lock()) return nullptr;
  return delegate_;
}

// The picture fills the screen above the toolbar, on black.
void MiraImageOverlayViewController::loadView() {
  const mira::platform::Rect bounds = mira::ui::Screen::mainScreen().bounds();
  auto root = mira::platform::make<mira::ui::View>(bounds);
  root->setBackgroundColor(mira::platform::Color::blackColor());
  const double barHeight = mira::ui::Toolbar::kHeight;
  auto picture = mira::platform::make<mira::ui::ImageView>(
      mira::platform::Rect::make(0, 0, bounds.size.width, bounds.size.height - barHeight));
  // Both sizes stretch with the root view, while the toolbar's flexible top margin keeps it at the
  // bottom edge with its height unchanged.
  picture->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  picture->setBackgroundColor(mira::platform::Color::blackColor());
  root->addSubview(picture.get());
  imageView_ = mira::platform::Weak<mira::ui::ImageView>(picture.get());

  toolbar_ = mira::platform::make<mira::ui::Toolbar>(
      mira::platform::Rect::make(0, bounds.size.height - barHeight, bounds.size.width, barHeight));
  toolbar_->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleTopMargin);
  toolbar_->setBarStyle(mira::ui::BarStyle::Black);
  // The handlers belong to items held by the toolbar, which this controller owns. A strong capture
  // would close a cycle and keep the controller alive.
  mira::platform::Weak<MiraImageOverlayViewController> weak(this);
  auto cancel = mira::platform::make<BarButtonItem>(std::string(), [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->cancelButton_TouchUpInside();
  });
  auto convert = mira::platform::make<BarButtonItem>(std::string(), [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->convertButton_TouchUpInside();
  });
  cancelButton_ = mira::platform::Weak<BarButtonItem>(cancel.get());
  convertButton_ = mira::platform::Weak<BarButtonItem>(convert.get());
  // The toolbar's hold on the items keeps the weak references set above valid once the local ones
  // end.
  toolbar_->setItems({cancel, BarButtonItem::flexibleSpace(), convert});
  root->addSubview(toolbar_.get());
  bottomToolbar_ = mira::platform::Weak<mira::ui::Toolbar>(toolbar_.get());
  setView(root.get());
}

void MiraImageOverlayViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  // The title label is the custom view of its bar item, which sits between the two buttons.
  Ref<mira::ui::Label> label =
      MiraTitleLabelWithText(talvoreader::QorGetLocalizedString("IDS_PREVIEW_STR"), MiraImageOverlayViewControllerConstants::labelFontSize());
  auto title = mira::platform::make<BarButtonItem>(label.get());
  // Strong references are taken before setItems replaces the toolbar's list, so the two buttons
  // live through the exchange.
  auto cancel = cancelButton_.lock();
  auto convert = convertButton_.lock();
  if (!cancel || !convert) MIRA_CONSISTENCY_FAILURE();
  cancel->setTitle(talvoreader::QorGetLocalizedString("IDS_CANCEL_STR"));
  cancel->accessibilityLabel = cancel->title();
  convert->setTitle(talvoreader::QorGetLocalizedString("IDS_MAKE_FOLIO_COMMAND"));
  convert->accessibilityLabel = convert->title();
  previewLabel_ = mira::platform::Weak<BarButtonItem>(title.get());
  toolbar_->setItems({cancel, BarButtonItem::flexibleSpace(), title, BarButtonItem::flexibleSpace(), convert});
  if (mira::ui::ImageView* picture = imageView()) {
    // The whole picture stays visible in its proportions: 4000 by 3000 in an area of 400 by 800 is
    // scaled by 0.1 to 400 by 300, with black above and below.
    picture->contentMode = mira::ui::ContentMode::ScaleAspectFit;
    picture->setImage(image_);
  }
}

void MiraImageOverlayViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  // Both guards are keyed by this controller and must be ended with the same key, which
  // viewDidDisappear does.
  MiraPreventExternalOpen::beginFor(this);
  MiraPreventToolbarFade::beginFor(this);
}

void MiraImageOverlayViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  MiraPreventExternalOpen::endFor(this);
  MiraPreventToolbarFade::endFor(this);
}

void MiraImageOverlayViewController::convertButton_TouchUpInside() {
  // The delegate's work or the dismissal may drop the last outside reference, so the controller
  // holds itself until the method returns.
  Ref<MiraImageOverlayViewController> keep(this);
  // The delegate is looked up at the tap; if it has gone meanwhile, the picture is dropped and the
  // preview just closes.
  if (MiraImageOverlayViewControllerDelegate* d = delegate()) d->didFinishPickingImage(image_.get(), imageName_);
  dismissViewControllerAnimated(true);
}

void MiraImageOverlayViewController::cancelButton_TouchUpInside() {
  Ref<MiraImageOverlayViewController> keep(this);
  dismissViewControllerAnimated(true);
}
