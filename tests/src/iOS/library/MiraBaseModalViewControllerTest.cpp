// The modal sheet base on both device profiles: its size and orientations, the two guards held
// exactly while it is on screen, and a completion that runs once after the presentation.
#include "reader_ios_src/MiraBaseModalViewController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"

namespace {

using mira::platform::make;

// Each case gets a fresh screen built from its device profile name, and time passes only when
// run() moves the shared clock, so a case can look at the state before and after a presentation.
class ModalSheetTest : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    screen_.emplace(GetParam());
  }
  void TearDown() override {
    screen_.reset();
  }
  // Advances the shared clock by hand instead of sleeping; the cases pass 1000 ms to let a
  // presentation or dismissal finish.
  void run(double ms) { mira::platform::Clock::shared().advance(ms); }
  mira::ui::ViewController& root() { return *screen_->root; }

 private:
};

TEST_P(ModalSheetTest, PresentsInItsOwnNavigationControllerSizedForTheDevice) {
  auto sheet = MiraBaseModalViewController::initWithNibName("Sheet");
  int completions = 0;
  sheet->presentInNavigationControllerWithSize({380, 150}, [&] { ++completions; });
  EXPECT_EQ(completions, 0) << "the completion waits for the presentation to finish";
  run(1000);
  EXPECT_EQ(completions, 1);

  auto* nav = dynamic_cast<MiraBaseUINavigationController*>(root().presentedViewController());
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->topViewController(), sheet.get());
  EXPECT_TRUE(nav->topControllerOverridesSupportedInterfaceOrientations);
  EXPECT_EQ(nav->modalPresentationStyle, mira::ui::ModalPresentationStyle::FormSheet);
  EXPECT_EQ(sheet->edgesForExtendedLayout, 14u);
  const auto frame = nav->view()->frame();
  const auto screen = root().view()->window()->bounds();
  // The requested size counts only on the tablet: {380, 150} gives a 380 by 150 frame there, while
  // the phone ignores it and fills the window. On both, the navigation controller reports the same
  // orientation mask as its sheet.
  if (tablet()) {
    EXPECT_EQ(frame.size.width, 380);
    EXPECT_EQ(frame.size.height, 150);
    EXPECT_EQ(sheet->supportedInterfaceOrientations(), 30u);
    EXPECT_EQ(nav->supportedInterfaceOrientations(), 30u);
  } else {
    EXPECT_EQ(frame.size.width, screen.size.width);
    EXPECT_EQ(frame.size.height, screen.size.height);
    EXPECT_EQ(sheet->supportedInterfaceOrientations(), 2u);
    EXPECT_EQ(nav->supportedInterfaceOrientations(), 2u);
  }
  root().dismissViewControllerAnimated(false);
  run(1000);
  // Dismissing must not run the completion again, so the count stays at 1 after another full
  // second.
  EXPECT_EQ(completions, 1);
}

TEST_P(ModalSheetTest, HoldsBothGuardsExactlyWhileOnScreen) {
  // The guards are static state shared by the whole process, so a hold left by an earlier case
  // would make the later checks meaningless; the case stops here instead.
  ASSERT_FALSE(MiraPreventExternalOpen::isPrevented());
  ASSERT_FALSE(MiraPreventToolbarFade::isPrevented());
  auto sheet = make<MiraBaseModalViewController>();
  sheet->presentInNavigationControllerWithSize({540, 330}, nullptr);
  run(1000);
  EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());

  // Another holder keeps the guard after the sheet has gone.
  auto other = make<mira::platform::Object>();
  // Holds are counted per holder: with the sheet and this object both holding, the dismissal ends
  // the sheet's hold only, and the guard stays up until endFor() is called for the other.
  MiraPreventExternalOpen::beginFor(other.get());
  root().dismissViewControllerAnimated(true);
  run(1000);
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
  MiraPreventExternalOpen::endFor(other.get());
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
}

TEST_P(ModalSheetTest, WithoutARootControllerNothingIsPresented) {
  mira::ui::SetRootViewController(*root().view()->window(), nullptr);
  auto sheet = make<MiraBaseModalViewController>();
  bool called = false;
  sheet->presentInNavigationControllerWithSize({380, 150}, [&] { called = true; });
  run(1000);
  // With nothing to present on, the completion is dropped rather than called late, so callers
  // can't take it as a sign that the call has ended. No guard is taken either, since no dismissal
  // would follow to release it.
  EXPECT_FALSE(called);
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
}

// The strings reach SetUp() through GetParam(), so the three cases run as six tests.
INSTANTIATE_TEST_SUITE_P(Devices, ModalSheetTest, ::testing::Values("tablet", "phone"), ModalSheetTest::DeviceName);

}  // namespace
