// Adding and removing a child controller together with its view, and replacing the top controller
// of a navigation stack.
#pragma once

#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewController.h"

// UIViewController(BuildingBlocks)
struct UIViewController_BuildingBlocks {
  // Into the parent's own view.
  static void addChildViewAndController(mira::ui::ViewController& parent, mira::ui::ViewController* child);
  // With the container's bounds (a zero frame without a container).
  static void addChildViewAndController(mira::ui::ViewController& parent, mira::ui::ViewController* child,
                                        mira::ui::View* container);
  // The parent adds the child, the child's view takes the frame and enters the container, and the
  // child is told it moved to the parent.
  static void addChildViewAndController(mira::ui::ViewController& parent, mira::ui::ViewController* child,
                                        mira::ui::View* container, const mira::platform::Rect& frame);
  // The controller is told it leaves, its view leaves its superview, and it leaves its parent.
  static void removeViewAndControllerFromParent(mira::ui::ViewController& controller);
};

// UINavigationController(BuildingBlocks)
struct UINavigationController_BuildingBlocks {
  // Pops the top and pushes `controller`, both without animation.
  static void swapTopViewControllerWith(mira::ui::NavigationController& nav, mira::ui::ViewController* controller);
};
