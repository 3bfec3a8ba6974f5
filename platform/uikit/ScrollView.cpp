#include "platform/uikit/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

namespace mira::ui {

using S = GestureRecognizerState;

namespace {
constexpr double kFrame = 1.0 / 60;
constexpr double kStopSpeed = 5;          // points per second below which deceleration ends
constexpr double kPageFlickSpeed = 250;   // a release faster than this turns the page
constexpr double kRubberBand = 0.5;       // share of the finger's movement past an edge
constexpr double kAnimationDuration = 0.3;
constexpr double kSpring = 180;           // bounce-back spring (per second squared)
constexpr double kIndicatorThickness = 2.5;
constexpr double kIndicatorInset = 2.5;
constexpr double kIndicatorMinimum = 7;
constexpr double kIndicatorFade = 0.25;
double Now() { return platform::Clock::shared().now(); }
double EaseOut(double t) { return 1 - std::pow(1 - t, 3); }
}  // namespace

// Lets the scroll view's own pan and pinch recognize only when it can move.
struct ScrollView::RecognizerDelegate : GestureRecognizerDelegate {
  explicit RecognizerDelegate(ScrollView& v) : view(v) {}
  bool gestureRecognizerShouldBegin(GestureRecognizer* r) override {
    if (r == view.pinch_.get()) {
      View* z = view.zoomingView();
      return z && view.minimumZoomScale < view.maximumZoomScale;
    }
    return view.panCanBegin();
  }
  ScrollView& view;
};

// The scroll view's own pan: it also tells the view when a finger comes down and when one lifts
// without having dragged.
class ScrollView::Pan : public PanGestureRecognizer {
 public:
  Pan(ScrollView& v) : PanGestureRecognizer(nullptr, [&v](GestureRecognizer*) { v.handlePan(); }), view_(v) {}
  void touchesBegan(const TouchSet& t, const Event& e) override {
    if (numberOfTouches() == 1) view_.touchDown();
    PanGestureRecognizer::touchesBegan(t, e);
  }
  void touchesEnded(const TouchSet& t, const Event& e) override {
    const bool dragging = state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed;
    PanGestureRecognizer::touchesEnded(t, e);
    if (!dragging && numberOfTouches() == 0) view_.touchUpWithoutDrag();
  }

 private:
  ScrollView& view_;
};

ScrollView::ScrollView() : ScrollView(Rect{}) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
  setClipsToBounds(true);
  recognizerDelegate_ = std::make_unique<RecognizerDelegate>(*this);
  pan_ = platform::make<Pan>(*this);
  pan_->maximumNumberOfTouches = 1;
  pan_->delegate = recognizerDelegate_.get();
  pinch_ = platform::make<PinchGestureRecognizer>(nullptr, [this](GestureRecognizer*) { handlePinch(); });
  pinch_->delegate = recognizerDelegate_.get();
  addGestureRecognizer(pan_.get());
  addGestureRecognizer(pinch_.get());
}

ScrollView::~ScrollView() {
  if (timer_) timer_->invalidate();
  pan_->delegate = nullptr;
  pinch_->delegate = nullptr;
  pan_->removeAllTargets();
  pinch_->removeAllTargets();
}

platform::Value ScrollView::valueForKey(const std::string& key) const {
  if (key == "contentOffset") {
    const Point p = contentOffset();
    return platform::Value(platform::Value::Dictionary{{"x", p.x}, {"y", p.y}});
  }
  return View::valueForKey(key);
}

void ScrollView::setContentOffset(Point p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || p == contentOffset()) return;
  willChangeValueForKey("contentOffset");
  Rect b = bounds();
  b.origin = p;
  setBounds(b);
  setNeedsLayout();
  didChangeValueForKey("contentOffset");
  if (dragging_ || decelerating_ || zooming_ || animation_) updateIndicators();
  if (delegate) delegate->scrollViewDidScroll(this);
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
  showsIndicator_[0] = shows;
  if (indicators_[0] && indicators_[0]->superview() == this) bringSubviewToFront(indicators_[0].get());
  if (!shows && indicators_[0]) indicators_[0]->setHidden(true);
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
  showsIndicator_[1] = shows;
  if (indicators_[1] && indicators_[1]->superview() == this) bringSubviewToFront(indicators_[1].get());
  if (!shows && indicators_[1]) indicators_[1]->setHidden(true);
}

void ScrollView::updateIndicators() {
  const Rect b = bounds();
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  for (int axis = 0; axis < 2; ++axis) {
    const double content = axis == 0 ? contentSize_.width + contentInset_.left + contentInset_.right
                                     : contentSize_.height + contentInset_.top + contentInset_.bottom;
    const double visible = axis == 0 ? b.size.width : b.size.height;
    const bool scrollable = axis == 0 ? hi.x > lo.x : hi.y > lo.y;
    if (!showsIndicator_[axis] || !scrollable || content <= 0 || visible <= 2 * kIndicatorInset + kIndicatorMinimum) {
      if (indicators_[axis]) indicators_[axis]->setHidden(true);
      continue;
    }
    if (!indicators_[axis]) {
      indicators_[axis] = platform::make<View>();
      indicators_[axis]->setBackgroundColor(Color{0, 0, 0, 0.35});
      indicators_[axis]->layer()->setCornerRadius(kIndicatorThickness / 2);
      indicators_[axis]->userInteractionEnabled = false;
    }
    View* bar = indicators_[axis].get();
    // The bar's share of the track is the share of the content in view; past an edge it shortens.
    const double track = visible - 2 * kIndicatorInset - kIndicatorThickness;
    const double offset = axis == 0 ? b.origin.x : b.origin.y;
    const double min = axis == 0 ? lo.x : lo.y, max = axis == 0 ? hi.x : hi.y;
    double length = std::max(kIndicatorMinimum, track * std::min(1.0, visible / content));
    const double over = offset < min ? min - offset : offset > max ? offset - max : 0;
    length = std::max(kIndicatorMinimum, length - over);
    const double progress = max > min ? std::clamp((offset - min) / (max - min), 0.0, 1.0) : 0;
    const double along = kIndicatorInset + (track - length) * progress;
    const Rect frame = axis == 0 ? Rect::make(b.origin.x + along, b.maxY() - kIndicatorInset - kIndicatorThickness, length,
                                              kIndicatorThickness)
                                 : Rect::make(b.maxX() - kIndicatorInset - kIndicatorThickness, b.origin.y + along,
                                              kIndicatorThickness, length);
    PerformWithoutAnimation([&] {
      bar->setHidden(false);
      bar->layer()->removeAllAnimations();
      bar->setAlpha(1);
      bar->setFrame(frame);
    });
    if (bar->superview() != this) addSubview(bar);
  }
  // The indicators stay above the content (horizontal, then vertical on top).
  const auto& subs = subviews();
  const size_t n = subs.size();
  const bool inPlace = n >= 2 && subs[n - 2] == indicators_[0] && subs[n - 1] == indicators_[1];
  if (!inPlace)
    for (const Ref<View>& bar : indicators_)
      if (bar && bar->superview() == this) bringSubviewToFront(bar.get());
}

void ScrollView::fadeIndicators() {
  for (const Ref<View>& bar : indicators_) {
    if (!bar || bar->isHidden() || bar->alpha() == 0) continue;
    View* v = bar.get();
    View::animateWithDuration(kIndicatorFade, 0, 0, [v] { v->setAlpha(0); }, nullptr);
  }
}

void ScrollView::setContentOffset(Point p, bool animated) {
  if (!animated) {
    stopMotion();
    setContentOffset(p);
    return;
  }
  animateTo(p, zoomScale_, kAnimationDuration, AnimationKind::Scroll);
}

void ScrollView::setContentSize(Size s) {
  if (!std::isfinite(s.width) || !std::isfinite(s.height)) return;
  contentSize_ = {std::max(0.0, s.width), std::max(0.0, s.height)};
  setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
  contentInset_ = inset;
  setNeedsLayout();
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
  const Size b = bounds().size;
  return {std::max(contentSize_.width + contentInset_.right - b.width, -contentInset_.left),
          std::max(contentSize_.height + contentInset_.bottom - b.height, -contentInset_.top)};
}

Point ScrollView::clampOffset(Point p) const {
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::canScrollX() const {
  return alwaysBounceHorizontal || maximumContentOffset().x > minimumContentOffset().x;
}
bool ScrollView::canScrollY() const {
  return alwaysBounceVertical || maximumContentOffset().y > minimumContentOffset().y;
}

// The delegate's zooming view is asked for when a zoom starts and kept until it ends, as the
// platform does: a delegate that stops offering it mid-zoom still sees the zoom through to its end.
View* ScrollView::zoomingView() {
  if (zooming_) {
    if (const Ref<View> held = zoomingView_.lock(); held && held->superview() == this) return held.get();
  }
  View* z = delegate ? delegate->viewForZoomingInScrollView(this) : nullptr;
  zoomingView_ = z;
  return z;
}

bool ScrollView::panCanBegin() const {
  const Point t = pan_->translationInView(this);
  if (t.x == 0 && t.y == 0) return true;
  const bool horizontal = std::abs(t.x) > std::abs(t.y);
  const ScrollView* outer = nullptr;
  for (View* v = superview(); v && !outer; v = v->superview()) {
    const auto* s = dynamic_cast<const ScrollView*>(v);
    if (s && s->scrollEnabled() && (horizontal ? s->canScrollX() : s->canScrollY())) outer = s;
  }
  if (!outer) return true;
  // A finger moving right or down shows what lies left or above: the offset decreases.
  const Point o = contentOffset(), lo = minimumContentOffset(), hi = maximumContentOffset();
  constexpr double kEdge = 0.5;
  if (horizontal) return t.x > 0 ? o.x > lo.x + kEdge : o.x < hi.x - kEdge;
  return t.y > 0 ? o.y > lo.y + kEdge : o.y < hi.y - kEdge;
}

void ScrollView::stopMotion() {
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
  decelerating_ = false;
  pageTarget_.reset();
  animation_.reset();
}

// Dragging.

void ScrollView::touchDown() {
  if (!decelerating_) return;
  stopMotion();
  caught_ = true;
  fadeIndicators();
  if (delegate) delegate->scrollViewDidEndDecelerating(this);
}

void ScrollView::touchUpWithoutDrag() {
  if (!caught_) return;
  caught_ = false;
  // Caught past an edge or between pages: the content settles where it belongs.
  const Point now = contentOffset();
  if (pagingEnabled) {
    const Size b = bounds().size;
    const Point page{b.width > 0 ? std::round(now.x / b.width) * b.width : now.x,
                     b.height > 0 ? std::round(now.y / b.height) * b.height : now.y};
    if (clampOffset(page) != now) {
      pageTarget_ = clampOffset(page);
      startDeceleration({0, 0});
    }
  } else if (clampOffset(now) != now) {
    startDeceleration({0, 0});
  }
}

void ScrollView::handlePan() {
  switch (pan_->state()) {
    case S::Began: {
      stopMotion();
      caught_ = false;
      tracking_ = dragging_ = true;
      dragStartOffset_ = contentOffset();
      lock_ = 0;
      if (directionalLockEnabled) {
        const Point t = pan_->translationInView(this);
        if (std::abs(t.x) > 2 * std::abs(t.y)) lock_ = 1;
        else if (std::abs(t.y) > 2 * std::abs(t.x)) lock_ = 2;
      }
      if (delegate) delegate->scrollViewWillBeginDragging(this);
      [[fallthrough]];
    }
    case S::Changed: {
      const Point t = pan_->translationInView(this);
      const Point lo = minimumContentOffset(), hi = maximumContentOffset();
      auto axis = [&](double start, double delta, double min, double max, bool can) {
        if (!can) return start;
        double v = start - delta;
        if (v < min) v = bounces ? min - (min - v) * kRubberBand : min;
        if (v > max) v = bounces ? max + (v - max) * kRubberBand : max;
        return v;
      };
      Point p = contentOffset();
      if (lock_ != 2) p.x = axis(dragStartOffset_.x, t.x, lo.x, hi.x, canScrollX());
      if (lock_ != 1) p.y = axis(dragStartOffset_.y, t.y, lo.y, hi.y, canScrollY());
      setContentOffset(p);
      break;
    }
    case S::Ended:
    case S::Cancelled: {
      tracking_ = dragging_ = false;
      Point v = pan_->state() == S::Ended ? pan_->velocityInView(this) : Point{};
      v = {lock_ == 2 || !canScrollX() ? 0 : -v.x, lock_ == 1 || !canScrollY() ? 0 : -v.y};
      if (pagingEnabled) {
        const Size b = bounds().size;
        auto page = [&](double start, double now, double speed, double size, double min, double max) {
          if (size <= 0) return now;
          double index = std::round(start / size);
          if (speed > kPageFlickSpeed) index += 1;
          else if (speed < -kPageFlickSpeed) index -= 1;
          else index = std::round(now / size);
          return std::clamp(index * size, min, max);
        };
        const Point lo = minimumContentOffset(), hi = maximumContentOffset();
        const Point now = contentOffset();
        pageTarget_ = Point{page(dragStartOffset_.x, now.x, v.x, b.width, lo.x, hi.x),
                            page(dragStartOffset_.y, now.y, v.y, b.height, lo.y, hi.y)};
      }
      const Point now = contentOffset();
      const bool outside = clampOffset(now) != now;
      const bool willDecelerate =
          pagingEnabled ? *pageTarget_ != now : outside || std::hypot(v.x, v.y) > kStopSpeed;
      if (!willDecelerate) pageTarget_.reset();
      if (delegate) delegate->scrollViewDidEndDragging(this, willDecelerate);
      if (willDecelerate) startDeceleration(v);
      else fadeIndicators();
      break;
    }
    default: break;
  }
}

void ScrollView::startDeceleration(Point velocity) {
  decelerating_ = true;
  velocity_ = velocity;
  lastStep_ = Now();
  if (delegate) delegate->scrollViewWillBeginDecelerating(this);
  if (!decelerating_) return;  // the delegate stopped it
  timer_ = platform::Timer::scheduledTimerWithTimeInterval(kFrame, true, [this](platform::Timer&) { decelerationStep(); }, this);
}

void ScrollView::decelerationStep() {
  const double t = Now();
  const double dt = std::clamp(t - lastStep_, 0.0, 0.1);
  lastStep_ = t;
  if (dt <= 0) return;
  Point p = contentOffset();
  bool moving = false;
  if (pageTarget_) {
    // Pages settle on a critically damped path to their target.
    const double k = 1 - std::exp(-dt * 14);
    p.x += (pageTarget_->x - p.x) * k;
    p.y += (pageTarget_->y - p.y) * k;
    if (std::abs(pageTarget_->x - p.x) < 0.5 && std::abs(pageTarget_->y - p.y) < 0.5) p = *pageTarget_;
    else moving = true;
  } else {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    auto axis = [&](double& x, double& v, double min, double max) {
      const double limit = x < min ? min : x > max ? max : x;
      if (limit != x) {
        if (!bounces) {
          x = limit, v = 0;
          return;
        }
        // Past the edge: a critically damped spring pulls the content back.
        const double c = 2 * std::sqrt(kSpring);
        v += (-kSpring * (x - limit) - c * v) * dt;
        x += v * dt;
        if (std::abs(x - limit) < 0.5 && std::abs(v) < kStopSpeed * 4) x = limit, v = 0;
        else moving = true;
        return;
      }
      v *= std::pow(decelerationRate, dt * 1000);
      x += v * dt;
      if ((x < min || x > max) && !bounces) x = std::clamp(x, min, max), v = 0;
      if (std::abs(v) < kStopSpeed && x >= min && x <= max) v = 0;
      else moving = true;
    };
    axis(p.x, velocity_.x, lo.x, hi.x);
    axis(p.y, velocity_.y, lo.y, hi.y);
  }
  setContentOffset(p);
  if (!moving) endDeceleration();
}

void ScrollView::endDeceleration() {
  stopMotion();
  fadeIndicators();
  if (delegate) delegate->scrollViewDidEndDecelerating(this);
}

// Zooming.

void ScrollView::applyZoom(double scale, Point anchorContent, Point anchorVisible) {
  View* z = zoomingView();
  if (!z || !(scale > 0) || !std::isfinite(scale)) return;
  zoomScale_ = scale;
  const Size size = z->bounds().size;
  z->setTransform(AffineTransform::scale(scale, scale));
  z->setCenter({size.width * scale / 2, size.height * scale / 2});
  contentSize_ = {size.width * scale, size.height * scale};
  setNeedsLayout();
  const Point offset{anchorContent.x * scale - anchorVisible.x, anchorContent.y * scale - anchorVisible.y};
  if (delegate) delegate->scrollViewDidZoom(this);
  setContentOffset(zooming_ && !zoomBouncing_ ? offset : clampOffset(offset));
}

void ScrollView::handlePinch() {
  View* z = zoomingView();
  if (!z) return;
  const Point finger = pinch_->locationInView(this);
  const Point visible{finger.x - contentOffset().x, finger.y - contentOffset().y};
  switch (pinch_->state()) {
    case S::Began:
      stopMotion();
      zooming_ = true;
      pinchStartScale_ = zoomScale_;
      pinchAnchor_ = {finger.x / zoomScale_, finger.y / zoomScale_};
      if (delegate) delegate->scrollViewWillBeginZooming(this, z);
      [[fallthrough]];
    case S::Changed: {
      double s = pinchStartScale_ * pinch_->scale();
      if (s > maximumZoomScale) s = bouncesZoom ? maximumZoomScale * std::pow(s / maximumZoomScale, 0.5) : maximumZoomScale;
      if (s < minimumZoomScale) s = bouncesZoom ? minimumZoomScale * std::pow(s / minimumZoomScale, 0.5) : minimumZoomScale;
      applyZoom(s, pinchAnchor_, visible);
      break;
    }
    case S::Ended:
    case S::Cancelled: {
      const double target = std::clamp(zoomScale_, minimumZoomScale, maximumZoomScale);
      const Point anchor{pinchAnchor_.x * target - visible.x, pinchAnchor_.y * target - visible.y};
      Point offset = anchor;
      // The offset once the content has its final size.
      const Size zs = z->bounds().size;
      const Size saved = contentSize_;
      contentSize_ = {zs.width * target, zs.height * target};
      offset = clampOffset(offset);
      contentSize_ = saved;
      if (target != zoomScale_ || offset != contentOffset()) {
        zoomBouncing_ = true;
        animateTo(offset, target, 0.25, AnimationKind::ZoomBounce);
      } else {
        zooming_ = false;
        fadeIndicators();
        if (delegate) delegate->scrollViewDidEndZooming(this, z, zoomScale_);
      }
      break;
    }
    default: break;
  }
}

void ScrollView::setZoomScale(double scale, bool animated) {
  View* z = zoomingView();
  if (!z || !std::isfinite(scale)) return;
  scale = std::clamp(scale, minimumZoomScale, maximumZoomScale);
  // Keeps the centre of what is visible in place.
  const Size b = bounds().size;
  const Point centre{(contentOffset().x + b.width / 2) / zoomScale_, (contentOffset().y + b.height / 2) / zoomScale_};
  if (!animated) {
    stopMotion();
    applyZoom(scale, centre, {b.width / 2, b.height / 2});
    return;
  }
  const Size zs = z->bounds().size;
  const Size saved = contentSize_;
  contentSize_ = {zs.width * scale, zs.height * scale};
  const Point offset = clampOffset({centre.x * scale - b.width / 2, centre.y * scale - b.height / 2});
  contentSize_ = saved;
  animateTo(offset, scale, kAnimationDuration, AnimationKind::Zoom);
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
  View* z = zoomingView();
  const Size b = bounds().size;
  if (!z || rect.isEmpty() || b.width <= 0 || b.height <= 0) return;
  const Rect r = rect.standardized();
  const double scale = std::clamp(std::min(b.width / r.size.width, b.height / r.size.height), minimumZoomScale, maximumZoomScale);
  const Size zs = z->bounds().size;
  const Size saved = contentSize_;
  contentSize_ = {zs.width * scale, zs.height * scale};
  const Point offset = clampOffset({r.midX() * scale - b.width / 2, r.midY() * scale - b.height / 2});
  contentSize_ = saved;
  if (!animated) {
    stopMotion();
    applyZoom(scale, {0, 0}, {0, 0});
    setContentOffset(offset);
    return;
  }
  animateTo(offset, scale, kAnimationDuration, AnimationKind::Zoom);
}

void ScrollView::scrollToTop() {
  if (!scrollsToTop || (delegate && !delegate->scrollViewShouldScrollToTop(this))) return;
  animateTo({contentOffset().x, minimumContentOffset().y}, zoomScale_, kAnimationDuration, AnimationKind::ScrollToTop);
}

// Programmatic motion.

void ScrollView::animateTo(Point offset, double scale, double duration, AnimationKind kind) {
  const bool bounce = kind == AnimationKind::ZoomBounce;
  stopMotion();
  zoomBouncing_ = bounce;
  animation_ = Animation{kind, contentOffset(), offset, zoomScale_, scale, Now(), duration};
  if (kind == AnimationKind::Zoom) {
    zooming_ = true;
    if (delegate) delegate->scrollViewWillBeginZooming(this, zoomingView());
  }
  timer_ = platform::Timer::scheduledTimerWithTimeInterval(kFrame, true, [this](platform::Timer&) { animationStep(); }, this);
}

void ScrollView::animationStep() {
  if (!animation_) return;
  const Animation a = *animation_;
  const double t = a.duration > 0 ? std::clamp((Now() - a.begin) / a.duration, 0.0, 1.0) : 1;
  const double e = t >= 1 ? 1 : EaseOut(t);
  const Point p{a.fromOffset.x + (a.toOffset.x - a.fromOffset.x) * e, a.fromOffset.y + (a.toOffset.y - a.fromOffset.y) * e};
  if (a.fromScale != a.toScale) {
    const double s = a.fromScale + (a.toScale - a.fromScale) * e;
    zoomScale_ = s;
    View* z = zoomingView();
    if (z) {
      const Size size = z->bounds().size;
      z->setTransform(AffineTransform::scale(s, s));
      z->setCenter({size.width * s / 2, size.height * s / 2});
      contentSize_ = {size.width * s, size.height * s};
    }
    if (delegate) delegate->scrollViewDidZoom(this);
  }
  setContentOffset(p);
  if (t < 1) return;
  stopMotion();
  fadeIndicators();
  switch (a.kind) {
    case AnimationKind::Scroll:
      if (delegate) delegate->scrollViewDidEndScrollingAnimation(this);
      break;
    case AnimationKind::ScrollToTop:
      if (delegate) delegate->scrollViewDidScrollToTop(this);
      break;
    case AnimationKind::Zoom:
    case AnimationKind::ZoomBounce:
      zooming_ = zoomBouncing_ = false;
      if (delegate) delegate->scrollViewDidEndZooming(this, zoomingView(), zoomScale_);
      break;
  }
}

}  // namespace mira::ui

namespace mira::ui {

// The desktop's pointer and keys.

bool ScrollView::scrollByAmount(Point delta) {
  if (!scrollEnabled() || !std::isfinite(delta.x) || !std::isfinite(delta.y)) return false;
  const Point now = contentOffset();
  const Point target = clampOffset({canScrollX() ? now.x + delta.x : now.x, canScrollY() ? now.y + delta.y : now.y});
  if (target == now) return false;
  // A wheel takes the content where it is headed: a running deceleration or scroll animation stops.
  stopMotion();
  setContentOffset(target);
  updateIndicators();
  fadeIndicators();
  return true;
}

bool ScrollView::turnPage(int direction, bool vertical) {
  const Size b = bounds().size;
  const Point now = contentOffset();
  // A turn under way takes the notches that follow it.
  if (animation_) return true;
  const double step = vertical ? b.height : b.width;
  if (!(step > 0)) return false;
  const double at = vertical ? now.y : now.x;
  const double page = std::round(at / step) + direction;
  const Point target = clampOffset(vertical ? Point{now.x, page * step} : Point{page * step, now.y});
  if (target == now) return false;
  setContentOffset(target, true);
  return true;
}

bool ScrollView::zoomByFactor(double factor, Point anchor) {
  if (!(factor > 0) || !std::isfinite(factor) || !(minimumZoomScale < maximumZoomScale)) return false;
  if (dragging_ || (zooming_ && !wheelZooming_)) return true;  // a finger is at work
  View* z = zoomingView();
  if (!z) return false;
  const double scale = std::clamp(zoomScale_ * factor, minimumZoomScale, maximumZoomScale);
  if (!wheelZooming_) {
    if (scale == zoomScale_) return true;
    stopMotion();
    wheelZooming_ = zooming_ = true;
    if (delegate) delegate->scrollViewWillBeginZooming(this, z);
  }
  const Point visible{anchor.x - contentOffset().x, anchor.y - contentOffset().y};
  const Point anchorContent{anchor.x / zoomScale_, anchor.y / zoomScale_};
  applyZoom(scale, anchorContent, visible);
  setContentOffset(clampOffset(contentOffset()));
  // The zoom ends (and the content is drawn sharp at its scale) once the wheel rests.
  if (wheelZoomEnd_) wheelZoomEnd_->invalidate();
  platform::Weak<ScrollView> weak(this);
  wheelZoomEnd_ = platform::Timer::scheduledTimerWithTimeInterval(kWheelZoomRest, false, [weak](platform::Timer&) {
    if (auto self = weak.lock()) self->endWheelZoom();
  });
  return true;
}

void ScrollView::endWheelZoom() {
  wheelZoomEnd_ = nullptr;
  if (!wheelZooming_) return;
  wheelZooming_ = zooming_ = false;
  fadeIndicators();
  if (delegate) delegate->scrollViewDidEndZooming(this, zoomingView(), zoomScale_);
}

bool ScrollView::wheel(const WheelInput& in) {
  if (in.modifiers & KeyModifierControl) {
    if (in.notches.y == 0) return false;
    return zoomByFactor(std::pow(WheelInput::kZoomPerNotch, -std::clamp(in.notches.y, -20.0, 20.0)),
                        convertPointFromView(in.location, nullptr));
  }
  Point notches{std::clamp(in.notches.x, -50.0, 50.0), std::clamp(in.notches.y, -50.0, 50.0)};
  if (in.modifiers & KeyModifierShift) notches = {notches.y, notches.x};
  if (notches.x == 0 && notches.y == 0) return false;
  if (!scrollEnabled()) return false;
  if (dragging_ || zooming_) return true;  // a finger or a zoom has the content
  if (pagingEnabled) {
    // A paging view turns one page per turn, along the axis it pages on.
    const bool vertical = canScrollY() && !canScrollX();
    const double along = vertical ? notches.y : (notches.x != 0 ? notches.x : notches.y);
    return along != 0 && turnPage(along > 0 ? 1 : -1, vertical);
  }
  return scrollByAmount({notches.x * WheelInput::kPointsPerNotch, notches.y * WheelInput::kPointsPerNotch});
}

bool ScrollView::keyDown(const KeyPress& key) { return handleKey(key) || View::keyDown(key); }

bool ScrollView::handleKey(const KeyPress& key) {
  const Size b = bounds().size;
  const double line = WheelInput::kPointsPerNotch;
  const double screen = std::max(line, b.height - line);
  bool handled = false;
  const auto scroll = [&](double dx, double dy, int pageDirection) {
    if (pagingEnabled) return turnPage(pageDirection, canScrollY() && !canScrollX());
    return scrollByAmount({dx, dy});
  };
  if (key.modifiers == 0 || (key.modifiers == KeyModifierShift && key.key == Key::Space)) {
    switch (key.key) {
      case Key::Up: handled = scroll(0, -line, -1); break;
      case Key::Down: handled = scroll(0, line, 1); break;
      case Key::Left: handled = scroll(-line, 0, -1); break;
      case Key::Right: handled = scroll(line, 0, 1); break;
      case Key::PageUp: handled = scroll(0, -screen, -1); break;
      case Key::PageDown: handled = scroll(0, screen, 1); break;
      case Key::Space: handled = key.shift() ? scroll(0, -screen, -1) : scroll(0, screen, 1); break;
      case Key::Home: handled = scrollByAmount({0, minimumContentOffset().y - contentOffset().y}); break;
      case Key::End: handled = scrollByAmount({0, maximumContentOffset().y - contentOffset().y}); break;
      default: break;
    }
  } else if (key.modifiers == KeyModifierControl && key.key == Key::Character) {
    const Point centre{contentOffset().x + b.width / 2, contentOffset().y + b.height / 2};
    switch (key.character) {
      case '+':
      case '=': handled = zoomByFactor(1.25, centre); break;
      case '-': handled = zoomByFactor(1 / 1.25, centre); break;
      case '0': handled = zoomByFactor(minimumZoomScale / zoomScale_, centre); break;
      default: break;
    }
  }
  return handled;
}

}  // namespace mira::ui
