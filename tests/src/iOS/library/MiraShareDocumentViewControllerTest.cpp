// The share options sheet on both device profiles: its size, the two rows with their texts and
// icons at the height of the longer explanation, a choice reported after the sheet has gone, Cancel
// reporting nothing, and the sheet as a person sees it (approved images, accessibility walk).
#include "reader_ios_src/MiraShareDocumentViewController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "LibraryTestSupport.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/graphics/Text.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextView.h"
#include "strings/LocalizedString.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"

namespace {

// Options 0 and 1 are the whole valid range. The values -1 and 2 lie just outside its two ends and
// 7 lies further off; all three must give no title, no detail text and no icon name.
TEST(MiraShareDocumentOptions, EachOptionHasItsTextsAndIconAndNoOtherValueHasAny) {
  (void)library_test::app();
  using S = MiraShareDocumentViewController;
  const std::vector<std::tuple<int, const char*, const char*, const char*>> rows = {
      {0, "IDS_SHARE_ORIGINAL_DOC", "IDS_SHARE_ORIGINAL_DOC_DESC", "d_shareoriginal"},
      {1, "IDS_SHARE_FLATTENED_COPY", "IDS_SHARE_FLATTENED_COPY_DESC", "d_shareflat"},
  };
  for (const auto& [option, title, detail, image] : rows) {
    EXPECT_EQ(S::titleForDocOption(option), talvoreader::QorGetLocalizedString(title));
    EXPECT_EQ(S::detailTextForDocOption(option), talvoreader::QorGetLocalizedString(detail));
    EXPECT_EQ(S::imageIconNameForDocOption(option), std::string(image));
  }
  for (int other : {-1, 2, 7}) {
    EXPECT_FALSE(S::titleForDocOption(other));
    EXPECT_FALSE(S::detailTextForDocOption(other));
    EXPECT_FALSE(S::imageIconNameForDocOption(other));
  }
}

// Each test gets a fresh screen and an empty analytics record; the completion passed to the sheet
// writes what it saw into the fixture's members.
class ShareOptionsSheetTest : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    (void)library_test::app();
    screen_.emplace(GetParam());
    // The analytics reader is shared between tests, and the tests compare its whole list, so
    // events left from an earlier one would make them fail.
    QorAnalyticsReader::shared().clearTracked();
  }
  void TearDown() override {
    // The fixture's own reference to the sheet is dropped before the screen it was presented on.
    sheet = nullptr;
    screen_.reset();
  }
  // After moving the clock, every window is laid out, because the tests read frames and row
  // heights straight afterwards.
  void run(double ms) {
    mira::platform::Clock::shared().advance(ms);
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }
  mira::ui::ViewController& root() { return *screen_->root; }
  mira::ui::Window& window() { return *screen_->window; }
  void present() {
    sheet = MiraShareDocumentViewController::presentViewControllerWithFilePath("", [this](int option) {
      chosen.push_back(option);
      // Taken at the moment the completion runs, so it tells whether the root controller was still
      // presenting when the choice was reported.
      stillOnScreen = root().presentedViewController() != nullptr;
    });
    run(1000);
  }

  mira::platform::Ref<MiraShareDocumentViewController> sheet;
  // A list and not a single value: a choice reported twice would give two entries and fail the
  // comparison with a list of one.
  std::vector<int> chosen;
  // Starts as true, so in a fresh fixture a completion that never ran cannot pass for one that ran
  // after the dismissal.
  bool stillOnScreen = true;

 private:
};

TEST_P(ShareOptionsSheetTest, ShowsBothOptionsAtTheSizeOfTheDevice) {
  present();
  // The frame is read from the controller the root presents, while the table and its rows are
  // reached through the sheet.
  auto* nav = root().presentedViewController();
  ASSERT_NE(nav, nullptr);
  const auto frame = nav->view()->frame();
  if (tablet()) {
    EXPECT_EQ(frame.size.width, 540);
    EXPECT_EQ(frame.size.height, 330);
  } else {
    EXPECT_EQ(frame.size.width, window().bounds().size.width);
    EXPECT_EQ(frame.size.height, window().bounds().size.height);
  }
  auto* table = sheet->shareOptionsTableView();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
  // Both rows are as tall as the longer explanation, wrapped to the text's width, needs.
  for (int row : {0, 1}) {
    auto* cell = dynamic_cast<MiraShareDocOptionCellView*>(table->cellForRowAtIndexPath({0, row}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->docOptionLabel()->text(), MiraShareDocumentViewController::titleForDocOption(row));
    EXPECT_EQ(cell->docOptionDetailTextView()->text(), MiraShareDocumentViewController::detailTextForDocOption(row));
    EXPECT_NE(cell->iconView()->image(), nullptr);
    // Both rows are compared with the same height, so the row with the shorter explanation is as
    // tall as the other.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, row}).size.height, sheet->rowHeight());
    const double textHeight = cell->docOptionDetailTextView()->frame().size.height;
    mira::platform::TextStyle style;
    style.font = cell->docOptionDetailTextView()->font();
    // The text is measured in the view's own font and at its own width. The view may be taller
    // than the result but not shorter, or the last lines would be cut off.
    EXPECT_GE(textHeight, mira::platform::measureText(cell->docOptionDetailTextView()->text(), style,
                                                      {cell->docOptionDetailTextView()->frame().size.width, 0})
                              .height);
  }
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());

  mira::testkit::ExpectApprovedScreen(window(), "tests/src/iOS/library/approved", "share-options", GetParam());
}

TEST_P(ShareOptionsSheetTest, ChoosingReportsTheOptionAfterTheSheetHasGone) {
  // Both options go through one fixture, so the second pass also shows that the sheet can be
  // presented again after a choice. The records are cleared first, or the second pass would still
  // hold the first one's entries.
  for (int option : {0, 1}) {
    chosen.clear();
    QorAnalyticsReader::shared().clearTracked();
    present();
    sheet->didSelectRowAtIndexPath(*sheet->shareOptionsTableView(), {0, option});
    // The clock has not moved since the row was selected, so the dismissal is still pending. The
    // analytics event, in contrast, must already be there at this point.
    EXPECT_TRUE(chosen.empty()) << "the completion waits for the dismissal";
    EXPECT_EQ(QorAnalyticsReader::shared().tracked(),
              std::vector<std::string>{option == 0 ? "Pagewisp: iOS Share Original PDF Option Tapped"
                                                   : "Pagewisp: iOS Share Flattened PDF Option Tapped"});
    run(1000);
    // The braces make a list with one element, the option itself: for option 1 the expected list
    // is a single 1.
    EXPECT_EQ(chosen, std::vector<int>{option});
    EXPECT_FALSE(stillOnScreen);
    EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  }
}

TEST_P(ShareOptionsSheetTest, CancelClosesWithoutAChoiceOrAnalytics) {
  present();
  sheet->cancelButtonTapped();
  run(1000);
  EXPECT_EQ(root().presentedViewController(), nullptr);
  EXPECT_TRUE(chosen.empty());
  // The record was emptied in SetUp, so this covers presenting the sheet as well as cancelling it:
  // neither may track an event.
  EXPECT_TRUE(QorAnalyticsReader::shared().tracked().empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, ShareOptionsSheetTest, ::testing::Values("tablet", "phone"),
                         ShareOptionsSheetTest::DeviceName);

}  // namespace
