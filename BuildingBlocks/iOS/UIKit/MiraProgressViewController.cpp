/*
 * Shows an activity indicator after a delay and takes it away on dismissal, in two variants. The
 * first covers a given parent view, passes taps to its owner and tells the owner to stop when
 * dismissed; the second puts only a bare indicator on the root view and has no owner. Both
 * schedule showIndicator as a delayed request on themselves, and dismissal cancels that request,
 * so work that ends before the delay shows nothing. Dismissal also drops the indicator, so a
 * controller serves for one showing.
 */
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"

#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/Window.h"

BB_DEFINE_CONSTANTS_CLASS(MiraProgressViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraProgressViewControllerConstants
MIRA_PROGRESS_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::ActivityIndicatorView;
using mira::ui::ActivityIndicatorViewStyle;

namespace {

// Null when there is no key window or its root is not a view controller; both callers test for it.
mira::ui::ViewController* RootViewController() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  return window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
}

// Steps shared by both controllers: the indicator's style by background and idiom, the large size
// on a tablet with the top-left corner kept.
void StyleIndicator(mira::ui::View* view, ActivityIndicatorView* indicator, bool background) {
  const bool tablet = UIApplication_QorUtils::isTablet();
  // With a background the view keeps its own colour and only the indicator turns white; without
  // one the view becomes clear and the indicator keeps the style it was made with.
  if (background) {
    if (indicator)
      indicator->setActivityIndicatorViewStyle(tablet ? ActivityIndicatorViewStyle::WhiteLarge
                                                      : ActivityIndicatorViewStyle::White);
  } else {
    view->setBackgroundColor(mira::platform::Color::clearColor());
  }
  if (tablet && indicator) {
    const double side = MiraProgressViewControllerConstants::largeProgressIndicatorSize();
    const Rect f = indicator->frame();
    indicator->setFrame(Rect::make(f.origin.x, f.origin.y, side, side));
  }
}

}  // namespace

// ---- MiraProgressViewController ----

MiraProgressViewController::MiraProgressViewController(MiraProgressCancelRequestProtocol* owner,
                                                       mira::ui::View* parentView)
    : owner_(owner), parentView_(parentView) {
  // The protocol pointer alone cannot tell whether its owner still exists. When the owner is also
  // a platform object, a weak reference tracks it; any other owner has to outlive this controller.
  if (auto* object = dynamic_cast<mira::platform::Object*>(owner)) {
    ownerObject_ = object;
    ownerIsObject_ = true;
  }
}

MiraProgressViewController::~MiraProgressViewController() { mira::platform::cancelPreviousPerformRequests(this); }

// Gives null once a tracked owner has gone, so callers test the result before each use.
MiraProgressCancelRequestProtocol* MiraProgressViewController::viewController() const {
  if (ownerIsObject_ && !ownerObject_.lock()) return nullptr;
  return owner_;
}

void MiraProgressViewController::loadView() {
  auto v = mira::platform::make<mira::ui::View>(Rect::make(0, 0, 100, 100));
  v->setBackgroundColor(mira::platform::Color::rgba(0, 0, 0, 0.4));
  progressIndicator_ = mira::platform::make<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  // 40 plus half of 20 is 50, the middle of the 100 by 100 view; the four flexible margins keep it
  // centred when the view takes the parent's size.
  progressIndicator_->setFrame(Rect::make(40, 40, 20, 20));
  progressIndicator_->setAutoresizingMask(mira::ui::FlexibleLeftMargin | mira::ui::FlexibleRightMargin |
                                          mira::ui::FlexibleTopMargin | mira::ui::FlexibleBottomMargin);
  v->addSubview(progressIndicator_.get());
  setView(v.get());
}

void MiraProgressViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  if (progressIndicator_ && !progressIndicator_->isAnimating()) progressIndicator_->startAnimating();
  // The view holds the recognizer and the recognizer holds this closure, so a strong reference
  // here would keep the controller alive through its own view.
  Weak<MiraProgressViewController> weak(this);
  auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>(this, [weak](mira::ui::GestureRecognizer* r) {
    if (auto self = weak.lock()) self->handleTap(r);
  });
  view()->addGestureRecognizer(tap.get());
  view()->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
}

void MiraProgressViewController::handleTap(mira::ui::GestureRecognizer*) {
  if (MiraProgressCancelRequestProtocol* owner = viewController()) owner->dismissOnTap();
}

void MiraProgressViewController::showProgressViewShowingBackground(bool background, double delay) {
  // Asked for first because loading the view creates the indicator that is styled below.
  mira::ui::View* v = view();
  const Ref<mira::ui::View> parent = parentView_.lock();
  v->setFrame(parent ? parent->bounds() : Rect{});
  StyleIndicator(v, progressIndicator_.get(), background);
  Weak<MiraProgressViewController> weak(this);
  mira::platform::performAfterDelay(
      this,
      [weak] {
        if (auto self = weak.lock()) self->showIndicator();
      },
      delay);
}

void MiraProgressViewController::showIndicator() {
  // The parent may have gone or changed size during the delay, so it is looked up again and its
  // bounds are read afresh.
  const Ref<mira::ui::View> parent = parentView_.lock();
  if (!parent) return;
  view()->setFrame(parent->bounds());
  parent->addSubview(view());
}

void MiraProgressViewController::dismissProgressView() {
  // The owner may drop its reference to this controller inside stop, while the lines after that
  // call still use members.
  Ref<MiraProgressViewController> keep(this);
  mira::platform::cancelPreviousPerformRequests(this);
  if (progressIndicator_) progressIndicator_->stopAnimating();
  // The owner is told to stop on every dismissal, even when the delay had not passed and nothing
  // was on screen.
  if (MiraProgressCancelRequestProtocol* owner = viewController()) owner->stop();
  progressIndicator_ = nullptr;
  if (isViewLoaded()) view()->removeFromSuperview();
}

// ---- PVProgressNoCancelViewController ----

PVProgressNoCancelViewController::PVProgressNoCancelViewController(mira::ui::ViewController* controller) {
  // Without a controller the bounds are empty, which puts the indicator at the origin.
  const Rect b = controller ? controller->view()->bounds() : Rect{};
  progressIndicator_ = mira::platform::make<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  progressIndicator_->setFrame(Rect::make(b.size.width / 2, b.size.height / 2, 25, 25));
  // Started before view() is first asked for, so the viewDidLoad that this triggers finds it
  // already animating.
  progressIndicator_->startAnimating();
  view()->addSubview(progressIndicator_.get());
}

PVProgressNoCancelViewController::~PVProgressNoCancelViewController() {
  mira::platform::cancelPreviousPerformRequests(this);
}

void PVProgressNoCancelViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  if (progressIndicator_ && !progressIndicator_->isAnimating()) progressIndicator_->startAnimating();
}

void PVProgressNoCancelViewController::showProgressViewShowingBackground(bool background, double delay) {
  // Without a root view controller the view keeps the frame it has.
  if (mira::ui::ViewController* root = RootViewController()) view()->setFrame(root->view()->bounds());
  StyleIndicator(view(), progressIndicator_.get(), background);
  Weak<PVProgressNoCancelViewController> weak(this);
  mira::platform::performAfterDelay(
      this,
      [weak] {
        if (auto self = weak.lock()) self->showIndicator();
      },
      delay);
}

void PVProgressNoCancelViewController::showIndicator() {
  mira::ui::ViewController* root = RootViewController();
  // Only the indicator moves to the root view; this controller's own view is not added, so it does
  // not cover the screen. After a dismissal the indicator is null and nothing is added.
  if (root && progressIndicator_) root->view()->addSubview(progressIndicator_.get());
}

void PVProgressNoCancelViewController::dismissProgressView() {
  // Keeps the controller alive to the last line, even if cancelling the request or removing the
  // views releases it.
  Ref<PVProgressNoCancelViewController> keep(this);
  mira::platform::cancelPreviousPerformRequests(this);
  if (progressIndicator_) {
    progressIndicator_->stopAnimating();
    // The indicator may sit in the root view by now, so removing this controller's view would not
    // take it away.
    progressIndicator_->removeFromSuperview();
  }
  progressIndicator_ = nullptr;
  if (isViewLoaded()) view()->removeFromSuperview();
}
