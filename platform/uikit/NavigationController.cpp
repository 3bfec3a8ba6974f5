/*
 * Keeps a stack of child controllers and shows the top one's view beneath a navigation bar and
 * above the toolbar's edge. Pushes, pops and whole-stack replacement share one path: they check
 * transitioning_, change the parent links and stack_, refresh the bars' items, then let transition
 * swap the views and send the appearance, delegate and parent calls. Frames come from
 * contentFrame, which both the layout pass and transition use, so a controller gets the same place
 * either way. The hidden flags can be set before the view exists; loading and layout read them
 * later.
 */
#include "platform/uikit/NavigationController.h"

#include <algorithm>
#include <cstdio>

#include "platform/uikit/Screen.h"

namespace mira::ui {

using platform::make;

namespace {

void Warn(const char* what) { std::fprintf(stderr, "mira: warning: %s\n", what); }

// The container view: lays out the bars and the top controller's view.
class NavigationView : public View {
 public:
  using View::View;
  // Runs on each layout pass of the container, so a resize places the bars and the top view again
  // without the controller watching for it.
  void layoutSubviews() override {
    View::layoutSubviews();
    if (onLayout) onLayout();
  }
  std::function<void()> onLayout;
};

}  // namespace

NavigationController::NavigationController() = default;

// Builds the one-item stack without loading a view. didMoveToParentViewController closes the move
// that addChildViewController opened; a null root leaves the stack empty.
NavigationController::NavigationController(ViewController* root) {
  if (!root) return;
  addChildViewController(root);
  stack_.emplace_back(root);
  root->didMoveToParentViewController(this);
}

std::vector<ViewController*> NavigationController::viewControllers() const {
  std::vector<ViewController*> out;
  for (const Ref<ViewController>& c : stack_) out.push_back(c.get());
  return out;
}

ViewController* NavigationController::topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }

// A presented controller lies over the whole stack, so it wins over the top one.
ViewController* NavigationController::visibleViewController() const {
  if (ViewController* p = presentedViewController()) return p;
  return topViewController();
}

void NavigationController::loadView() {
  auto v = make<NavigationView>(Screen::mainScreen().bounds());
  v->setBackgroundColor(Color::whiteColor());
  v->setClipsToBounds(true);
  v->onLayout = [this] { layoutBars(); };
  const Rect barFrame = Rect::make(0, 0, v->bounds().size.width, NavigationBar::kHeight);
  // The factory may be unset or answer null; both end in a plain bar, so the code after this can
  // use bar_ unchecked.
  bar_ = navigationBarClass ? navigationBarClass(barFrame) : nullptr;
  if (!bar_) bar_ = make<NavigationBar>(barFrame);
  // The bar must not pop its own items here: the pop goes through the controller, and updateBars
  // then gives the bar its new items.
  bar_->onBack = [this] { popViewControllerAnimated(true); };
  toolbar_ = make<Toolbar>(Rect::make(0, v->bounds().size.height, v->bounds().size.width, Toolbar::kHeight));
  toolbar_->setHidden(toolbarHidden_);
  // The navigation bar is added before the toolbar, so a controller's view inserted below the bar
  // starts out beneath both.
  v->addSubview(bar_.get());
  v->addSubview(toolbar_.get());
  setView(v.get());
  // Has to follow setView, since updateBars returns early while no view is loaded. It brings in
  // whatever was pushed before loading.
  updateBars();
}

// Puts the top view in place when the stack changed or was built off screen. A view already in the
// container is left alone. transition also calls this for an off-screen change.
void NavigationController::viewWillAppear(bool) {
  ViewController* top = topViewController();
  if (top && top->view()->superview() != view()) {
    top->view()->setFrame(contentFrame());
    view()->insertSubviewBelowSubview(top->view(), bar_.get());
  }
}

// The area for the top controller's view. In a 320 by 480 view with the navigation bar shown and
// the toolbar hidden it is y 44, height 436; with the toolbar shown too, the height is 392.
Rect NavigationController::contentFrame() const {
  if (!isViewLoaded()) return Screen::mainScreen().bounds();
  Rect r = const_cast<NavigationController*>(this)->view()->bounds();
  // A controller under the bars has the whole view: the bars slide over it, so its content holds
  // still as they come and go.
  if (const ViewController* top = topViewController(); top && top->extendsUnderBars) return r;
  if (!barHidden_) {
    r.origin.y += NavigationBar::kHeight;
    r.size.height -= NavigationBar::kHeight;
  }
  if (!toolbarHidden_) r.size.height -= Toolbar::kHeight;
  // A container shorter than its bars gives a height of zero instead of a negative one.
  r.size.height = std::max(0.0, r.size.height);
  return r;
}

EdgeInsets NavigationController::barInsets() const {
  return EdgeInsets{barHidden_ ? 0 : NavigationBar::kHeight, 0, toolbarHidden_ ? 0 : Toolbar::kHeight, 0};
}

// Hidden bars are moved just past the edge, not removed, so calling this inside an animation block
// makes them slide. In a view 480 high the toolbar sits at y 436 when shown and 480 when hidden.
void NavigationController::layoutBars() {
  if (!isViewLoaded()) return;
  const Rect b = view()->bounds();
  bar_->setFrame(Rect::make(0, barHidden_ ? -NavigationBar::kHeight : 0, b.size.width, NavigationBar::kHeight));
  toolbar_->setFrame(Rect::make(0, toolbarHidden_ ? b.size.height : b.size.height - Toolbar::kHeight, b.size.width,
                                Toolbar::kHeight));
  // During an animated push or pop the top view's frame belongs to the slide; setting it here
  // would break the motion. The end of the transition sets it instead.
  if (ViewController* top = topViewController(); top && top->isViewLoaded() && !transitioning_)
    top->view()->setFrame(contentFrame());
}

// Rebuilds both bars from the stack, bottom item first, so the last item is the top controller's.
// Must run after stack_ has changed.
void NavigationController::updateBars() {
  if (!isViewLoaded()) return;
  std::vector<Ref<NavigationItem>> items;
  for (const Ref<ViewController>& c : stack_) items.emplace_back(c->navigationItem());
  bar_->setItems(std::move(items));
  toolbar_->setItems(stack_.empty() ? std::vector<Ref<BarButtonItem>>{} : stack_.back()->toolbarItems);
}

// Null entries and repeats are dropped, the first occurrence keeping its place: A, B, A becomes A,
// B. Controllers that stay in the stack keep their parent link and get no parent calls.
void NavigationController::setViewControllers(const std::vector<ViewController*>& controllers) {
  if (transitioning_) return Warn("navigation refused: a push or pop is running");
  std::vector<Ref<ViewController>> next;
  for (ViewController* c : controllers)
    if (c && std::none_of(next.begin(), next.end(), [c](const Ref<ViewController>& r) { return r.get() == c; }))
      next.emplace_back(c);
  // Held by reference because replacing stack_ may release the last other owner of the old top.
  Ref<ViewController> oldTop(topViewController());
  std::vector<Ref<ViewController>> leaving;
  for (const Ref<ViewController>& c : stack_)
    if (std::none_of(next.begin(), next.end(), [&](const Ref<ViewController>& r) { return r == c; })) leaving.push_back(c);
  for (const Ref<ViewController>& c : next) {
    if (c->parentViewController() == this) continue;
    addChildViewController(c.get());
  }
  for (const Ref<ViewController>& c : leaving) c->willMoveToParentViewController(nullptr);
  stack_ = next;
  updateBars();
  transition(oldTop.get() == topViewController() ? nullptr : oldTop.get(), std::move(leaving), false, true);
  // transition completes the move of the new top alone. It ran without animation and is finished
  // by now, so this loop completes the move of new controllers further down.
  for (const Ref<ViewController>& c : stack_)
    if (c->isMovingToParentViewController()) c->didMoveToParentViewController(this);
}

void NavigationController::pushViewController(ViewController* controller, bool animated) {
  if (!controller) return;
  if (transitioning_) return Warn("push refused: a push or pop is running");
  // A controller can have one parent or presenter at a time, so one already placed, in this stack
  // or elsewhere, is refused before anything changes.
  if (controller->parentViewController() || controller->presentingViewController())
    return Warn("push refused: the controller already has a place");
  Ref<ViewController> keep(controller);
  ViewController* from = topViewController();
  addChildViewController(controller);
  stack_.push_back(keep);
  updateBars();
  transition(from, {}, animated, true);
}

Ref<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() < 2) return nullptr;
  // The target is the controller just below the top, so at most one leaves and front() is the
  // popped one.
  auto popped = popToViewController(stack_[stack_.size() - 2].get(), animated);
  return popped.empty() ? nullptr : popped.front();
}

std::vector<Ref<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front().get(), animated);
}

// Answers the controllers that left, bottom first. With A, B, C, D and target B, the answer is C,
// D, while the parent calls go to D, then C. An unknown target, or one already on top, gives an
// empty answer without a warning.
std::vector<Ref<ViewController>> NavigationController::popToViewController(ViewController* controller, bool animated) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [controller](const Ref<ViewController>& c) { return c.get() == controller; });
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  if (transitioning_) {
    Warn("pop refused: a push or pop is running");
    return {};
  }
  // Copied before the erase so the leaving controllers outlive their place in stack_ and can still
  // receive their calls.
  std::vector<Ref<ViewController>> leaving(it + 1, stack_.end());
  Ref<ViewController> from = stack_.back();
  for (auto c = leaving.rbegin(); c != leaving.rend(); ++c) (*c)->willMoveToParentViewController(nullptr);
  stack_.erase(it + 1, stack_.end());
  updateBars();
  transition(from.get(), leaving, animated, false);
  return leaving;
}

// Expects stack_ to hold the new order already, because the destination is read from its top.
// Every route ends in finishParents, at once or when the slide completes.
void NavigationController::transition(ViewController* from, std::vector<Ref<ViewController>> leaving, bool animated,
                                      bool push) {
  // The finish closure shares this reference, so the controller lives until an animated transition
  // has ended, even if its owner lets go.
  Ref<NavigationController> keep(this);
  Ref<ViewController> to(topViewController());
  Ref<ViewController> fromRef(from);
  const bool onScreen = isAppeared();
  animated = animated && onScreen;
  auto finishParents = [this, to, leaving, push] {
    if (push && to && to->isMovingToParentViewController()) to->didMoveToParentViewController(this);
    for (auto c = leaving.rbegin(); c != leaving.rend(); ++c) (*c)->removeFromParentViewController();
  };
  // Off screen there are no appearance or delegate calls: views are exchanged if the container is
  // loaded, and the parent links are settled at once.
  if (!onScreen) {
    if (isViewLoaded()) {
      if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
      if (to) viewWillAppear(false);
    }
    return finishParents();
  }
  if (from) from->beginAppearanceTransition(false, animated);
  if (to) {
    to->beginAppearanceTransition(true, animated);
    to->view()->setFrame(contentFrame());
    if (to->view()->superview() != view()) view()->insertSubviewBelowSubview(to->view(), bar_.get());
    if (delegate) delegate->willShowViewController(*this, *to, animated);
  }
  auto finish = [this, keep, to, fromRef, finishParents, animated] {
    // Cleared first, so an appearance or delegate callback below may start the next push or pop.
    transitioning_ = false;
    if (fromRef) {
      if (fromRef->isViewLoaded() && fromRef.get() != to.get()) fromRef->view()->removeFromSuperview();
      fromRef->endAppearanceTransition();
    }
    if (to) {
      // The bars may have been shown or hidden during the slide, while layoutBars left this view
      // alone, so the frame is computed anew.
      to->view()->setFrame(contentFrame());
      to->endAppearanceTransition();
    }
    finishParents();
    if (to && delegate) delegate->didShowViewController(*this, *to, animated);
  };
  if (!animated || !to) return finish();
  transitioning_ = true;
  const double w = view()->bounds().size.width;
  const Rect target = contentFrame();
  View* toView = to->view();
  View* fromView = from ? from->view() : nullptr;
  // Sets the starting place at once, even inside a caller's animation. At width 320 a pushed view
  // starts at x 320 and the old one moves to about -107; a pop starts the revealed view at about
  // -107 and sends the old one to 320.
  PerformWithoutAnimation([&] { toView->setFrame(Rect::make(target.origin.x + (push ? w : -w / 3), target.origin.y,
                                                            target.size.width, target.size.height)); });
  // The revealed view was inserted directly below the bar, above the leaving one. The leaving view
  // has to slide off on top, with the bar still over it.
  if (!push && fromView) view()->bringSubviewToFront(fromView), view()->bringSubviewToFront(bar_.get());
  View::animateWithDuration(kTransitionDuration, [&] {
    toView->setFrame(target);
    if (fromView) {
      Rect f = fromView->frame();
      f.origin.x += push ? -w / 3 : w;
      fromView->setFrame(f);
    }
  }, [finish](bool) { finish(); });
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  if (barHidden_ == hidden) return;
  // Recorded even without a view; layoutBars applies it once there is one.
  barHidden_ = hidden;
  if (!isViewLoaded()) return;
  // A bar on its way in or out still takes a press where it is seen.
  if (animated && isAppeared())
    View::animateWithDuration(0.2, 0, AnimationOptionAllowUserInteraction, [this] { layoutBars(), barsDidChange(); },
                              nullptr);
  else
    layoutBars(), barsDidChange();
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
  if (toolbarHidden_ == hidden) return;
  toolbarHidden_ = hidden;
  if (!isViewLoaded()) return;
  // Must be visible before it slides in; when leaving, it is hidden after the slide instead.
  if (!hidden) toolbar_->setHidden(false);
  // The slide may end after the controller is gone (its window closed mid-animation).
  auto done = [bar = toolbar_, hidden, weak = platform::Weak<NavigationController>(this)](bool) {
    auto self = weak.lock();
    // A toolbar shown again while it was sliding out must stay visible, so the flag is read again
    // here.
    if (self && hidden && self->toolbarHidden_) bar->setHidden(true);
  };
  if (animated && isAppeared())
    View::animateWithDuration(0.2, 0, AnimationOptionAllowUserInteraction, [this] { layoutBars(), barsDidChange(); },
                              done);
  else layoutBars(), barsDidChange(), done(true);
}

}  // namespace mira::ui
