// View controllers: a lazily loaded view, the appearance callbacks in the platform's order around
// presentation, dismissal and containment, child controllers, modal presentation (full screen, or a
// form sheet on a tablet) and the memory-warning and orientation answers.
//
// Appearance order (each callback once, "will" before "did"):
//   present (full screen)   presenting willDisappear, presented willAppear, [animation],
//                           presented didAppear, presenting didDisappear, completion
//   present (form sheet)    presented willAppear, [animation], presented didAppear, completion
//                           (the presenting controller stays on screen and is told nothing)
//   dismiss                 the reverse: presented willDisappear, presenting willAppear (full
//                           screen only), [animation], presenting didAppear, presented
//                           didDisappear, completion
//   child view enters or leaves the window of an appeared parent: willAppear/didAppear or
//   willDisappear/didDisappear around the move; a parent's own appearance is passed on to the
//   children whose views lie inside its view.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/View.h"

namespace mira::ui {

class NavigationController;

enum class ModalPresentationStyle : uint8_t { FullScreen, FormSheet };

// Bits of supported orientations (UIKit's values).
enum InterfaceOrientationMask : unsigned {
  InterfaceOrientationMaskPortrait = 1u << 1,
  InterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
  InterfaceOrientationMaskLandscapeRight = 1u << 3,
  InterfaceOrientationMaskLandscapeLeft = 1u << 4,
  InterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
  InterfaceOrientationMaskAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
  InterfaceOrientationMaskAllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

class ViewController : public Responder {
 public:
  // The duration of animated presentation and dismissal, in seconds.
  static constexpr double kTransitionDuration = 0.3;
  // The size of a form sheet on a tablet, in points.
  static constexpr Size kFormSheetSize{540, 620};

  ViewController();
  ~ViewController() override;

  // The view, loaded on first use (loadView, then viewDidLoad).
  View* view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(View* view);
  // Makes a plain view of the screen's bounds; subclasses make their own and call setView.
  virtual void loadView();
  virtual void viewDidLoad() {}

  std::string title() const { return title_; }
  void setTitle(std::string title);

  // Appearance callbacks.
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  // True only while the presentation (dismissal) of this controller runs its appearance callbacks.
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  // True only between willMoveToParentViewController and didMoveToParentViewController.
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }
  // Whether the view is on screen (between didAppear and willDisappear, or appearing).
  bool isAppeared() const { return state_ == State::Appeared; }
  // True between willAppear and didAppear.
  bool isAppearing() const { return state_ == State::Appearing; }

  // Containment. addChildViewController calls willMoveToParentViewController(this) on the child;
  // removeFromParentViewController calls didMoveToParentViewController(nullptr). The other two
  // calls are the caller's, as on the platform.
  void addChildViewController(ViewController* child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* parent);
  virtual void didMoveToParentViewController(ViewController* parent);
  ViewController* parentViewController() const { return parent_; }
  std::vector<ViewController*> childViewControllers() const;

  // Modal presentation. Refused (logged, completion not called) while this controller presents
  // another, while any presentation or dismissal runs, or for a controller already in use.
  ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
  void presentViewController(ViewController* controller, bool animated, std::function<void()> completion = nullptr);
  // Dismisses the controller this one presents (with all it presents in turn), or this one when it
  // presents nothing. The completion runs after the disappearance callbacks.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
  ViewController* presentingViewController() const { return presenting_; }
  ViewController* presentedViewController() const { return presented_.get(); }
  // Whether a presentation or dismissal animation is running anywhere.
  static bool isTransitionRunning();

  // The item a navigation bar shows for this controller (made on first use), the nearest
  // navigation controller above it, and the items its toolbar shows.
  NavigationItem* navigationItem();
  NavigationController* navigationController() const;
  std::vector<Ref<BarButtonItem>> toolbarItems;
  // Sets the toolbar items and, when this controller is on top of its navigation controller, shows
  // them in its toolbar.
  void setToolbarItems(std::vector<Ref<BarButtonItem>> items, bool animated);
  std::string accessibilityHint;

  bool automaticallyAdjustsScrollViewInsets = true;
  // The view reaches under the bars of its navigation controller, which slide over it instead of
  // making room: the controller reads their overlap from NavigationController::barInsets().
  bool extendsUnderBars = false;
  virtual void didReceiveMemoryWarning() {}
  virtual unsigned supportedInterfaceOrientations() const;
  virtual bool shouldAutorotate() const { return true; }

  // Rotation callbacks (see RotateTo).
  virtual void willRotateToInterfaceOrientation(platform::InterfaceOrientation, double /*duration*/) {}
  virtual void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation, double /*duration*/) {}
  virtual void didRotateFromInterfaceOrientation(platform::InterfaceOrientation) {}

  // The next responder: the superview of the view, or the parent (or presenting) controller.
  Responder* nextResponder() const override;

  // Manual appearance transitions (a container that hides and shows its children itself).
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();

 private:
  friend class View;
  friend class NavigationController;
  friend void SetRootViewController(Window& window, ViewController* controller);
  friend void RotateTo(platform::InterfaceOrientation orientation, double duration);
  enum class State : uint8_t { Disappeared, Appearing, Appeared, Disappearing };

  // Called by the view when it enters or leaves a window.
  void viewWillMoveToWindow(Window* to);
  void viewDidMoveToWindow();
  void forwardToChildren(const std::function<void(ViewController&)>& fn);
  void finishPresentation(ViewController* presented, bool animated, bool fullScreen, std::function<void()> completion);
  void rotate(platform::InterfaceOrientation from, platform::InterfaceOrientation to, double duration, int step);

  Ref<View> view_;
  std::string title_;
  Ref<NavigationItem> navigationItem_;
  ViewController* parent_ = nullptr;  // the parent holds the child
  std::vector<Ref<ViewController>> children_;
  ViewController* presenting_ = nullptr;  // the presenting controller holds the presented one
  Ref<ViewController> presented_;
  Ref<View> dimmingView_;  // behind a form sheet
  bool presentedFullScreen_ = true;
  State state_ = State::Disappeared;
  bool appearingAnimated_ = false;
  bool beingPresented_ = false, beingDismissed_ = false;
  bool movingToParent_ = false, movingFromParent_ = false;
  bool windowMoveHandled_ = false;
};

// Makes `controller` the root of `window`: its view fills the window and appears (not animated).
void SetRootViewController(Window& window, ViewController* controller);

// Turns the interface to `orientation`: each root controller (and its children and presented
// controllers) gets willRotate, then the screen and windows take the new bounds and lay out, then
// willAnimateRotation inside an animation block of `duration`, then didRotate when it ends. The
// status-bar notifications carry the old orientation while the application already answers the new
// one. A turn between the two landscape (or portrait) sides changes no bounds.
void RotateTo(platform::InterfaceOrientation orientation, double duration = 0.4);

}  // namespace mira::ui
