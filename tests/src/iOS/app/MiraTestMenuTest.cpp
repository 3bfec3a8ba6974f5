// The test menu: both entries always refused, so a phone opens nothing and a tablet one blank row.
#include "reader_ios_src/MiraTestMenu.h"

#include <gtest/gtest.h>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"
#include "app/MiraAppBundle.h"

namespace {

const bool kResources = [] {
  app::UseBuiltBundleUnlessSet();
  return true;
}();

TEST(MiraTestMenuTest, BothEntriesAreRefusedSoNoCommandIsOffered) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    toolkit_test::Screen device(tablet);
    auto menu = MiraTestMenu::presentAt({100, 40}, device.root->view());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title, "Tests");
    EXPECT_FALSE(menu->canPerformAction(MiraTestMenu::kAutomationAction, nullptr));
    EXPECT_FALSE(menu->canPerformAction(MiraTestMenu::kUnitTestsAction, nullptr));
    EXPECT_TRUE(menu->children().empty());
    if (!tablet) {
      EXPECT_EQ(menu->popoverController, nullptr);
      EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
      continue;
    }
    ASSERT_NE(menu->popoverController, nullptr);
    auto* level = menu->popoverController->navigationController()->tableViewController();
    EXPECT_TRUE(level->emptyTable());
    EXPECT_EQ(level->tableView()->numberOfRowsInSection(0), 1);
    menu->popoverController->dismissPopoverAnimated(false);
  }
}

}  // namespace
