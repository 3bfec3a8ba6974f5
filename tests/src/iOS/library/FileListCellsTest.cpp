// The file-list cells: the swipe-edit row's limit and geometry, the swipe decision, opening and
// closing under scripted strokes on the virtual clock with their notifications, the closing on a
// touch outside and (without the slide) on a turn of the device, the date and size line, and
// scripted sessions in both device profiles compared with approved screenshots and walked for
// accessibility labels.
#include "reader_ios_src/FileEntryCellView.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "LibraryTestSupport.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/DirectoryEntryCellView.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "strings/LocalizedString.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"

namespace library_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Date;
using mira::platform::Rect;
using mira::platform::Ref;

// Rows start this far down the window. addCell places the frames from it and rowPoint aims the
// touches from it, so both must go on using the same value.
constexpr double kTop = 20;

// Formats a point as the script player reads it, x and y with a space between, so At(30, 45.5)
// gives "30 45.5".
std::string At(double x, double y) {
  std::ostringstream s;
  s << x << ' ' << y;
  return s.str();
}

// Builds the info from a name alone. The path is the name joined to the Documents directory, and
// no file is written here, so size and date are whatever the test passes in. `recent` selects the
// wording of the date line that FileCellDateLineTest checks.
Ref<MiraLocalFileInfo> FileInfo(const std::string& name, std::optional<Date> date, uint32_t size, bool recent = false) {
  auto info = MiraLocalFileInfo::initWithFileName(name, BBDocumentsDirectoryPath() + "/" + name, date, size, true,
                                                  std::nullopt, recent);
  return info;
}

// A key window on the virtual clock in one device profile, with rows of cells stacked under the
// status bar as a file list shows them.
class FileListCellsTest : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    screen_.emplace(GetParam());
    screen_->root->view()->setBackgroundColor(mira::platform::Color::whiteColor());
    // Both names get the same prefix to form the full notification name. The lambda keeps `name`
    // as a bare pointer, which is sound because it points to a string literal.
    for (const char* name : {"notificationFileEntryCellSelectedForEdit", "notificationFileEntryCellUnselectedForEdit"}) {
      const std::string full = std::string("EditEntryCellViewConstants") + name;
      tokens_.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
          full, nullptr, [this, name](const mira::platform::Notification& n) {
            // The test is for "Unselected" with its capital U, which occurs in just one of the two
            // names, so the other one falls through to "opened".
            log.push_back(std::string(name).find("Unselected") != std::string::npos ? "closed" : "opened");
            EXPECT_NE(dynamic_cast<EditEntryCellView*>(n.object.get()), nullptr);
          }));
    }
  }
  // The observers go first. They hold `this` and are registered with the process-wide default
  // center, so one left behind would write to the log of a destroyed fixture when a later test
  // opens a row.
  void TearDown() override {
    for (auto& t : tokens_) mira::platform::NotificationCenter::defaultCenter().removeObserver(t.get());
    cells.clear();
    screen_.reset();
  }
  mira::ui::Window& window() { return *screen_->window; }
  double width() { return window().bounds().size.width; }

  // Adds a cell as the next row, filled and laid out, so its frames can be read at once. The
  // returned pointer is borrowed: `cells` holds the reference until TearDown. With `swipeable`
  // false the cell gets neither the permission block nor any actions.
  template <class Cell>
  Cell* addCell(Ref<MiraFileInfo> info, bool swipeable = true) {
    auto cell = mira::platform::make<Cell>();
    // The count is taken before this cell is added, so the first row starts at 20 and the next at
    // 20 + kRowHeight. rowPoint uses the row height of FileEntryCellView for all rows, so its
    // points fit folder rows only while both heights agree.
    const double y = kTop + Cell::kRowHeight * static_cast<double>(cells.size());
    cell->setFrame(Rect::make(0, y, width(), Cell::kRowHeight));
    cell->setBackgroundColor(mira::platform::Color::white(241.0 / 255));
    cell->setFileInfo(std::move(info));
    if (swipeable) {
      cell->shouldAllowSwipeEditBlock = [](EditEntryCellView*) { return true; };
      addActions(*cell);
    }
    screen_->root->view()->addSubview(cell.get());
    cell->layoutIfNeeded();
    cells.push_back(cell);
    return cell.get();
  }
  // The order here is the order of the icons from the left: rename at 4, move at 52, delete at 100
  // within the row. Tests that tap an icon by its offset depend on it.
  void addActions(EditEntryCellView& cell) {
    cell.addAction([this] { log.push_back("rename"); }, nullptr, UIImage_BuildingBlocks::imageNamed("m_rename"),
                   talvoreader::QorGetLocalizedString("IDS_RENAME_ACCESSIBILITY_LABEL"));
    cell.addAction([this] { log.push_back("move"); }, nullptr, UIImage_BuildingBlocks::imageNamed("m_duplicatemove"),
                   talvoreader::QorGetLocalizedString("IDS_MOVE_ACCESSIBILITY_LABEL"));
    cell.addAction([this] { log.push_back("delete"); }, nullptr, UIImage_BuildingBlocks::imageNamed("m_xclose"),
                   talvoreader::QorGetLocalizedString("IDS_DELETE_ACCESSIBILITY_LABEL"));
  }
  // The middle of row `row` at x.
  std::string rowPoint(size_t row, double x) { return At(x, kTop + FileEntryCellView::kRowHeight * (row + 0.5)); }

  // Sends the touches and waits of a script to the window. A script with screenshot steps also has
  // those pictures compared with the approved ones for the current profile.
  void play(const std::string& script) {
    mira::testkit::PlayScriptWithApprovedShots(window(), script, "tests/src/iOS/library/approved", GetParam());
  }

  // One list for both notifications and icon actions, so a comparison checks their order as well
  // as their number.
  std::vector<std::string> log;
  std::vector<Ref<EditEntryCellView>> cells;

 protected:
  std::vector<Ref<mira::platform::Object>> tokens_;
};

// addCell already supplies three actions, so "More" is the fourth and still fits, while "Too many"
// is the fifth and must be dropped.
TEST_P(FileListCellsTest, TheRowHoldsAtMostFourIconsFromItsLeftEdge) {
  auto* cell = addCell<FileEntryCellView>(FileInfo("Report.pdf", Date(1767225600), 1000));
  cell->addAction([] {}, nullptr, UIImage_BuildingBlocks::imageNamed("m_s"), "More");
  cell->addAction([] {}, nullptr, UIImage_BuildingBlocks::imageNamed("m_s"), "Too many");
  mira::ui::View* row = cell->editingView();
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->subviews().size(), 4u);
  // Icons are 44 wide with gaps of 4: 4 + 4 * 48 = 196. With three icons the same sum gives 148,
  // the width the swipe tests below count on.
  EXPECT_EQ(row->bounds().size.width, 196);
  const double xs[] = {4, 52, 100, 148};
  for (size_t i = 0; i < 4; ++i) {
    const Rect f = row->subviews()[i]->frame();
    EXPECT_EQ(f.origin.x, xs[i]);
    EXPECT_EQ(f.origin.y, 12);
    EXPECT_EQ(f.size.width, 44);
  }
  // Parked beyond the right edge, hidden.
  EXPECT_EQ(row->frame().origin.x, width());
  EXPECT_TRUE(row->isHidden());
  cell->removeEditingView();
  EXPECT_EQ(cell->editingView(), nullptr);
}

TEST_P(FileListCellsTest, SwipesOpenAndCloseTheRowOnlyWhereAllowedAndHorizontal) {
  addCell<FileEntryCellView>(FileInfo("Report.pdf", Date(1767225600), 1000));
  auto* fixed = addCell<FileEntryCellView>(FileInfo("notes.txt", Date(1767225600), 10), false);
  // This row has icons but still no permission block, so the missing block alone must keep it
  // closed.
  addActions(*fixed);
  auto* open = static_cast<FileEntryCellView*>(cells[0].get());
  const double w = width();

  // No permission block, a vertical stroke and a rightward stroke on a closed row start nothing.
  play("flick " + rowPoint(1, w - 20) + " " + rowPoint(1, w - 220) + "\nwait 500\n");
  // x stays the same while y goes from 30 to 80, a purely vertical stroke that begins on the first
  // row.
  play("flick " + At(w - 40, kTop + 10) + " " + At(w - 40, kTop + 60) + "\nwait 500\n");
  play("flick " + rowPoint(0, w - 220) + " " + rowPoint(0, w - 20) + "\nwait 500\n");
  EXPECT_FALSE(fixed->editViewShown());
  EXPECT_FALSE(open->editViewShown());
  // An empty log also rules out a row that opened and closed again within the waits, which the two
  // checks above would miss.
  EXPECT_TRUE(log.empty());

  // A leftward stroke opens the row: the content ends where the row begins.
  play("flick " + rowPoint(0, w - 20) + " " + rowPoint(0, w - 220) + "\nwait 500\n");
  ASSERT_TRUE(open->editViewShown());
  // 148 is the row with three icons, 4 + 3 * 48. The row ends flush with the right edge, and the
  // content is narrowed to the same x, so the two meet without overlapping.
  EXPECT_EQ(open->editingView()->frame().origin.x, w - 148);
  EXPECT_EQ(open->fileContainerView()->frame().size.width, w - 148);
  ASSERT_NE(open->overlay(), nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"opened"});

  // A touch on the cell goes through to it; a tap on an icon runs its action.
  play("tap " + rowPoint(0, 30) + "\nwait 300\ntap " + rowPoint(0, w - 148 + 4 + 22) + "\nwait 300\n");
  EXPECT_TRUE(open->editViewShown());
  // The second tap lands at 4 + 22 = 26 into the row, the middle of the first icon, hence
  // "rename". Nothing else was logged, so neither tap closed the row.
  EXPECT_EQ(log, (std::vector<std::string>{"opened", "rename"}));

  // A rightward stroke on the open row closes it.
  play("flick " + rowPoint(0, w - 200) + " " + rowPoint(0, w - 20) + "\nwait 500\n");
  EXPECT_FALSE(open->editViewShown());
  // The overlay exists only while the row is open, so closing has to take it away again as well as
  // hide the icons.
  EXPECT_EQ(open->overlay(), nullptr);
  EXPECT_TRUE(open->editingView()->isHidden());
  EXPECT_EQ(log, (std::vector<std::string>{"opened", "rename", "closed"}));
}

// Uses a folder cell, so the behaviour shared through EditEntryCellView is exercised on the second
// cell type too.
TEST_P(FileListCellsTest, TheExitEditModeNotificationAndATurnCloseAnOpenRow) {
  auto* cell = addCell<DirectoryEntryCellView>(MiraLocalFileInfo::initWithDirectoryPath(BBDocumentsDirectoryPath() + "/Box"));
  const double w = width();
  play("flick " + rowPoint(0, w - 20) + " " + rowPoint(0, w - 220) + "\nwait 500\n");
  ASSERT_TRUE(cell->editViewShown());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFileListViewControllerConstants::notificationFileEntryExitEditMode());
  // This closing is given time to finish before the row is checked, unlike the turn below, which
  // is checked in the middle.
  play("wait 500\n");
  EXPECT_FALSE(cell->editViewShown());
  EXPECT_TRUE(cell->editingView()->isHidden());

  // A turn: the row jumps back at once and fades out over a quarter of a second.
  play("flick " + rowPoint(0, w - 20) + " " + rowPoint(0, w - 220) + "\nwait 500\n");
  ASSERT_TRUE(cell->editViewShown());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      mira::platform::Application::kDidChangeStatusBarOrientationNotification);
  EXPECT_TRUE(cell->editViewShown());  // on the next pass of the run loop
  // Long enough for the next run loop pass but far shorter than the fade, so the checks below see
  // the row already back at x = w and not yet hidden.
  play("wait 20\n");
  EXPECT_FALSE(cell->editViewShown());
  EXPECT_EQ(cell->editingView()->frame().origin.x, w);
  EXPECT_FALSE(cell->editingView()->isHidden());
  // 20 + 300 = 320 ms have now passed, more than the 250 ms of the fade.
  play("wait 300\n");
  EXPECT_TRUE(cell->editingView()->isHidden());
  EXPECT_EQ(log, (std::vector<std::string>{"opened", "closed", "opened", "closed"}));
}

TEST_P(FileListCellsTest, SessionShowsFileAndFolderRowsAndTheSwipeRow) {
  addCell<FileEntryCellView>(FileInfo("Quarterly Report.pdf", Date(1767225600 - 86400 * 3), 482113));
  addCell<FileEntryCellView>(FileInfo("notes.txt", Date(1767225600 - 86400 * 40), 2048));
  addCell<DirectoryEntryCellView>(MiraLocalFileInfo::initWithDirectoryPath(BBDocumentsDirectoryPath() + "/Invoices"));
  addCell<FileEntryCellView>(FileInfo("scan.jpeg", std::nullopt, 913408));
  const double w = width();
  // 100 points under the last of the four rows, so the tap hits no cell and counts as a touch
  // outside.
  const double below = kTop + FileEntryCellView::kRowHeight * 4 + 100;
  play("screenshot cells\n"
       "flick " + rowPoint(0, w - 20) + " " + rowPoint(0, w - 220) + "\n"
       "wait 500\n"
       "screenshot cell-swipe-open\n"
       "tap " + At(w / 2, below) + "\n"
       "wait 500\n"
       "screenshot cell-swipe-closed\n");
  EXPECT_EQ(log, (std::vector<std::string>{"opened", "closed"}));
}

// Runs each TEST_P above once per profile; the string reaches the tests through GetParam().
INSTANTIATE_TEST_SUITE_P(Devices, FileListCellsTest, ::testing::Values("tablet", "phone"), FileListCellsTest::DeviceName);

// --- the date and size line ---

class FileCellDateLineTest : public ::testing::Test {
 protected:
  // The clock is shared by the whole process, so virtual time left on would freeze the present
  // moment for later tests.
  void TearDown() override { mira::platform::Clock::shared().useRealTime(); }
  // Needs no window or layout pass, because setFileInfo already fills in the text.
  std::string line(Ref<MiraFileInfo> info) {
    auto cell = mira::platform::make<FileEntryCellView>();
    cell->setFileInfo(std::move(info));
    return cell->fileDisplayDate()->text();
  }
};

TEST_F(FileCellDateLineTest, RecentFilesShowTheTimeOrYesterdayAndOtherFilesTheMediumDate) {
  using mira::platform::DateStyle;
  using mira::platform::localizedStringFromDate;
  // The expected size and dates come from the same formatters the app uses, so the cases check
  // which form is chosen and how the parts are joined, not the formatting itself.
  const std::string size = FileOpenUtils::shared()->stringForFileSize(2048);
  auto medium = [](double t) { return localizedStringFromDate(Date(t), DateStyle::Medium, DateStyle::None); };
  struct Case {
    double now, date;
    bool recent;
    std::string date_text;
  };
  // In the first case now is noon and the file is 9900 seconds older, 9:15 the same day, so the
  // time is shown. In the second, 64800 seconds or 18 hours back is 18:00 the day before,
  // "Yesterday". The third is also the day before, but in another month, and gets the medium date.
  // The last two repeat the first two instants with `recent` false.
  const Case cases[] = {
      {1773144000, 1773134100, true, localizedStringFromDate(Date(1773134100), DateStyle::None, DateStyle::Short)},
      {1773144000, 1773079200, true, "Yesterday"},
      {1772359200, 1772301600, true, medium(1772301600)},  // the last day of the previous month
      {1773144000, 1772182800, true, medium(1772182800)},
      {1773144000, 1773134100, false, medium(1773134100)},  // a Documents list row: always the date
      {1773144000, 1773079200, false, medium(1773079200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    // Must come before the cell is filled, since the wording for recent files depends on the
    // present moment.
    mira::platform::Clock::shared().useVirtualTime(c.now);
    EXPECT_EQ(line(FileInfo("a.pdf", Date(c.date), 2048, c.recent)), c.date_text + " · " + size);
  }
  // Pins the short time to a literal, as the table compares formatter output with formatter
  // output. Matching at position 0 leaves open what follows the minutes.
  EXPECT_EQ(localizedStringFromDate(Date(1773134100), DateStyle::None, DateStyle::Short).find("9:15"), 0u);
}

TEST_F(FileCellDateLineTest, AFileWithoutADateLeavesTheDatePlaceEmpty) {
  // A file info made without a date takes the present moment; one of another kind may have none.
  class Undated : public MiraFileInfo {
   public:
    void selectWithDestination(mira::ui::NavigationController*) override {}
    Ref<mira::platform::Image> icon() const override { return nullptr; }
    std::string name() const override { return "cloud.pdf"; }
    std::string displayName() const override { return "cloud"; }
    std::string path() const override { return "/cloud.pdf"; }
    std::optional<Date> displayDate() const override { return std::nullopt; }
    uint32_t size() const override { return 2048; }
    bool isDirectory() const override { return false; }
    std::string searchableText() const override { return name(); }
    bool isRecentFileInfo() const override { return false; }
  };
  // The separator stays even with no date before it, so the text begins with a space and the dot.
  EXPECT_EQ(line(mira::platform::make<Undated>()), " · " + FileOpenUtils::shared()->stringForFileSize(2048));
}

TEST_F(FileCellDateLineTest, TheCellRedrawsWhenItsFileInfoGetsANewIconAndClearsOnReuse) {
  auto info = FileInfo("Report.pdf", Date(1767225600), 10);
  auto cell = mira::platform::make<FileEntryCellView>();
  cell->setFileInfo(info);
  EXPECT_EQ(cell->pdfIcon()->image(), info->icon());
  auto replacement = mira::platform::Image::blank(3, 3);
  info->setIcon(replacement);
  // Nothing was called on the cell since setIcon, so the change must have reached it through the
  // file info.
  EXPECT_EQ(cell->pdfIcon()->image(), replacement);
  EXPECT_EQ(cell->fileName()->text(), "Report.pdf");
  // Reuse must also end the link to the old info, or a late icon would appear on a row that by
  // then shows another file.
  cell->prepareForReuse();
  EXPECT_EQ(cell->fileInfo(), nullptr);
  EXPECT_EQ(cell->fileName()->text(), "");
  EXPECT_EQ(cell->pdfIcon()->image(), nullptr);
  // The old file info no longer reaches the cell.
  info->setIcon(mira::platform::Image::blank(4, 4));
  EXPECT_EQ(cell->pdfIcon()->image(), nullptr);
}

TEST_F(FileCellDateLineTest, FolderRowsNameTheFolderForAccessibilityAndIndentByLevelInTreeMode) {
  auto cell = mira::platform::make<DirectoryEntryCellView>();
  cell->setFileInfo(MiraLocalFileInfo::initWithDirectoryPath("/docs/Invoices"));
  EXPECT_EQ(cell->dirName()->text(), "Invoices");
  EXPECT_EQ(cell->dirName()->accessibilityLabel, "Folder Invoices");
  cell->layoutMode = 1;
  // Each level shifts icon and name by 61, keeping them 61 apart: at level 2 the icon is at 13 +
  // 122 = 135 and the name at 74 + 122 = 196.
  for (uint32_t level : {0u, 2u}) {
    cell->level = level;
    // layoutIfNeeded does nothing unless a layout is pending, so without this mark the second
    // level could be checked against the frames of the first.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->dirIcon()->frame().origin.x, 13 + 61.0 * level);
    EXPECT_EQ(cell->dirName()->frame().origin.x, 74 + 61.0 * level);
  }
}

}  // namespace
}  // namespace library_test
