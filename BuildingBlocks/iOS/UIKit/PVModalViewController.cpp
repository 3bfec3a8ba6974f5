#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"

#include <algorithm>
#include <cassert>

#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

BB_DEFINE_CONSTANTS_CLASS(PVModalViewControllerConstants)
#define BB_CONSTANTS_CLASS PVModalViewControllerConstants
PVMODAL_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::InterfaceOrientation;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::View;
using mira::ui::ViewController;

namespace {
Point Centre(const Rect& r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

InterfaceOrientation CurrentOrientation() { return mira::platform::Application::shared().statusBarOrientation(); }

// The end frame of a keyboard notification, when it carries a rectangle.
std::optional<Rect> EndFrame(const mira::platform::Notification& note) {
  const mira::platform::Value& v = note.userInfo[mira::ui::Keyboard::kFrameEndUserInfoKey];
  if (!v.asDictionary()) return std::nullopt;
  const auto x = v["x"].numberValue(), y = v["y"].numberValue(), w = v["width"].numberValue(),
             h = v["height"].numberValue();
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect::make(*x, *y, *w, *h);
}
}  // namespace

PVModalViewController::PVModalViewController(ViewController* child, uint32_t animation,
                                             std::function<void()> completion)
    : child_(child), animation_(animation), completion_(std::move(completion)) {
  assert(animation <= kAnimationSlide && "a modal child arrives with animation 0 or 1");
  auto& centre = mira::platform::NotificationCenter::defaultCenter();
  Weak<PVModalViewController> weak(this);
  keyboardWillShowObserver_ = centre.addObserverForName(
      mira::ui::Keyboard::kWillShowNotification, nullptr, [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillChange(n, true);
      });
  keyboardWillHideObserver_ = centre.addObserverForName(
      mira::ui::Keyboard::kWillHideNotification, nullptr, [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillChange(n, false);
      });
}

PVModalViewController::~PVModalViewController() {
  auto& centre = mira::platform::NotificationCenter::defaultCenter();
  centre.removeObserver(keyboardWillShowObserver_.get());
  centre.removeObserver(keyboardWillHideObserver_.get());
}

void PVModalViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  View* v = view();
  v->setFrame(v->superview() ? v->superview()->bounds() : Rect::make(0, 0, 0, 0));
  v->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  // The parent's screen shows through the curtain.
  v->setBackgroundColor(mira::platform::Color::clearColor());
  v->opaque = false;
  // The curtain takes no touches of its own, and nothing beneath it can be reached.
  auto curtain = mira::platform::make<View>(v->bounds());
  curtain->setBackgroundColor(mira::platform::Color::blackColor());
  curtain->setAlpha(PVModalViewControllerConstants::curtainAlpha());
  curtain->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  v->insertSubviewAtIndex(curtain.get(), 0);
}

void PVModalViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (!child_) return;
  View* childView = child_->view();
  childView->setCenter(Centre(boundsNotObscuredByKeyboard(CurrentOrientation())));
  // A later appearance (the parent came back on screen) finds the child in place.
  if (child_->parentViewController() == this) return;
  if (animation_ == kAnimationNone) {
    UIViewController_BuildingBlocks::addChildViewAndController(*this, child_.get(), view(), childView->frame());
    if (completion_) completion_();
  } else if (animation_ == kAnimationSlide) {
    const Rect f = childView->frame();
    const double h = mainScreenBoundsAdjustedForOrientation(CurrentOrientation()).size.height;
    addChildViewController(child_.get());
    view()->addSubview(childView);
    childView->setFrame(Rect::make(f.origin.x, h, f.size.width, f.size.height));
    Weak<PVModalViewController> weak(this);
    View::animateWithDuration(
        PVModalViewControllerConstants::slideUpSlideDownAnimationDuration(), [&] { childView->setFrame(f); },
        [weak](bool) {
          auto self = weak.lock();
          if (!self) return;
          if (self->child_) self->child_->didMoveToParentViewController(self.get());
          if (self->completion_) self->completion_();
        });
  }
}

void PVModalViewController::removeFromParentViewControllerWithAnimation(uint32_t animation,
                                                                        std::function<void()> completion) {
  assert(animation <= kAnimationSlide && "a modal child leaves with animation 0 or 1");
  Ref<PVModalViewController> keep(this);
  if (animation == kAnimationNone) {
    UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*this);
    if (completion) completion();
  } else if (animation == kAnimationSlide) {
    View* childView = child_ ? child_->view() : nullptr;
    const double h = mainScreenBoundsAdjustedForOrientation(CurrentOrientation()).size.height;
    View::animateWithDuration(
        PVModalViewControllerConstants::slideUpSlideDownAnimationDuration(),
        [&] {
          if (!childView) return;
          const Rect f = childView->frame();
          childView->setFrame(Rect::make(f.origin.x, h, f.size.width, f.size.height));
        },
        [keep, completion = std::move(completion)](bool) {
          UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*keep);
          if (completion) completion();
        });
  }
}

void PVModalViewController::keyboardWillChange(const mira::platform::Notification& note, bool showing) {
  if (showing) {
    // A notification without a usable end frame leaves the dialog where it is.
    const std::optional<Rect> end = EndFrame(note);
    if (!end) return;
    keyboardHeight_ = std::max(0.0, std::min(end->size.width, end->size.height));
  } else {
    keyboardHeight_ = 0;
  }
  centreChild(CurrentOrientation(), PVModalViewControllerConstants::keyboardShowHideAdjustmentAnimationDuration());
}

void PVModalViewController::centreChild(InterfaceOrientation orientation, double duration) {
  if (!child_ || !isViewLoaded() || !child_->isViewLoaded()) return;
  View* childView = child_->view();
  const Point target = Centre(boundsNotObscuredByKeyboard(orientation));
  View::animateWithDuration(duration, [&] { childView->setCenter(target); });
}

void PVModalViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
  ViewController::willRotateToInterfaceOrientation(orientation, duration);
  Weak<PVModalViewController> weak(this);
  mira::platform::RunLoop::main().perform([weak, orientation, duration] {
    if (auto self = weak.lock()) self->centreChild(orientation, duration);
  });
}

Rect PVModalViewController::mainScreenBoundsAdjustedForOrientation(InterfaceOrientation orientation) {
  Rect b = mira::ui::Screen::mainScreen().bounds();
  const bool landscape =
      orientation == InterfaceOrientation::LandscapeRight || orientation == InterfaceOrientation::LandscapeLeft;
  if (landscape && UIDevice_BuildingBlocks::isSystemVersionLessThanVersion("8")) std::swap(b.size.width, b.size.height);
  return b;
}

Rect PVModalViewController::keyboardFrame(InterfaceOrientation orientation) {
  const Rect screen = mainScreenBoundsAdjustedForOrientation(orientation);
  const Rect band = Rect::make(screen.origin.x, screen.size.height - keyboardHeight_, screen.size.width, keyboardHeight_);
  View* from = nullptr;
  if (View* v = view(); v->window()) {
    if (auto* root = dynamic_cast<ViewController*>(v->window()->rootViewController.get())) from = root->view();
  }
  return view()->convertRectFromView(band, from);
}

Rect PVModalViewController::boundsNotObscuredByKeyboard(InterfaceOrientation orientation) {
  Rect b = view()->bounds();
  if (keyboardHeight_ > 0) {
    const double top = keyboardFrame(orientation).origin.y;
    if (b.origin.y < top) b.size.height = top - b.origin.y;
  }
  return b;
}

// ---- UIViewController(Parenting) ----

void UIViewController_Parenting::addModalChildViewController(ViewController& parent, ViewController* child,
                                                            uint32_t animation, std::function<void()> completion) {
  if (!UIApplication_QorUtils::isTablet()) MIRA_CONSISTENCY_FAILURE();
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(PVModalViewController::kWillAddNotification,
                                                                          nullptr);
  auto modal = mira::platform::make<PVModalViewController>(child, animation, std::move(completion));
  UIViewController_BuildingBlocks::addChildViewAndController(parent, modal.get());
}

void UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(
    ViewController& child, uint32_t animation, std::function<void()> completion) {
  if (!UIApplication_QorUtils::isTablet()) MIRA_CONSISTENCY_FAILURE();
  ViewController* parent = child.parentViewController();
  if (!parent) return;
  auto* modal = dynamic_cast<PVModalViewController*>(parent);
  if (!modal) MIRA_CONSISTENCY_FAILURE();
  modal->removeFromParentViewControllerWithAnimation(animation, std::move(completion));
}
