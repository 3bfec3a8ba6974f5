// A side drawer of the document view controller: a panel on the left or right edge, supplied by a
// view controller adopting MiraDocumentViewControllerDrawerController. An overlay drawer slides in
// over the pages (pulled from a thin strip at the edge, dismissed by a tap, a swipe or a drag, the
// pages still panning under the band beside it); any other drawer sits beside the pages, which
// shrink to make room. The handler builds the drawer's views and constraints in the controller's
// root view, follows the drags, runs the spring show and hide and, when asked to, hides the drawer
// again after a delay unless it is touched. Main thread only.
#pragma once

#include <functional>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {
class GestureRecognizer;
class PanGestureRecognizer;
}  // namespace mira::ui

class MiraDocumentViewControllerBase;

// What a drawer's view controller answers.
class MiraDocumentViewControllerDrawerController {
 public:
  virtual ~MiraDocumentViewControllerDrawerController() = default;
  // Slides over the pages (yes) or sits beside them (no).
  virtual bool overlay() = 0;
  // Shown right after it is built.
  virtual bool initiallyVisible() = 0;
  // Hidden again after a delay unless touched.
  virtual bool hidesAfterDelay() = 0;
  // Whether a pull from the edge strip may start.
  virtual bool allowedToShow() = 0;
  // Whether a drag on the open drawer may start.
  virtual bool allowedToHide() = 0;
  // Whether a drag starting at `point` (in the drawer controller's view) may move the drawer.
  virtual bool shouldBeginSlidingGestureAtPoint(mira::platform::Point point) = 0;
  // The drawer's width is the answer's width.
  virtual mira::platform::Size preferredContentSizeForHeight(double height) = 0;
};

// The drawer side of a view controller: the controller as the protocol; a controller that does not
// adopt it is a programming error (the consistency stop).
MiraDocumentViewControllerDrawerController* MiraDrawerProtocolOf(mira::ui::ViewController* controller);

class MiraDocumentViewDrawerHandler : public mira::platform::Object {
 public:
  using Completion = std::function<void()>;

  // initWithDocumentViewController:drawerController:onLeft: builds the drawer in the controller's
  // root view (the controller's loadView calls it once the root view exists).
  static mira::platform::Ref<MiraDocumentViewDrawerHandler> initWithDocumentViewController(
      MiraDocumentViewControllerBase* controller, mira::ui::ViewController* drawerController, bool onLeft);
  // Cancels the delayed hide and the delayed first show.
  ~MiraDocumentViewDrawerHandler() override;

  // The container spans the area between the controller's insets and takes the drawer's preferred
  // width for that height.
  void updateDrawerSize();
  void setDrawerVisible(bool visible, bool animated, Completion completion);
  void setDrawerVisible(bool visible, bool animated, double initialVelocity, Completion completion);
  void hideDrawerAfterDelay();

  // Gesture actions.
  void edgeViewRecognizer(mira::ui::GestureRecognizer* recognizer);
  void containerViewRecognizer(mira::ui::GestureRecognizer* recognizer);
  void dismissalViewSwipeRecognizer(mira::ui::GestureRecognizer* recognizer);
  void dismissalViewTapRecognizer(mira::ui::GestureRecognizer* recognizer);
  void panActiveScrollView(mira::ui::GestureRecognizer* recognizer);
  void drawerRecognizer(mira::ui::GestureRecognizer* recognizer, bool alreadyOpen);

  MiraDocumentViewControllerBase* docViewController() const { return docViewController_.lock().get(); }
  mira::ui::ViewController* drawerController() const { return drawerController_.lock().get(); }
  bool onLeft() const { return onLeft_; }
  mira::ui::View* edgeView() const { return edgeView_.get(); }
  mira::ui::View* containerView() const { return containerView_.get(); }
  mira::ui::View* dismissalView() const { return dismissalView_.get(); }
  mira::ui::LayoutConstraint* outsideConstraint() const { return outsideConstraint_.get(); }
  mira::ui::LayoutConstraint* insideConstraint() const { return insideConstraint_.get(); }
  mira::ui::LayoutConstraint* topConstraint() const { return topConstraint_.get(); }
  mira::ui::LayoutConstraint* bottomConstraint() const { return bottomConstraint_.get(); }
  mira::ui::LayoutConstraint* widthConstraint() const { return widthConstraint_.get(); }
  // Leading for a left drawer, trailing for a right one; the inside edge is the other.
  mira::ui::LayoutAttribute layoutAttributeOutside() const;
  mira::ui::LayoutAttribute layoutAttributeInside() const;
  // Whether the open position's constraint is the installed one.
  bool isDrawerVisible() const;
  bool isHideAfterDelayScheduled() const { return hideTimer_ && hideTimer_->isValid(); }

 private:
  MiraDocumentViewDrawerHandler() = default;
  void build(MiraDocumentViewControllerBase* controller, mira::ui::ViewController* drawerController, bool onLeft);
  MiraDocumentViewControllerDrawerController* drawer() const;
  mira::ui::View* rootView() const;
  void scheduleHideAfterDelay();
  void cancelHideAfterDelay();

  mira::platform::Weak<MiraDocumentViewControllerBase> docViewController_;
  mira::platform::Weak<mira::ui::ViewController> drawerController_;
  bool onLeft_ = true;
  mira::platform::Ref<mira::ui::View> edgeView_;
  mira::platform::Ref<mira::ui::View> containerView_;
  mira::platform::Ref<mira::ui::LayoutConstraint> outsideConstraint_;
  mira::platform::Ref<mira::ui::LayoutConstraint> insideConstraint_;
  mira::platform::Ref<mira::ui::LayoutConstraint> topConstraint_;
  mira::platform::Ref<mira::ui::LayoutConstraint> bottomConstraint_;
  mira::platform::Ref<mira::ui::LayoutConstraint> widthConstraint_;
  mira::platform::Ref<mira::ui::View> dismissalView_;
  mira::platform::Ref<mira::platform::Timer> hideTimer_;
  mira::platform::Ref<mira::platform::Timer> showTimer_;
};
