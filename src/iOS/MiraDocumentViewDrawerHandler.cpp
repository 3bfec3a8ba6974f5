/*
 * Slides one side drawer in and out at an edge of the document controller's root view. Two
 * constraints define its place: outsideConstraint_ pins the container's outer edge to the root's
 * edge (open), insideConstraint_ pins its inner edge to that same edge (closed, just off screen).
 * The build step makes the views, constraints and recognizers once; an overlay drawer lies over
 * the pages and gets gestures, any other pushes the edge of the pages view. Pans shift only the
 * constant of the installed constraint; on release they, like the timers, swipe and tap, go
 * through setDrawerVisible, which swaps the two.
 */
#include "reader_ios_src/MiraDocumentViewDrawerHandler.h"

#include <algorithm>
#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIScrollView+RODEdurav.h"
#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "delegateblocks/UIGestureRecognizer+DelegateBlocks.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/ScrollView.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraDocumentViewDrawerHandlerConstants.h"

using mira::platform::Point;
using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::GestureRecognizer;
using mira::ui::GestureRecognizerState;
using mira::ui::LayoutAttribute;
using mira::ui::LayoutConstraint;
using mira::ui::LayoutRelation;
using mira::ui::View;

namespace {

// The translation already applied by the pan under an open overlay drawer: one value for every
// drawer of the process, as only one such pan runs at a time.
Point gRememberedTranslation;

// Reads as first.a = second.b + constant. A fixed width passes a null second view with
// NotAnAttribute, so the constant alone is the width.
Ref<LayoutConstraint> Constraint(View* first, LayoutAttribute a, View* second, LayoutAttribute b, double constant = 0) {
  return LayoutConstraint::constraintWithItem(first, a, LayoutRelation::Equal, second, b, 1, constant);
}

// Gives the recognizer a block-based delegate; any other delegate is a programming error.
void UseBlocks(GestureRecognizer& recognizer) {
  UIGestureRecognizer_DelegateBlocks::useBlocksForDelegate(recognizer);
  if (!dynamic_cast<UIGestureRecognizerDelegateBlocks*>(recognizer.delegate)) MIRA_CONSISTENCY_FAILURE();
}

}  // namespace

// Null in gives null out, but a controller that does not adopt the protocol is a consistency
// failure, so callers need to test for null only.
MiraDocumentViewControllerDrawerController* MiraDrawerProtocolOf(mira::ui::ViewController* controller) {
  if (!controller) return nullptr;
  auto* drawer = dynamic_cast<MiraDocumentViewControllerDrawerController*>(controller);
  if (!drawer) MIRA_CONSISTENCY_FAILURE();
  return drawer;
}

Ref<MiraDocumentViewDrawerHandler> MiraDocumentViewDrawerHandler::initWithDocumentViewController(
    MiraDocumentViewControllerBase* controller, mira::ui::ViewController* drawerController, bool onLeft) {
  // The handler is held by a Ref before build runs, because build makes weak references to it and,
  // for a side drawer visible from the start, locks one before it returns.
  auto handler = Ref<MiraDocumentViewDrawerHandler>::adopt(new MiraDocumentViewDrawerHandler());
  handler->build(controller, drawerController, onLeft);
  return handler;
}

MiraDocumentViewDrawerHandler::~MiraDocumentViewDrawerHandler() {
  if (hideTimer_) hideTimer_->invalidate();
  if (showTimer_) showTimer_->invalidate();
}

// The edge of the drawer that faces the screen border. With layoutAttributeInside it lets the rest
// of the code be written once for both sides.
LayoutAttribute MiraDocumentViewDrawerHandler::layoutAttributeOutside() const {
  return onLeft_ ? LayoutAttribute::Leading : LayoutAttribute::Trailing;
}

LayoutAttribute MiraDocumentViewDrawerHandler::layoutAttributeInside() const {
  return onLeft_ ? LayoutAttribute::Trailing : LayoutAttribute::Leading;
}

MiraDocumentViewControllerDrawerController* MiraDocumentViewDrawerHandler::drawer() const {
  return MiraDrawerProtocolOf(drawerController());
}

View* MiraDocumentViewDrawerHandler::rootView() const {
  MiraDocumentViewControllerBase* controller = docViewController();
  return controller ? controller->view() : nullptr;
}

// There is no separate flag: the drawer counts as open while this very outsideConstraint_ object
// is installed on the root. A pull from the edge still counts as closed until it is released,
// since it only shifts insideConstraint_.
bool MiraDocumentViewDrawerHandler::isDrawerVisible() const {
  View* root = rootView();
  if (!root || !outsideConstraint_) return false;
  const auto& installed = root->constraints();
  return std::any_of(installed.begin(), installed.end(),
                     [&](const Ref<LayoutConstraint>& c) { return c.get() == outsideConstraint_.get(); });
}

// Runs once, with both controllers non-null. The order matters: the container must exist before
// the dismissal band and the pages view can be pinned to it, and all constraints must exist before
// the drawer is first shown.
void MiraDocumentViewDrawerHandler::build(MiraDocumentViewControllerBase* controller,
                                          mira::ui::ViewController* drawerController, bool onLeft) {
  docViewController_ = controller;
  drawerController_ = drawerController;
  onLeft_ = onLeft;
  MiraDocumentViewControllerDrawerController* content = MiraDrawerProtocolOf(drawerController);
  View* root = controller->view();
  const LayoutAttribute outside = layoutAttributeOutside(), inside = layoutAttributeInside();
  const bool overlay = content->overlay();
  // The blocks below outlive this call inside recognizers and timers. They lock this reference
  // when they run and do nothing, or refuse the gesture, once the handler is gone.
  Weak<MiraDocumentViewDrawerHandler> weak(this);

  if (overlay) {
    // The strip at the screen edge that starts a pull.
    edgeView_ = mira::platform::make<View>();
    // Otherwise the view's frame would be turned into constraints of its own, which would conflict
    // with those added here.
    edgeView_->translatesAutoresizingMaskIntoConstraints = false;
    // Added to the root first, because a constraint between two views needs them in one view
    // hierarchy.
    root->addSubview(edgeView_.get());
    root->addConstraints({Constraint(edgeView_.get(), outside, root, outside),
                          Constraint(edgeView_.get(), LayoutAttribute::Top, root, LayoutAttribute::Top),
                          Constraint(edgeView_.get(), LayoutAttribute::Bottom, root, LayoutAttribute::Bottom),
                          Constraint(edgeView_.get(), LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute,
                                     MiraDocumentViewDrawerHandlerConstants::edgeWidth())});
    auto pan = mira::platform::make<mira::ui::PanGestureRecognizer>(
        this, [this](GestureRecognizer* r) { edgeViewRecognizer(r); });
    UseBlocks(*pan);
    // The drawer is asked at every attempted pull, so it may change its answer over time.
    UIGestureRecognizer_DelegateBlocks::onShouldBegin(*pan, [weak](GestureRecognizer*) {
      const Ref<MiraDocumentViewDrawerHandler> self = weak.lock();
      MiraDocumentViewControllerDrawerController* d = self ? self->drawer() : nullptr;
      return d && d->allowedToShow();
    });
    edgeView_->addGestureRecognizer(pan.get());
  }

  // The container of the drawer controller's view, just outside the screen to begin with.
  containerView_ = mira::platform::make<View>();
  containerView_->autoresizesSubviews = true;
  containerView_->translatesAutoresizingMaskIntoConstraints = false;
  root->addSubview(containerView_.get());
  // Made here but not installed; insideConstraint_ is, so the drawer starts closed. For a left
  // drawer 300 wide, the inside constraint puts the container at x -300 to 0 and the outside one
  // at 0 to 300.
  outsideConstraint_ = Constraint(containerView_.get(), outside, root, outside);
  insideConstraint_ = Constraint(containerView_.get(), inside, root, outside);
  topConstraint_ = Constraint(containerView_.get(), LayoutAttribute::Top, root, LayoutAttribute::Top);
  bottomConstraint_ = Constraint(containerView_.get(), LayoutAttribute::Bottom, root, LayoutAttribute::Bottom);
  widthConstraint_ =
      Constraint(containerView_.get(), LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute, 0);
  root->addConstraint(insideConstraint_);
  root->addConstraint(topConstraint_);
  root->addConstraint(bottomConstraint_);
  containerView_->addConstraint(widthConstraint_);
  // Replaces the zero width with the drawer's own. The layout pass after it gives the container
  // its real frame before the drawer's view is put into it.
  updateDrawerSize();
  root->layoutIfNeeded();
  UIViewController_BuildingBlocks::addChildViewAndController(*controller, drawerController, containerView_.get());

  if (overlay) {
    auto pan = mira::platform::make<mira::ui::PanGestureRecognizer>(
        this, [this](GestureRecognizer* r) { containerViewRecognizer(r); });
    UseBlocks(*pan);
    // A pan on the open drawer closes it only if the drawer may be hidden and accepts the touch
    // point, given in the coordinates of the drawer's own view. This leaves the drawer a say over
    // pans on its own content.
    UIGestureRecognizer_DelegateBlocks::onShouldBegin(*pan, [weak](GestureRecognizer* r) {
      const Ref<MiraDocumentViewDrawerHandler> self = weak.lock();
      MiraDocumentViewControllerDrawerController* d = self ? self->drawer() : nullptr;
      if (!d || !d->allowedToHide()) return false;
      mira::ui::ViewController* content = self->drawerController();
      return d->shouldBeginSlidingGestureAtPoint(r->locationInView(content ? content->view() : nullptr));
    });
    containerView_->addGestureRecognizer(pan.get());

    // The band beside the open drawer that takes the dismissing gestures.
    dismissalView_ = mira::platform::make<View>();
    // Off until the drawer is open. While it is closed the band lies over the pages at the screen
    // edge and would take their touches.
    dismissalView_->userInteractionEnabled = false;
    dismissalView_->translatesAutoresizingMaskIntoConstraints = false;
    root->addSubview(dismissalView_.get());
    // Pinned to the container's inner edge, so the band moves with the drawer: beside an open left
    // drawer 300 wide it starts at x 300.
    root->addConstraints(
        {Constraint(dismissalView_.get(), outside, containerView_.get(), inside),
         Constraint(dismissalView_.get(), LayoutAttribute::Top, containerView_.get(), LayoutAttribute::Top),
         Constraint(dismissalView_.get(), LayoutAttribute::Bottom, containerView_.get(), LayoutAttribute::Bottom),
         Constraint(dismissalView_.get(), LayoutAttribute::Width, nullptr, LayoutAttribute::NotAnAttribute,
                    MiraDocumentViewDrawerHandlerConstants::dismissalViewWidth())});
    auto swipe = mira::platform::make<mira::ui::SwipeGestureRecognizer>(
        this, [this](GestureRecognizer* r) { dismissalViewSwipeRecognizer(r); });
    // The swipe points towards the edge the drawer leaves by.
    swipe->direction = onLeft ? mira::ui::SwipeDirectionLeft : mira::ui::SwipeDirectionRight;
    auto panPages = mira::platform::make<mira::ui::PanGestureRecognizer>(
        this, [this](GestureRecognizer* r) { panActiveScrollView(r); });
    for (GestureRecognizer* r : {static_cast<GestureRecognizer*>(swipe.get()), static_cast<GestureRecognizer*>(panPages.get())}) {
      UseBlocks(*r);
      // Lets the swipe and the pan on the band run together, so that a pan scrolling the pages
      // does not keep the swipe from closing the drawer. Recognizers of other views are not
      // included.
      UIGestureRecognizer_DelegateBlocks::onShouldRecognizeSimultaneouslyWithGestureRecognizer(
          *r, [](GestureRecognizer* self, GestureRecognizer* other) { return other && other->view() == self->view(); });
      dismissalView_->addGestureRecognizer(r);
    }
    auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>(
        this, [this](GestureRecognizer* r) { dismissalViewTapRecognizer(r); });
    dismissalView_->addGestureRecognizer(tap.get());
  } else {
    // Beside the pages: the pages view's edge on this side follows the container instead of the root.
    if (onLeft) {
      // The old pin has to go first: with a drawer 300 wide open, the pages' leading edge would
      // otherwise have to be at both 0 and 300.
      if (LayoutConstraint* leading = controller->pagesViewLayoutConstraintLeading()) root->removeConstraint(leading);
      root->addConstraint(Constraint(controller->pagesView(), LayoutAttribute::Leading, containerView_.get(),
                                     LayoutAttribute::Trailing));
    } else {
      if (LayoutConstraint* trailing = controller->pagesViewLayoutConstraintTrailing()) root->removeConstraint(trailing);
      root->addConstraint(Constraint(controller->pagesView(), LayoutAttribute::Trailing, containerView_.get(),
                                     LayoutAttribute::Leading));
    }
  }

  if (content->initiallyVisible()) {
    if (overlay) {
      // An overlay slides in shortly after build has returned; a drawer beside the pages is put in
      // place at once, so the pages start with their final width.
      showTimer_ = mira::platform::Timer::scheduledTimerWithTimeInterval(0.1, false, [weak](mira::platform::Timer&) {
        if (const Ref<MiraDocumentViewDrawerHandler> self = weak.lock()) self->setDrawerVisible(true, true, nullptr);
      });
    } else {
      setDrawerVisible(true, false, nullptr);
    }
  }

  if (content->hidesAfterDelay()) {
    // The countdown starts here whether or not the drawer is shown at first. A touch on the drawer
    // cancels it, and it runs again only through another call of scheduleHideAfterDelay.
    scheduleHideAfterDelay();
    // Never tracks a touch: any touch on the drawer only keeps it open.
    auto keepOpen = mira::platform::make<GestureRecognizer>(
        this, [this](GestureRecognizer* r) { containerViewRecognizer(r); });
    UseBlocks(*keepOpen);
    UIGestureRecognizer_DelegateBlocks::onShouldReceiveTouch(*keepOpen, [weak](GestureRecognizer*, mira::ui::Touch*) {
      if (const Ref<MiraDocumentViewDrawerHandler> self = weak.lock()) self->cancelHideAfterDelay();
      return false;
    });
    containerView_->addGestureRecognizer(keepOpen.get());
  }
}

// Fits the container between the controller's insets and takes the width the drawer prefers for
// that height. It changes constants only; the new frame comes with the next layout pass.
void MiraDocumentViewDrawerHandler::updateDrawerSize() {
  MiraDocumentViewControllerBase* controller = docViewController();
  MiraDocumentViewControllerDrawerController* content = drawer();
  // The constraints are null until build has made them.
  if (!controller || !content || !topConstraint_) return;
  const mira::platform::EdgeInsets insets = controller->contentInset();
  topConstraint_->setConstant(insets.top);
  // Negative because the container's bottom must lie above the root's. With a view 800 high and
  // insets of 64 and 50, the constants are 64 and -50 and the available height is 686.
  bottomConstraint_->setConstant(-insets.bottom);
  const double available = controller->view()->bounds().size.height - insets.top - insets.bottom;
  widthConstraint_->setConstant(content->preferredContentSizeForHeight(available).width);
}

void MiraDocumentViewDrawerHandler::scheduleHideAfterDelay() {
  // Drops a running countdown, so that there is one timer at most and the delay starts afresh.
  cancelHideAfterDelay();
  Weak<MiraDocumentViewDrawerHandler> weak(this);
  hideTimer_ = mira::platform::Timer::scheduledTimerWithTimeInterval(
      MiraDocumentViewDrawerHandlerConstants::hideDrawerAfterDelayDuration(), false, [weak](mira::platform::Timer&) {
        if (const Ref<MiraDocumentViewDrawerHandler> self = weak.lock()) self->hideDrawerAfterDelay();
      });
}

void MiraDocumentViewDrawerHandler::cancelHideAfterDelay() {
  if (hideTimer_) hideTimer_->invalidate();
  hideTimer_ = nullptr;
}

void MiraDocumentViewDrawerHandler::hideDrawerAfterDelay() { setDrawerVisible(false, true, nullptr); }

void MiraDocumentViewDrawerHandler::setDrawerVisible(bool visible, bool animated, Completion completion) {
  setDrawerVisible(visible, animated, 0, std::move(completion));
}

void MiraDocumentViewDrawerHandler::setDrawerVisible(bool visible, bool animated, double initialVelocity,
                                                     Completion completion) {
  // A hide from any source ends the countdown, which could otherwise close a drawer that has been
  // opened again since.
  if (!visible) cancelHideAfterDelay();
  Weak<MiraDocumentViewDrawerHandler> weak(this);
  auto layout = [weak, visible] {
    const Ref<MiraDocumentViewDrawerHandler> self = weak.lock();
    View* root = self ? self->rootView() : nullptr;
    if (!root) return;
    // A pan may have left an offset, for example 120 after a pull that far. Both constants return
    // to 0 so that the drawer comes to rest exactly open or closed.
    self->outsideConstraint_->setConstant(0);
    self->insideConstraint_->setConstant(0);
    // One is removed before the other is added: both together would ask the container to be on
    // screen and off it at once, against its fixed width.
    root->removeConstraint(visible ? self->insideConstraint_.get() : self->outsideConstraint_.get());
    root->addConstraint(visible ? self->outsideConstraint_ : self->insideConstraint_);
    // Laying out inside the animation block is what makes the change of constraints slide instead
    // of jump.
    root->layoutIfNeeded();
  };
  // Runs after the slide, so a closing drawer stays in view on its way out and is hidden only
  // then. The completion is called even if the handler has gone in the meantime.
  auto finish = [weak, visible, completion = std::move(completion)] {
    if (const Ref<MiraDocumentViewDrawerHandler> self = weak.lock()) {
      if (self->dismissalView_) self->dismissalView_->userInteractionEnabled = visible;
      self->containerView_->setHidden(!visible);
    }
    if (completion) completion();
  };
  if (animated) {
    // A spring with damping 1 settles without overshoot; initialVelocity carries on the speed of
    // the finger.
    View::animateWithDuration(MiraDocumentViewDrawerHandlerConstants::hideDrawerAnimationDuration(), 0, 1.0,
                              initialVelocity, 0, layout, [finish](bool) { finish(); });
  } else {
    layout();
    finish();
  }
}

void MiraDocumentViewDrawerHandler::edgeViewRecognizer(GestureRecognizer* recognizer) {
  drawerRecognizer(recognizer, false);
}

void MiraDocumentViewDrawerHandler::containerViewRecognizer(GestureRecognizer* recognizer) {
  drawerRecognizer(recognizer, true);
}

void MiraDocumentViewDrawerHandler::dismissalViewSwipeRecognizer(GestureRecognizer*) {
  setDrawerVisible(false, true, nullptr);
}

void MiraDocumentViewDrawerHandler::dismissalViewTapRecognizer(GestureRecognizer*) {
  setDrawerVisible(false, true, nullptr);
}

// Moves the drawer with the finger and settles it on release. The alreadyOpen flag says which
// constraint is installed, and so which constant has an effect.
void MiraDocumentViewDrawerHandler::drawerRecognizer(GestureRecognizer* recognizer, bool alreadyOpen) {
  // The plain recognizer that keeps the drawer open never tracks a touch; only pans move it.
  auto* pan = dynamic_cast<mira::ui::PanGestureRecognizer*>(recognizer);
  if (!pan) return;
  // An earlier close left the container hidden, and a pull from the edge must show it from the
  // first movement.
  containerView_->setHidden(false);
  const double w = containerView_->frame().size.width;
  double t = pan->translationInView(pan->view()).x;
  double v = pan->velocityInView(pan->view()).x;
  // Mirrored for a right drawer, so that positive means opening on both sides: a finger going 100
  // to the left there gives t = 100.
  if (!onLeft_) t = -t, v = -v;
  const double threshold = MiraDocumentViewDrawerHandlerConstants::hideDrawerVelocityThreshold();
  switch (pan->state()) {
    case GestureRecognizerState::Began:
    case GestureRecognizerState::Changed: {
      const double sign = onLeft_ ? 1 : -1;
      if (alreadyOpen) {
        // Held at 0 or below, so an open drawer cannot be pulled off its edge. With t = -80 a left
        // drawer gets -80 and a right one +80, both 80 towards their own border.
        outsideConstraint_->setConstant(sign * std::min(t, 0.0));
      } else {
        // Held to the drawer's width, so it stops once fully in: with w = 300, t = 350 gives 300
        // on the left and -300 on the right.
        insideConstraint_->setConstant(sign * std::min(t, w));
      }
      break;
    }
    case GestureRecognizerState::Ended: {
      // A fast release follows its direction whatever the distance. A slow one goes by distance:
      // in a pull from the edge with w = 300, letting go at 160 opens the drawer and at 140 closes
      // it.
      const bool open = v > threshold || (std::fabs(v) < threshold && t > w * 0.5);
      // The spring takes the speed without its direction, scaled down: 1000 points a second
      // becomes 20.
      setDrawerVisible(open, true, std::fabs(v / 50), nullptr);
      break;
    }
    default:
      break;
  }
}

// The dismissal band covers part of the pages, so a pan on it is passed on by hand to the scroll
// view in use, with the delegate calls a drag of its own would make. Without an active scroll view
// the pan does nothing.
void MiraDocumentViewDrawerHandler::panActiveScrollView(GestureRecognizer* recognizer) {
  auto* pan = dynamic_cast<mira::ui::PanGestureRecognizer*>(recognizer);
  MiraDocumentViewControllerBase* controller = docViewController();
  mira::ui::ScrollView* scroll = controller ? controller->activeScrollView() : nullptr;
  if (!pan || !scroll) return;
  const GestureRecognizerState state = pan->state();
  if (state == GestureRecognizerState::Began) {
    // The remembered value is shared and still holds the end of the previous pan; left in place,
    // it would make the first step jump.
    gRememberedTranslation = {0, 0};
    if (scroll->delegate) scroll->delegate->scrollViewWillBeginDragging(scroll);
  }
  const Point translation = pan->translationInView(pan->view());
  // The recognizer reports the whole way since the pan began, so only the part not yet applied is
  // used: after 10, a report of 25 moves the pages by 15.
  const Point step{translation.x - gRememberedTranslation.x, translation.y - gRememberedTranslation.y};
  Point offset = scroll->contentOffset();
  const mira::platform::Size content = scroll->contentSize(), bounds = scroll->bounds().size;
  // An axis moves only if its content exceeds the bounds or it is set to bounce anyway. The step
  // is subtracted because content follows the finger: moving right lowers the offset.
  if (scroll->alwaysBounceHorizontal || content.width > bounds.width) offset.x -= step.x;
  if (scroll->alwaysBounceVertical || content.height > bounds.height) offset.y -= step.y;
  scroll->setContentOffset(offset, false);
  if (state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled) {
    // While the finger is down the offset is set as computed; it is normalized only when the pan
    // ends or is cancelled.
    const Point normalized = UIScrollView_RODEdurav::normalizedContentOffset(*scroll, offset);
    scroll->setContentOffset(normalized, true);
    // The flag tells the delegate that movement goes on after the drag, which is so only if
    // normalizing changed the offset. The comparison uses the local offset, as the scroll view has
    // already been sent to the new one.
    if (scroll->delegate) scroll->delegate->scrollViewDidEndDragging(scroll, !(normalized == offset));
  }
  gRememberedTranslation = translation;
}
