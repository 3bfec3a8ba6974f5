/*
 * Runs view controllers through presentation, dismissal, containment, view loading and rotation
 * and compares the callbacks they receive, line by line, with the order expected. The controllers
 * of a test write into one log owned by the fixture, so the order between controllers is checked
 * as well as that within one. Time is virtual: a test starts a transition, moves the clock past
 * its end and then reads the log, which it clears before the next step of interest. Screen,
 * application and clock are shared by the whole process, so the fixture puts them back afterwards.
 */
#include "platform/uikit/ViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::InterfaceOrientation;
using platform::make;
using Log = std::vector<std::string>;

// Writes every appearance, containment and rotation callback into a shared log.
class LoggingController : public ViewController {
 public:
  // Keeps a reference to the log, which therefore has to outlive the controller.
  LoggingController(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void viewDidLoad() override { add("load"); }
  // The flag tells a controller that is itself being presented from one that merely comes back
  // into view: B logs "willAppear flag" when presented, A a bare "willAppear" when uncovered.
  void viewWillAppear(bool a) override { add("willAppear", a, isBeingPresented()); }
  void viewDidAppear(bool a) override { add("didAppear", a, isBeingPresented()); }
  void viewWillDisappear(bool a) override { add("willDisappear", a, isBeingDismissed()); }
  void viewDidDisappear(bool a) override { add("didDisappear", a, isBeingDismissed()); }
  void willMoveToParentViewController(ViewController* p) override {
    // The base runs first and the moving flag is read after it, so the log shows the state that
    // subclasses see once they have called the base.
    ViewController::willMoveToParentViewController(p);
    add(p ? "willMoveTo" : "willMoveFrom", false, p ? isMovingToParentViewController() : isMovingFromParentViewController());
  }
  void didMoveToParentViewController(ViewController* p) override {
    // Logged before the base runs, so the line stands ahead of anything the base call may set off.
    add(p ? "didMoveTo" : "didMoveFrom");
    ViewController::didMoveToParentViewController(p);
  }
  void didReceiveMemoryWarning() override { add("memoryWarning"); }
  void willRotateToInterfaceOrientation(InterfaceOrientation o, double) override {
    // Reads the bounds at the moment of the call, which here are still those from before the
    // rotation.
    add("willRotate:" + std::to_string(int(o)) + " bounds:" + size());
  }
  void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double) override {
    // By now the bounds are the new ones. The suffix shows that the call comes inside an
    // animation, so changes a controller makes here would be animated along.
    add("willAnimate:" + std::to_string(int(o)) + " bounds:" + size() + (detail::CurrentAnimation() ? " animating" : ""));
  }
  void didRotateFromInterfaceOrientation(InterfaceOrientation o) override { add("didRotate:" + std::to_string(int(o))); }

 private:
  std::string size() {
    // view() loads the view if that has not happened yet, so calling this on an unloaded
    // controller would add a load line to the log.
    const Size s = view()->bounds().size;
    return std::to_string(int(s.width)) + "x" + std::to_string(int(s.height));
  }
  // A line is name, dot, callback, then " anim", then " flag". The presentation test inserts "
  // anim" into its expected lines at that same place, so the order of the suffixes matters.
  void add(const std::string& what, bool animated = false, bool flag = false) {
    log_.push_back(name_ + "." + what + (animated ? " anim" : "") + (flag ? " flag" : ""));
  }
  std::string name_;
  Log& log_;
};

class ViewControllerTest : public ::testing::Test {
 protected:
  // Leaves a key window whose root controller A has already appeared, and an empty log.
  void SetUp() override {
    Clock::shared().useVirtualTime();
    // The main screen's profile is changed by some tests and belongs to the process, so it is kept
    // for TearDown.
    saved_ = Screen::mainScreen().profile();
    window_ = make<Window>();
    window_->makeKeyAndVisible();
    root_ = make<LoggingController>("A", log_);
    SetRootViewController(*window_, root_.get());
    // Drops what A logged while it was being installed.
    log_.clear();
  }
  void TearDown() override {
    // The root is taken off the window before either reference is released.
    SetRootViewController(*window_, nullptr);
    window_ = nullptr;
    root_ = nullptr;
    // Ten seconds of virtual time let leftover animations and timers finish before the clock goes
    // back to real time.
    Clock::shared().advance(10000);
    Clock::shared().useRealTime();
    Screen::mainScreen().setProfile(saved_);
    platform::Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
  }
  // The controller shares the fixture's log; the caller holds the reference that keeps it alive
  // until it is presented or added.
  Ref<LoggingController> controller(const std::string& name) { return make<LoggingController>(name, log_); }
  // Pass the same value as to the transition before it. An animated one needs its duration, given
  // in seconds and turned into milliseconds, with 50 to spare; otherwise time stands still and
  // only what is already due gets to run.
  void settle(bool animated) {
    if (animated) Clock::shared().advance(ViewController::kTransitionDuration * 1000 + 50);
    else Clock::shared().advance(0);
  }

  // Declared before root_, so it is destroyed after it, and the controller's reference stays
  // valid.
  Log log_;
  platform::DeviceProfile saved_;
  Ref<Window> window_;
  Ref<LoggingController> root_;
};

// Presentation and dismissal in both styles and device idioms, animated and not.
TEST_F(ViewControllerTest, PresentAndDismissCallAppearanceInThePlatformsOrder) {
  // The logs are written for the run without animation; the animated run derives its own from
  // them.
  struct Case {
    const char* name;
    platform::DeviceProfile profile;
    ModalPresentationStyle style;
    Log present, dismiss;
  };
  // The covered controller's didDisappear comes after the new one's didAppear, and the completion
  // comes last.
  const Log fullPresent = {"B.load", "A.willDisappear", "B.willAppear flag", "B.didAppear flag", "A.didDisappear", "done"};
  const Log fullDismiss = {"B.willDisappear flag", "A.willAppear", "A.didAppear", "B.didDisappear flag", "done"};
  // A sheet leaves the presenter partly visible, so A gets no appearance callbacks in either
  // direction.
  const Log sheetPresent = {"B.load", "B.willAppear flag", "B.didAppear flag", "done"};
  const Log sheetDismiss = {"B.willDisappear flag", "B.didDisappear flag", "done"};
  const Case cases[] = {
      {"full screen on a tablet", platform::DeviceProfile::tablet(), ModalPresentationStyle::FullScreen, fullPresent, fullDismiss},
      {"form sheet on a tablet", platform::DeviceProfile::tablet(), ModalPresentationStyle::FormSheet, sheetPresent, sheetDismiss},
      {"form sheet on a phone", platform::DeviceProfile::phone(), ModalPresentationStyle::FormSheet, fullPresent, fullDismiss},
  };
  for (const Case& c : cases) {
    for (bool animated : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (animated ? " animated" : ""));
      // The profile is set first, because the window takes its size from the screen's bounds.
      Screen::mainScreen().setProfile(c.profile);
      window_->setFrame(Screen::mainScreen().bounds());
      // A new controller for each run, so that its load line appears every time.
      auto b = controller("B");
      b->modalPresentationStyle = c.style;
      log_.clear();
      root_->presentViewController(b.get(), animated, [&] { log_.push_back("done"); });
      EXPECT_EQ(root_->presentedViewController(), b.get());
      EXPECT_EQ(b->presentingViewController(), root_.get());
      // Without animation the transition is over when the call returns; with it, it has only
      // begun.
      EXPECT_EQ(ViewController::isTransitionRunning(), animated);
      settle(animated);
      // Adds " anim" before the flag if there is one, else at the end: "B.willAppear flag" becomes
      // "B.willAppear anim flag", and "A.willDisappear" becomes "A.willDisappear anim". Loading
      // and the completion have no animated argument and stay as they are.
      Log expected = c.present;
      if (animated)
        for (std::string& s : expected)
          if (s != "done" && s != "B.load") s.insert(s.find(' ') == std::string::npos ? s.size() : s.find(' '), " anim");
      EXPECT_EQ(log_, expected);
      EXPECT_FALSE(b->isBeingPresented());
      EXPECT_EQ(b->view()->window(), window_.get());
      // The sheet style counts on the tablet idiom alone; on a phone the same style fills the
      // window.
      const bool sheet = c.style == ModalPresentationStyle::FormSheet && c.profile.idiom == platform::UserInterfaceIdiom::Pad;
      EXPECT_EQ(b->view()->frame().size, sheet ? ViewController::kFormSheetSize : window_->bounds().size);

      log_.clear();
      // Sent to the presented controller itself, yet the links on both sides are expected to be
      // gone afterwards.
      b->dismissViewControllerAnimated(animated, [&] { log_.push_back("done"); });
      settle(animated);
      expected = c.dismiss;
      if (animated)
        for (std::string& s : expected)
          if (s != "done") s.insert(s.find(' ') == std::string::npos ? s.size() : s.find(' '), " anim");
      EXPECT_EQ(log_, expected);
      EXPECT_EQ(root_->presentedViewController(), nullptr);
      EXPECT_EQ(b->presentingViewController(), nullptr);
      // Dismissal also takes the view out of the window.
      EXPECT_EQ(b->view()->window(), nullptr);
      EXPECT_FALSE(b->isBeingDismissed());
    }
  }
}

// Only controllers on screen hear of the dismissal: B went off screen when C covered it.
TEST_F(ViewControllerTest, AModalOverAModalIsDismissedFromTheBottomInOneStep) {
  auto b = controller("B");
  auto c = controller("C");
  root_->presentViewController(b.get(), false);
  settle(false);
  // C covers B as B covers A, so from here on C is the one controller on screen.
  b->presentViewController(c.get(), true);
  settle(true);
  EXPECT_EQ(root_->presentedViewController(), b.get());
  EXPECT_EQ(b->presentedViewController(), c.get());
  log_.clear();
  // Asked of the bottom controller, this removes B and C together. C has the dismissed flag
  // although it was B that presented it, and A reappears in the same animation.
  root_->dismissViewControllerAnimated(true, [&] { log_.push_back("done"); });
  settle(true);
  EXPECT_EQ(log_, (Log{"C.willDisappear anim flag", "A.willAppear anim", "A.didAppear anim", "C.didDisappear anim flag",
                       "done"}));
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(b->presentedViewController(), nullptr);
  EXPECT_EQ(c->view()->window(), nullptr);
  // B's view has to be gone too, even though B was told nothing.
  EXPECT_EQ(b->view()->window(), nullptr);
}

TEST_F(ViewControllerTest, OverlappingPresentationsAreRefusedWithoutCallingTheirCompletion) {
  auto b = controller("B");
  auto c = controller("C");
  int completions = 0;
  // The one presentation of the first half that is accepted, and still animating while the next
  // three calls are made.
  root_->presentViewController(b.get(), true, [&] { ++completions; });
  // While the animation runs: from the presenting controller, from the one being presented, and
  // dismissing.
  root_->presentViewController(c.get(), false, [&] { ++completions; });
  b->presentViewController(c.get(), false, [&] { ++completions; });
  root_->dismissViewControllerAnimated(false, [&] { ++completions; });
  settle(true);
  // The count comes from the first presentation; the refused calls drop their completions instead
  // of holding them until the animation ends.
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(root_->presentedViewController(), b.get());
  EXPECT_EQ(c->presentingViewController(), nullptr);
  // A refusal comes before the view is asked for, so C has no load to undo.
  EXPECT_FALSE(c->isViewLoaded());
  // A controller that already presents refuses a second one; one already shown cannot be presented.
  root_->presentViewController(c.get(), false, [&] { ++completions; });
  b->presentViewController(root_.get(), false, [&] { ++completions; });
  settle(false);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(b->presentedViewController(), nullptr);
  // Afterwards presentation works again.
  b->presentViewController(c.get(), false, [&] { ++completions; });
  settle(false);
  // C had been refused three times by now, and none of those calls left a mark that stops it from
  // being presented.
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(b->presentedViewController(), c.get());
}

TEST_F(ViewControllerTest, ContainmentCallsAndChildAppearance) {
  auto child = controller("C");
  // Adding to an appeared parent: the view entering the window makes the child appear.
  root_->addChildViewController(child.get());
  // Asking for the child's view loads it, hence C.load before its appearance callbacks.
  root_->view()->addSubview(child->view());
  child->didMoveToParentViewController(root_.get());
  EXPECT_EQ(log_, (Log{"C.willMoveTo flag", "C.load", "C.willAppear", "C.didAppear", "C.didMoveTo"}));
  EXPECT_EQ(root_->childViewControllers(), std::vector<ViewController*>{child.get()});
  EXPECT_EQ(child->parentViewController(), root_.get());
  EXPECT_FALSE(child->isMovingToParentViewController());

  // The parent's own appearance passes on to the child, parent first.
  log_.clear();
  auto b = controller("B");
  root_->presentViewController(b.get(), false);
  settle(false);
  root_->dismissViewControllerAnimated(false);
  settle(false);
  // At each stage A comes directly before its child C, and both keep the places around B's
  // callbacks that A has when it is alone.
  EXPECT_EQ(log_, (Log{"B.load", "A.willDisappear", "C.willDisappear", "B.willAppear flag", "B.didAppear flag",
                       "A.didDisappear", "C.didDisappear", "B.willDisappear flag", "A.willAppear", "C.willAppear",
                       "A.didAppear", "C.didAppear", "B.didDisappear flag"}));

  // Removal.
  log_.clear();
  // Removal is the mirror image of adding: the container calls willMove with null, and
  // removeFromParentViewController calls didMove itself.
  child->willMoveToParentViewController(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
  // The disappearance falls between the two moves because the view is taken out while the child
  // still has its parent.
  EXPECT_EQ(log_, (Log{"C.willMoveFrom flag", "C.willDisappear", "C.didDisappear", "C.didMoveFrom"}));
  EXPECT_TRUE(root_->childViewControllers().empty());
  EXPECT_EQ(child->parentViewController(), nullptr);
  EXPECT_FALSE(child->isMovingFromParentViewController());
}

TEST_F(ViewControllerTest, ViewLoadsOnceAndJoinsTheResponderChain) {
  auto b = controller("B");
  EXPECT_FALSE(b->isViewLoaded());
  // The first request loads the view; the second returns the same one, and the log holds a single
  // load.
  View* v = b->view();
  EXPECT_EQ(b->view(), v);
  EXPECT_EQ(log_, (Log{"B.load"}));
  // A controller sits in the responder chain between its view and what comes next, which for the
  // root is the window.
  EXPECT_EQ(v->nextResponder(), b.get());
  EXPECT_EQ(root_->view()->nextResponder(), root_.get());
  EXPECT_EQ(root_->nextResponder(), window_.get());
  platform::Application::shared().receiveMemoryWarning();
  // B has never been on screen and still gets the warning, after A.
  EXPECT_EQ(log_, (Log{"B.load", "A.memoryWarning", "B.memoryWarning"}));
}

TEST_F(ViewControllerTest, RotationCallsAndStatusBarNotification) {
  Screen::mainScreen().setProfile(platform::DeviceProfile::tablet());  // 1024×768, landscape
  window_->setFrame(Screen::mainScreen().bounds());
  // Sets the starting orientation directly, so that the rotation below has a landscape side to
  // leave.
  platform::Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
  log_.clear();
  // The block refers to the fixture's log, so it is removed at the end of the test. A null object
  // means notifications from any sender.
  auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
      platform::Application::kDidChangeStatusBarOrientationNotification, nullptr, [&](const platform::Notification& n) {
        log_.push_back("notify old:" +
                       std::to_string(n.userInfo[platform::Application::kStatusBarOrientationUserInfoKey].asInteger().value_or(-1)) +
                       " now:" + std::to_string(int(platform::Application::shared().statusBarOrientation())));
      });
  platform::Application::shared().rotateTo(InterfaceOrientation::Portrait);
  Clock::shared().advance(1000);
  // The notification carries the old orientation, 4, while the application already reports the new
  // one, 1. The bounds change between willRotate and willAnimate, and didRotate is given the
  // orientation that was left.
  EXPECT_EQ(log_, (Log{"A.willRotate:1 bounds:1024x768", "notify old:4 now:1", "A.willAnimate:1 bounds:768x1024 animating",
                       "A.didRotate:4"}));
  EXPECT_EQ(window_->bounds().size, (Size{768, 1024}));

  // Landscape to the other landscape side: callbacks, but the bounds stay.
  platform::Application::shared().rotateTo(InterfaceOrientation::LandscapeLeft);
  // Finishes the way back to landscape, whose callbacks are then thrown away with the log.
  Clock::shared().advance(1000);
  log_.clear();
  platform::Application::shared().rotateTo(InterfaceOrientation::LandscapeRight);
  Clock::shared().advance(1000);
  // Both sides are 1024 by 768, so equal bounds before and after are right here, and the call is
  // still made inside an animation.
  EXPECT_EQ(log_, (Log{"A.willRotate:3 bounds:1024x768", "notify old:4 now:3", "A.willAnimate:3 bounds:1024x768 animating",
                       "A.didRotate:4"}));
  platform::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(ViewControllerTest, ManyPresentationsLeaveNothingAlive) {
  platform::Weak<ViewController> last;
  for (int i = 0; i < 1000; ++i) {
    auto b = make<ViewController>();
    last = b;
    // Even rounds animate the presentation and odd ones the dismissal, so either kind of leftover
    // could show.
    root_->presentViewController(b.get(), i % 2 == 0);
    settle(i % 2 == 0);
    b->dismissViewControllerAnimated(i % 2 == 1);
    settle(i % 2 == 1);
  }
  // b is gone with its round, so a live controller here would mean that something else still holds
  // it. The weak reference is to the last one; the count below catches views left by any round.
  EXPECT_TRUE(last.expired());
  // The one view left is the root controller's.
  EXPECT_EQ(window_->subviews().size(), 1u);
}

}  // namespace
}  // namespace mira::ui
