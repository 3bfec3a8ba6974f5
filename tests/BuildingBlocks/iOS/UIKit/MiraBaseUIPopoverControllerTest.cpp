/*
 * Drives the popover controller on a simulated tablet screen through presenting, closing, rotating
 * and re-presenting, and checks the toolbar-fade guard held while a popover is up. Owner and
 * Content write delegate calls and content events into one shared log, so the tests compare their
 * order across both sides. After makePopover returns, the tests hold popovers weakly, and an
 * expired handle proves that the popover let go of itself. Tests advance the shared Clock to let
 * animations and delayed work finish before they compare. TearDown closes whatever is still
 * showing and then checks that the guard is free.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraModalProgressHUD.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "ModalTestSupport.h"
#include "platform/testing/TestDriver.h"
#include "testkit/LoggedBaseController.h"

namespace {

using mira::platform::Application;
using mira::platform::Clock;
using mira::platform::InterfaceOrientation;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::PopoverArrowDirectionUp;
using toolkit_test::Log;
using toolkit_test::NotificationLog;
using toolkit_test::Screen;

// The owner's delegate, logging under a name.
class Owner : public mira::ui::PopoverControllerDelegate {
 public:
  Owner(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  // The question is logged before the answer is given, so a refused dismissal still leaves its
  // ".should" entry.
  bool popoverControllerShouldDismissPopover(mira::ui::PopoverController&) override {
    log_.push_back(name_ + ".should");
    return allow;
  }
  void popoverControllerDidDismissPopover(mira::ui::PopoverController&) override { log_.push_back(name_ + ".did"); }
  bool allow = true;

 private:
  std::string name_;
  // Held by reference, so the log must outlive the owner; here it belongs to the fixture while
  // owners are locals of a test.
  Log& log_;
};

// The popover's content, logging its appearing and its going.
class Content : public mira::testkit::LoggedBaseController {
 public:
  // Narrows the logging to two events and joins them with a dot, so content named "p" writes
  // "p.willAppear" and "p.didDisappear".
  Content(std::string name, Log& log) : LoggedBaseController(std::move(name), &log, ".", {"willAppear", "didDisappear"}) {}
};

class MiraBaseUIPopoverControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    anchor_ = make<mira::ui::View>(Rect::make(100, 100, 40, 40));
    screen_.window->addSubview(anchor_.get());
  }
  void TearDown() override {
    // Closing comes before the check: a test that stopped at a failed assertion may leave a
    // popover up, which would still hold the guard and carry over into the next test.
    MiraBaseUIPopoverController::dismissVisiblePopover();
    EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  }
  // A popover made and dropped by its owner: only its self-reference keeps it.
  Weak<MiraBaseUIPopoverController> makePopover(const std::string& name, Owner* owner) {
    // The strong reference ends with this function, yet callers lock the returned handle before
    // presenting, so the self-reference has to exist from construction on.
    auto popover = make<MiraBaseUIPopoverController>(make<Content>(name, log_).get());
    popover->setDelegate(owner);
    popover->setPopoverContentSize({200, 100});
    return Weak<MiraBaseUIPopoverController>(popover.get());
  }
  void present(MiraBaseUIPopoverController& p) {
    // Without animation the content's appearing is logged by the time this returns, which lets
    // tests clear the log right after it.
    p.presentPopoverFromRect(anchor_->bounds(), anchor_.get(), PopoverArrowDirectionUp, false);
  }
  // A null target view converts to window coordinates, so values taken before and after a turn can
  // be compared.
  double bubbleTop(MiraBaseUIPopoverController& p) { return p.bubbleView()->convertRectToView(p.bubbleView()->bounds(), nullptr).origin.y; }

  Screen screen_{true};
  Log log_;
  Ref<mira::ui::View> anchor_;
};

TEST_F(MiraBaseUIPopoverControllerTest, PresentingAnotherClosesTheFirstAndTellsItsOwner) {
  Owner ownerA("A", log_), ownerB("B", log_);
  auto a = makePopover("a", &ownerA), b = makePopover("b", &ownerB);
  present(*a.lock());
  EXPECT_EQ(MiraBaseUIPopoverController::visiblePopover(), a.lock().get());
  // Drops the entries of the first presentation so that the comparison covers just the hand-over.
  log_.clear();
  present(*b.lock());
  // The old popover is finished off before the new content appears. Its owner gets ".did" without
  // ".should", because a replacement does not ask for permission.
  EXPECT_EQ(log_, (Log{"A.did", "a.didDisappear", "b.willAppear"}));
  EXPECT_TRUE(a.expired());
  EXPECT_EQ(MiraBaseUIPopoverController::visiblePopover(), b.lock().get());
  // The guard was taken by the first popover and must still be held now that the second has
  // replaced it.
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
  b.lock()->dismissPopoverAnimated(false);  // before its owner goes
}

// How a shown popover goes away, and what its owner hears.
TEST_F(MiraBaseUIPopoverControllerTest, EveryWayOutRunsTheBookkeepingOnce) {
  Owner owner("owner", log_);
  mira::platform::TestDriver driver(*screen_.window);
  struct Case {
    const char* name;
    bool allow;
    std::function<void(MiraBaseUIPopoverController&)> act;
    Log expected;
    bool closes;
  };
  // The order differs by route: closing from code or by a notification tells the owner first and
  // then removes the content, while an allowed outside tap asks, removes the content and tells the
  // owner last. A second dismiss call adds nothing to the log.
  const Case cases[] = {
      {"in code, twice", true, [](auto& p) { p.dismissPopoverAnimated(false); p.dismissPopoverAnimated(true); },
       {"owner.did", "p.didDisappear"}, true},
      {"outside tap refused", false, [&](auto&) { driver.tap({900, 700}); }, {"owner.should"}, false},
      {"outside tap allowed", true, [&](auto&) { driver.tap({900, 700}); }, {"owner.should", "p.didDisappear", "owner.did"}, true},
      {"resigning active", true, [](auto&) { Application::shared().resignActive(); Application::shared().becomeActive(); },
       {"owner.did", "p.didDisappear"}, true},
      {"force-dismiss modals", true, [](auto&) { UIApplication_QorUtils::forceDismissModals(); }, {"owner.did", "p.didDisappear"}, true},
      {"force-dismiss popovers", true, [](auto&) { UIApplication_QorUtils::forceDismissPopovers(); }, {"owner.did", "p.didDisappear"}, true},
  };
  // Starts from the active state, so that resigning in the table below is a real change.
  Application::shared().becomeActive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto weak = makePopover("p", &owner);
    owner.allow = c.allow;
    present(*weak.lock());
    log_.clear();
    // The temporary strong reference lives until the call ends, so the second dismiss in the first
    // row still has an object to run on.
    c.act(*weak.lock());
    // Lets an animated closing finish, since its last entries arrive after the tap itself has
    // returned.
    Clock::shared().advance(500);
    EXPECT_EQ(log_, c.expected);
    EXPECT_EQ(weak.expired(), c.closes);
    EXPECT_EQ(MiraPreventToolbarFade::isPrevented(), !c.closes);
    EXPECT_EQ(MiraBaseUIPopoverController::visiblePopover() == nullptr, c.closes);
    // Just the refused tap arrives here with a live popover; closing it gives the next row a free
    // guard and an empty screen.
    if (auto p = weak.lock()) p->dismissPopoverAnimated(false);
  }
}

TEST_F(MiraBaseUIPopoverControllerTest, ATurnRePresentsAtTheAnchorOnceAfterTheStatusBarAnimation) {
  // Orientation is shared by the whole process, so portrait is set and its animation run out
  // before the popover exists; otherwise that turn could count as the first one.
  mira::ui::RotateTo(InterfaceOrientation::Portrait, 0);
  Clock::shared().advance(1000);
  Owner owner("owner", log_);
  Log guards;
  // Watching starts before the presentation so that the guard's begin notification is caught too.
  NotificationLog watch(guards, {{MiraPreventToolbarFade::notificationPreventToolbarFadeBegin(), "fadeBegin"},
                                 {MiraPreventToolbarFade::notificationPreventToolbarFadeEnd(), "fadeEnd"}});
  auto weak = makePopover("p", &owner);
  present(*weak.lock());
  const double top = bubbleTop(*weak.lock());

  struct Step {
    const char* name;
    std::vector<InterfaceOrientation> turns;  // in quick succession
    // Counts the expected pairs of disappearing and appearing: a turn between the two landscapes
    // gives none, and two quick turns give one, not two.
    int rePresentations;
  };
  const Step steps[] = {
      {"portrait to landscape", {InterfaceOrientation::LandscapeLeft}, 1},
      {"landscape to the other landscape", {InterfaceOrientation::LandscapeRight}, 0},
      {"two turns in quick succession", {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft}, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    log_.clear();
    for (InterfaceOrientation o : s.turns) {
      mira::ui::RotateTo(o, 0.2);
      // This short step leaves the re-presentation pending, as the empty log below confirms, so a
      // second turn arrives before the first has been acted on.
      Clock::shared().advance(100);
    }
    // Not before the status bar's animation is over.
    EXPECT_TRUE(log_.empty());
    Clock::shared().advance(1000);
    Log expected;
    for (int i = 0; i < s.rePresentations; ++i) expected.insert(expected.end(), {"p.didDisappear", "p.willAppear"});
    EXPECT_EQ(log_, expected);
    // Stops here on failure, because the lines below dereference the locked handle.
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->isPopoverVisible());
    // The same top edge as in the first portrait presentation shows that the bubble was placed
    // against the anchor again.
    EXPECT_EQ(bubbleTop(*weak.lock()), top);
  }
  // The owner heard of no dismissal, and the toolbars never faded in between.
  EXPECT_EQ(guards, (Log{"fadeBegin"}));
  // The guard is released once, by this closing, and not by the re-presentations before it.
  weak.lock()->dismissPopoverAnimated(false);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(guards, (Log{"fadeBegin", "fadeEnd"}));
  mira::ui::RotateTo(InterfaceOrientation::Portrait, 0);
  Clock::shared().advance(1000);
}

TEST_F(MiraBaseUIPopoverControllerTest, OrientationBehavioursAndExtraRePresentNotifications) {
  mira::ui::RotateTo(InterfaceOrientation::Portrait, 0);
  Clock::shared().advance(1000);
  // With 0 the device is turned to portrait, which it already has, and the popover stays with an
  // empty log. With 1 it is turned to landscape, and the popover closes without coming back.
  for (unsigned behaviour : {0u, 1u}) {
    SCOPED_TRACE(behaviour);
    auto weak = makePopover("p", nullptr);
    weak.lock()->orientationChangeBehavior = behaviour;
    present(*weak.lock());
    log_.clear();
    mira::ui::RotateTo(behaviour ? InterfaceOrientation::LandscapeLeft : InterfaceOrientation::Portrait, 0.2);
    Clock::shared().advance(1000);
    EXPECT_EQ(log_, behaviour ? Log{"p.didDisappear"} : Log{});
    EXPECT_EQ(weak.expired(), behaviour == 1);
    if (auto p = weak.lock()) p->dismissPopoverAnimated(false);
  }
  mira::ui::RotateTo(InterfaceOrientation::Portrait, 0);
  Clock::shared().advance(1000);

  auto weak = makePopover("p", nullptr);
  weak.lock()->setNotificationsToRePresent({"first", "second"});
  // The second call replaces the list from the first, so "first" is no longer listened to when it
  // is posted below.
  weak.lock()->setNotificationsToRePresent({"second"});
  present(*weak.lock());
  log_.clear();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.postNotificationName("first");
  EXPECT_TRUE(log_.empty());
  center.postNotificationName("second");
  UIApplication_QorUtils::rePresentVisiblePopover();
  // One pair comes from "second" and one from the direct call; the clock is not advanced, so both
  // re-presentations happen within the calls.
  EXPECT_EQ(log_, (Log{"p.didDisappear", "p.willAppear", "p.didDisappear", "p.willAppear"}));
  weak.lock()->dismissPopoverAnimated(false);
  EXPECT_TRUE(weak.expired());
}

TEST_F(MiraBaseUIPopoverControllerTest, ScopeGuardRunsItsExitBlockOnEveryWayOut) {
  Log log;
  {
    BlockScopeGuard guard([&] { log.push_back("enter"); }, [&] { log.push_back("exit"); });
    log.push_back("body");
  }
  try {
    // A null entry block is accepted. The exit block runs while the exception unwinds the scope,
    // which puts its entry before "caught".
    BlockScopeGuard guard(nullptr, [&] { log.push_back("exit"); });
    throw 1;
  } catch (int) {
    log.push_back("caught");
  }
  EXPECT_EQ(log, (Log{"enter", "body", "exit", "exit", "caught"}));
}

TEST_F(MiraBaseUIPopoverControllerTest, ManyCyclesLeaveNothingAliveAndBothGuardsFree) {
  // Weak references to the common base class let popovers, sheets and HUDs share one vector: 1000
  // rounds leave 3000 handles to check.
  std::vector<Weak<mira::platform::Object>> made;
  for (int i = 0; i < 1000; ++i) {
    auto popover = makePopover("p", nullptr);
    made.emplace_back(popover.lock().get());
    present(*popover.lock());
    // Odd rounds close through the object's own method with animation and even rounds through the
    // force-dismiss calls, so both routes are checked for leaks.
    if (i % 2) popover.lock()->dismissPopoverAnimated(true);
    else UIApplication_QorUtils::forceDismissPopovers();

    {
      // The inner block drops the local reference before the sheet is closed, so from there on the
      // sheet has to keep itself alive.
      auto sheet = make<MiraBaseUIActionSheet>("", nullptr, "Cancel", "", std::vector<std::string>{"One"});
      made.emplace_back(sheet.get());
      sheet->showFromRect(anchor_->bounds(), anchor_.get(), i % 2);
    }
    if (i % 2) MiraBaseUIActionSheet::visibleActionSheet()->dismissWithClickedButtonIndex(0, true);
    else UIApplication_QorUtils::forceDismissModals();

    auto hud = make<MiraModalProgressHUD>(screen_.window.get());
    made.emplace_back(hud.get());
    hud->showHUDAddedTo(screen_.window.get(), i % 2);
    hud->hide(i % 2);
    // Gives the animated closings of this round time to end before the next round presents again.
    Clock::shared().advance(300);
  }
  log_.clear();
  for (auto& w : made) EXPECT_TRUE(w.expired());
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
}

}  // namespace
