#include "platform/uikit/View.h"

#include <algorithm>
#include <cmath>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Compositor.h"
#include "platform/uikit/GestureArena.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

namespace {
// Set by View::drawRect's own body: the view draws nothing of its own.
thread_local bool tBaseDrawRectRan = false;
// The kinds of view found drawing nothing of their own: no subclass calls the base drawRect, so the
// base body runs exactly for the kinds that do not override it, and a view of such a kind is given
// no backing store to draw into (a screen-sized one is megabytes cleared, drawn into and dropped).
thread_local std::unordered_set<std::type_index> tKindsWithoutDrawing;
// The kinds of view found drawing. A view of a kind not yet found either way draws into pages left
// untouched until drawn on, so that finding that it draws nothing costs no megabytes.
thread_local std::unordered_set<std::type_index> tKindsThatDraw;
}  // namespace

View::View() : layer_(platform::make<Layer>()) { layer_->delegate_ = this; }

View::View(const Rect& frame) : View() {
  PerformWithoutAnimation([&] { setFrame(frame); });
}

View::~View() {
  for (const Ref<GestureRecognizer>& r : recognizers_) r->view_ = nullptr;
  for (const Ref<View>& v : subviews_) v->superview_ = nullptr;
  layer_->delegate_ = nullptr;
}

Rect View::frame() const {
  const LayerState& m = layer_->model();
  const Rect local = Rect::make(-m.bounds.size.width / 2, -m.bounds.size.height / 2, m.bounds.size.width,
                                m.bounds.size.height);
  const Rect r = m.transform.isIdentity() ? local : m.transform.apply(local);
  return r.offsetBy(m.position.x, m.position.y);
}

void View::setFrame(const Rect& f) {
  const Rect fr = f.standardized();
  const Size old = bounds().size;
  Rect b = bounds();
  b.size = fr.size;
  layer_->setPosition({fr.midX(), fr.midY()});
  if (b.size != old) {
    layer_->setBounds(b);
    resizeSubviews(old);
    setNeedsLayout();
    if (contentMode == ContentMode::Redraw) setNeedsDisplay();
  }
}

void View::setBounds(const Rect& nb) {
  const Size old = bounds().size;
  layer_->setBounds(nb);
  if (nb.size != old) {
    resizeSubviews(old);
    setNeedsLayout();
    if (contentMode == ContentMode::Redraw) setNeedsDisplay();
  }
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

void View::moveToWindow(Window* from, Window* to) {
  if (from == to) return;
  notifyWillMoveToWindow(to);
  for (const Ref<View>& v : std::vector<Ref<View>>(subviews_)) v->moveToWindow(from, to);
  notifyDidMoveToWindow();
}

void View::attach(View* view, size_t index) {
  Ref<View> keep(view);
  if (view->superview_ == this) {
    // A move within the same superview: only the order changes.
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const Ref<View>& r) { return r.get() == view; });
    const size_t at = size_t(it - subviews_.begin());
    subviews_.erase(it);
    if (index > at) --index;
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), keep);
    return;
  }
  Window* const oldWindow = view->window();
  Window* const newWindow = window();
  view->willMoveToSuperview(this);
  if (oldWindow != newWindow) view->notifyWillMoveToWindow(newWindow);
  if (View* old = view->superview_) {
    auto it = std::find_if(old->subviews_.begin(), old->subviews_.end(),
                           [view](const Ref<View>& r) { return r.get() == view; });
    old->willRemoveSubview(view);
    old->subviews_.erase(it);
  }
  view->superview_ = this;
  subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), keep);
  if (oldWindow != newWindow) {
    for (const Ref<View>& v : std::vector<Ref<View>>(view->subviews_)) v->moveToWindow(oldWindow, newWindow);
    view->notifyDidMoveToWindow();
  }
  view->didMoveToSuperview();
  didAddSubview(view);
  setNeedsLayout();
}

void View::addSubview(View* view) {
  if (!view || view == this || isDescendantOfView(view)) return;  // a view cannot hold its ancestor
  attach(view, subviews_.size());
}

void View::insertSubviewAtIndex(View* view, size_t index) {
  if (!view || view == this || isDescendantOfView(view)) return;
  attach(view, index);
}

void View::insertSubviewAboveSubview(View* view, View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [sibling](const Ref<View>& r) { return r.get() == sibling; });
  if (it == subviews_.end()) return addSubview(view);
  insertSubviewAtIndex(view, size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelowSubview(View* view, View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [sibling](const Ref<View>& r) { return r.get() == sibling; });
  if (it == subviews_.end()) return addSubview(view);
  insertSubviewAtIndex(view, size_t(it - subviews_.begin()));
}

void View::removeFromSuperview() {
  View* sup = superview_;
  if (!sup) return;
  Ref<View> keep(this);
  Window* const oldWindow = window();
  sup->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  if (oldWindow) notifyWillMoveToWindow(nullptr);
  auto it = std::find_if(sup->subviews_.begin(), sup->subviews_.end(), [this](const Ref<View>& r) { return r.get() == this; });
  if (it != sup->subviews_.end()) sup->subviews_.erase(it);
  superview_ = nullptr;
  // Constraints of the old superview that name this view go with it.
  std::erase_if(sup->constraints_, [this](const Ref<LayoutConstraint>& c) { return c->firstItem() == this || c->secondItem() == this; });
  if (oldWindow) {
    for (const Ref<View>& v : std::vector<Ref<View>>(subviews_)) v->moveToWindow(oldWindow, nullptr);
    notifyDidMoveToWindow();
  }
  didMoveToSuperview();
  sup->setNeedsLayout();
}

void View::bringSubviewToFront(View* view) {
  if (view && view->superview_ == this) attach(view, subviews_.size());
}

void View::sendSubviewToBack(View* view) {
  if (view && view->superview_ == this) attach(view, 0);
}

bool View::isDescendantOfView(const View* view) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

View* View::viewWithTag(int t) {
  if (tag == t) return this;
  for (const Ref<View>& v : subviews_)
    if (View* found = v->viewWithTag(t)) return found;
  return nullptr;
}

void View::resizeSubviews(Size old) {
  if (!autoresizesSubviews) return;
  const Size now = bounds().size;
  const double dw = now.width - old.width, dh = now.height - old.height;
  for (const Ref<View>& v : subviews_) {
    const unsigned m = v->autoresizingMask_;
    if (m == AutoresizingNone || !v->translatesAutoresizingMaskIntoConstraints) continue;
    Rect f = v->frame();
    // The change is shared among the flexible parts in proportion to their sizes (evenly when they
    // are all zero).
    auto share = [](double delta, double total, bool flexA, double a, bool flexB, double b, bool flexC, double c,
                     double& da, double& db, double& dc) {
      (void)total;
      const double sum = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
      const int count = int(flexA) + int(flexB) + int(flexC);
      da = db = dc = 0;
      if (count == 0) return;
      if (sum > 0) {
        da = flexA ? delta * a / sum : 0, db = flexB ? delta * b / sum : 0, dc = flexC ? delta * c / sum : 0;
      } else {
        da = flexA ? delta / count : 0, db = flexB ? delta / count : 0, dc = flexC ? delta / count : 0;
      }
    };
    double dl, dwid, dr;
    share(dw, old.width, m & FlexibleLeftMargin, f.minX(), m & FlexibleWidth, f.size.width, m & FlexibleRightMargin,
          old.width - f.maxX(), dl, dwid, dr);
    double dt, dhgt, db;
    share(dh, old.height, m & FlexibleTopMargin, f.minY(), m & FlexibleHeight, f.size.height, m & FlexibleBottomMargin,
          old.height - f.maxY(), dt, dhgt, db);
    f = Rect::make(f.origin.x + dl, f.origin.y + dt, std::max(0.0, f.size.width + dwid),
                   std::max(0.0, f.size.height + dhgt));
    v->setFrame(f);
  }
}

void View::setNeedsLayout() { needsLayout_ = true; }

void View::layoutIfNeeded() {
  // The nearest marked ancestors lay out first, as a layout pass from the window would.
  if (needsLayout_) {
    needsLayout_ = false;
    layoutSubviews();
  }
  for (const Ref<View>& v : std::vector<Ref<View>>(subviews_)) v->layoutIfNeeded();
}

namespace {
void GatherConstraints(const View& v, std::vector<Ref<LayoutConstraint>>& out) {
  out.insert(out.end(), v.constraints().begin(), v.constraints().end());
  for (const Ref<View>& sub : v.subviews()) GatherConstraints(*sub, out);
}
}  // namespace

void View::layoutSubviews() {
  // The constraints held here and below that place views below this one (a view's own width
  // constraint is held by the view itself).
  std::vector<Ref<LayoutConstraint>> all;
  GatherConstraints(*this, all);
  if (!all.empty()) SolveConstraints(*this, all);
}

void View::sizeToFit() {
  const Size s = sizeThatFits(bounds().size);
  Rect f = frame();
  f.size = s;
  setFrame(f);
}

void View::addConstraint(Ref<LayoutConstraint> c) {
  if (!c) return;
  c->holder_ = Weak<View>(this);
  for (View* v : {c->firstItem(), c->secondItem()})
    if (v && v->superview()) v->superview()->setNeedsLayout();
  constraints_.push_back(std::move(c));
  setNeedsLayout();
}

void View::addConstraints(const std::vector<Ref<LayoutConstraint>>& cs) {
  for (const auto& c : cs) addConstraint(c);
}

void View::removeConstraint(const LayoutConstraint* c) {
  if (!c) return;
  for (View* v : {c->firstItem(), c->secondItem()})
    if (v && v->superview()) v->superview()->setNeedsLayout();
  std::erase_if(constraints_, [c](const Ref<LayoutConstraint>& r) { return r.get() == c; });
  setNeedsLayout();
}

void View::setNeedsDisplay() { needsDisplay_ = true; }

void View::drawRect(const Rect&) { tBaseDrawRectRan = true; }

double View::contentScaleFactor() const {
  if (contentScale_ > 0) return contentScale_;
  return Screen::mainScreen().scale();
}

void View::displayIfNeeded() {
  if (needsDisplay_) {
    needsDisplay_ = false;
    const Rect b = bounds();
    // Contents set by others (image views) stay; a backing store of ours is redrawn or dropped.
    if (ownsBackingStore_) layer_->contents = nullptr, ownsBackingStore_ = false;
    const std::type_index kind(typeid(*this));
    if (b.size.width > 0 && b.size.height > 0 && !tKindsWithoutDrawing.contains(kind)) {
      const double scale = contentScaleFactor();
      auto ctx = tKindsThatDraw.contains(kind) ? platform::GraphicsContext::imageContext(b.size, false, scale)
                                               : platform::GraphicsContext::untouchedImageContext(b.size, false, scale);
      if (ctx) {
        ctx->translateCTM(-b.origin.x, -b.origin.y);
        tBaseDrawRectRan = false;
        {
          platform::GraphicsContextScope scope(*ctx);
          drawRect(b);
        }
        if (!tBaseDrawRectRan) {
          layer_->contents = ctx->takeImage();
          ownsBackingStore_ = true;
          layer_->contentsScale = scale;
          layer_->contentsGravity = ContentsGravity::Resize;
          tKindsThatDraw.insert(kind);
        } else {
          tKindsWithoutDrawing.insert(kind);
        }
        tBaseDrawRectRan = false;
      }
    }
  }
  for (const Ref<View>& v : std::vector<Ref<View>>(subviews_)) v->displayIfNeeded();
}

Color View::tintColor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->tintColor_) return *v->tintColor_;
  return Color::rgba(0, 0.478, 1, 1);
}

bool View::pointInside(Point p) const { return bounds().containsPoint(p); }

bool View::wheel(const WheelInput&) { return false; }

namespace {
// `v`'s placement in its superview as `s` has it.
AffineTransform PlacementOf(const LayerState& s) {
  const double bx = s.bounds.origin.x + s.bounds.size.width / 2, by = s.bounds.origin.y + s.bounds.size.height / 2;
  return AffineTransform::translation(-bx, -by).concat(s.transform).concat(AffineTransform::translation(s.position.x, s.position.y));
}

// Where a person sees `v` in its superview: while it moves, its presentation in the frame on the
// screen (the program may take a press a frame or more after the person saw that frame, and by then
// the view has moved on); its model at rest.
AffineTransform SeenTransformToSuperview(const View& v) {
  if (!v.layer()->hasAnimations()) return v.transformToSuperview();
  return PlacementOf(v.layer()->presentationAt(Window::shownAt().value_or(platform::Clock::shared().now())));
}

// Where a moving `v` stood in its superview before it set off.
AffineTransform DepartureTransformToSuperview(const View& v) {
  double began = platform::Clock::shared().now();
  for (const LayerAnimation& a : v.layer()->animations()) began = std::min(began, a.begin);
  return PlacementOf(v.layer()->presentationAt(began));
}
}  // namespace

View* View::hitTest(Point p) {
  if (isHidden() || !userInteractionEnabled || alpha() < 0.01) return nullptr;
  if (layer_->hasAnimations() && !layer_->allowsInteractionWhileAnimating()) return nullptr;
  if (!pointInside(p)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    View* sub = it->get();
    const AffineTransform seen = SeenTransformToSuperview(*sub);
    View* hit = sub->hitTest(seen.inverted().apply(p));
    if (hit && hit != sub) return hit;
    if (sub->layer()->hasAnimations()) {
      // A moving view also takes a press where it is going: a person aims at a bar sliding in
      // where it comes to rest. And a press where none of its buttons is seen goes to one resting
      // there, where the view is going or where it set off from: a person aims at a button as it
      // stood a moment ago, before the bar under it began to slide out.
      const AffineTransform model = sub->transformToSuperview();
      if (!(model == seen))
        if (View* resting = sub->hitTest(model.inverted().apply(p)); resting && (!hit || resting != sub)) return resting;
      if (const AffineTransform from = DepartureTransformToSuperview(*sub); !(from == seen))
        if (View* stood = sub->hitTest(from.inverted().apply(p)); stood && stood != sub) return stood;
    }
    if (hit) return hit;
  }
  return this;
}

bool View::keyDownBeneath(Point point, const KeyPress& key) {
  View* top = this;
  while (top->superview()) top = top->superview();
  const Point p = convertPointToView(point, nullptr);
  const bool interactive = userInteractionEnabled;
  userInteractionEnabled = false;
  Ref<View> under(top->hitTest(p));
  userInteractionEnabled = interactive;
  return under && under.get() != this && under->keyDown(key);
}

Responder* View::nextResponder() const {
  if (viewController_) return viewController_;
  return superview_;
}

void View::notifyWillMoveToWindow(Window* to) {
  willMoveToWindow(to);
  if (viewController_) viewController_->viewWillMoveToWindow(to);
}

void View::notifyDidMoveToWindow() {
  didMoveToWindow();
  if (viewController_) Ref<ViewController>(viewController_)->viewDidMoveToWindow();
}

void View::addGestureRecognizer(GestureRecognizer* r) {
  if (!r) return;
  Ref<GestureRecognizer> keep(r);
  if (r->view_ && r->view_ != this) r->view_->removeGestureRecognizer(r);
  if (r->view_ == this) return;
  r->view_ = this;
  recognizers_.push_back(keep);
}

void View::removeGestureRecognizer(GestureRecognizer* r) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [r](const Ref<GestureRecognizer>& x) { return x.get() == r; });
  if (it == recognizers_.end()) return;
  Ref<GestureRecognizer> keep = *it;
  recognizers_.erase(it);
  Window* w = window();
  r->view_ = nullptr;
  r->stopTimer();
  if (w) w->gestureArena().recognizerChanged(*r);
}

bool View::endEditing(bool force) {
  Responder* first = Responder::currentFirstResponder();
  auto* v = dynamic_cast<View*>(first);
  if (!v || (v != this && !v->isDescendantOfView(this))) return true;
  if (force) {
    clearFirstResponder();
    return true;
  }
  return v->resignFirstResponder();
}

AffineTransform View::transformToSuperview() const {
  const LayerState& m = layer_->model();
  const double bx = m.bounds.origin.x + m.bounds.size.width / 2, by = m.bounds.origin.y + m.bounds.size.height / 2;
  return AffineTransform::translation(-bx, -by).concat(m.transform).concat(AffineTransform::translation(m.position.x, m.position.y));
}

namespace {

// Bounds coordinates of `v` to the coordinates of its root's superview space (the screen for a
// window), and the root itself.
AffineTransform ToRoot(const View* v, const View** root) {
  AffineTransform t;
  const View* last = v;
  for (; v; v = v->superview()) {
    t = t.concat(v->transformToSuperview());
    last = v;
  }
  if (root) *root = last;
  return t;
}

AffineTransform Between(const View* from, const View* to) {
  const AffineTransform a = ToRoot(from, nullptr);
  if (!to) {
    // The window's (or the root's) bounds coordinates.
    const View* root = nullptr;
    ToRoot(from, &root);
    return a.concat(root->transformToSuperview().inverted());
  }
  return a.concat(ToRoot(to, nullptr).inverted());
}

}  // namespace

Point View::convertPointToView(Point p, const View* view) const { return Between(this, view).apply(p); }

Point View::convertPointFromView(Point p, const View* view) const {
  if (!view) return Between(this, nullptr).inverted().apply(p);
  return Between(view, this).apply(p);
}

Rect View::convertRectToView(const Rect& r, const View* view) const { return Between(this, view).apply(r); }

Rect View::convertRectFromView(const Rect& r, const View* view) const {
  if (!view) return Between(this, nullptr).inverted().apply(r);
  return Between(view, this).apply(r);
}

Ref<Image> View::snapshot() { return Compositor::snapshotView(*this, contentScaleFactor()); }

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  Animate({duration, 0, 0, 0, 0}, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, unsigned options, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  Animate({duration, delay, options, 0, 0}, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, double dampingRatio, double velocity, unsigned options,
                               const std::function<void()>& animations, std::function<void(bool)> completion) {
  Animate({duration, delay, options, std::max(dampingRatio, 1e-3), velocity}, animations, std::move(completion));
}

void View::transitionWithView(View* view, double duration, unsigned options, const std::function<void()>& animations,
                              std::function<void(bool)> completion) {
  const unsigned kind = (options & AnimationOptionTransitionMask) >> 20;
  if (!view || duration <= 0 || kind == 0) {
    Animate({duration, 0, options, 0, 0}, animations, std::move(completion));
    return;
  }
  Ref<Image> before = view->snapshot();
  PerformWithoutAnimation(animations);
  Layer* layer = view->layer();
  if (layer->transition && layer->transition->group) detail::AnimationInterrupted(layer->transition->group);
  auto group = std::make_shared<AnimationGroup>();
  group->completion = std::move(completion);
  group->pending = 1;
  layer->transition = Layer::Transition{before, platform::Clock::shared().now(), duration, kind, group};
  Weak<View> weak(view);
  group->timer = platform::Timer::scheduledTimerWithTimeInterval(duration, false, [weak, group](platform::Timer&) {
    if (Ref<View> v = weak.lock())
      if (v->layer()->transition && v->layer()->transition->group == group) v->layer()->transition.reset();
    group->done = true;
    group->timer = nullptr;
    if (auto fn = std::move(group->completion)) fn(group->finished);
  });
}

}  // namespace mira::ui
