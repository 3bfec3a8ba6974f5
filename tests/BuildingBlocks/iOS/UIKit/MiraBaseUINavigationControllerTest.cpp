/*
 * Tests the navigation controller's additions to the platform's: closing popovers on stack
 * changes, letting the top controller veto the back button or decide the orientations, and closing
 * itself on a forced dismissal when flagged. Popover closing is observed both as a notification
 * and on a real popover. The back button is driven by a simulated tap, so the bar and the stack
 * are tested together. Tests that replace the window's root controller put the screen's own root
 * back before they end.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "ModalTestSupport.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/NavigationBar.h"

namespace {

using mira::platform::Clock;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::ViewController;
using toolkit_test::Log;
using toolkit_test::NotificationLog;
using toolkit_test::Screen;

// Records the notification under a short name for as long as the returned object lives. The log is
// held by the caller and has to outlive it.
NotificationLog WatchPopoverDismissal(Log& log) {
  return NotificationLog(log, {{UIApplicationConstants::notificationForceDismissPopovers(), "forceDismissPopovers"}});
}

// Phone stacks must send the notification on all five ways of changing the stack, animated or not.
TEST(MiraBaseUINavigationControllerTest, EveryPushAndPopOnAPhoneClosesPopovers) {
  Screen screen(false);
  auto nav = make<MiraBaseUINavigationController>(make<ViewController>().get());
  screen.root->presentViewController(nav.get(), false);
  auto second = make<ViewController>(), third = make<ViewController>();
  struct Op {
    const char* name;
    std::function<void()> run;
    size_t stackAfter;
  };
  // The operations run in order on one stack that starts with its root, so each size builds on the
  // last: 2, 3, 2, then third is pushed again and popped for 2, then 1. The pop to root returns
  // the one controller it removed.
  const Op ops[] = {
      {"push", [&] { nav->pushViewController(second.get(), false); }, 2},
      {"push animated", [&] { nav->pushViewController(third.get(), true); }, 3},
      {"pop", [&] { EXPECT_EQ(nav->popViewControllerAnimated(false).get(), third.get()); }, 2},
      {"pop to a controller", [&] { nav->pushViewController(third.get(), false); nav->popToViewController(second.get(), true); }, 2},
      {"pop to root", [&] { EXPECT_EQ(nav->popToRootViewControllerAnimated(false).size(), 1u); }, 1},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    Log log;
    // Log and watcher are new for each operation, so an earlier notification cannot make a later
    // one pass.
    auto watch = WatchPopoverDismissal(log);
    op.run();
    Clock::shared().advance(500);
    EXPECT_FALSE(log.empty());
    // The number of entries is left open, as one operation may change the stack twice; the pop to
    // a controller pushes first.
    for (const std::string& s : log) EXPECT_EQ(s, "forceDismissPopovers");
    EXPECT_EQ(nav->viewControllers().size(), op.stackAfter);
  }
}

// The same push is tried on a stack inside the popover, which must leave it up, and on one filling
// the window, which must close it.
TEST(MiraBaseUINavigationControllerTest, PushingClosesAPopoverUnlessTheStackIsInsideIt) {
  Screen screen(true);
  auto anchor = make<mira::ui::View>(Rect::make(100, 100, 40, 40));
  screen.window->addSubview(anchor.get());

  auto inside = make<MiraBaseUINavigationController>(make<ViewController>().get());
  auto popover = make<MiraBaseUIPopoverController>(inside.get());
  popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), mira::ui::PopoverArrowDirectionAny, false);
  inside->pushViewController(make<ViewController>().get(), false);
  inside->popViewControllerAnimated(false);
  EXPECT_TRUE(popover->isPopoverVisible());

  auto fullScreen = make<MiraBaseUINavigationController>(make<ViewController>().get());
  mira::ui::SetRootViewController(*screen.window, fullScreen.get());
  // Changing the root controller does not close the popover by itself, so its closing below is due
  // to the push.
  EXPECT_TRUE(popover->isPopoverVisible());
  fullScreen->pushViewController(make<ViewController>().get(), false);
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_EQ(MiraBaseUIPopoverController::visiblePopover(), nullptr);
  mira::ui::SetRootViewController(*screen.window, screen.root.get());
}

// Takes part in the pop decision through the extra interface, gives a fixed answer, and counts how
// often it is asked.
class Refusing : public ViewController, public MiraBaseUINavigationControllerShouldPop {
 public:
  explicit Refusing(bool allow) : allow_(allow) {}
  bool shouldPopInNavigationController(MiraBaseUINavigationController&) override {
    ++asked;
    return allow_;
  }
  int asked = 0;

 private:
  bool allow_;
};

// A refusal must hold for the stack and the bar alike. A controller without the interface is
// popped as usual.
TEST(MiraBaseUINavigationControllerTest, TheTopControllerMayRefuseTheBackButton) {
  struct Case {
    const char* name;
    Ref<ViewController> top;
    bool pops;
  };
  const Case cases[] = {
      {"refuses", make<Refusing>(false), false},
      {"allows", make<Refusing>(true), true},
      {"does not take part", make<ViewController>(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(true);
    auto nav = make<MiraBaseUINavigationController>(make<ViewController>().get());
    mira::ui::SetRootViewController(*screen.window, nav.get());
    nav->pushViewController(c.top.get(), false);
    // Lets the push settle, so that the back button is in place before it is looked up and tapped.
    Clock::shared().advance(500);
    mira::platform::TestDriver driver(*screen.window);
    mira::ui::View* back = nav->navigationBar()->backButtonView();
    ASSERT_NE(back, nullptr);
    driver.tap(back->convertPointToView({back->bounds().size.width / 2, back->bounds().size.height / 2}, nullptr));
    Clock::shared().advance(500);
    EXPECT_EQ(nav->viewControllers().size(), c.pops ? 1u : 2u);
    // Bar items and controllers must agree: both stay at 2 on a refusal and both fall to 1
    // otherwise. A bar that popped alone would show the wrong title over the page.
    EXPECT_EQ(nav->navigationBar()->items().size(), c.pops ? 1u : 2u);
    if (auto* r = dynamic_cast<Refusing*>(c.top.get())) {
      // One tap must lead to exactly one question, even when the answer is yes and the pop goes
      // ahead.
      EXPECT_EQ(r->asked, 1);
    }
    mira::ui::SetRootViewController(*screen.window, screen.root.get());
  }
}

class PortraitOnly : public ViewController {
 public:
  unsigned supportedInterfaceOrientations() const override { return mira::ui::InterfaceOrientationMaskPortrait; }
};

// By default the platform's answer stands even with a portrait-only controller on top; setting the
// flag hands the question to that controller.
TEST(MiraBaseUINavigationControllerTest, TheTopControllerMayDecideTheOrientations) {
  auto nav = make<MiraBaseUINavigationController>(make<ViewController>().get());
  // Taken before the stack changes, so the later comparison does not depend on what the platform's
  // default mask is.
  const unsigned platformAnswer = nav->supportedInterfaceOrientations();
  nav->setViewControllers({make<ViewController>().get(), make<PortraitOnly>().get()});
  EXPECT_EQ(nav->supportedInterfaceOrientations(), platformAnswer);
  nav->topControllerOverridesSupportedInterfaceOrientations = true;
  EXPECT_EQ(nav->supportedInterfaceOrientations(), unsigned(mira::ui::InterfaceOrientationMaskPortrait));
}

// Finding the popover ancestor involves the stack's container, and a plain view controller as
// parent breaks the contract.
TEST(MiraBaseUINavigationControllerTest, AStackInAContainerOutsideTheContractIsAProgrammingError) {
  Screen screen(true);
  // The handler throws instead of ending the process, so the failure can be caught here. The
  // previous handler is put back at the end, as it is shared by the process.
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long) { throw std::logic_error("consistency"); });
  auto container = make<ViewController>();
  auto nav = make<MiraBaseUINavigationController>(make<ViewController>().get());
  container->addChildViewController(nav.get());
  EXPECT_THROW(nav->popoverAncestor(), std::logic_error);
  nav->removeFromParentViewController();
  mira::platform::setConsistencyFailureHandler(previous);
}

// The root shows one stack after the other. The unflagged one survives the forced dismissal, so it
// is dismissed by hand to leave the root free.
TEST(MiraBaseUINavigationControllerTest, ForceDismissModalsClosesTheStackOnlyWhenAsked) {
  Screen screen(true);
  for (bool flagged : {true, false}) {
    auto nav = make<MiraBaseUINavigationController>(make<ViewController>().get());
    nav->dismissOnForceDismissUIElement = flagged;
    screen.root->presentViewController(nav.get(), false);
    UIApplication_QorUtils::forceDismissModals();
    EXPECT_EQ(screen.root->presentedViewController() == nullptr, flagged);
    if (!flagged) screen.root->dismissViewControllerAnimated(false);
  }
}

}  // namespace
