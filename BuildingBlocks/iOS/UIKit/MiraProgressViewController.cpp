#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Screen.h"

namespace {
constexpr double kLargeIndicatorSize = 37.0;

bool onTablet() { return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad; }
}  // namespace

MiraProgressViewController::MiraProgressViewController(MiraProgressCancelRequestProtocol* owner,
                                                       mira::ui::View* parentView)
    : owner_(owner), parentView_(parentView) {}

MiraProgressViewController::~MiraProgressViewController() { mira::platform::cancelPreviousPerformRequests(this); }

void MiraProgressViewController::loadView() {
  auto v = mira::platform::make<mira::ui::View>();
  v->setBackgroundColor(mira::ui::Color::rgba(0, 0, 0, 0.4));
  progressIndicator_ =
      mira::platform::make<mira::ui::ActivityIndicatorView>(mira::ui::ActivityIndicatorViewStyle::Gray);
  progressIndicator_->setFrame(mira::ui::Rect::make(0, 0, 20, 20));
  progressIndicator_->setAutoresizingMask(mira::ui::FlexibleLeftMargin | mira::ui::FlexibleRightMargin |
                                          mira::ui::FlexibleTopMargin | mira::ui::FlexibleBottomMargin);
  v->addSubview(progressIndicator_.get());
  setView(v.get());
}

void MiraProgressViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  if (progressIndicator_ && !progressIndicator_->isAnimating()) progressIndicator_->startAnimating();
  mira::platform::Weak<MiraProgressViewController> weak(this);
  auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>(this, [weak](mira::ui::GestureRecognizer*) {
    if (auto self = weak.lock(); self && self->owner_) self->owner_->dismissOnTap();
  });
  view()->addGestureRecognizer(tap.get());
  view()->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
}

void MiraProgressViewController::showProgressViewShowingBackground(bool background, double delay) {
  mira::ui::View* v = view();
  auto parent = parentView_.lock();
  v->setFrame(parent ? parent->bounds() : mira::ui::Rect{});
  if (!background) v->setBackgroundColor(mira::ui::Color::clearColor());
  if (progressIndicator_) {
    const double side = onTablet() ? kLargeIndicatorSize : progressIndicator_->frame().size.width;
    const mira::ui::Rect b = v->bounds();
    progressIndicator_->setFrame(
        mira::ui::Rect::make(b.size.width / 2 - side / 2, b.size.height / 2 - side / 2, side, side));
  }
  mira::platform::Weak<MiraProgressViewController> weak(this);
  mira::platform::performAfterDelay(
      this, [weak] {
        if (auto self = weak.lock()) self->showIndicator();
      },
      delay);
}

void MiraProgressViewController::showIndicator() {
  auto parent = parentView_.lock();
  if (!parent) return;
  view()->setFrame(parent->bounds());
  parent->addSubview(view());
}

void MiraProgressViewController::dismissProgressView() {
  mira::platform::cancelPreviousPerformRequests(this);
  if (progressIndicator_) progressIndicator_->stopAnimating();
  if (owner_) owner_->stop();
  progressIndicator_ = nullptr;
  if (isViewLoaded()) view()->removeFromSuperview();
}
