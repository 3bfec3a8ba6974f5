// A scripted session over the base controllers in each device profile: a table screen in a base
// navigation stack with a second table pushed on it, a popover from a bar button (tablets), an
// action sheet from a bar button, and a turn between portrait and landscape with the sheet up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "ScreenSession.h"
#include "platform/uikit/TableViewCell.h"

namespace {

using mira::platform::Clock;
using mira::platform::make;
using mira::platform::Ref;
using mira::ui::BarButtonItem;
using mira::ui::IndexPath;
using mira::ui::TableView;
using mira::ui::TableViewCell;

// A list of rows (title and detail), each with a disclosure arrow when it leads somewhere.
class ListScreen : public MiraBaseUITableViewController {
 public:
  // The base constructor runs before title_ is set, so the navigation title is filled in the body
  // from the member; the title argument has been moved from by then.
  ListScreen(std::string title, std::vector<std::pair<std::string, std::string>> rows, bool leads)
      : title_(std::move(title)), rows_(std::move(rows)), leads_(leads) {
    navigationItem()->title = title_;
  }
  std::function<void(int)> onSelect;

  int numberOfRowsInSection(TableView&, int) override { return int(rows_.size()); }
  // Builds a new cell for each request instead of reusing one, so a cell carries nothing over from
  // another row. The row index is used unchecked and must stay below what numberOfRowsInSection
  // answers.
  Ref<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath ip) override {
    auto cell = make<TableViewCell>(mira::ui::TableViewCellStyle::Subtitle);
    cell->textLabel()->setText(rows_[size_t(ip.row)].first);
    cell->detailTextLabel()->setText(rows_[size_t(ip.row)].second);
    if (leads_) cell->setAccessoryType(mira::ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
  // Does nothing while onSelect is empty, as it is for the details and sort lists, which lead
  // nowhere.
  void didSelectRowAtIndexPath(TableView&, IndexPath ip) override {
    if (onSelect) onSelect(ip.row);
  }

 private:
  std::string title_;
  std::vector<std::pair<std::string, std::string>> rows_;
  bool leads_;
};

// Gives the item its title as accessibility label too, so both always agree. The action is taken
// by value and moved into the item, which then owns the closure and whatever it captures.
Ref<BarButtonItem> LabelledItem(const std::string& title, BarButtonItem::Action action) {
  auto item = make<BarButtonItem>(title, std::move(action));
  item->accessibilityLabel = title;
  return item;
}

class BaseControllersSession : public toolkit_test::ScreenSession {};

TEST_P(BaseControllersSession, PushedTablePopoverActionSheetAndTurn) {
  // The tablet starts in landscape and the phone in portrait, so that the turn later in the test
  // is a real change on both: tablet to portrait, phone to landscape.
  mira::ui::RotateTo(tablet() ? mira::platform::InterfaceOrientation::LandscapeLeft
                              : mira::platform::InterfaceOrientation::Portrait,
                     0);
  // The clock is moved on by hand, so work scheduled by the turn is over before the first
  // controller is built.
  Clock::shared().advance(1000);
  auto documents = make<ListScreen>("Documents",
                                    std::vector<std::pair<std::string, std::string>>{
                                        {"Annual report.pdf", "1.2 MB, 12 pages"},
                                        {"Board minutes.pdf", "240 KB, 3 pages"},
                                        {"Floor plan.pdf", "3.8 MB, 1 page"},
                                        {"Tax form 2026.pdf", "610 KB, 6 pages"}},
                                    true);
  auto nav = make<MiraBaseUINavigationController>(documents.get());
  auto details = make<ListScreen>("Annual report.pdf",
                                  std::vector<std::pair<std::string, std::string>>{
                                      {"Pages", "12"}, {"Size", "1.2 MB"}, {"Author", "Finance team"}},
                                  false);
  // Captures the test's locals by reference: nav and details have to outlive any tap on the list.
  // Only row 0 pushes; the other three rows show an arrow but have no screen here.
  documents->onSelect = [&](int row) {
    if (row == 0) nav->pushViewController(details.get(), true);
  };

  // Declared outside the closure so that the popover is still held after the tap and can be asked
  // whether it is visible. On a phone it stays null, since the Sort item is never added there.
  Ref<MiraBaseUIPopoverController> popover;
  auto sortItem = LabelledItem("Sort", [&](BarButtonItem& item) {
    auto order = make<ListScreen>("Sort by", std::vector<std::pair<std::string, std::string>>{
                                                 {"Name", "A to Z"}, {"Date", "Newest first"}, {"Size", "Largest first"}},
                                  false);
    popover = make<MiraBaseUIPopoverController>(order.get());
    popover->setPopoverContentSize({320, 220});
    popover->presentPopoverFromBarButtonItem(&item, mira::ui::PopoverArrowDirectionAny, true);
  });
  // A weak reference, so the test itself does not keep the sheet alive. The strong one in the
  // closure ends with the closure, and a sheet that is still there later must be held by something
  // else.
  mira::platform::Weak<MiraBaseUIActionSheet> sheet;
  auto shareItem = LabelledItem("Share", [&](BarButtonItem& item) {
    auto made = make<MiraBaseUIActionSheet>("Annual report.pdf", nullptr, "Cancel", "",
                                            std::vector<std::string>{"Email", "Print", "Open In…"});
    made->showFromBarButtonItem(&item, true);
    sheet = made.get();
  });
  documents->navigationItem()->rightBarButtonItems = {shareItem};
  // Both items are in place before the stack is presented.
  if (tablet()) documents->navigationItem()->rightBarButtonItems.push_back(sortItem);
  root().presentViewController(nav.get(), false);
  Clock::shared().advance(500);

  // The pushed table screen, then back by the back button.
  play("settle\nscreenshot base-list\n");
  // The tap goes to the middle of the first row, and the 600 ms wait gives the push time to finish
  // before the picture is taken.
  play("tap " + At(CentreInWindow(documents->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}))) +
       "\nwait 600\nscreenshot base-pushed\n");
  ASSERT_EQ(nav->topViewController(), details.get());
  // Checked with ASSERT because the next step reads the button's position and cannot go on without
  // it.
  ASSERT_NE(nav->navigationBar()->backButtonView(), nullptr);
  play("tap " + At(CentreInWindow(nav->navigationBar()->backButtonView())) + "\nwait 600\n");
  ASSERT_EQ(nav->topViewController(), documents.get());

  // A popover from a bar button (tablets), closed by a tap outside it.
  if (tablet()) {
    play("tap " + At(CentreInWindow(sortItem->view())) + "\nwait 600\nscreenshot base-popover\n");
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // A fixed point away from the popover; the wait lets the closing finish before visibility is
    // read.
    play("tap 200 600\nwait 600\n");
    EXPECT_FALSE(popover->isPopoverVisible());
  }
  play("tap " + At(CentreInWindow(shareItem->view())) + "\nwait 600\nscreenshot base-sheet\n");
  ASSERT_FALSE(sheet.expired());

  // A turn between portrait and landscape: the sheet is up again at its anchor after it.
  play(std::string("rotate ") + (tablet() ? "portrait" : "landscape") + "\nwait 1500\nscreenshot base-sheet-turned\n");
  // Both halves matter: the sheet has to be the same object as before the turn, and it has to be
  // on screen. A replacement sheet would leave this reference expired or fail the comparison with
  // visibleActionSheet().
  ASSERT_FALSE(sheet.expired());
  EXPECT_TRUE(sheet.lock()->isVisible());
  EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), sheet.lock().get());

  // Takes things down in the reverse order of their showing, the sheet before the stack that holds
  // its anchor, with time in between for the dismissal.
  MiraBaseUIActionSheet::dismissVisibleActionSheet();
  Clock::shared().advance(1000);
  root().dismissViewControllerAnimated(false);
  // Orientation is shared by the whole process, so both profiles end in the same one, landscape,
  // whatever the test turned to.
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::LandscapeLeft, 0);
  Clock::shared().advance(1000);
}

INSTANTIATE_TEST_SUITE_P(Devices, BaseControllersSession, ::testing::Values("tablet", "phone"),
                         toolkit_test::ScreenSession::DeviceName);

}  // namespace
