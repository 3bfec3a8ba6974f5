// The test menu: both entries listed and always disabled. A tap on either leaves the menu up and
// picks nothing; the phone's Cancel closes it.
#include "reader_ios_src/MiraTestMenu.h"

#include <gtest/gtest.h>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"
#include "app/MiraAppBundle.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {

// The value itself is of no use; its initialiser runs before main, so the bundle is chosen before
// any test starts.
const bool kResources = [] {
  app::UseBuiltBundleUnlessSet();
  return true;
}();

// A failed ASSERT in here leaves only this helper, and the calling test goes on.
void TapCentre(mira::ui::View& view) {
  ASSERT_NE(view.window(), nullptr);
  // Pending layout is done first, otherwise the centre could be measured from an old frame.
  view.window()->layoutIfNeeded();
  mira::platform::TestDriver(*view.window())
      .tap(view.convertPointToView({view.bounds().size.width / 2, view.bounds().size.height / 2}, nullptr));
  // Gives a closing sheet or popover a second of virtual time to go, so a menu still visible
  // afterwards was really left open.
  mira::platform::Clock::shared().advance(1000);
}

TEST(MiraTestMenuTest, BothEntriesAreListedDisabledAndNeitherCanBeChosen) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    const mira::platform::DeviceProfile saved = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(tablet ? mira::platform::DeviceProfile::tablet()
                                                     : mira::platform::DeviceProfile::phone());
    // Puts the profile back however the pass ends: by a failed ASSERT, by the phone's `continue`
    // or at the bottom. It is declared before the screen and the menu, so these are destroyed
    // first, while their own profile is still set.
    struct Restore {
      const mira::platform::DeviceProfile& profile;
      ~Restore() { mira::ui::Screen::mainScreen().setProfile(profile); }
    } restore{saved};
    toolkit_test::Screen device(tablet);
    auto menu = MiraTestMenu::presentAt({100, 40}, device.root->view());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title, "Tests");
    EXPECT_EQ(menu->children().size(), 2u);
    // The cookies are asked directly, apart from what the sheet or the popover makes of the
    // answer.
    for (MiraCookie child : menu->children()) EXPECT_EQ(menu->isEnabledForCookie(child), false);

    if (!tablet) {
      EXPECT_EQ(menu->popoverController, nullptr);
      MiraBaseUIActionSheet* sheet = MiraBaseUIActionSheet::visibleActionSheet();
      ASSERT_NE(sheet, nullptr);
      // The two entries and Cancel.
      ASSERT_EQ(sheet->numberOfButtons(), 3);
      EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Automation");
      EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Unit tests");
      for (int i : {0, 1}) {
        mira::ui::Button* button = sheet->buttonAtIndex(i);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled());
        TapCentre(*button);
        EXPECT_TRUE(sheet->isVisible()) << "a disabled entry closed the sheet";
      }
      // Cancel's place is asked for, not assumed to be the last.
      mira::ui::Button* cancel = sheet->buttonAtIndex(sheet->cancelButtonIndex());
      ASSERT_NE(cancel, nullptr);
      EXPECT_TRUE(cancel->isEnabled());
      TapCentre(*cancel);
      // Cancel closes the sheet, and the sheet goes with it: asked through the class, not `sheet`.
      EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
      continue;
    }

    ASSERT_NE(menu->popoverController, nullptr);
    // Lets the popover finish appearing before its table is read.
    mira::platform::Clock::shared().advance(1000);
    ASSERT_TRUE(menu->popoverController->isPopoverVisible());
    auto* level = menu->popoverController->navigationController()->tableViewController();
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(level->emptyTable());
    ASSERT_EQ(level->tableView()->numberOfRowsInSection(0), 2);
    level->tableView()->layoutIfNeeded();
    const char* labels[] = {"Automation", "Unit tests"};
    for (int row : {0, 1}) {
      // The pair is section 0 and the row.
      mira::ui::TableViewCell* cell = level->tableView()->cellForRowAtIndexPath({0, row});
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->textLabel()->text(), labels[row]);
      EXPECT_EQ(cell->textLabel()->textColor(), mira::platform::Color::lightGrayColor());
      TapCentre(*cell);
      EXPECT_TRUE(menu->popoverController->isPopoverVisible()) << "a disabled entry closed the popover";
      // The refused tap must not leave the row selected either.
      EXPECT_TRUE(level->tableView()->indexPathsForSelectedRows().empty());
    }
    // The popover is closed without animation, so it is not left running when this pass destroys
    // its screen.
    menu->popoverController->dismissPopoverAnimated(false);
  }
}

}  // namespace
