// The container that hosts an input (a date picker, a choice list) in the keyboard's place on a
// phone: it takes the keyboard's size for the device and the orientation (320 x 216 upright and
// 480 x 162 on its side on a phone; 768 x 216 and 1024 x 216 on a tablet), follows the device's
// turns, and keeps an optional overlay image (one per orientation) over whatever it hosts.
#pragma once

#include "platform/foundation/Application.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"

class MiraInputViewContainerView : public mira::ui::View {
 public:
  // Both images or neither; each the container's size for its orientation (a consistency stop
  // otherwise).
  static mira::platform::Ref<MiraInputViewContainerView> initWithOverlayPortraitImage(
      mira::platform::Ref<mira::platform::Image> portrait, mira::platform::Ref<mira::platform::Image> landscape);
  MiraInputViewContainerView(mira::platform::Ref<mira::platform::Image> portrait,
                             mira::platform::Ref<mira::platform::Image> landscape);
  ~MiraInputViewContainerView() override;

  mira::platform::Rect frameForOrientation(mira::platform::InterfaceOrientation orientation) const;
  mira::platform::Image* imageForOrientation(mira::platform::InterfaceOrientation orientation) const;
  mira::ui::ImageView* overlayImageView() const { return overlayImageView_.get(); }
  bool enableInputClicksWhenVisible() const { return true; }

  void didAddSubview(mira::ui::View* subview) override;

 private:
  void orientationWillChange(mira::platform::InterfaceOrientation coming);

  mira::platform::Ref<mira::platform::Image> overlayImagePortait_;
  mira::platform::Ref<mira::platform::Image> overlayImageLandscape_;
  mira::platform::Ref<mira::ui::ImageView> overlayImageView_;
};
