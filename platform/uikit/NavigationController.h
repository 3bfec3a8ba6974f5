// A stack of controllers under a navigation bar and an optional toolbar.
//
// Appearance order of a push (a pop is the same with the roles swapped):
//   pushed willMoveToParent, old top willDisappear, pushed willAppear, delegate willShow,
//   [animation], old top didDisappear, pushed didAppear, pushed didMoveToParent, delegate didShow.
// A popped controller gets willMoveToParent(nullptr) first and didMoveToParent(nullptr) last.
// Controllers between the top and the target of a pop to root leave without appearance calls.
// While a push or pop animates, further pushes and pops are refused with a warning.
#pragma once

#include <functional>

#include <vector>

#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {

class NavigationController;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
  virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
 public:
  static constexpr double kTransitionDuration = 0.3;

  NavigationController();
  explicit NavigationController(ViewController* root);

  std::vector<ViewController*> viewControllers() const;
  // Replaces the stack without animation; the new top appears when the controller is on screen.
  void setViewControllers(const std::vector<ViewController*>& controllers);
  ViewController* topViewController() const;
  ViewController* visibleViewController() const;

  // Subclasses may add to pushing and popping.
  virtual void pushViewController(ViewController* controller, bool animated);
  // Answers the popped controller (nullptr at the root or when refused).
  virtual Ref<ViewController> popViewControllerAnimated(bool animated);
  virtual std::vector<Ref<ViewController>> popToRootViewControllerAnimated(bool animated);
  virtual std::vector<Ref<ViewController>> popToViewController(ViewController* controller, bool animated);

  NavigationBar* navigationBar() { view(); return bar_.get(); }
  Toolbar* toolbar() { view(); return toolbar_.get(); }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated);
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated);
  // How far the shown bars reach over the view of a top controller that extends under them: the
  // navigation bar at the top, the toolbar at the bottom.
  EdgeInsets barInsets() const;

  // Not owned.
  NavigationControllerDelegate* delegate = nullptr;
  // Makes the navigation bar when the view loads (a plain NavigationBar when unset): the
  // navigation-bar class of the stack.
  std::function<Ref<NavigationBar>(const Rect& frame)> navigationBarClass;

  void loadView() override;
  void viewWillAppear(bool animated) override;

 protected:
  // Called as a bar is shown or hidden, inside the animation of its slide.
  virtual void barsDidChange() {}

 private:
  void layoutBars();
  Rect contentFrame() const;
  void updateBars();
  // Moves from `from` (may be null) to the new top; `leaving` get the parent-removal calls.
  void transition(ViewController* from, std::vector<Ref<ViewController>> leaving, bool animated, bool push);

  std::vector<Ref<ViewController>> stack_;
  Ref<NavigationBar> bar_;
  Ref<Toolbar> toolbar_;
  bool barHidden_ = false, toolbarHidden_ = true;
  bool transitioning_ = false;
};

}  // namespace mira::ui
