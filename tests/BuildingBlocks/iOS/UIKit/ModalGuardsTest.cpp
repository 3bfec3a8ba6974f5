/*
 * Checks the external-open and toolbar-fade guards, and the controllers that hold them or close on
 * a forced dismissal, mostly through the order of events. Notification watchers and the logging
 * controllers append short labels to one Log, so a single comparison fixes the order across both
 * sources. The guards are reached through static functions and keep their holders between calls,
 * so a test that leaves one begun would disturb the tests after it. Controller tests build a
 * Screen for the device they need, and animated steps finish when the shared clock is advanced by
 * hand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraModalProgressHUD.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/MiraReferenceLibraryViewController.h"
#include "ModalTestSupport.h"
#include "testkit/LoggedBaseController.h"

namespace {

using mira::platform::make;
using mira::platform::Object;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using toolkit_test::Log;
using toolkit_test::NotificationLog;
using toolkit_test::Screen;

// Both guards are watched in the same log, so a notification from the wrong guard shows up as
// well. Callers declare the log before the watcher, which makes the log outlive it.
NotificationLog WatchGuards(Log& log) {
  return NotificationLog(log, {{MiraPreventExternalOpenConstents::notificationPreventExternalOpenBegin(), "openBegin"},
                               {MiraPreventExternalOpenConstents::notificationPreventExternalOpenEnd(), "openEnd"},
                               {MiraPreventToolbarFade::notificationPreventToolbarFadeBegin(), "fadeBegin"},
                               {MiraPreventToolbarFade::notificationPreventToolbarFadeEnd(), "fadeEnd"}});
}

TEST(ModalGuardsTest, NotificationNamesCarryTheirClassPrefix) {
  // The expected text is the class name followed directly by the method name, with no separator.
  // Renaming either one must leave the string as it is, or this test fails.
  EXPECT_EQ(MiraPreventToolbarFade::notificationPreventToolbarFadeBegin(),
            "MiraPreventToolbarFadenotificationPreventToolbarFadeBegin");
  EXPECT_EQ(MiraPreventExternalOpenConstents::notificationPreventExternalOpenEnd(),
            "MiraPreventExternalOpenConstentsnotificationPreventExternalOpenEnd");
  EXPECT_EQ(UIApplicationConstants::notificationForceDismissModals(),
            "UIApplicationConstantsnotificationForceDismissModals");
}

// Each step is (holder, begin?); the log holds what the guard posted after each step.
TEST(ModalGuardsTest, BeginAndEndPairUpWhateverTheOrderOfHolders) {
  // The guards are separate classes with static functions; wrapping these in std::function lets
  // one table of cases run against both.
  struct Guard {
    const char* name;
    std::function<void(Object*)> begin;
    std::function<void(const Object*)> end;
    std::function<bool()> prevented;
    std::string beginName, endName;
  };
  const Guard guards[] = {
      {"external open", MiraPreventExternalOpen::beginFor, MiraPreventExternalOpen::endFor,
       MiraPreventExternalOpen::isPrevented, "openBegin", "openEnd"},
      {"toolbar fade", MiraPreventToolbarFade::beginFor, MiraPreventToolbarFade::endFor,
       MiraPreventToolbarFade::isPrevented, "fadeBegin", "fadeEnd"},
  };
  struct Step {
    char holder;  // 'A', 'B', or 'C' for one that never began; '0' for nil
    bool begin;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;  // "B", "E" or "-" after each step
  };
  // A guard posts when its set of holders becomes non-empty and when it becomes empty again, not
  // on each call. Holders are not counted: when A begins twice, the second begin posts nothing and
  // a single end already posts the end, giving B, -, E. Ending a holder that never began changes
  // nothing, even while another one holds the guard.
  const Case cases[] = {
      {"A B, end A B", {{'A', true}, {'B', true}, {'A', false}, {'B', false}}, {"B", "-", "-", "E"}},
      {"A B, end B A", {{'A', true}, {'B', true}, {'B', false}, {'A', false}}, {"B", "-", "-", "E"}},
      {"B A, end A B", {{'B', true}, {'A', true}, {'A', false}, {'B', false}}, {"B", "-", "-", "E"}},
      {"B A, end B A", {{'B', true}, {'A', true}, {'B', false}, {'A', false}}, {"B", "-", "-", "E"}},
      {"A twice, one end", {{'A', true}, {'A', true}, {'A', false}}, {"B", "-", "E"}},
      {"end of a stranger", {{'C', false}, {'A', true}, {'C', false}, {'A', false}}, {"-", "B", "-", "E"}},
      {"nil ignored", {{'0', true}, {'0', false}}, {"-", "-"}},
  };
  for (const Guard& g : guards) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(g.name) + ": " + c.name);
      Log log;
      auto watch = WatchGuards(log);
      auto a = make<Object>(), b = make<Object>(), stranger = make<Object>();
      // Maps a step's letter to this case's objects; '0' falls through to nullptr.
      auto pick = [&](char h) -> Object* { return h == 'A' ? a.get() : h == 'B' ? b.get() : h == 'C' ? stranger.get() : nullptr; };
      std::vector<std::string> seen;
      for (const Step& s : c.steps) {
        // Cleared before each step, so the log shows just what that step posted.
        log.clear();
        if (s.begin) g.begin(pick(s.holder));
        else g.end(pick(s.holder));
        // The whole log is compared, so two notifications in one step, or one from the other
        // guard, give "?", which no case expects.
        if (log.empty()) seen.push_back("-");
        else if (log == Log{g.beginName}) seen.push_back("B");
        else if (log == Log{g.endName}) seen.push_back("E");
        else seen.push_back("?");
      }
      EXPECT_EQ(seen, c.expected);
      // A guard still held here would also make the next case's first begin post nothing.
      EXPECT_FALSE(g.prevented());
    }
  }
}

TEST(ModalGuardsTest, MembersAreHeldUntilTheyEnd) {
  Weak<Object> weak;
  {
    auto holder = make<Object>();
    weak = Weak<Object>(holder.get());
    MiraPreventExternalOpen::beginFor(holder.get());
  }
  // The local Ref is gone by now, so the guard's own strong reference is what keeps the object
  // alive.
  EXPECT_FALSE(weak.expired());
  EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
  // lock() gives a temporary strong reference that lasts until the end of this statement. Once it
  // is gone and the guard has let go, nothing holds the object, which the next check relies on.
  MiraPreventExternalOpen::endFor(weak.lock().get());
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
}

TEST(ModalGuardsTest, ProgressOverlayHoldsBothGuardsOnlyWhileShown) {
  Screen screen(true);
  Log log;
  auto watch = WatchGuards(log);
  // Every way out gives both guards up: hiding (with or without animation), and the covered view
  // going away without a hide.
  const std::vector<std::pair<const char*, std::function<void(MiraModalProgressHUD&, mira::ui::View&)>>> exits = {
      {"hide", [](MiraModalProgressHUD& hud, mira::ui::View&) { hud.hide(false); }},
      {"hide animated", [](MiraModalProgressHUD& hud, mira::ui::View&) { hud.hide(true); }},
      {"covered view removed", [](MiraModalProgressHUD& hud, mira::ui::View&) { hud.removeFromSuperview(); }},
  };
  for (const auto& [name, exit] : exits) {
    SCOPED_TRACE(name);
    log.clear();
    Weak<MiraModalProgressHUD> weak;
    {
      auto covered = make<mira::ui::View>(Rect::make(0, 0, 300, 300));
      screen.window->addSubview(covered.get());
      auto hud = make<MiraModalProgressHUD>(covered.get());
      weak = Weak<MiraModalProgressHUD>(hud.get());
      hud->showHUDAddedTo(covered.get(), true);
      EXPECT_TRUE(hud->isShowing());
      EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
      EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
      // The third exit takes the overlay itself out of its superview without calling hide; the
      // covered view leaves further down, after the clock has been advanced.
      exit(*hud, *covered);
      mira::platform::Clock::shared().advance(500);
      covered->removeFromSuperview();
    }
    // One begin and one end per guard: removing the covered view after the overlay has gone must
    // not post a second end.
    EXPECT_EQ(log, (Log{"openBegin", "fadeBegin", "openEnd", "fadeEnd"}));
    EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
    EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
    EXPECT_TRUE(weak.expired());
  }
}

// A base controller with a log of its appearance callbacks, written after the base class's work.
class Logged : public mira::testkit::LoggedBaseController {
 public:
  // The base class is given the log's address, so the log must outlive the controller.
  Logged(std::string name, Log& log) : LoggedBaseController(std::move(name), &log) {}
};

NotificationLog WatchForceDismiss(Log& log) {
  return NotificationLog(log, {{UIApplicationConstants::notificationForceDismissPopovers(), "forceDismissPopovers"},
                               {UIApplicationConstants::notificationForceDismissModals(), "forceDismissModals"}});
}

TEST(MiraBaseUIViewControllerTest, PresentationDismissalAndContainmentCloseOpenPopovers) {
  for (bool tablet : {true, false}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    Screen screen(tablet);
    Log log;
    auto watch = WatchForceDismiss(log);
    auto modal = make<Logged>("modal", log);
    screen.root->presentViewController(modal.get(), false);
    screen.root->dismissViewControllerAnimated(false);
    auto container = make<MiraBaseUIViewController>();
    screen.root->presentViewController(container.get(), false);
    auto child = make<Logged>("child", log);
    // Drops what presenting the modal and the container logged, leaving just the containment steps
    // to compare.
    log.clear();
    container->addChildViewController(child.get());
    // The container is already on screen, so adding the child's view triggers its appearance
    // callbacks before didMoveToParentViewController is called.
    container->view()->addSubview(child->view());
    child->didMoveToParentViewController(container.get());
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    // By the expected log, the first forceDismissPopovers comes with the move to the container and
    // the second with willMoveToParentViewController(nullptr), while the child's view is still in
    // place.
    child->removeFromParentViewController();
    // Added (after its view entered the window), then about to leave.
    EXPECT_EQ(log, (Log{"child.willAppear", "child.didAppear", "forceDismissPopovers", "forceDismissPopovers",
                        "child.willDisappear", "child.didDisappear"}));
    screen.root->dismissViewControllerAnimated(false);
  }
}

TEST(MiraBaseUIViewControllerTest, AppearanceAndNotificationOrderAroundPresentAndDismiss) {
  Screen screen(false);
  Log log;
  auto watch = WatchForceDismiss(log);
  auto modal = make<Logged>("modal", log);
  screen.root->presentViewController(modal.get(), true, [&] { log.push_back("presented"); });
  // The transition is animated, so the clock must pass its end before the dismissal starts;
  // "presented" would otherwise not be sure to come first.
  mira::platform::Clock::shared().advance(500);
  screen.root->dismissViewControllerAnimated(true, [&] { log.push_back("dismissed"); });
  mira::platform::Clock::shared().advance(500);
  // Popovers are told to close before the modal's appearance callbacks in both directions, and the
  // completion blocks run after them.
  EXPECT_EQ(log, (Log{"forceDismissPopovers", "modal.willAppear", "modal.didAppear", "presented",
                      "forceDismissPopovers", "modal.willDisappear", "modal.didDisappear", "dismissed"}));
}

TEST(MiraBaseUIViewControllerTest, FullScreenPresentationClosesThePopoverButOneInsideAPopoverDoesNot) {
  Screen screen(true);
  auto anchor = make<mira::ui::View>(Rect::make(100, 100, 40, 40));
  screen.window->addSubview(anchor.get());

  auto inside = make<MiraBaseUIViewController>();
  auto popover = make<MiraBaseUIPopoverController>(inside.get());
  // The link to the popover exists from construction, before it is presented. A child controller
  // later gets the same answer through its parent.
  EXPECT_EQ(inside->popoverAncestor(), popover.get());
  popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), mira::ui::PopoverArrowDirectionAny, false);
  ASSERT_TRUE(popover->isPopoverVisible());

  // Presented from inside the popover: the popover stays.
  auto child = make<MiraBaseUIViewController>();
  inside->addChildViewController(child.get());
  EXPECT_EQ(child->popoverAncestor(), popover.get());
  child->didMoveToParentViewController(inside.get());
  EXPECT_TRUE(popover->isPopoverVisible());

  // Presented full screen: the popover closes, unless it is exempt.
  for (bool exempt : {true, false}) {
    SCOPED_TRACE(exempt ? "exempt" : "not exempt");
    // The exempt pass has to come first: the second pass closes the popover, and nothing presents
    // it again.
    popover->ignoreDismissVisiblePopover = exempt;
    auto modal = make<MiraBaseUIViewController>();
    screen.root->presentViewController(modal.get(), false);
    EXPECT_EQ(popover->isPopoverVisible(), exempt);
    screen.root->dismissViewControllerAnimated(false);
  }
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
}

TEST(MiraBaseUIViewControllerTest, ForceDismissModalsClosesExactlyTheFlaggedControllers) {
  Screen screen(true);
  auto flagged = make<MiraBaseUIViewController>();
  flagged->dismissOnForceDismissUIElement = true;
  auto kept = make<MiraBaseUIViewController>();
  // The pairs carry raw pointers; the Refs above keep both controllers alive through the loop.
  for (auto [controller, closes] : {std::pair{flagged.get(), true}, std::pair{kept.get(), false}}) {
    screen.root->presentViewController(controller, false);
    UIApplication_QorUtils::forceDismissModals();
    EXPECT_EQ(screen.root->presentedViewController() == nullptr, closes);
    // The unflagged controller survives the forced dismissal, so it is dismissed by hand before
    // the screen goes away.
    if (!closes) screen.root->dismissViewControllerAnimated(false);
  }
}

TEST(MiraReferenceLibraryViewControllerTest, ClosesOnForcedDismissalAndHoldsTheFadeGuardWhileShown) {
  // Either kind of forced dismissal must close the dictionary, without the test setting
  // dismissOnForceDismissUIElement as it does for a plain base controller. Each pass uses a new
  // screen and a new controller, since the first one has already been dismissed.
  for (bool modals : {true, false}) {
    SCOPED_TRACE(modals ? "modals" : "popovers");
    Screen screen(true);
    auto dictionary = make<MiraReferenceLibraryViewController>("word");
    screen.root->presentViewController(dictionary.get(), false);
    EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
    if (modals) UIApplication_QorUtils::forceDismissModals();
    else UIApplication_QorUtils::forceDismissPopovers();
    EXPECT_EQ(screen.root->presentedViewController(), nullptr);
    // Closing by force must release the fade guard just as an ordinary dismissal would, or the
    // toolbar would stay prevented from fading after the dictionary is gone.
    EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  }
}

}  // namespace
