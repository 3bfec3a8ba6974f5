// Choice lists on both devices: the chosen set reported after every tap, check marks in the
// selected-choice colour, defaults (also out of range, from a document), and the popover's size.
#include "BuildingBlocks/iOS/UIKit/MiraUIDisplayTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/PVTextSelectionProperties.h"
#include "MenuTestSupport.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Screen.h"

namespace {

using mira::platform::Clock;
using mira::platform::make;
using mira::platform::Object;
using mira::platform::Ref;
using mira::ui::IndexPath;

// Passed as the callback's object. Record appends to both vectors together, so index i in each
// describes the same report.
class Recorder : public Object {
 public:
  std::vector<std::vector<uint32_t>> results;
  std::vector<bool> popoverGoneAtReport;
};

// Runs inside the list's callback, so the popover is sampled at the moment of the report; a check
// made after the tap could not tell which came first. A null or wrong object fails the ASSERT and
// returns before anything is recorded.
void Record(const std::vector<uint32_t>& chosen, Object* object) {
  auto* recorder = dynamic_cast<Recorder*>(object);
  ASSERT_NE(recorder, nullptr);
  recorder->results.push_back(chosen);
  recorder->popoverGoneAtReport.push_back(MiraBaseUIPopoverController::visiblePopover() == nullptr);
}

const std::vector<std::string> kEntries{"Red", "Green", "Blue", "Cyan", "Magenta"};

// One list on one device, tapped by rows.
class ChoiceList {
 public:
  // The device is set up before displayTable is called, as that call takes no device argument. A
  // phone list is then picked up from the visible action sheet, so sheet stays null on a tablet.
  ChoiceList(bool tablet, bool multiple, std::optional<std::vector<uint64_t>> defaults) : tablet_(tablet) {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(tablet ? mira::platform::DeviceProfile::tablet()
                                                     : mira::platform::DeviceProfile::phone());
    screen_.emplace(tablet);
    recorder = make<Recorder>();
    popover = displayTable(kEntries, std::nullopt, multiple, defaults, 400, 300, 120, 30, nullptr, &Record,
                           recorder.get());
    if (!tablet) sheet = Ref<TableActionSheet>(dynamic_cast<TableActionSheet*>(MiraBaseUIActionSheet::visibleActionSheet()));
    Clock::shared().advance(500);
  }
  // Closes a list the test left open, then releases it while the screen still exists. Members die
  // in reverse order of declaration, so without the explicit steps screen_ would go before sheet
  // and popover. The profile is restored because mainScreen() is shared with later tests.
  ~ChoiceList() {
    if (sheet && sheet->isVisible()) sheet->actionPickerDone();
    if (popover && popover->isPopoverVisible()) popover->dismissPopoverAnimated(false);
    sheet = nullptr;
    popover = nullptr;
    screen_.reset();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  mira::ui::TableView* table() const {
    return tablet_ ? popover->tableViewController()->tableView() : sheet->tableView();
  }
  const std::vector<uint8_t>& flags() const { return tablet_ ? popover->entrySelected() : sheet->entrySelected(); }
  void tap(int row) {
    table()->delegate()->didSelectRowAtIndexPath(*table(), IndexPath::indexPathForRow(row, 0));
    Clock::shared().advance(500);
  }
  // Reads the check marks from the cells, whereas flags() reads the stored choice. Layout runs
  // first so that the cells are current, and sorting makes the order of visibleCells() irrelevant.
  std::vector<uint32_t> checked() const {
    table()->layoutIfNeeded();
    std::vector<uint32_t> rows;
    for (mira::ui::TableViewCell* cell : table()->visibleCells()) {
      if (cell->accessoryType() == mira::ui::TableViewCellAccessoryType::Checkmark)
        rows.push_back(uint32_t(table()->indexPathForCell(cell)->row));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  Ref<Recorder> recorder;
  Ref<TablePopover> popover;
  Ref<TableActionSheet> sheet;

 private:
  bool tablet_;
  std::optional<toolkit_test::Screen> screen_;
  mira::platform::DeviceProfile saved_;
};

using Results = std::vector<std::vector<uint32_t>>;

TEST(MiraUIDisplayTableTest, TheChosenSetIsReportedAfterEveryTap) {
  // A report holds the whole chosen set, not just the tapped row. With defaults {1, 4} on a
  // multiple list, tapping 4 switches it off and gives {1}; tapping 0 then gives {0, 1}. The
  // single lists with defaults {1, 3} pin a device difference: after a tap on 0 the phone reports
  // {0, 3}, the tablet {0}.
  struct Case {
    const char* name;
    bool tablet, multiple;
    std::optional<std::vector<uint64_t>> defaults;
    std::vector<int> taps;
    Results reports;
  } cases[] = {
      {"single phone", false, false, std::vector<uint64_t>{2}, {0}, {{0}}},
      {"single tablet", true, false, std::nullopt, {3}, {{3}}},
      {"multiple phone", false, true, std::vector<uint64_t>{1, 4}, {4, 0}, {{1}, {0, 1}}},
      {"multiple tablet", true, true, std::vector<uint64_t>{1, 4}, {4, 0}, {{1}, {0, 1}}},
      {"single phone, two defaults", false, false, std::vector<uint64_t>{1, 3}, {0}, {{0, 3}}},
      {"single tablet, two defaults", true, false, std::vector<uint64_t>{1, 3}, {0}, {{0}}},
      {"single phone, default out of range", false, false, std::vector<uint64_t>{7}, {2}, {{2}}},
      {"multiple tablet, default out of range", true, true, std::vector<uint64_t>{5, 1}, {3}, {{1, 3}}},
  };
  for (const Case& c : cases) {
    ChoiceList list(c.tablet, c.multiple, c.defaults);
    for (int row : c.taps) list.tap(row);
    EXPECT_EQ(list.recorder->results, c.reports) << c.name;
  }
}

TEST(MiraUIDisplayTableTest, DefaultsOutOfRangeOrAbsentChooseNothing) {
  EXPECT_EQ(MiraChoiceFlags(5, std::nullopt), (std::vector<uint8_t>(5, 0)));
  // Five entries allow 0 to 4, so 5 is the first value outside. uint64_t(-1) is the largest 64-bit
  // value and would become -1 if cut to a signed 32-bit index before the range check.
  EXPECT_EQ(MiraChoiceFlags(5, std::vector<uint64_t>{5, 99, uint64_t(-1)}), (std::vector<uint8_t>(5, 0)));
  // A repeated default sets its flag again rather than toggling it: 2, 0, 2 gives flags 1, 0, 1.
  EXPECT_EQ(MiraChoiceFlags(3, std::vector<uint64_t>{2, 0, 2}), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(MiraChosenIndexes({0, 1, 0, 1, 1}), (std::vector<uint32_t>{1, 3, 4}));
  for (bool tablet : {true, false}) {
    ChoiceList list(tablet, false, std::vector<uint64_t>{12});
    EXPECT_EQ(list.flags(), (std::vector<uint8_t>(5, 0)));
    EXPECT_TRUE(list.checked().empty());
  }
}

TEST(MiraUIDisplayTableTest, APhoneSingleChoiceMovesTheCheckAndStaysUpUntilDone) {
  ChoiceList list(false, false, std::vector<uint64_t>{2});
  ASSERT_NE(list.sheet, nullptr);
  EXPECT_EQ(list.checked(), (std::vector<uint32_t>{2}));
  list.tap(0);
  EXPECT_EQ(list.checked(), (std::vector<uint32_t>{0}));
  auto* row0 = list.table()->cellForRowAtIndexPath({0, 0});
  auto* row2 = list.table()->cellForRowAtIndexPath({0, 2});
  EXPECT_EQ(row0->textLabel()->textColor(), PVTextSelectionProperties::selectedChoiceTextColor());
  EXPECT_EQ(row2->textLabel()->textColor(), mira::platform::Color::blackColor());
  EXPECT_TRUE(list.sheet->isVisible());
  // The sheet holds a reference to itself while shown and must drop it on closing, or that
  // reference would keep it from being freed.
  EXPECT_TRUE(list.sheet->isSelfRetained());
  list.sheet->doneControl()->sendActionsForControlEvents(mira::ui::ControlEventValueChanged);
  Clock::shared().advance(500);
  EXPECT_FALSE(list.sheet->isVisible());
  EXPECT_FALSE(list.sheet->isSelfRetained());
  EXPECT_EQ(list.recorder->results, (Results{{0}}));  // closing reports nothing
}

TEST(MiraUIDisplayTableTest, ATabletSingleChoiceClosesThePopoverBeforeReporting) {
  ChoiceList list(true, false, std::nullopt);
  ASSERT_NE(list.popover, nullptr);
  EXPECT_EQ(list.popover->popoverContentSize(), (mira::platform::Size{320, 220}));
  EXPECT_EQ(list.table()->cellForRowAtIndexPath({0, 0})->imageView()->image(), nullptr);
  list.tap(3);
  // One true entry shows both that there was a single report and that the popover was already gone
  // when it was made.
  EXPECT_EQ(list.recorder->popoverGoneAtReport, (std::vector<bool>{true}));
  EXPECT_FALSE(list.popover->isPopoverVisible());
}

TEST(MiraUIDisplayTableTest, TheVariantForTheOtherDeviceIsAProgrammingError) {
  // Turns the consistency failure into an exception that EXPECT_THROW can catch. A failed
  // EXPECT_THROW does not leave the test, so the line that puts the old handler back is still
  // reached.
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long) { throw std::logic_error("consistency"); });
  {
    toolkit_test::Screen screen(true);
    EXPECT_THROW(TableActionSheet::displayTableUsingActionSheet(kEntries, false, std::nullopt, nullptr, nullptr),
                 std::logic_error);
  }
  {
    toolkit_test::Screen screen(false);
    EXPECT_THROW(TablePopover::displayTableUsingUIPopover(kEntries, std::nullopt, false, std::nullopt,
                                                          mira::platform::Rect::make(0, 0, 1, 1), nullptr, nullptr,
                                                          nullptr),
                 std::logic_error);
  }
  mira::platform::setConsistencyFailureHandler(previous);
}

}  // namespace
