/*
 * Checks the table screen's default row height and how it deals with popovers. Inside a popover
 * its navigation must leave that popover open, while presenting it full screen closes the visible
 * one. A logged notification shows whether a close was asked for, and a replaced consistency
 * handler turns a broken containment rule into an exception the test can catch.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "ModalTestSupport.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/TableView.h"

namespace {

using mira::platform::make;
using mira::platform::Rect;
using toolkit_test::Log;
using toolkit_test::NotificationLog;
using toolkit_test::Screen;

class PresetRowHeight : public MiraBaseUITableViewController {
 public:
  void loadView() override {
    // The base goes first, so the 30 is written after whatever it sets up.
    MiraBaseUITableViewController::loadView();
    tableView()->rowHeight = 30;
  }
};

TEST(MiraBaseUITableViewControllerTest, AnUnsetRowHeightGetsTheDefault) {
  EXPECT_EQ(make<MiraBaseUITableViewController>()->tableView()->rowHeight, 44);
  EXPECT_EQ(make<PresetRowHeight>()->tableView()->rowHeight, 30);
  // The comparison tolerates only a few rounding steps relative to the value, so a plain zero
  // would fail it.
  EXPECT_FLOAT_EQ(MiraBaseUITableViewControllerConstants::zeroHeightForHeaderFooter(), 1e-9f);
}

TEST(MiraBaseUITableViewControllerTest, PopoversCloseOnlyForTableScreensOutsideAPopover) {
  Screen screen(true);
  auto anchor = make<mira::ui::View>(Rect::make(100, 100, 40, 40));
  screen.window->addSubview(anchor.get());
  Log log;
  NotificationLog watch(log, {{UIApplicationConstants::notificationForceDismissPopovers(), "forceDismissPopovers"}});

  // Inside a popover, through a base navigation stack: its own moves close nothing.
  auto table = make<MiraBaseUITableViewController>();
  auto stack = make<MiraBaseUINavigationController>(make<mira::ui::ViewController>().get());
  auto popover = make<MiraBaseUIPopoverController>(stack.get());
  popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), mira::ui::PopoverArrowDirectionAny, false);
  // Drops what the presentation itself may have posted, leaving just the effect of the push and
  // the pop.
  log.clear();
  stack->pushViewController(table.get(), false);
  // The search reaches the popover through the navigation stack that lies in between.
  EXPECT_EQ(table->popoverAncestor(), popover.get());
  stack->popViewControllerAnimated(false);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(popover->isPopoverVisible());

  // Presented full screen: the popover closes; the force-dismiss-modals notification leaves the
  // unflagged screen in place.
  screen.root->presentViewController(table.get(), false);
  EXPECT_FALSE(popover->isPopoverVisible());
  UIApplication_QorUtils::forceDismissModals();
  EXPECT_EQ(screen.root->presentedViewController(), table.get());
  // Set while the screen is already presented, so the flag has to be read when the notification
  // arrives and not at presentation.
  table->dismissOnForceDismissUIElement = true;
  UIApplication_QorUtils::forceDismissModals();
  EXPECT_EQ(screen.root->presentedViewController(), nullptr);
}

TEST(MiraBaseUITableViewControllerTest, AParentOutsideTheContractIsAProgrammingErrorOnATablet) {
  // The handler is shared by the process, so the old one is kept and put back at the end.
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long) { throw std::logic_error("consistency"); });
  for (bool tablet : {true, false}) {
    Screen screen(tablet);
    auto container = make<mira::ui::ViewController>();
    auto table = make<MiraBaseUITableViewController>();
    container->addChildViewController(table.get());
    // The same plain container counts as a failure on a tablet, but on a phone the search just
    // returns null.
    if (tablet) EXPECT_THROW(table->popoverAncestor(), std::logic_error);
    else EXPECT_EQ(table->popoverAncestor(), nullptr);
    // Undoes the containment before the two locals are destroyed.
    table->removeFromParentViewController();
  }
  mira::platform::setConsistencyFailureHandler(previous);
}

}  // namespace
