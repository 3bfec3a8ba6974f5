// Scripted sessions over the menus in each device profile: a tree of fifty entries walked in a
// popover, a modal stack and an action sheet, a flat command menu, and the choice lists; the screens
// as a person sees them (every window, sheets included) compared with their approved images and
// walked for labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "AccessibilityWalk.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseMenu.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIDisplayTable.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "MenuTestSupport.h"
#include "platform/foundation/Application.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "testkit/ScreenProfile.h"

namespace {

using mira::platform::Clock;
using mira::platform::Color;
using mira::platform::make;
using mira::platform::Object;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::Window;
using toolkit_test::Log;
using toolkit_test::TreeDelegate;

// The whole screen: sheets and alerts live in windows of their own.
Ref<mira::platform::Image> ScreenShot() { return Window::screenSnapshot(); }

// Finds the middle of a view in its own window's coordinates, which is what a driver built on that
// window takes. A view at (100, 60) of size 200 by 44 in a window at (0, 20) gives (200, 62). The
// view must be in a window; tap() checks this first.
Point Centre(mira::ui::View* view) {
  const Rect r = view->convertRectToView(view->bounds(), nullptr);
  const Rect w = view->window()->frame();
  return {r.origin.x + r.size.width / 2 - w.origin.x, r.origin.y + r.size.height / 2 - w.origin.y};
}

// Each test runs once for every device name. The fixture puts up a plain document screen, offers
// taps and pictures on the shared clock, and puts back the process-wide orientation and tint
// afterwards.
class MenusSession : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Read before it is overwritten, so TearDown can restore it. The orientation is set before the
    // screen is created, so the screen starts out in it.
    savedOrientation_ = mira::platform::Application::shared().statusBarOrientation();
    mira::platform::Application::shared().setStatusBarOrientation(
        tablet() ? mira::platform::InterfaceOrientation::LandscapeLeft : mira::platform::InterfaceOrientation::Portrait);
    screen_.emplace(tablet());
    UIApplication_BuildingBlocks::setTintColor(Color::rgba(0.0, 0.48, 1.0, 1));
    // A document screen behind the menus.
    root().view()->setBackgroundColor(Color::rgba(0.93, 0.95, 0.98, 1));
    heading_ = make<mira::ui::Label>(Rect::make(20, 30, 280, 30));
    heading_->setText("Annual report.pdf");
    root().view()->addSubview(heading_.get());
  }
  // Undoes SetUp backwards: the screen goes while its orientation is still in force, and the saved
  // orientation comes last.
  void TearDown() override {
    UIApplication_BuildingBlocks::setTintColor(Color::blackColor());
    screen_.reset();
    mira::platform::Application::shared().setStatusBarOrientation(savedOrientation_);
  }
  bool tablet() const { return std::string(GetParam()) == "tablet"; }
  mira::ui::ViewController& root() { return *screen_->root; }

  // Lays out the window before measuring, as the view's frame may be stale after a change. The
  // ASSERTs leave only this helper, not the calling test. The second of clock time afterwards lets
  // animations and delayed actions finish, so callers can check results at once.
  void tap(mira::ui::View* view) {
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->window(), nullptr);
    view->window()->layoutIfNeeded();
    mira::platform::TestDriver driver(*view->window());
    driver.tap(Centre(view));
    Clock::shared().advance(1000);
  }
  // For spots that are not the middle of a view, such as a button inside a row. The point goes to
  // the key window as it is, so that window must be the one showing the menu.
  void tapAt(Point p) {
    mira::platform::TestDriver driver(*Window::keyWindow());
    driver.tap(p);
    Clock::shared().advance(1000);
  }
  // Takes the settled screen and compares it with a file named after the shot and the device:
  // "menu-share" on a phone is menu-share-phone.png. Each accessibility fault in a window is
  // reported as a failure of its own, and none of these failures stops the test.
  void shot(const std::string& name) {
    Clock::shared().advance(1000);
    // Every window is laid out, not just the key one, because the picture covers them all.
    for (Window* w : Window::windows()) w->layoutIfNeeded();
    const auto image = ScreenShot();
    const std::string approved =
        (mira::testkit::SourceDir() / "tests/BuildingBlocks/iOS/UIKit/approved" / (name + "-" + GetParam() + ".png"))
            .string();
    const auto r = mira::platform::CompareWithApproved(*image, approved);
    EXPECT_TRUE(r.matches) << r.message;
    for (Window* w : Window::windows())
      for (const std::string& fault : toolkit_test::AccessibilityFaults(*w)) ADD_FAILURE() << name << ": " << fault;
  }
  // The table is laid out first so that a level that has just been pushed has its cells. Rows
  // count from 0 in section 0.
  mira::ui::TableViewCell* cell(MiraUITableViewController* level, int row) {
    level->tableView()->layoutIfNeeded();
    return level->tableView()->cellForRowAtIndexPath({0, row});
  }

  // Built with the fixture, so it exists before SetUp runs.
  mira::testkit::ScreenProfile profile_{GetParam()};
  // Optional so that it can be created after the orientation is set and dropped before that is
  // restored.
  std::optional<toolkit_test::Screen> screen_;
  Ref<mira::ui::Label> heading_;
  mira::platform::InterfaceOrientation savedOrientation_;
};

TEST_P(MenusSession, ATreeOfFiftyEntriesWalkedLevelByLevel) {
  Log log;
  auto tree = make<TreeDelegate>(log);
  ASSERT_EQ(tree->entries(), 50u);
  Log shown;
  // Records the label of each level the menu reports as displayed. The closure refers to shown and
  // tree, so the observer has to be removed before this test returns.
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      MiraUIPopoverControllerConstants::notificationDidDisplayTableViewWithCookie(), nullptr,
      [&](const mira::platform::Notification& n) {
        auto cookie = static_cast<MiraCookie>(dynamic_cast<MiraCookieValue*>(n.object.get())->pointerValue());
        shown.push_back(cookie ? tree->node(cookie).label : "null");
      });

  // Navigation bar, detail-disclosure buttons and alternating rows.
  const int32_t attributes = MiraCookieMenuAttributeNavigationBar | MiraCookieMenuAttributeDetailDisclosure |
                             MiraCookieMenuAttributeAlternatingRows;
  // Receives the navigation controller of the menu. Holding it keeps the opened levels after the
  // menu closes, so the menu can be shown again where it was left.
  Ref<Object> restore;
  auto popover = MiraUIPopoverController::presentAt(Point{tablet() ? 300.0 : 0.0, 60}, root().view(), tree->root(),
                                                    tree.get(), attributes, &restore);
  auto* nav = dynamic_cast<mira::ui::NavigationController*>(restore.get());
  ASSERT_NE(nav, nullptr);
  // A function and not a stored pointer, because the top level changes with every push and pop.
  auto top = [&] { return dynamic_cast<MiraUITableViewController*>(nav->topViewController()); };
  shot("menu-tree-root");
  // The detail button of Chapter 1 opens its sections; that of Section 1.2 its parts.
  auto* chapter1 = cell(top(), 0);
  ASSERT_EQ(chapter1->accessoryType(), mira::ui::TableViewCellAccessoryType::DetailDisclosureButton);
  // Tapping the row itself would pick the entry, so the tap is aimed 40 points in from the right
  // edge, at the detail button. A row starting at x = 10 and 320 wide is tapped at x = 290.
  const Rect c1 = chapter1->convertRectToView(chapter1->bounds(), nullptr);
  tapAt(Point{c1.origin.x + c1.size.width - 40, c1.origin.y + c1.size.height / 2});
  ASSERT_EQ(top()->cookie(), tree->byLabel("Chapter 1"));
  // Measured only now, since top() has become the level of Chapter 1; its row 1 is Section 1.2.
  const Rect s2 = cell(top(), 1)->convertRectToView(cell(top(), 1)->bounds(), nullptr);
  tapAt(Point{s2.origin.x + s2.size.width - 40, s2.origin.y + s2.size.height / 2});
  ASSERT_EQ(top()->cookie(), tree->byLabel("Section 1.2"));
  shot("menu-tree-parts");
  // Only the two pushed levels are reported; the first showing of the root is not among them.
  EXPECT_EQ(shown, (Log{"Chapter 1", "Section 1.2"}));

  // Picking a part closes the menu, then runs the part's action.
  log.clear();
  // Labels count from one and rows from zero, so row 4 is Subsection 1.2.5. The log was cleared
  // just before, as the walk had filled it with "children" lines.
  tap(cell(top(), 4));
  // The whole log is compared: the action runs exactly once, with the tree as its delegate, and no
  // children are asked for on the way.
  EXPECT_EQ(log, (Log{"action Subsection 1.2.5"}));
  if (tablet()) EXPECT_FALSE(popover->isPopoverVisible());
  else EXPECT_EQ(root().presentedViewController(), nullptr);

  // Shown again: the same two levels; back to the root by the back button.
  MiraUIPopoverController::presentAt(Point{tablet() ? 300.0 : 0.0, 60}, root().view(), restore.get());
  Clock::shared().advance(1000);
  EXPECT_EQ(top()->cookie(), tree->byLabel("Section 1.2"));
  nav->popViewControllerAnimated(true);
  Clock::shared().advance(1000);
  // Showing the menu again adds no report. The single pop displays Chapter 1 a second time, and
  // that is the one new line.
  EXPECT_EQ(shown, (Log{"Chapter 1", "Section 1.2", "Chapter 1"}));
  // On a tablet the menu is a popover, on a phone a modal stack, and each has its own way to
  // close.
  if (tablet()) MiraBaseUIPopoverController::dismissVisiblePopover();
  else top()->dismiss();
  Clock::shared().advance(1000);
  // The observer's closure points at locals that end with this test.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
}

// With the custom cell attribute the rows are MiraUITableViewCell objects, and their next-level
// button opens a level where the other test uses the detail button.
TEST_P(MenusSession, BookmarkRowsOpenLevelsByTheirNextLevelButton) {
  Log log;
  auto tree = make<TreeDelegate>(log);
  Ref<Object> restore;
  MiraUIPopoverController::presentAt(Point{tablet() ? 300.0 : 0.0, 60}, root().view(), tree->root(), tree.get(),
                                     MiraCookieMenuAttributeNavigationBar | MiraCookieMenuAttributeCustomCell, &restore);
  auto* nav = dynamic_cast<mira::ui::NavigationController*>(restore.get());
  ASSERT_NE(nav, nullptr);
  auto top = [&] { return dynamic_cast<MiraUITableViewController*>(nav->topViewController()); };
  shot("menu-bookmarks-root");
  // Row 1 is Chapter 2, which has sections and so has a level to open.
  auto* row = dynamic_cast<MiraUITableViewCell*>(cell(top(), 1));
  ASSERT_NE(row, nullptr);
  tap(row->nextLevelButton());
  ASSERT_EQ(top()->cookie(), tree->byLabel("Chapter 2"));
  shot("menu-bookmarks-level");
  if (tablet()) MiraBaseUIPopoverController::dismissVisiblePopover();
  else top()->dismiss();
  Clock::shared().advance(1000);
}

// A menu of five commands, one of which it declines by name, so the rows shown and the commands
// declared do not have the same indexes.
class ShareMenu : public MiraBaseMenu {
 public:
  explicit ShareMenu(Log& log) : MiraBaseMenu({}, "Share") {
    for (const char* name : {"Email Document", "Print", "Open In...", "Share Link", "Test Entry"}) {
      // The closure keeps a reference to the log, which must outlive the menu, and a copy of the
      // name pointer, which stays valid because it points at a string literal.
      itemDescriptions.push_back(MiraMenuItemDescription::menuItemDescription(
          name, "", "", [&log, name](Object*, MiraCookie) { log.push_back(name); }, name));
    }
  }
  // The share link is not available now.
  bool respondsToSelector(const std::string& selector) const override { return selector != "Share Link"; }
};

TEST_P(MenusSession, AFlatCommandMenuFitsItsLabelsOrBecomesASheet) {
  Log log;
  auto menu = make<ShareMenu>(log);
  menu->presentAt(Point{tablet() ? 900.0 : 280.0, 60}, root().view(), nullptr);
  shot("menu-share");
  if (tablet()) {
    // The table level is reached through the popover's own navigation controller.
    auto* level = menu->popoverController->navigationController()->tableViewController();
    tap(cell(level, 3));  // the fourth row is the fifth command
  } else {
    // The same presentAt call gives an action sheet on a phone, found through the class because
    // the menu is not asked for it.
    auto* sheet = MiraBaseUIActionSheet::visibleActionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    // Share Link takes no index here either: 0 Email Document, 1 Print, 2 Open In..., 3 Test
    // Entry.
    tap(sheet->buttonAtIndex(3));
  }
  EXPECT_EQ(log, (Log{"Test Entry"}));
}

// An Object, so that it can travel as the callback's object argument; Report is a plain function
// and can capture nothing.
class ChoiceLog : public Object {
 public:
  Log reports;
};

// Writes the chosen rows as one line: 1, 3 and 4 give "[1 3 4]", no choice gives "[]". An object
// that is not a ChoiceLog is passed over silently.
void Report(const std::vector<uint32_t>& chosen, Object* object) {
  std::string s;
  for (uint32_t i : chosen) s += (s.empty() ? "" : " ") + std::to_string(i);
  if (auto* log = dynamic_cast<ChoiceLog*>(object)) log->reports.push_back("[" + s + "]");
}

TEST_P(MenusSession, ChoiceListsSingleAndMultiple) {
  auto recorder = make<ChoiceLog>();
  Log& log = recorder->reports;
  const std::vector<std::string> entries{"Draft", "In review", "Approved", "Published", "Archived"};
  auto field = make<mira::ui::View>(Rect::make(40, 120, 160, 30));
  field->setBackgroundColor(Color::whiteColor());
  root().view()->addSubview(field.get());

  // Single choice: opens with "Approved" chosen; a tap moves the check.
  auto popover = displayTable(entries, std::nullopt, false, std::vector<uint64_t>{2}, 0, 0, 160, 30, field.get(),
                              &Report, recorder.get());
  Clock::shared().advance(1000);
  shot("choice-single");
  // The list sits in a popover on a tablet and in a sheet on a phone. Both hold a table, so the
  // taps that follow are the same.
  mira::ui::TableView* table = tablet() ? popover->tableViewController()->tableView()
                                        : dynamic_cast<TableActionSheet*>(MiraBaseUIActionSheet::visibleActionSheet())->tableView();
  table->layoutIfNeeded();
  tap(table->cellForRowAtIndexPath({0, 0}));
  // The new choice replaces the default row 2 instead of joining it, and is reported at the tap,
  // before any Done.
  EXPECT_EQ(log, (Log{"[0]"}));
  if (tablet()) {
    // A single choice closes the popover by itself, while the phone's sheet stays up until Done is
    // tapped.
    EXPECT_FALSE(popover->isPopoverVisible());
  } else {
    // Done lets the sheet go: the test holds it to look at it afterwards.
    Ref<TableActionSheet> sheet(dynamic_cast<TableActionSheet*>(MiraBaseUIActionSheet::visibleActionSheet()));
    ASSERT_NE(sheet, nullptr);
    shot("choice-single-picked");
    tap(sheet->doneControl());
    EXPECT_FALSE(sheet->isVisible());
  }

  // Multiple choice with two defaults; a tap adds a third.
  log.clear();
  // Rows 1 and 4 start out chosen, "In review" and "Archived".
  popover = displayTable(entries, std::nullopt, true, std::vector<uint64_t>{1, 4}, 0, 0, 160, 30, field.get(), &Report,
                         recorder.get());
  Clock::shared().advance(1000);
  table = tablet() ? popover->tableViewController()->tableView()
                   : dynamic_cast<TableActionSheet*>(MiraBaseUIActionSheet::visibleActionSheet())->tableView();
  table->layoutIfNeeded();
  tap(table->cellForRowAtIndexPath({0, 3}));
  shot("choice-multiple");
  // The report holds the full choice in row order, not in the order of tapping: 3 was added last
  // but stands between 1 and 4.
  EXPECT_EQ(log, (Log{"[1 3 4]"}));
  if (tablet()) {
    popover->dismissPopoverAnimated(false);
  } else {
    // Calls the Done action directly, as the tap on its control was covered by the single choice.
    dynamic_cast<TableActionSheet*>(MiraBaseUIActionSheet::visibleActionSheet())->actionPickerDone();
  }
  Clock::shared().advance(1000);
}

// The device name becomes the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Devices, MenusSession, ::testing::Values("tablet", "phone"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
