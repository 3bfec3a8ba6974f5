// The dismissing overlay, the edit-menu view's twenty actions, and the block-based action sheet on
// both devices.
#include "BuildingBlocks/iOS/UIKit/QorActionSheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "BuildingBlocks/iOS/UIKit/PVDismissingOverlayView.h"
#include "MenuTestSupport.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"

namespace {

using mira::platform::Clock;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using toolkit_test::Log;

// Puts the main screen in a tablet or phone profile and holds a matching window. The screen is
// optional so that it can be made after the profile is set and destroyed before the old one
// returns.
class Device {
 public:
  explicit Device(bool tablet) {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(tablet ? mira::platform::DeviceProfile::tablet()
                                                     : mira::platform::DeviceProfile::phone());
    screen.emplace(tablet);
  }
  ~Device() {
    // The window goes first, while the profile it was made under is still in force.
    screen.reset();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  std::optional<toolkit_test::Screen> screen;

 private:
  mira::platform::DeviceProfile saved_;
};

// Converting to a null view gives window coordinates, which is what a TestDriver on that same
// window expects.
Point Centre(mira::ui::View* view) {
  const Rect r = view->convertRectToView(view->bounds(), nullptr);
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// The overlay lets touches on one chosen view through and takes the first touch anywhere else for
// itself, running its block and removing itself.
TEST(PVDismissingOverlayViewTest, PassesTouchesOnItsViewAndDismissesOnOthersOnce) {
  Device device(true);
  mira::ui::Window& window = *device.screen->window;
  Log log;
  auto passThru = make<mira::ui::Button>(Rect::make(100, 100, 200, 60));
  passThru->addTarget(mira::ui::ControlEventTouchUpInside, [&](auto&) { log.push_back("pass-through tapped"); });
  auto below = make<mira::ui::Button>(Rect::make(500, 500, 100, 60));
  below->addTarget(mira::ui::ControlEventTouchUpInside, [&](auto&) { log.push_back("control below tapped"); });
  device.screen->root->view()->addSubview(passThru.get());
  device.screen->root->view()->addSubview(below.get());

  auto overlay = PVDismissingOverlayView::overlayViewWithPassThruView(passThru.get(), [&] { log.push_back("dismissed"); });
  // The overlay has to be the window's last subview and fill it, or touches could reach other
  // views without passing through it.
  EXPECT_EQ(overlay->superview(), &window);
  EXPECT_EQ(window.subviews().back().get(), overlay.get());
  EXPECT_EQ(overlay->frame(), window.bounds());

  mira::platform::TestDriver driver(window);
  // The point lies in the pass-through button, which covers x 100 to 300 and y 100 to 160, so the
  // button gets the tap and the overlay stays.
  driver.tap(Point{150, 130});
  EXPECT_EQ(log, (Log{"pass-through tapped"}));
  EXPECT_EQ(overlay->superview(), &window);
  // Both taps hit the lower button's place. The overlay takes the first and leaves, so only the
  // second reaches the button; the log therefore has one "dismissed" followed by one control
  // entry.
  driver.tap(Point{550, 530});
  driver.tap(Point{550, 530});
  EXPECT_EQ(log, (Log{"pass-through tapped", "dismissed", "control below tapped"}));
  EXPECT_EQ(overlay->superview(), nullptr);

  // Dismissed by its owner: no block. Without its pass-through view every touch lands on it.
  log.clear();
  auto second = PVDismissingOverlayView::overlayViewWithPassThruView(passThru.get(), [&] { log.push_back("dismissed"); });
  // Had this call run the block, the log checked at the end would hold two entries instead of one.
  second->dismiss();
  EXPECT_EQ(second->superview(), nullptr);
  auto third = PVDismissingOverlayView::overlayViewWithPassThruView(passThru.get(), [&] { log.push_back("dismissed"); });
  // The view leaves the window and the test drops its reference while the third overlay is still
  // up. The point that passed through earlier now dismisses.
  passThru->removeFromSuperview();
  passThru = nullptr;
  driver.tap(Point{150, 130});
  EXPECT_EQ(log, (Log{"dismissed"}));
}

// Overrides execute to note the index that the base class works out from the action's name.
class RecordingMenuView : public MiraUIMenuControllerView {
 public:
  using MiraUIMenuControllerView::MiraUIMenuControllerView;
  std::vector<unsigned> indexes;
  void execute(mira::platform::Object*, unsigned index) override { indexes.push_back(index); }
};

TEST(MiraUIMenuControllerViewTest, ClaimsTwentyIndexedActionsAndNothingElse) {
  auto view = make<RecordingMenuView>(Rect::make(0, 0, 10, 10));
  EXPECT_TRUE(view->canBecomeFirstResponder());
  // The name ending in 20 is one past the last valid index, 19. The usual edit actions and an
  // empty name are refused as well.
  for (const char* action : {"copy:", "paste:", "select:", "selectorMiraUIMenuControllerView20:", ""})
    EXPECT_FALSE(view->canPerformAction(action, nullptr)) << action;
  std::vector<unsigned> expected;
  for (unsigned i = 0; i < 20; ++i) {
    const std::string action = "selectorMiraUIMenuControllerView" + std::to_string(i) + ":";
    EXPECT_TRUE(view->canPerformAction(action, nullptr)) << action;
    // Sent by name, as a menu would do it; the index must come back unchanged, with two digits as
    // well as one.
    view->performAction(action, nullptr);
    expected.push_back(i);
  }
  EXPECT_EQ(view->indexes, expected);
  // The base view ignores them.
  auto plain = make<MiraUIMenuControllerView>(Rect::make(0, 0, 10, 10));
  // There is nothing to compare: the check is that the call returns normally.
  plain->performAction("selectorMiraUIMenuControllerView7:", nullptr);
}

// Delete is added between normal buttons on purpose, so a sheet that reorders its buttons can be
// told from one that keeps the order of adding. The actions hold a reference to log, which must
// outlive the sheet.
void Fill(QorActionSheet& sheet, Log& log, bool withCancel = true) {
  sheet.title = "Annual report.pdf";
  if (withCancel) sheet.addCancelButtonWithTitle("Cancel");
  sheet.addButtonWithTitle("Rename", [&log](QorActionSheet&) { log.push_back("rename"); });
  sheet.addDestructiveButtonWithTitle("Delete", [&log](QorActionSheet&) { log.push_back("delete"); });
  sheet.addButtonWithTitle("Duplicate", [&log](QorActionSheet&) { log.push_back("duplicate"); });
  sheet.addButtonWithTitle("Move", [&log](QorActionSheet&) { log.push_back("move"); });
}

TEST(QorActionSheetTest, TheFactoryChoosesByIdiomAndMisuseIsAProgrammingError) {
  {
    // The block restores the tablet's settings before the phone Device saves and changes them
    // again.
    Device device(true);
    EXPECT_NE(dynamic_cast<QorActionSheetIPad*>(QorActionSheet::actionSheet().get()), nullptr);
  }
  Device device(false);
  auto sheet = QorActionSheet::actionSheet();
  EXPECT_NE(dynamic_cast<QorActionSheetIPhone*>(sheet.get()), nullptr);
  // The handler throws so that a misuse can be caught and the test goes on. It is shared by the
  // whole process, so the previous one is put back at the end.
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long) { throw std::logic_error("consistency"); });
  sheet->addCancelButtonWithTitle("Cancel");
  // A sheet takes one cancel button and one destructive button; a second of either kind is
  // refused, even with the same title.
  EXPECT_THROW(sheet->addCancelButtonWithTitle("Cancel"), std::logic_error);
  sheet->addDestructiveButtonWithTitle("Delete", nullptr);
  EXPECT_THROW(sheet->addDestructiveButtonWithTitle("Delete", nullptr), std::logic_error);
  // The base class cannot show or dismiss by itself; only the two device versions can.
  auto base = make<QorActionSheet>();
  EXPECT_THROW(base->dismiss(), std::logic_error);
  EXPECT_THROW(base->showFromRect(Rect::make(0, 0, 1, 1), nullptr, false), std::logic_error);
  mira::platform::setConsistencyFailureHandler(previous);
}

TEST(QorActionSheetTest, TabletRowsRunTheirActionsAndCloseThePopover) {
  Device device(true);
  Log log;
  auto sheet = QorActionSheet::actionSheet();
  Fill(*sheet, log);
  // A plain pointer into the sheet, good only as long as sheet holds it.
  auto* pad = dynamic_cast<QorActionSheetIPad*>(sheet.get());
  sheet->showFromRect(Rect::make(300, 300, 10, 10), device.screen->root->view(), false);
  auto* table = pad->tableViewController()->tableView();
  // Five buttons were added but there are four rows: Cancel gets none, since a touch outside does
  // its work. Delete moves to the end although it was added before Duplicate and Move.
  ASSERT_EQ(table->numberOfRowsInSection(0), 4);
  std::vector<std::string> rows;
  for (int r = 0; r < 4; ++r) rows.push_back(table->cellForRowAtIndexPath({0, r})->textLabel()->text());
  EXPECT_EQ(rows, (std::vector<std::string>{"Rename", "Duplicate", "Move", "Delete"}));
  // Four rows of 44 points give the height of 176.
  EXPECT_EQ(pad->popoverController()->popoverContentSize(), (mira::platform::Size{320, 176}));
  ASSERT_NE(pad->overlay(), nullptr);

  mira::platform::TestDriver driver(*device.screen->window);
  // Row 3 is Delete. Its action must run once, and both popover and overlay must be gone after the
  // closing animation.
  driver.tap(Centre(table->cellForRowAtIndexPath({0, 3})));
  Clock::shared().advance(500);
  EXPECT_EQ(log, (Log{"delete"}));
  EXPECT_FALSE(pad->popoverController()->isPopoverVisible());
  EXPECT_EQ(pad->overlay(), nullptr);

  // A touch outside closes it without an action; a button without an action does nothing.
  log.clear();
  // The new button joins the normal ones ahead of Delete, so it becomes row 3 and Delete moves to
  // row 4.
  sheet->addButtonWithTitle("Nothing", nullptr);
  sheet->showFromRect(Rect::make(300, 300, 10, 10), device.screen->root->view(), false);
  // Far from the popover's anchor at (300, 300), so the touch lands on the overlay.
  driver.tap(Point{900, 700});
  Clock::shared().advance(500);
  EXPECT_FALSE(pad->popoverController()->isPopoverVisible());
  sheet->showFromRect(Rect::make(300, 300, 10, 10), device.screen->root->view(), false);
  // The table is fetched again after each showing, so no pointer from an earlier one is used.
  table = pad->tableViewController()->tableView();
  // Row 3 is now "Nothing". An empty log also proves that the tap did not reach Delete's action.
  driver.tap(Centre(table->cellForRowAtIndexPath({0, 3})));
  Clock::shared().advance(500);
  EXPECT_TRUE(log.empty());

  // Releasing a shown sheet closes it.
  sheet->showFromRect(Rect::make(300, 300, 10, 10), device.screen->root->view(), false);
  // Keeps the popover alive past its sheet so it can still be asked; pad must not be used once
  // sheet is null.
  Ref<mira::ui::PopoverController> popover(pad->popoverController());
  sheet = nullptr;
  Clock::shared().advance(500);
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_TRUE(log.empty());
}

TEST(QorActionSheetTest, PhoneButtonsRunTheirOwnActionsAndCancelOrOutsideRunsNone) {
  Device device(false);
  Log log;
  auto sheet = QorActionSheet::actionSheet();
  Fill(*sheet, log);
  auto* phone = dynamic_cast<QorActionSheetIPhone*>(sheet.get());
  mira::ui::View* anchor = device.screen->root->view();
  struct Case {
    std::string button;  // a title, or "outside"
    Log expected;
  } cases[] = {{"Rename", {"rename"}}, {"Duplicate", {"duplicate"}}, {"Move", {"move"}},
               {"Delete", {"delete"}}, {"Cancel", {}},               {"outside", {}}};
  // One sheet is shown six times in a row, so its buttons and actions have to survive each
  // closing.
  for (const Case& c : cases) {
    log.clear();
    sheet->showFromRect(anchor->bounds(), anchor, false);
    mira::ui::ActionSheet* platform = phone->platformSheet();
    ASSERT_TRUE(platform->isVisible());
    // Index 0 lies ahead of the normal buttons, so the platform's index is not the position among
    // them.
    EXPECT_EQ(phone->firstNormalButtonIndex(), 1);
    // The platform sheet has a window of its own that is key while it shows, so the driver has to
    // be built on that window rather than on the device's.
    mira::ui::Window* sheetWindow = mira::ui::Window::keyWindow();
    mira::platform::TestDriver driver(*sheetWindow);
    if (c.button == "outside") {
      // The middle of the 320-point width, near the top and so clear of the sheet below.
      driver.tap(Point{160, 40});
    } else {
      // Buttons are looked up by title because their platform order differs from the order in
      // which they were added.
      int index = -1;
      for (int i = 0; i < platform->numberOfButtons(); ++i)
        if (platform->buttonTitleAtIndex(i) == c.button) index = i;
      driver.tap(Centre(platform->buttonAtIndex(index)));
    }
    Clock::shared().advance(500);
    // Cancel and a touch outside expect an empty log: both close the sheet without running any
    // action.
    EXPECT_EQ(log, c.expected) << c.button;
    EXPECT_FALSE(platform->isVisible()) << c.button;
    EXPECT_EQ(phone->overlay(), nullptr) << c.button;
  }
  // Released while shown: closed, no action.
  log.clear();
  sheet->showFromRect(anchor->bounds(), anchor, false);
  // The reference keeps the platform sheet alive so its state can be read after its owner is gone;
  // phone is no longer valid then.
  Ref<mira::ui::ActionSheet> platform(phone->platformSheet());
  sheet = nullptr;
  Clock::shared().advance(500);
  EXPECT_FALSE(platform->isVisible());
  EXPECT_TRUE(log.empty());
}

}  // namespace
