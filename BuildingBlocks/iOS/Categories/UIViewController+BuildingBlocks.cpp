/*
 * Keeps controller containment and the view hierarchy in step. The shorter overloads for adding
 * fill in the container and then the frame, and end in the last one, which does the work. Removal
 * runs the steps in reverse, and the navigation helper swaps the top of a stack with a pop and a
 * push.
 */
#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"

using mira::platform::Rect;
using mira::ui::View;
using mira::ui::ViewController;

void UIViewController_BuildingBlocks::addChildViewAndController(ViewController& parent, ViewController* child) {
  addChildViewAndController(parent, child, parent.view());
}

void UIViewController_BuildingBlocks::addChildViewAndController(ViewController& parent, ViewController* child,
                                                                View* container) {
  addChildViewAndController(parent, child, container, container ? container->bounds() : Rect::make(0, 0, 0, 0));
}

void UIViewController_BuildingBlocks::addChildViewAndController(ViewController& parent, ViewController* child,
                                                                View* container, const Rect& frame) {
  if (!child) return;
  // Holds a reference to the child until the whole sequence is done.
  mira::platform::Ref<ViewController> keep(child);
  parent.addChildViewController(child);
  child->view()->setFrame(frame);
  if (container) container->addSubview(child->view());
  // Sent last, when the view already has its frame and its place in the container.
  child->didMoveToParentViewController(&parent);
}

void UIViewController_BuildingBlocks::removeViewAndControllerFromParent(ViewController& controller) {
  // The parent may hold the last reference, so this one keeps the controller alive until the
  // function returns.
  mira::platform::Ref<ViewController> keep(&controller);
  controller.willMoveToParentViewController(nullptr);
  // Asking for the view of a controller that has not loaded it would create the view just to
  // remove it.
  if (controller.isViewLoaded()) controller.view()->removeFromSuperview();
  controller.removeFromParentViewController();
}

void UINavigationController_BuildingBlocks::swapTopViewControllerWith(mira::ui::NavigationController& nav,
                                                                      ViewController* controller) {
  // If the controller passed in is the one on top, the pop could release its last reference before
  // the push; this one prevents that.
  mira::platform::Ref<ViewController> keep(controller);
  nav.popViewControllerAnimated(false);
  nav.pushViewController(controller, false);
}
