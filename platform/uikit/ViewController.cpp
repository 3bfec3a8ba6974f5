/*
 * Drives controllers through a four-state appearance cycle, and uses that cycle to present,
 * dismiss, contain, install as window root and rotate them. Each begin call moves a controller to
 * Appearing or Disappearing and runs the "will" callbacks; the matching end call settles the state
 * and runs the "did" callbacks, passing both on to children whose views lie inside the
 * controller's view. Strong references run downwards, from parent to child and from presenter to
 * presented, while the pointers back up are raw and have to be cleared by hand. A file-wide
 * counter of animated transitions makes a new presentation or dismissal refuse to start while one
 * is running.
 */
#include "platform/uikit/ViewController.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

using platform::make;

namespace {

// Presentations and dismissals whose animation has not ended.
int gTransitions = 0;

// Returns void so that a refusal can be written as `return Warn(...)`; such a path leaves the
// caller's completion uncalled.
void Warn(const char* what) { std::fprintf(stderr, "mira: warning: %s\n", what); }

}  // namespace

// The observer captures a raw `this`, so the registration must not outlive the controller; the
// destructor removes it. The virtual call is made when the notification arrives, so it reaches a
// subclass's override.
ViewController::ViewController() {
  platform::NotificationCenter::defaultCenter().addObserver(
      this, platform::Application::kDidReceiveMemoryWarningNotification, nullptr,
      [this](const platform::Notification&) { didReceiveMemoryWarning(); });
}

// The view, the children and the presented controller may be held elsewhere and live on, so their
// raw pointers back to this controller are cleared here. The view's pointer is cleared only if it
// still names this controller, as the view may have been given to another one since.
ViewController::~ViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  for (const Ref<ViewController>& c : children_) c->parent_ = nullptr;
  if (presented_) presented_->presenting_ = nullptr;
}

// An override of loadView must call setView before it asks for view(), or the two would call each
// other without end. If it sets nothing, a plain view of the screen's bounds is used, so
// viewDidLoad still finds a view.
View* ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(make<View>(Screen::mainScreen().bounds()).get());
    viewDidLoad();
  }
  return view_.get();
}

// The old view is unlinked before its reference is dropped. Setting null unloads the view: the
// next view() call loads again and runs viewDidLoad again.
void ViewController::setView(View* view) {
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  view_ = Ref<View>(view);
  if (view_) view_->viewController_ = this;
}

void ViewController::loadView() {
  auto v = make<View>(Screen::mainScreen().bounds());
  v->setBackgroundColor(Color::whiteColor());
  setView(v.get());
}

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  // An item not made yet needs no update, because navigationItem() builds it from the title held
  // at that time.
  if (navigationItem_) navigationItem_->title = title_;
}

NavigationItem* ViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = make<NavigationItem>(title_);
  return navigationItem_.get();
}

void ViewController::setToolbarItems(std::vector<Ref<BarButtonItem>> items, bool animated) {
  toolbarItems = std::move(items);
  // The items are stored in any case; the toolbar is touched only when this controller is the top
  // one and the navigation controller's view is loaded.
  if (NavigationController* nav = navigationController(); nav && nav->topViewController() == this && nav->isViewLoaded())
    nav->toolbar()->setItems(toolbarItems, animated);
}

NavigationController* ViewController::navigationController() const {
  // The search starts at the parent, so a navigation controller does not find itself, and a
  // controller several levels down gets the nearest one.
  for (ViewController* c = parent_; c; c = c->parent_)
    if (auto* n = dynamic_cast<NavigationController*>(c)) return n;
  return nullptr;
}

std::vector<ViewController*> ViewController::childViewControllers() const {
  std::vector<ViewController*> out;
  for (const Ref<ViewController>& c : children_) out.push_back(c.get());
  return out;
}

unsigned ViewController::supportedInterfaceOrientations() const {
  return Screen::mainScreen().profile().idiom == platform::UserInterfaceIdiom::Pad ? InterfaceOrientationMaskAll
                                                                                  : InterfaceOrientationMaskAllButUpsideDown;
}

Responder* ViewController::nextResponder() const {
  // The view's own next responder is this controller, so the chain goes on from the view's
  // superview; returning the view itself would loop.
  if (view_ && view_->superview()) return view_->superview();
  if (parent_) return parent_;
  return presenting_;
}

// ---- appearance ----

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  if (isAppearing) {
    // A repeated call is ignored, so callbacks do not run twice. A call the other way is accepted
    // halfway: Appearing can turn to Disappearing, and then viewDidAppear is not called for the
    // appearance that was cut short.
    if (state_ == State::Appeared || state_ == State::Appearing) return;
    state_ = State::Appearing;
    appearingAnimated_ = animated;
    // Loads the view first, so viewDidLoad comes before viewWillAppear.
    view();
    viewWillAppear(animated);
    forwardToChildren([&](ViewController& c) { c.beginAppearanceTransition(true, animated); });
  } else {
    if (state_ == State::Disappeared || state_ == State::Disappearing) return;
    state_ = State::Disappearing;
    appearingAnimated_ = animated;
    viewWillDisappear(animated);
    forwardToChildren([&](ViewController& c) { c.beginAppearanceTransition(false, animated); });
  }
}

void ViewController::endAppearanceTransition() {
  // Copied first, because a callback may begin another transition and overwrite the field before
  // the value has been used. In a settled state the whole call does nothing, so an unmatched end
  // is harmless.
  const bool animated = appearingAnimated_;
  if (state_ == State::Appearing) {
    state_ = State::Appeared;
    viewDidAppear(animated);
    forwardToChildren([](ViewController& c) { c.endAppearanceTransition(); });
  } else if (state_ == State::Disappearing) {
    state_ = State::Disappeared;
    viewDidDisappear(animated);
    forwardToChildren([](ViewController& c) { c.endAppearanceTransition(); });
  }
}

void ViewController::forwardToChildren(const std::function<void(ViewController&)>& fn) {
  if (!view_) return;
  // Walks a copy whose references keep the children alive, since a callback may add or remove
  // children. It reads `view_` directly so that a child's view is not loaded just for this check.
  for (const Ref<ViewController>& c : std::vector<Ref<ViewController>>(children_)) {
    if (c->view_ && c->view_->isDescendantOfView(view_.get())) fn(*c);
  }
}

void ViewController::viewWillMoveToWindow(Window* to) {
  // Only a child moving on its own inside an appeared parent; the parent's transitions and the
  // presentation machinery pass appearance on themselves.
  windowMoveHandled_ = false;
  // With the parent in the middle of its own transition, its forwarded calls handle the child, and
  // reacting here too would mix the two. Roots and presented controllers have no parent and leave
  // here.
  if (!parent_ || parent_->state_ != State::Appeared) return;
  if (to && state_ == State::Disappeared) {
    windowMoveHandled_ = true;
    beginAppearanceTransition(true, false);
  } else if (!to && state_ == State::Appeared) {
    windowMoveHandled_ = true;
    beginAppearanceTransition(false, false);
  }
}

void ViewController::viewDidMoveToWindow() {
  if (!windowMoveHandled_) return;
  // Cleared before the callbacks, so that a move made inside them does not end this transition a
  // second time. The reference below keeps the controller alive if a callback drops the last other
  // one.
  windowMoveHandled_ = false;
  Ref<ViewController> keep(this);
  endAppearanceTransition();
}

// ---- containment ----

void ViewController::addChildViewController(ViewController* child) {
  if (!child || child == this) return;
  // Leaving the old parent drops that parent's reference, which may be the last one. That removal
  // also clears both moving flags, so it has to come before willMoveToParentViewController sets
  // one.
  Ref<ViewController> keep(child);
  if (child->parent_ == this) return;
  if (child->parent_) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  child->parent_ = this;
  children_.push_back(keep);
}

void ViewController::removeFromParentViewController() {
  ViewController* p = parent_;
  if (!p) return;
  // The parent's reference may be the last, and the erase below drops it while this method still
  // has work to do. The view is not taken out of its superview here.
  Ref<ViewController> keep(this);
  std::erase_if(p->children_, [this](const Ref<ViewController>& c) { return c.get() == this; });
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

// An override should call this base version, as the moving flags are set only here and cleared
// only in didMoveToParentViewController.
void ViewController::willMoveToParentViewController(ViewController* parent) {
  if (parent) movingToParent_ = true;
  else movingFromParent_ = true;
}

void ViewController::didMoveToParentViewController(ViewController*) {
  movingToParent_ = false;
  movingFromParent_ = false;
}

// ---- presentation ----

bool ViewController::isTransitionRunning() { return gTransitions > 0; }

void ViewController::presentViewController(ViewController* controller, bool animated, std::function<void()> completion) {
  if (!controller || controller == this) return;
  if (presented_) return Warn("present refused: the controller already presents another");
  if (gTransitions > 0) return Warn("present refused: a presentation or dismissal is running");
  // All refusals come before any link or state is changed, so a refused call leaves both
  // controllers as they were, apart from the presenter's view being loaded by the window check.
  if (controller->presenting_ || controller->presented_ || controller->parent_ || controller->state_ != State::Disappeared ||
      (controller->view_ && controller->view_->window()))
    return Warn("present refused: the controller is already on screen");
  Window* window = view()->window();
  if (!window) return Warn("present refused: the presenting controller is not in a window");

  Ref<ViewController> keep(this);
  presented_ = Ref<ViewController>(controller);
  controller->presenting_ = this;
  // A phone presents full screen whatever style was asked for.
  const bool phone = Screen::mainScreen().profile().idiom == platform::UserInterfaceIdiom::Phone;
  const bool fullScreen = controller->modalPresentationStyle == ModalPresentationStyle::FullScreen || phone;
  controller->presentedFullScreen_ = fullScreen;

  const Rect bounds = window->bounds();
  View* v = controller->view();
  Rect frame = bounds;
  if (!fullScreen) {
    // Centres the sheet: in a 768 by 1024 window its origin is ((768 - 540) / 2, (1024 - 620) / 2)
    // = (114, 202).
    frame = Rect::make((bounds.size.width - kFormSheetSize.width) / 2, (bounds.size.height - kFormSheetSize.height) / 2,
                       kFormSheetSize.width, kFormSheetSize.height);
    controller->dimmingView_ = make<View>(bounds);
    controller->dimmingView_->setBackgroundColor(Color{0, 0, 0, 0.4});
    controller->dimmingView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    controller->dimmingView_->opaque = false;
  } else {
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  }
  v->setFrame(frame);

  controller->beingPresented_ = true;
  // The presenter's view stays in the window underneath, so no window move would tell it that it
  // is covered; its callbacks are driven by hand.
  if (fullScreen) beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  // Added before the controller's view, so that it lies behind the sheet and above what the window
  // already shows.
  if (controller->dimmingView_) window->addSubview(controller->dimmingView_.get());
  window->addSubview(v);

  if (!animated) return finishPresentation(controller, false, fullScreen, std::move(completion));
  ++gTransitions;
  const Point target = v->center();
  PerformWithoutAnimation([&] {
    // Starts one window height below the target: a sheet centred at y = 512 in a 1024-point window
    // starts at 1536. The block keeps this jump itself from being animated.
    v->setCenter({target.x, target.y + bounds.size.height});
    if (controller->dimmingView_) controller->dimmingView_->setAlpha(0);
  });
  Ref<ViewController> presented(controller);
  View::animateWithDuration(kTransitionDuration, [&] {
    v->setCenter(target);
    if (controller->dimmingView_) controller->dimmingView_->setAlpha(1);
  }, [keep, presented, fullScreen, completion = std::move(completion)](bool) mutable {
    // Lowered before finishing, so that the caller's completion may start another presentation or
    // dismissal. The flag passed to this callback is ignored, so an interrupted animation finishes
    // in the same way.
    --gTransitions;
    keep->finishPresentation(presented.get(), true, fullScreen, std::move(completion));
  });
}

void ViewController::finishPresentation(ViewController* controller, bool, bool fullScreen, std::function<void()> completion) {
  Ref<ViewController> keep(controller);
  controller->endAppearanceTransition();
  // Cleared after viewDidAppear, which can therefore still read isBeingPresented() as true.
  controller->beingPresented_ = false;
  if (fullScreen) endAppearanceTransition();
  if (completion) completion();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  // A controller that presents nothing hands the call to its presenter, which then dismisses it.
  // With neither link there is nothing to do, and the completion is not called.
  if (!presented_) {
    if (presenting_) return presenting_->dismissViewControllerAnimated(animated, std::move(completion));
    return;
  }
  if (gTransitions > 0) return Warn("dismiss refused: a presentation or dismissal is running");
  Ref<ViewController> keep(this);
  // The chain above this controller, top first: all leave, only the top one is seen to move.
  std::vector<Ref<ViewController>> chain;
  // If A presents B and B presents C, a dismissal on A gives the chain C, B.
  for (ViewController* c = presented_.get(); c; c = c->presented_.get()) chain.insert(chain.begin(), Ref<ViewController>(c));
  bool fullScreen = false;
  for (const Ref<ViewController>& c : chain) fullScreen = fullScreen || c->presentedFullScreen_;
  for (const Ref<ViewController>& c : chain) {
    c->beingDismissed_ = true;
    // A controller already covered by a full-screen one is Disappeared, so this call does nothing
    // for it and it gets no second round of callbacks.
    c->beginAppearanceTransition(false, animated);
  }
  // If A shows B as a sheet and B shows C full screen, the flag is true although A never
  // disappeared; A is still Appeared, so its begin and end calls do nothing.
  if (fullScreen) beginAppearanceTransition(true, animated);

  // Captures the chain by value, so the controllers survive until the end even after their links
  // are cut. The links are cut after the "did" callbacks, which can still follow them; a
  // presentation tried by the presenter inside those callbacks is refused, while one made from the
  // completion finds it free.
  auto finish = [keep, chain, fullScreen, animated, completion = std::move(completion)]() mutable {
    for (const Ref<ViewController>& c : chain) {
      c->view_->removeFromSuperview();
      if (c->dimmingView_) c->dimmingView_->removeFromSuperview();
      c->dimmingView_ = nullptr;
    }
    if (fullScreen) keep->endAppearanceTransition();
    for (const Ref<ViewController>& c : chain) {
      c->endAppearanceTransition();
      c->beingDismissed_ = false;
    }
    for (const Ref<ViewController>& c : chain) {
      if (c->presenting_) c->presenting_->presented_ = nullptr;
      c->presenting_ = nullptr;
    }
    (void)animated;
    if (completion) completion();
  };
  if (!animated) return finish();
  ++gTransitions;
  View* top = chain.front()->view_.get();
  // Only the top view slides, down by one window height; the views below it stay put until they
  // are removed at the end.
  const double h = top->window() ? top->window()->bounds().size.height : Screen::mainScreen().bounds().size.height;
  View::animateWithDuration(kTransitionDuration, [&] {
    top->setCenter({top->center().x, top->center().y + h});
    for (const Ref<ViewController>& c : chain)
      if (c->dimmingView_) c->dimmingView_->setAlpha(0);
  }, [finish = std::move(finish)](bool) mutable {
    --gTransitions;
    finish();
  });
}

// ---- roots and rotation ----

void SetRootViewController(Window& window, ViewController* controller) {
  // The old root goes through its whole disappearance before the new one begins. A null controller
  // just empties the window's root.
  if (auto old = platform::cast<ViewController>(window.rootViewController)) {
    old->beginAppearanceTransition(false, false);
    if (old->view_) old->view_->removeFromSuperview();
    old->endAppearanceTransition();
  }
  window.rootViewController = Ref<platform::Object>(controller);
  if (!controller) return;
  View* v = controller->view();
  v->setFrame(window.bounds());
  v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  // Begun before the view is added, so viewWillAppear runs ahead of the window hooks and
  // viewDidAppear after them.
  controller->beginAppearanceTransition(true, false);
  window.addSubview(v);
  controller->endAppearanceTransition();
}

namespace {

bool IsPortrait(platform::InterfaceOrientation o) {
  return o == platform::InterfaceOrientation::Portrait || o == platform::InterfaceOrientation::PortraitUpsideDown;
}

// Every controller that is told about a turn: roots, their children and what they present.
void Collect(ViewController* c, std::vector<Ref<ViewController>>& out) {
  if (!c) return;
  out.emplace_back(c);
  for (ViewController* child : c->childViewControllers()) Collect(child, out);
  // Presented controllers are not children, so they need their own descent. The list holds strong
  // references and puts each controller ahead of those below it.
  Collect(c->presentedViewController(), out);
}

}  // namespace

void RotateTo(platform::InterfaceOrientation orientation, double duration) {
  auto& app = platform::Application::shared();
  const platform::InterfaceOrientation from = app.statusBarOrientation();
  if (orientation == platform::InterfaceOrientation::Unknown) return;
  Screen& screen = Screen::mainScreen();
  const platform::Size sz = screen.profile().screenPoints;
  // Bounds turn only between portrait and landscape shapes.
  const bool turnsBounds = (sz.width > sz.height) == IsPortrait(orientation);
  // An unchanged orientation still goes on when the screen's shape does not match it.
  if (from == orientation && !turnsBounds) return;
  std::vector<Ref<ViewController>> controllers;
  for (Window* w : Window::windows()) Collect(platform::cast<ViewController>(w->rootViewController).get(), controllers);

  for (const Ref<ViewController>& c : controllers) c->willRotateToInterfaceOrientation(orientation, duration);
  if (turnsBounds) {
    platform::DeviceProfile profile = screen.profile();
    profile.screenPoints = {sz.height, sz.width};
    screen.setProfile(profile);
    for (Window* w : Window::windows()) w->setFrame(screen.bounds());
  }
  app.setStatusBarOrientation(orientation);
  // Lays out at the new size outside the animation block, after the new orientation is set, so
  // layout code reads the new orientation and the block holds just the controllers' own changes.
  for (Window* w : Window::windows()) w->layoutIfNeeded();
  View::animateWithDuration(duration, [&] {
    for (const Ref<ViewController>& c : controllers) c->willAnimateRotationToInterfaceOrientation(orientation, duration);
  }, [controllers, from](bool) {
    // The captured list keeps the controllers that got willRotate alive until they get didRotate,
    // even if they left the tree meanwhile.
    for (const Ref<ViewController>& c : controllers) c->didRotateFromInterfaceOrientation(from);
  });
}

namespace {
// The application's turns go through the controllers.
const bool kRotationDriverInstalled = [] {
  // Runs while the program's static objects are initialised, so Application::shared() has to work
  // that early. Turns that come this way use RotateTo's default duration of 0.4 seconds.
  platform::Application::shared().setRotationDriver([](platform::InterfaceOrientation o) { RotateTo(o); });
  return true;
}();
}  // namespace

}  // namespace mira::ui
