/*
 * Lets the root controller animate the change between the first controller of the stack, the file
 * browser, and the document above it. The push of the second controller is done unanimated and
 * followed by the root's transition to the document. Popping from two controllers starts the
 * root's transition to the browser and leaves the real pop to its callback. At other depths,
 * without a root or while it suppresses transitions, pops go to the base class, marked by
 * plainPopping_ because popToViewController accepts no others.
 */
#include "app/MiraDocumentNavigationController.h"

#include "app/MiraRootViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"

using mira::platform::Ref;
using mira::ui::ViewController;

namespace {

// Sets a flag for the life of the scope and restores its earlier value.
class FlagScope {
 public:
  // Restoring the earlier value, not false, lets scopes nest: when an inner plain pop ends, the
  // outer one still has its flag set.
  explicit FlagScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// A controller that reads its content insets from the stack reaches under the bars.
void ExtendUnderBars(ViewController* controller) {
  if (controller && dynamic_cast<BBContentInset*>(controller)) controller->extendsUnderBars = true;
}

}  // namespace

MiraDocumentNavigationController::MiraDocumentNavigationController(MiraRootViewController* appRootViewController)
    : root_(appRootViewController) {}

Ref<MiraDocumentNavigationController> MiraDocumentNavigationController::initWithAppRootViewController(
    MiraRootViewController* appRootViewController) {
  return mira::platform::make<MiraDocumentNavigationController>(appRootViewController);
}

// Null once the root is gone; pops then fall back to the plain ones.
MiraRootViewController* MiraDocumentNavigationController::appRootViewController() const { return root_.lock().get(); }

void MiraDocumentNavigationController::pushViewController(ViewController* controller, bool animated) {
  ExtendUnderBars(controller);
  // The size is read before the push: 1 means that the browser stands alone and this controller is
  // the first above it. At any other depth the base class pushes with the caller's own animation.
  if (viewControllers().size() != 1) return MiraBaseUINavigationController::pushViewController(controller, animated);
  MiraBaseUINavigationController::pushViewController(controller, false);
  if (Ref<MiraRootViewController> root = root_.lock()) root->transitionToDocumentWithAnimation(animated, nullptr);
}

Ref<ViewController> MiraDocumentNavigationController::plainPop(bool animated) {
  FlagScope scope(plainPopping_);
  return MiraBaseUINavigationController::popViewControllerAnimated(animated);
}

std::vector<Ref<ViewController>> MiraDocumentNavigationController::plainPopToRoot(bool animated) {
  FlagScope scope(plainPopping_);
  return MiraBaseUINavigationController::popToRootViewControllerAnimated(animated);
}

Ref<ViewController> MiraDocumentNavigationController::popViewControllerAnimated(bool animated) {
  Ref<MiraRootViewController> root = root_.lock();
  // Two controllers mean that this pop would uncover the browser, which is the root's transition
  // to run.
  if (!root || root->suppressTransitions || viewControllers().size() != 2) return plainPop(animated);
  // The callback holds the stack strongly, so it is still there when the transition calls back to
  // pop.
  Ref<MiraDocumentNavigationController> self(this);
  root->transitionToFileBrowserWithAnimation(animated, [self] { self->plainPop(false); });
  // The pop is left to the callback, so there is no controller to hand back; null here does not
  // mean that the stack stays as it is.
  return nullptr;
}

std::vector<Ref<ViewController>> MiraDocumentNavigationController::popToRootViewControllerAnimated(bool animated) {
  Ref<MiraRootViewController> root = root_.lock();
  // From two controllers this leads to the same place as a single pop and takes the same
  // transition; from a deeper stack it is a plain pop.
  if (!root || root->suppressTransitions || viewControllers().size() != 2) return plainPopToRoot(animated);
  Ref<MiraDocumentNavigationController> self(this);
  root->transitionToFileBrowserWithAnimation(animated, [self] { self->plainPopToRoot(false); });
  return {};
}

std::vector<Ref<ViewController>> MiraDocumentNavigationController::popToViewController(ViewController* controller,
                                                                                       bool animated) {
  // The plain pops go through here; a caller's own pop to a controller is not supported.
  if (!plainPopping_) MIRA_CONSISTENCY_FAILURE();
  return MiraBaseUINavigationController::popToViewController(controller, animated);
}

void MiraDocumentNavigationController::barsDidChange() {
  // The stack is sent as the notification's object, so an observer can tell which stack's bars
  // changed.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(BBContentInset::kChangedNotification, this);
}

void MiraDocumentNavigationController::swapTopViewControllerWith(ViewController* controller) {
  // Keeps the new controller alive through the pop, in case the stack held the last reference to
  // it.
  Ref<ViewController> keep(controller);
  Ref<MiraRootViewController> root = root_.lock();
  const bool saved = root ? root->suppressTransitions : false;
  // Any pop that comes in through the overrides during the swap stays a plain one. The saved value
  // goes back at the end, so a suppression already in force outlasts the swap.
  if (root) root->suppressTransitions = true;
  plainPop(false);
  ExtendUnderBars(controller);
  // The base push is called directly: after the pop a stack of two is down to one, and this
  // class's own push would start the transition to the document.
  MiraBaseUINavigationController::pushViewController(controller, false);
  if (root) root->suppressTransitions = saved;
}
