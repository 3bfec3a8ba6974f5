/*
 * Sizes the container from a small table of device idiom and orientation, and swaps the overlay
 * image when the status bar is about to turn. The constructor checks both images against that same
 * table, takes the size for the current orientation, adds the overlay and only then subscribes to
 * the notification. Later turns go through orientationWillChange, which uses the orientation
 * carried by the notification because the status bar has not changed yet.
 */
#include "forms_ui/MiraInputViewContainerView.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Screen.h"

using mira::platform::Application;
using mira::platform::Image;
using mira::platform::InterfaceOrientation;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;

namespace {

bool isUpright(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

Size sizeFor(InterfaceOrientation o) {
  const bool portrait = isUpright(o);
  switch (mira::ui::Screen::mainScreen().profile().idiom) {
    case mira::platform::UserInterfaceIdiom::Phone: return portrait ? Size{320, 216} : Size{480, 162};
    case mira::platform::UserInterfaceIdiom::Pad: return portrait ? Size{768, 216} : Size{1024, 216};
  }
  // An idiom outside the two cases gets an empty size, which a pair of real overlay images then
  // fails to match.
  return Size{0, 0};
}

}  // namespace

Ref<MiraInputViewContainerView> MiraInputViewContainerView::initWithOverlayPortraitImage(Ref<Image> portrait,
                                                                                         Ref<Image> landscape) {
  return mira::platform::make<MiraInputViewContainerView>(std::move(portrait), std::move(landscape));
}

MiraInputViewContainerView::MiraInputViewContainerView(Ref<Image> portrait, Ref<Image> landscape)
    : overlayImagePortait_(std::move(portrait)), overlayImageLandscape_(std::move(landscape)) {
  if (bool(overlayImagePortait_) != bool(overlayImageLandscape_)) MIRA_CONSISTENCY_FAILURE();
  // The pair rule above makes testing the portrait image enough before both are dereferenced.
  // LandscapeLeft stands for either sideways orientation, as sizeFor only asks whether it is
  // upright. On a phone, a 480 x 216 landscape image stops here because 480 x 162 is wanted.
  if (overlayImagePortait_ && (overlayImagePortait_->size() != sizeFor(InterfaceOrientation::Portrait) ||
                               overlayImageLandscape_->size() != sizeFor(InterfaceOrientation::LandscapeLeft)))
    MIRA_CONSISTENCY_FAILURE();
  const InterfaceOrientation o = Application::shared().statusBarOrientation();
  setFrame(frameForOrientation(o));
  autoresizesSubviews = true;
  if (overlayImagePortait_) {
    overlayImageView_ = mira::platform::make<mira::ui::ImageView>(Ref<Image>(imageForOrientation(o)));
    overlayImageView_->setFrame(bounds());
    // The overlay stretches with the container, so a turn has to replace only its image, not its
    // frame.
    overlayImageView_->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
    addSubview(overlayImageView_.get());
  }
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, Application::kWillChangeStatusBarOrientationNotification, nullptr,
      [this](const mira::platform::Notification& n) {
        // A notification without an orientation is ignored and the present size stays.
        const auto coming = n.userInfo[Application::kStatusBarOrientationUserInfoKey].asInteger();
        if (coming) orientationWillChange(static_cast<InterfaceOrientation>(*coming));
      });
}

MiraInputViewContainerView::~MiraInputViewContainerView() {
  // The observer captured a raw this, so it must be gone before the object is.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

Rect MiraInputViewContainerView::frameForOrientation(InterfaceOrientation orientation) const {
  // Only the size follows the orientation; the origin stays where the host put it.
  return Rect{frame().origin, sizeFor(orientation)};
}

Image* MiraInputViewContainerView::imageForOrientation(InterfaceOrientation orientation) const {
  return (isUpright(orientation) ? overlayImagePortait_ : overlayImageLandscape_).get();
}

void MiraInputViewContainerView::orientationWillChange(InterfaceOrientation coming) {
  setFrame(frameForOrientation(coming));
  if (overlayImageView_) overlayImageView_->setImage(Ref<Image>(imageForOrientation(coming)));
}

void MiraInputViewContainerView::didAddSubview(mira::ui::View* subview) {
  // A newly added view lands on top, so the overlay is raised again. The overlay's own insertion
  // is skipped, as overlayImageView_ is set before addSubview.
  if (overlayImageView_ && subview != overlayImageView_.get()) bringSubviewToFront(overlayImageView_.get());
}
