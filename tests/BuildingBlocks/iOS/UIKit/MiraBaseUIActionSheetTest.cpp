/*
 * Tests the action sheet's life from showing to closing, on a tablet and on a phone. Showing a
 * sheet makes it the one visibleActionSheet and starts a guard against toolbar fading; closing it
 * for good undoes both. Turning the device is the case between: a tablet's sheet is closed and
 * shown again from a stored block, while a phone's stays up. Most checks follow a step of the
 * shared clock, because closing and turning finish over time.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "ModalTestSupport.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/Screen.h"

namespace {

using mira::platform::Clock;
using mira::platform::InterfaceOrientation;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using toolkit_test::Log;
using toolkit_test::Screen;

// Writes what the sheet reports into a shared log as "name.did:index", so one comparison covers
// who was told, with which button and in what order.
class Owner : public mira::ui::ActionSheetDelegate {
 public:
  Owner(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void didDismissWithButtonIndex(mira::ui::ActionSheet&, int index) override {
    log_.push_back(name_ + ".did:" + std::to_string(index));
  }

 private:
  std::string name_;
  Log& log_;
};

// The parameter is true for a tablet and false for a phone, and it chooses both the screen and the
// expected results.
class MiraBaseUIActionSheetTest : public ::testing::TestWithParam<bool> {
 protected:
  // Orientation is process-wide, so it is put back to portrait and the clock run on before
  // anything is shown; otherwise a turn from an earlier test could leak in.
  MiraBaseUIActionSheetTest() : screen_(GetParam()) {
    mira::ui::RotateTo(InterfaceOrientation::Portrait, 0);
    Clock::shared().advance(1000);
    anchor_ = make<mira::ui::View>(Rect::make(100, 100, 40, 40));
    screen_.window->addSubview(anchor_.get());
  }
  // Closes whatever a test left up and lets it finish, then checks that no fade guard remains.
  // That makes a leaked guard fail in whichever test caused it.
  ~MiraBaseUIActionSheetTest() override {
    MiraBaseUIActionSheet::dismissVisibleActionSheet();
    Clock::shared().advance(1000);
    EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  }
  bool tablet() const { return GetParam(); }
  // A sheet kept alive only while it is shown.
  Weak<MiraBaseUIActionSheet> show(Owner* owner) {
    // The buttons count from "One" at 0 and "Two" at 1, with Cancel at 2, which is why a cancelled
    // sheet is logged as "did:2". The local strong reference ends on return, so an expired weak
    // pointer later proves that the sheet was released after closing.
    auto sheet = make<MiraBaseUIActionSheet>("Title", owner, "Cancel", "", std::vector<std::string>{"One", "Two"});
    sheet->showFromRect(anchor_->bounds(), anchor_.get(), false);
    return Weak<MiraBaseUIActionSheet>(sheet.get());
  }
  Screen screen_;
  Ref<mira::ui::View> anchor_;
  Log log_;
};

// Showing a second sheet always moves visibleActionSheet to it, but what becomes of the first
// depends on the device.
TEST_P(MiraBaseUIActionSheetTest, OneSheetAtATime) {
  Owner a("A", log_), b("B", log_);
  auto first = show(&a);
  auto second = show(&b);
  // On a tablet the first closes as if cancelled; on a phone only the reference moves.
  EXPECT_EQ(log_, tablet() ? Log{"A.did:2"} : Log{});
  EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), second.lock().get());
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
  // On a phone the first sheet is still up and has to be closed by hand; on a tablet it may
  // already be gone, hence the check.
  if (auto f = first.lock()) f->dismissWithClickedButtonIndex(f->cancelButtonIndex(), false);
  second.lock()->dismissWithClickedButtonIndex(0, false);
  Clock::shared().advance(1000);
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(second.expired());
  EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
}

// Tapping, a forced dismissal and a call in code must all end the same way: sheet released, guard
// ended, no visible sheet.
TEST_P(MiraBaseUIActionSheetTest, ClosingForGoodEndsTheGuardOnEveryWayOut) {
  Owner owner("owner", log_);
  mira::platform::TestDriver driver(*screen_.window);
  const std::vector<std::pair<const char*, std::function<void(MiraBaseUIActionSheet&)>>> exits = {
      {"a button", [&](MiraBaseUIActionSheet& s) {
         // The tap needs window coordinates: the middle of the button is converted with a null
         // target view, which stands for the window.
         mira::ui::Button* b = s.buttonAtIndex(0);
         driver.tap(b->convertPointToView({b->bounds().size.width / 2, b->bounds().size.height / 2}, nullptr));
       }},
      {"force-dismiss modals", [](MiraBaseUIActionSheet&) { UIApplication_QorUtils::forceDismissModals(); }},
      {"in code", [](MiraBaseUIActionSheet& s) { s.dismissWithClickedButtonIndex(1, true); }},
  };
  for (const auto& [name, exit] : exits) {
    SCOPED_TRACE(name);
    auto sheet = show(&owner);
    // The temporary strong reference lasts just for this statement, so it keeps the sheet alive
    // during the exit without spoiling the expiry check below.
    exit(*sheet.lock());
    Clock::shared().advance(1000);
    EXPECT_TRUE(sheet.expired());
    EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
    EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
  }
}

// The sheet has to survive both turns, yet its owner hears of a closing at most once, on a
// tablet's first turn.
TEST_P(MiraBaseUIActionSheetTest, ATurnShowsATabletSheetAgainOnceAtItsAnchor) {
  Owner owner("owner", log_);
  auto sheet = show(&owner);
  struct Step {
    InterfaceOrientation to;
    Log expected;  // after the status bar's animation
  };
  // The log is cleared before each step, so the empty second entry means that the second turn told
  // the owner nothing, though the sheet is visible again afterwards.
  const Step steps[] = {
      {InterfaceOrientation::LandscapeLeft, tablet() ? Log{"owner.did:2"} : Log{}},
      {InterfaceOrientation::LandscapeRight, {}},
  };
  for (const Step& s : steps) {
    log_.clear();
    mira::ui::RotateTo(s.to, 0.2);
    Clock::shared().advance(1000);
    EXPECT_EQ(log_, s.expected);
    // Stops the test here if the sheet is gone, since the next line dereferences it.
    ASSERT_FALSE(sheet.expired());
    EXPECT_TRUE(sheet.lock()->isVisible());
    EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), sheet.lock().get());
  }
  // Closed for good, a later turn does not bring it back.
  UIApplication_QorUtils::forceDismissModals();
  Clock::shared().advance(1000);
  EXPECT_TRUE(sheet.expired());
  mira::ui::RotateTo(InterfaceOrientation::Portrait, 0.2);
  Clock::shared().advance(1000);
  EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
}

TEST_P(MiraBaseUIActionSheetTest, AToolbarsSheetPointsAtTheBarAndComesBackThereAfterATurn) {
  // The platform's sheet follows the device profile.
  const auto saved = mira::ui::Screen::mainScreen().profile();
  // The profile belongs to the shared main screen, so the saved one is put back at the end of the
  // test.
  mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(tablet() ? "tablet" : "phone"));
  auto toolbar = make<mira::ui::Toolbar>(Rect::make(0, 500, 320, mira::ui::Toolbar::kHeight));
  screen_.window->addSubview(toolbar.get());
  Owner owner("owner", log_);
  // This test keeps a strong reference, so closing is judged by isVisible and not by expiry.
  auto sheet = make<MiraBaseUIActionSheet>("Title", &owner, "Cancel", "", std::vector<std::string>{"One", "Two"});
  sheet->showFromToolbar(toolbar.get());
  ASSERT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->isInPopover(), tablet()) << "a popover at the bar on a tablet, from the bottom on a phone";
  EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), sheet.get());
  EXPECT_TRUE(sheet->hasRePresentBlock());
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
  mira::ui::RotateTo(InterfaceOrientation::LandscapeLeft, 0.2);
  Clock::shared().advance(1000);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->isInPopover(), tablet());
  // A tablet's popover is closed as if cancelled during the turn and then shown again; the phone's
  // sheet is never closed, so nothing is logged.
  EXPECT_EQ(log_, tablet() ? Log{"owner.did:2"} : Log{});
  // A button closes it for good.
  mira::ui::Button* one = sheet->buttonAtIndex(0);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(one->window(), nullptr);
  // A phone's sheet lies in a window of its own.
  mira::platform::TestDriver(*one->window())
      .tap(one->convertPointToView({one->bounds().size.width / 2, one->bounds().size.height / 2}, nullptr));
  Clock::shared().advance(1000);
  EXPECT_FALSE(sheet->isVisible());
  // Looks at the last entry alone, because on a tablet the "did:2" from the turn comes before it.
  EXPECT_EQ(log_.back(), "owner.did:0");
  // Dropping the block is what keeps the turn below from showing the closed sheet again.
  EXPECT_FALSE(sheet->hasRePresentBlock());
  EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
  mira::ui::RotateTo(InterfaceOrientation::Portrait, 0.2);
  Clock::shared().advance(1000);
  EXPECT_FALSE(sheet->isVisible());
  toolbar->removeFromSuperview();
  mira::ui::Screen::mainScreen().setProfile(saved);
}

TEST_P(MiraBaseUIActionSheetTest, BehavioursAndTheExemptSheet) {
  if (!tablet()) GTEST_SKIP() << "a phone's sheet ignores turns and popovers";
  // Behaviour 0 brings the sheet back after the turn; 1 leaves it closed.
  for (uint32_t behaviour : {0u, 1u}) {
    auto sheet = show(nullptr);
    sheet.lock()->orientationChangeBehavior = behaviour;
    mira::ui::RotateTo(InterfaceOrientation::LandscapeLeft, 0.2);
    Clock::shared().advance(1000);
    // With 1 the sheet closes and, let go by its owner, is gone.
    auto kept = sheet.lock();
    // A released sheet counts as not visible, so a null reference satisfies the case for 1.
    EXPECT_EQ(kept && kept->isVisible(), behaviour == 0);
    if (kept) kept->dismissWithClickedButtonIndex(0, false);
    mira::ui::RotateTo(InterfaceOrientation::Portrait, 0);
    Clock::shared().advance(1000);
  }
  auto exempt = show(nullptr);
  // The flag exempts the sheet from both forced dismissals, but not from a direct dismiss, which
  // then has to close and release it as usual.
  exempt.lock()->ignoreDismissVisibleActionSheet = true;
  UIApplication_QorUtils::forceDismissModals();
  UIApplication_QorUtils::forceDismissPopovers();
  EXPECT_TRUE(exempt.lock()->isVisible());
  exempt.lock()->dismissWithClickedButtonIndex(0, false);
  Clock::shared().advance(1000);
  EXPECT_TRUE(exempt.expired());
}

// Runs every test of the fixture for both devices and names the runs "tablet" and "phone" instead
// of by index.
INSTANTIATE_TEST_SUITE_P(Devices, MiraBaseUIActionSheetTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "tablet" : "phone"; });

}  // namespace
