// The scroll view: a view whose bounds origin is the content offset, moved by its own pan
// recognizer and zoomed by its own pinch recognizer (through the delegate's viewForZooming), with
// content insets, bouncing, paging, directional lock, deceleration and programmatic scrolls and
// zooms, all stepped on the clock at 60 frames a second.
//
// Nested scroll views: a drag that the inner view cannot follow from where its content rests goes to
// the enclosing scroll view that can move that way.
//
// Delegate order. Dragging: willBeginDragging, didScroll..., didEndDragging(willDecelerate), then
// when it decelerates willBeginDecelerating, didScroll..., didEndDecelerating. Zooming: willBeginZooming,
// didZoom... (with didScroll whenever the offset moves), didEndZooming(atScale). Animated
// programmatic scrolls end with didEndScrollingAnimation. Every change of the offset sends
// didScroll and is announced to observers of "contentOffset".
#pragma once

#include <cmath>

#include "platform/foundation/Timer.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/View.h"

namespace mira::ui {

class ScrollView;

// Every method has the answer of a scroll view without a delegate.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView*) {}
  virtual void scrollViewWillBeginDragging(ScrollView*) {}
  virtual void scrollViewDidEndDragging(ScrollView*, bool /*willDecelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView*) {}
  virtual void scrollViewDidEndDecelerating(ScrollView*) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView*) {}
  virtual View* viewForZoomingInScrollView(ScrollView*) { return nullptr; }
  virtual void scrollViewWillBeginZooming(ScrollView*, View*) {}
  virtual void scrollViewDidZoom(ScrollView*) {}
  virtual void scrollViewDidEndZooming(ScrollView*, View*, double /*scale*/) {}
  virtual bool scrollViewShouldScrollToTop(ScrollView*) { return true; }
  virtual void scrollViewDidScrollToTop(ScrollView*) {}
};

constexpr double ScrollViewDecelerationRateNormal = 0.998;  // velocity kept per millisecond
constexpr double ScrollViewDecelerationRateFast = 0.99;

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);
  ~ScrollView() override;

  // Not owned (a scroll view may be its own delegate).
  ScrollViewDelegate* delegate = nullptr;

  Point contentOffset() const { return bounds().origin; }
  virtual void setContentOffset(Point offset);
  // Animated: eases to `offset` and ends with didEndScrollingAnimation.
  void setContentOffset(Point offset, bool animated);
  Size contentSize() const { return contentSize_; }
  virtual void setContentSize(Size size);
  EdgeInsets contentInset() const { return contentInset_; }
  virtual void setContentInset(const EdgeInsets& inset);

  bool bounces = true;
  bool alwaysBounceHorizontal = false;
  bool alwaysBounceVertical = false;
  bool pagingEnabled = false;
  bool directionalLockEnabled = false;
  double decelerationRate = ScrollViewDecelerationRateNormal;
  // The indicators are thin bars along the right and bottom edges, shown while the content moves
  // and faded out after. Setting either puts the indicators back above the other subviews.
  bool showsHorizontalScrollIndicator() const { return showsIndicator_[0]; }
  void setShowsHorizontalScrollIndicator(bool shows);
  bool showsVerticalScrollIndicator() const { return showsIndicator_[1]; }
  void setShowsVerticalScrollIndicator(bool shows);
  // The indicator views (nullptr until the content first moves).
  View* horizontalScrollIndicator() const { return indicators_[0].get(); }
  View* verticalScrollIndicator() const { return indicators_[1].get(); }
  bool scrollsToTop = true;
  bool scrollEnabled() const { return pan_->enabled(); }
  void setScrollEnabled(bool e) { pan_->setEnabled(e); }

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  bool isZooming() const { return zooming_; }
  bool isZoomBouncing() const { return zoomBouncing_; }

  // Zooming (needs the delegate's viewForZooming and minimum < maximum).
  double minimumZoomScale = 1;
  double maximumZoomScale = 1;
  bool bouncesZoom = true;
  double zoomScale() const { return zoomScale_; }
  void setZoomScale(double scale) { setZoomScale(scale, false); }
  void setZoomScale(double scale, bool animated);
  // Zooms so that `rect` (in the zooming view's coordinates) fills the bounds, centred.
  virtual void zoomToRect(const Rect& rect, bool animated);
  // The platform derives the zoom scale from the zooming view's transform. A delegate that resets
  // that transform (having laid its content out anew at the zoomed size) hands the view here, so
  // that the scale reads the transform's again (1 for the identity).
  void syncZoomScaleWithTransformOf(const View& zoomingView) {
    const double a = zoomingView.transform().a;
    if (a > 0 && std::isfinite(a)) zoomScale_ = a;
  }

  // The status-bar tap: scrolls to the top when allowed, then didScrollToTop.
  void scrollToTop();

  PanGestureRecognizer* panGestureRecognizer() const { return pan_.get(); }
  PinchGestureRecognizer* pinchGestureRecognizer() const { return pinch_.get(); }

  // The offsets the content may rest at (insets included).
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;

  platform::Value valueForKey(const std::string& key) const override;

  // The desktop's pointer and keys. A wheel notch scrolls a fixed distance at once, without
  // momentum (didScroll only); a paging view turns one page (animated). With Control the wheel
  // zooms about the pointer within the zoom limits: willBeginZooming, didZoom per notch, and
  // didEndZooming once the wheel has rested for kWheelZoomRest seconds. Nothing is taken that the
  // view cannot follow from where it rests, so an enclosing view (a paging container) takes it.
  bool wheel(const WheelInput& input) override;
  // Arrows scroll by a notch; Page Up/Down, Space and Shift+Space by a screen less a notch (a page
  // in a paging view); Home and End to the start and the end; Control with plus, minus and 0 zoom
  // about the centre (0: the smallest zoom).
  bool keyDown(const KeyPress& key) override;
  // The keys above, without passing the others along the chain: whether the view took `key`.
  bool handleKey(const KeyPress& key);
  // Scrolls by `delta` points within the content (no motion after); false when nothing moved.
  bool scrollByAmount(Point delta);
  // Zooms by `factor` about `anchor` (bounds coordinates) as a pointer zoom does; false when the
  // view cannot zoom.
  bool zoomByFactor(double factor, Point anchor);
  static constexpr double kWheelZoomRest = 0.25;

 private:
  struct RecognizerDelegate;
  class Pan;
  // A finger coming down stops the content where it is; lifted without a drag, the content settles.
  // Whether the own pan may begin: always, unless an enclosing scroll view can move along the pan's
  // main direction while this one, from where its content rests, cannot (a page inside a paging
  // container hands a sideways swipe at its edge to the container).
  bool panCanBegin() const;
  void touchDown();
  void touchUpWithoutDrag();
  void handlePan();
  void handlePinch();
  View* zoomingView();
  void applyZoom(double scale, Point anchorContent, Point anchorVisible);
  void stopMotion();
  void startDeceleration(Point velocity);
  void decelerationStep();
  void endDeceleration();
  enum class AnimationKind { Scroll, Zoom, ScrollToTop, ZoomBounce };
  void animateTo(Point offset, double scale, double duration, AnimationKind kind);
  void animationStep();
  bool canScrollX() const;
  bool canScrollY() const;
  Point clampOffset(Point p) const;
  void updateIndicators();
  void fadeIndicators();

  bool showsIndicator_[2] = {true, true};
  Ref<View> indicators_[2];
  Size contentSize_;
  EdgeInsets contentInset_;
  double zoomScale_ = 1;
  Ref<PanGestureRecognizer> pan_;
  Ref<PinchGestureRecognizer> pinch_;
  std::unique_ptr<RecognizerDelegate> recognizerDelegate_;
  bool tracking_ = false, dragging_ = false, decelerating_ = false, zooming_ = false, zoomBouncing_ = false;

  // Dragging.
  Point dragStartOffset_;
  bool caught_ = false;  // a finger stopped the deceleration
  int lock_ = 0;  // 0 none, 1 horizontal, 2 vertical

  // Pinching.
  platform::Weak<View> zoomingView_;
  double pinchStartScale_ = 1;
  Point pinchAnchor_;  // unscaled content point under the fingers

  // Motion on the clock.
  Ref<platform::Timer> timer_;
  double lastStep_ = 0;
  Point velocity_;
  std::optional<Point> pageTarget_;
  struct Animation {
    AnimationKind kind;
    Point fromOffset, toOffset;
    double fromScale, toScale;
    double begin, duration;
  };
  std::optional<Animation> animation_;
  // A pointer zoom in progress ends when this fires.
  Ref<platform::Timer> wheelZoomEnd_;
  bool wheelZooming_ = false;
  void endWheelZoom();
  bool turnPage(int direction, bool vertical);
};

}  // namespace mira::ui
