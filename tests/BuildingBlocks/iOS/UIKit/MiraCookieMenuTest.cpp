// Cookie menus: the levels' sizes, rows and accessories, picking and opening levels, the three
// containers, the level-on-top notification, restoring a menu, refreshing and clearing a delegate,
// and the flat command menus built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseMenu.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"
#include "MenuTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Screen.h"

namespace {

using mira::platform::Clock;
using mira::platform::InterfaceOrientation;
using mira::platform::make;
using mira::platform::Object;
using mira::platform::Point;
using mira::platform::Ref;
using mira::ui::IndexPath;
using mira::ui::TableViewCellAccessoryType;
using toolkit_test::LoggingContainer;
using toolkit_test::Log;
using toolkit_test::TreeDelegate;

// A device profile and a screen for the test's life.
class Device {
 public:
  // Saves the shared profile and orientation before changing them. The portrait flag counts on a
  // tablet alone; a phone is in portrait either way.
  explicit Device(bool tablet, bool portrait = false) {
    saved_ = mira::ui::Screen::mainScreen().profile();
    auto profile = tablet ? mira::platform::DeviceProfile::tablet() : mira::platform::DeviceProfile::phone();
    if (tablet && portrait) profile.screenPoints = {768, 1024};
    mira::ui::Screen::mainScreen().setProfile(profile);
    savedOrientation_ = mira::platform::Application::shared().statusBarOrientation();
    mira::platform::Application::shared().setStatusBarOrientation(
        tablet && !portrait ? InterfaceOrientation::LandscapeLeft : InterfaceOrientation::Portrait);
    // Built last, once the profile and orientation it should see are in place.
    screen.emplace(tablet);
  }
  ~Device() {
    // The screen goes first, while its own profile still applies, and the shared settings are put
    // back after it.
    screen.reset();
    mira::platform::Application::shared().setStatusBarOrientation(savedOrientation_);
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  std::optional<toolkit_test::Screen> screen;

 private:
  mira::platform::DeviceProfile saved_;
  InterfaceOrientation savedOrientation_;
};

// Turns consistency failures into exceptions for the length of a scope. The destructor puts the
// old handler back even if an assertion leaves the test early.
struct ConsistencyThrows {
  ConsistencyThrows() {
    previous = mira::platform::setConsistencyFailureHandler(
        [](const char*, const char*, unsigned long) { throw std::logic_error("consistency"); });
  }
  ~ConsistencyThrows() { mira::platform::setConsistencyFailureHandler(previous); }
  mira::platform::ConsistencyHandler previous;
};

// A flat list of n entries with optional answers.
class ListDelegate : public Object, public MiraCookieTableViewDelegate {
 public:
  ListDelegate(size_t n, std::vector<std::string> labels = {}) : labels_(std::move(labels)) {
    // Cookies are the numbers 1 to n cast to pointers and must not be dereferenced. Starting at 1
    // keeps null free for the root level.
    for (size_t i = 0; i < n; ++i) children_.push_back(reinterpret_cast<MiraCookie>(i + 1));
  }
  // The same vector is returned whatever the cookie, and the delegate keeps owning it, so the
  // pointer is good while the delegate lives.
  const MiraCookieVector* childrenOfCookie(MiraCookie) override { return &children_; }
  MiraCookieAction actionForCookie(MiraCookie) override { return {}; }
  std::optional<std::string> labelForCookie(MiraCookie cookie) override {
    // Without labels the delegate behaves as if it had no answer. With three labels, cookie 2
    // gives index (2 - 1) % 3 = 1, the second label; the null cookie gets "Menu".
    if (labels_.empty()) return std::nullopt;
    const auto i = reinterpret_cast<uintptr_t>(cookie);
    return i == 0 ? std::string("Menu") : labels_[(i - 1) % labels_.size()];
  }
  std::optional<float> baseWidthForCookie(MiraCookie) override { return baseWidth; }
  // Empty by default, which leaves the level to use its own base width.
  std::optional<float> baseWidth;
  MiraCookieVector children_;

 private:
  std::vector<std::string> labels_;
};

// Builds a single level outside a navigation stack. Both delegates are passed as raw pointers, so
// the caller has to keep them alive.
Ref<MiraUITableViewController> Level(MiraCookie cookie, MiraCookieTableViewDelegate* d, MiraUITableViewDelegate* c,
                                     int32_t attributes) {
  return MiraUITableViewController::initWithCookieAndStyle(cookie, d, c, nullptr, mira::ui::TableViewStyle::Plain,
                                                           attributes);
}

TEST(MiraCookieMenuTest, LevelHeightOnAPortraitTablet) {
  Device device(true, true);
  struct Case {
    size_t rows;
    int32_t attributes;
    double height;
    bool bounces;
  } cases[] = {
      {20, MiraCookieMenuAttributeSimpleMenu, 0.666 * 768, true},
      {5, MiraCookieMenuAttributeSimpleMenu, 220, false},
      {5, 0, 0.666 * 1004, false},
      {20, 0, 0.666 * 1004, true},
      {0, MiraCookieMenuAttributeSimpleMenu, 44, false},  // one blank row
  };
  for (const Case& c : cases) {
    auto d = make<ListDelegate>(c.rows);
    auto level = Level(nullptr, d.get(), nullptr, c.attributes);
    const auto size = level->preferredContentSize();
    EXPECT_NEAR(size.height, c.height, 0.01) << c.rows << " rows, attributes " << c.attributes;
    EXPECT_EQ(level->tableView()->bounces, c.bounces) << c.rows << " rows, attributes " << c.attributes;
    // The flag reports that there are no entries, although one blank row is still counted in the
    // height.
    EXPECT_EQ(level->emptyTable(), c.rows == 0);
  }
}

TEST(MiraCookieMenuTest, SimpleMenuWidthFollowsTheWidestLabel) {
  Device device(true, true);
  mira::platform::TextStyle bold;
  // Has to be the font the level measures with, or the expected widths below would be off.
  bold.font = mira::platform::Font::boldSystemFontOfSize(18);
  const std::vector<std::string> labels{"Share", "Send a copy by mail", "Print"};
  const double widest = mira::platform::measureText("Send a copy by mail", bold).width;

  auto d = make<ListDelegate>(3, labels);
  EXPECT_NEAR(Level(nullptr, d.get(), nullptr, MiraCookieMenuAttributeSimpleMenu)->preferredContentSize().width,
              widest + 102, 0.01);
  // An answered base width takes the place of the 102; it is not added to it.
  d->baseWidth = 35;
  EXPECT_NEAR(Level(nullptr, d.get(), nullptr, MiraCookieMenuAttributeSimpleMenu)->preferredContentSize().width,
              widest + 35, 0.01);
  // Without label answers, or outside simple menus, the default width.
  auto unlabeled = make<ListDelegate>(3);
  EXPECT_EQ(Level(nullptr, unlabeled.get(), nullptr, MiraCookieMenuAttributeSimpleMenu)->preferredContentSize().width,
            320);
  EXPECT_EQ(Level(nullptr, d.get(), nullptr, 0)->preferredContentSize().width, 320);
}

TEST(MiraCookieMenuTest, ADelegateWithOnlyTheRequiredAnswersShowsBareRowsAndASpaceTitle) {
  Device device(true);
  auto d = make<ListDelegate>(3);
  auto level = Level(nullptr, d.get(), nullptr, 0);
  // With no label to show, the title is a single space and not an empty string.
  EXPECT_EQ(level->title(), " ");
  auto* table = level->tableView();
  table->reloadData();
  for (int row = 0; row < 3; ++row) {
    auto cell = level->cellForRowAtIndexPath(*table, IndexPath::indexPathForRow(row, 0));
    EXPECT_EQ(cell->textLabel()->text(), "");
    EXPECT_EQ(cell->imageView()->image(), nullptr);
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::None);
  }
}

TEST(MiraCookieMenuTest, AccessoriesFollowChildrenChecksAndAttributes) {
  Device device(true);
  Log log;
  auto tree = make<TreeDelegate>(log);
  MiraCookie chapter1 = tree->child(tree->root(), 0);  // has sections
  MiraCookie chapter3 = tree->child(tree->root(), 2);  // checked, has sections
  MiraCookie chapter6 = tree->child(tree->root(), 5);  // no sections
  // Gives one chapter a check mark but no children, the single combination that should end in a
  // Checkmark accessory.
  tree->node(chapter6).checked = true;
  struct Case {
    int row;
    int32_t attributes;
    TableViewCellAccessoryType accessory;
  } cases[] = {
      {0, 0, TableViewCellAccessoryType::DisclosureIndicator},
      {0, MiraCookieMenuAttributeDetailDisclosure, TableViewCellAccessoryType::DetailDisclosureButton},
      {0, MiraCookieMenuAttributeCustomCell, TableViewCellAccessoryType::None},
      {2, 0, TableViewCellAccessoryType::DisclosureIndicator},  // children win over the check mark
      {5, 0, TableViewCellAccessoryType::Checkmark},
      {6, 0, TableViewCellAccessoryType::None},
  };
  (void)chapter1;
  (void)chapter3;
  for (const Case& c : cases) {
    auto level = Level(tree->root(), tree.get(), nullptr, c.attributes);
    auto* table = level->tableView();
    table->reloadData();
    auto cell = level->cellForRowAtIndexPath(*table, IndexPath::indexPathForRow(c.row, 0));
    EXPECT_EQ(cell->accessoryType(), c.accessory) << "row " << c.row << ", attributes " << c.attributes;
    // Custom cells carry a button of their own in place of the accessory, so the cast must succeed
    // and the button be visible.
    if (c.attributes & MiraCookieMenuAttributeCustomCell) {
      auto* custom = dynamic_cast<MiraUITableViewCell*>(cell.get());
      ASSERT_NE(custom, nullptr);
      EXPECT_FALSE(custom->nextLevelButton()->isHidden());
      EXPECT_EQ(custom->nextLevelButton()->accessibilityLabel, "Show the bookmarks inside");
      EXPECT_NE(custom->nextLevelButton()->imageForState(mira::ui::ControlStateNormal), nullptr);
      EXPECT_EQ(cell->imageView()->image(), nullptr);  // custom cells show no images
    } else {
      EXPECT_NE(cell->imageView()->image(), nullptr);
      // Template rendering draws the image in the tint color and ignores its own colors.
      EXPECT_EQ(cell->imageView()->image()->renderingMode(), mira::platform::ImageRenderingMode::AlwaysTemplate);
    }
  }
}

TEST(MiraCookieMenuTest, PickingARowClosesTheMenuBeforeItsActionAndAccessoriesOpenLevels) {
  Device device(true);
  Log log;
  auto tree = make<TreeDelegate>(log);
  // Container and tree write to one log, which is what makes the order of closing and acting
  // visible.
  auto container = make<LoggingContainer>(log);
  auto nav = make<MiraBaseUINavigationController>();
  auto level = Level(tree->root(), tree.get(), container.get(), MiraCookieMenuAttributeCustomCell);
  // The level needs to know its navigation controller, since opening a child level pushes onto it.
  level->setNavigationController(nav.get());
  nav->setViewControllers({level.get()});
  auto* table = level->tableView();
  table->reloadData();
  // Forgets the questions the tree was asked while the level was built and drawn.
  log.clear();

  // The row runs its action even when it has children; the button opens the next level.
  level->didSelectRowAtIndexPath(*table, IndexPath::indexPathForRow(0, 0));
  // The container is dismissed before the action runs, so an action that opens something of its
  // own does not meet an open menu.
  EXPECT_EQ(log, (Log{"dismiss", "action Chapter 1"}));
  log.clear();
  auto cell = level->cellForRowAtIndexPath(*table, IndexPath::indexPathForRow(0, 0));
  auto* custom = dynamic_cast<MiraUITableViewCell*>(cell.get());
  ASSERT_NE(custom, nullptr);
  custom->nextLevelButton()->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
  // Opening a level asks for its children once, and neither closes the menu nor runs an action.
  EXPECT_EQ(log, (Log{"children Chapter 1"}));
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto* next = dynamic_cast<MiraUITableViewController*>(nav->topViewController());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->cookie(), tree->child(tree->root(), 0));
  EXPECT_EQ(next->title(), "Chapter 1");
  // The attributes pass on to the level that was opened, so deeper levels look the same.
  EXPECT_EQ(next->attributes(), MiraCookieMenuAttributeCustomCell);

  // An entry without children opens nothing; a sender that is not a button is a programming error.
  log.clear();
  // Row 6 has no children, so the stack must stay at two levels.
  level->accessoryButtonTapped(6);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  // Declared this late so that the throwing handler covers just the last call.
  ConsistencyThrows throws;
  EXPECT_THROW(level->touchUpInAccessoryViewAction(container.get()), std::logic_error);
}

TEST(MiraCookieMenuTest, AnEmptyLevelShowsOneBlankRowThatDoesNothing) {
  Device device(true);
  Log log;
  auto d = make<ListDelegate>(0);
  auto container = make<LoggingContainer>(log);
  auto level = Level(nullptr, d.get(), container.get(), 0);
  auto* table = level->tableView();
  table->reloadData();
  // One row is reported for zero children, so the calls below must not use the row number to index
  // the empty vector.
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
  auto cell = level->cellForRowAtIndexPath(*table, IndexPath::indexPathForRow(0, 0));
  EXPECT_EQ(cell->textLabel()->text(), "");
  EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::None);
  level->didSelectRowAtIndexPath(*table, IndexPath::indexPathForRow(0, 0));
  level->accessoryButtonTapped(0);
  // The list delegate does not write to this log, so an empty log means that the container was not
  // asked to close.
  EXPECT_TRUE(log.empty());
}

TEST(MiraCookieMenuTest, RefreshRedrawsOnlyTheLevelShowingTheCookie) {
  Device device(true);
  Log log;
  auto tree = make<TreeDelegate>(log);
  auto root = Level(tree->root(), tree.get(), nullptr, 0);
  MiraCookie chapter1 = tree->child(tree->root(), 0);
  auto sections = Level(chapter1, tree.get(), nullptr, 0);
  root->tableView()->reloadData();
  sections->tableView()->reloadData();
  // Shortens both vectors behind the drawn tables; a table that is redrawn will show one row less.
  tree->node(tree->root()).children.pop_back();
  tree->node(chapter1).children.pop_back();
  log.clear();
  MiraUIPopoverController::refresh(chapter1);
  // The level reads the shortened vector through the pointer it already has, so a delegate must
  // keep that vector in place while a level uses it.
  EXPECT_EQ(sections->tableView()->numberOfRowsInSection(0), 5);
  EXPECT_EQ(root->tableView()->numberOfRowsInSection(0), 10);  // not redrawn
  EXPECT_TRUE(log.empty());  // the vector is not asked for again
  // A cookie that no level is showing is ignored. It is compared as a value, so this made-up
  // pointer does no harm.
  MiraUIPopoverController::refresh(reinterpret_cast<MiraCookie>(0x1234));
  EXPECT_EQ(root->tableView()->numberOfRowsInSection(0), 10);
}

TEST(MiraCookieMenuTest, AClearedDelegateGetsItsVectorBackOnceAndIsNeverAskedAgain) {
  Device device(true);
  Log log;
  auto tree = make<TreeDelegate>(log);
  auto container = make<LoggingContainer>(log);
  {
    auto level = Level(tree->root(), tree.get(), container.get(), 0);
    level->tableView()->reloadData();
    // Hands the vector back through the delegate, which records the label of the cookie it
    // belonged to; the root is called "Contents".
    level->clearCookieTableViewDelegate();
    EXPECT_EQ(tree->released, (std::vector<std::string>{"Contents"}));
    // From here on, an entry would mean that the cleared delegate or the container was still
    // called.
    log.clear();
    // The level stays on screen as an empty level: one blank row that does nothing.
    level->tableView()->reloadData();
    EXPECT_EQ(level->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_TRUE(level->emptyTable());
    auto cell = level->cellForRowAtIndexPath(*level->tableView(), IndexPath::indexPathForRow(0, 0));
    EXPECT_EQ(cell->textLabel()->text(), "");
    level->didSelectRowAtIndexPath(*level->tableView(), IndexPath::indexPathForRow(0, 0));
    level->accessoryButtonTapped(0);
    // The level's cookie still matches the root, but without a delegate the refresh has nothing to
    // ask.
    MiraUIPopoverController::refresh(tree->root());
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(tree->released, (std::vector<std::string>{"Contents"}));  // not offered twice at deallocation
  // A level let go with its delegate alive offers the vector back.
  Level(tree->child(tree->root(), 1), tree.get(), nullptr, 0);
  EXPECT_EQ(tree->released, (std::vector<std::string>{"Contents", "Chapter 2"}));
}

// ---- Containers ----

class Containers : public ::testing::TestWithParam<bool> {};

TEST_P(Containers, LevelOnTopIsAnnouncedAfterEveryPushAndPopAndTheMenuComesBackAsLeft) {
  const bool tablet = GetParam();
  Device device(tablet);
  Log log;
  auto tree = make<TreeDelegate>(log);
  Log shown;
  // Records the label behind each announced cookie. The cookie travels wrapped in an object
  // because a notification carries an object and not a bare pointer.
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      MiraUIPopoverControllerConstants::notificationDidDisplayTableViewWithCookie(), nullptr,
      [&](const mira::platform::Notification& n) {
        auto* value = dynamic_cast<MiraCookieValue*>(n.object.get());
        ASSERT_NE(value, nullptr);
        auto cookie = static_cast<MiraCookie>(value->pointerValue());
        shown.push_back(cookie ? tree->node(cookie).label : "null");
      });
  mira::ui::View* anchor = device.screen->root->view();
  // Filled in by presentAt with the navigation controller that holds the levels, on both kinds of
  // device.
  Ref<Object> restore;
  auto popover = MiraUIPopoverController::presentAt(Point{100, 100}, anchor, tree->root(), tree.get(),
                                                    MiraCookieMenuAttributeNavigationBar, &restore);
  Clock::shared().advance(500);
  ASSERT_NE(restore, nullptr);
  // A popover is returned on a tablet alone; on a phone the menu is presented modally and the
  // result is null.
  EXPECT_EQ(popover != nullptr, tablet);
  auto* nav = dynamic_cast<MiraBaseUINavigationController*>(restore.get());
  ASSERT_NE(nav, nullptr);
  if (tablet) {
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->navigationController(), restore.get());
    // The mask has to come out as zero: the bubble may sit above or below the point, but not
    // beside it.
    EXPECT_EQ(popover->bubbleView()->placement().direction & (mira::ui::PopoverArrowDirectionLeft |
                                                             mira::ui::PopoverArrowDirectionRight),
              0u);
  } else {
    EXPECT_EQ(device.screen->root->presentedViewController(), restore.get());
    EXPECT_TRUE(dynamic_cast<MiraUITableViewController*>(nav->topViewController())->navigationItem()->rightBarButtonItem());
  }

  // Looks the level up again at each use, because pushes and pops keep changing which one is on
  // top.
  auto top = [&] { return dynamic_cast<MiraUITableViewController*>(nav->topViewController()); };
  top()->accessoryButtonTapped(0);  // Chapter 1
  Clock::shared().advance(500);
  top()->accessoryButtonTapped(1);  // Section 1.2
  Clock::shared().advance(500);
  // The root level is not in this list, since opening the menu is not recorded as a push.
  EXPECT_EQ(shown, (Log{"Chapter 1", "Section 1.2"}));
  nav->popViewControllerAnimated(false);
  // Pushed by hand to show that the announcement does not depend on tapping an accessory. The
  // container of the level below is passed along, so that picking a row in the new one can still
  // close the menu.
  nav->pushViewController(MiraUITableViewController::initWithCookieAndStyle(
                              tree->byLabel("Section 1.1"), tree.get(), top()->tableViewDelegate(), nav,
                              mira::ui::TableViewStyle::Plain, 0)
                              .get(),
                          false);
  // The pop announces the level it uncovers, Chapter 1, and the push announces the one it adds.
  EXPECT_EQ(shown, (Log{"Chapter 1", "Section 1.2", "Chapter 1", "Section 1.1"}));
  ASSERT_EQ(nav->viewControllers().size(), 3u);

  // Closed by picking a row: the container closes first, then the action runs.
  log.clear();
  top()->didSelectRowAtIndexPath(*top()->tableView(), IndexPath::indexPathForRow(3, 0));
  EXPECT_EQ(log, (Log{"action Subsection 1.1.4"}));
  Clock::shared().advance(1000);
  if (tablet) {
    EXPECT_FALSE(popover->isPopoverVisible());
  } else {
    EXPECT_EQ(device.screen->root->presentedViewController(), nullptr);
    // The modal menu holds the guard while it is up, so closing it must let go.
    EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  }

  // Shown again from the restore-state object: the same levels.
  auto again = MiraUIPopoverController::presentAt(Point{100, 100}, anchor, restore.get());
  Clock::shared().advance(500);
  // The three levels survived the closing because the restore object kept the navigation
  // controller alive.
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  EXPECT_EQ(top()->cookie(), tree->byLabel("Section 1.1"));
  if (tablet) {
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isPopoverVisible());
    EXPECT_EQ(again->contentViewController(), restore.get());
    again->dismissPopoverAnimated(false);
  } else {
    // As in the first presentation, a phone returns no popover, so the presented controller is
    // checked instead.
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(device.screen->root->presentedViewController(), restore.get());
    EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
    // The Done button of a level closes the menu.
    top()->navigationItem()->rightBarButtonItem()->sendAction();
    Clock::shared().advance(1000);
    EXPECT_EQ(device.screen->root->presentedViewController(), nullptr);
  }
  // Pop back to the root and past it.
  shown.clear();
  // The menu is closed by now, yet the stack can still be popped. Two pops take three levels down
  // to the root, and both uncovered levels are announced.
  nav->popViewControllerAnimated(false);
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(shown, (Log{"Chapter 1", "Contents"}));
  // The observer refers to locals of this test, so it has to be removed before they go.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
  Clock::shared().advance(1000);
}

TEST_P(Containers, TheWrongRestoreStateObjectIsAProgrammingError) {
  Device device(GetParam());
  ConsistencyThrows throws;
  // A plain view controller is not a navigation controller holding menu levels, so there is
  // nothing to restore from it.
  auto stranger = make<mira::ui::ViewController>();
  EXPECT_THROW(MiraUIPopoverController::presentAt(Point{1, 1}, device.screen->root->view(), stranger.get()),
               std::logic_error);
}

INSTANTIATE_TEST_SUITE_P(Devices, Containers, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "tablet" : "phone"; });

TEST(MiraCookieMenuTest, APhoneSimpleMenuIsAnActionSheetWithChecksAndCancel) {
  Device device(false);
  Log log;
  auto d = make<TreeDelegate>(log);
  MiraCookie parent = d->byLabel("Chapter 1");
  // Cuts the chapter to three sections so that the list of buttons is short and known.
  d->node(parent).children.resize(3);
  d->node(d->child(parent, 1)).checked = true;
  // Starts as a real object to show that the call clears it: an action sheet leaves nothing to
  // restore.
  Ref<Object> restore = make<Object>();
  auto popover = MiraUIPopoverController::presentAt(Point{10, 10}, device.screen->root->view(), parent, d.get(),
                                                    MiraCookieMenuAttributeSimpleMenu, &restore);
  EXPECT_EQ(popover, nullptr);
  EXPECT_EQ(restore, nullptr);
  auto* sheet = dynamic_cast<MiraActionSheet*>(MiraBaseUIActionSheet::visibleActionSheet());
  ASSERT_NE(sheet, nullptr);
  std::vector<std::string> titles;
  for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
  // Sheet buttons have no accessory, so the check mark becomes a prefix of the title. Cancel
  // follows the three entries, which gives it index 3.
  EXPECT_EQ(titles, (std::vector<std::string>{"Section 1.1", "\u2714 Section 1.2", "Section 1.3", "Cancel"}));
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  Clock::shared().advance(500);
  log.clear();
  // Cancel is not one of the entries, so it closes the sheet without running an action.
  sheet->buttonAtIndex(3)->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
  Clock::shared().advance(500);
  EXPECT_TRUE(log.empty());

  MiraActionSheet::presentAt(Point{}, nullptr, parent, d.get(), MiraCookieMenuAttributeSimpleMenu);
  // Fetched again because the earlier pointer belongs to the sheet that was just closed.
  sheet = dynamic_cast<MiraActionSheet*>(MiraBaseUIActionSheet::visibleActionSheet());
  ASSERT_NE(sheet, nullptr);
  Clock::shared().advance(500);
  sheet->buttonAtIndex(2)->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
  Clock::shared().advance(500);
  // The log was cleared before the first sheet was cancelled, so both entries come from the second
  // one: its children are asked for once and the picked action follows.
  EXPECT_EQ(log, (Log{"children Chapter 1", "action Section 1.3"}));
}

TEST(MiraCookieMenuTest, ContainersOnTheWrongDeviceAreProgrammingErrors) {
  Log log;
  {
    Device device(true);
    auto d = make<TreeDelegate>(log);
    ConsistencyThrows throws;
    // The modal container and the action sheet belong to phones, so both must fail on a tablet.
    EXPECT_THROW(MiraModalNavigationController::presentAt(Point{}, d->root(), d.get(), 0), std::logic_error);
    EXPECT_THROW(MiraActionSheet::presentAt(Point{}, nullptr, d->root(), d.get(), 0x40), std::logic_error);
  }
  {
    Device device(false);
    auto d = make<TreeDelegate>(log);
    ConsistencyThrows throws;
    // The device is right this time, but a cookie without children gives a sheet nothing to list.
    EXPECT_THROW(make<MiraActionSheet>(d->byLabel("Chapter 9"), d.get(), 0x40), std::logic_error);  // no children
  }
}

// ---- Flat command menus ----

class Commands : public MiraBaseMenu {
 public:
  // Registers four commands in a fixed order, so their indexes are Mail 0, Print 1, Open in 2 and
  // Copy link 3, with a selector made of the name and a colon. The list passed in decides which of
  // them are available.
  Commands(Log& log, std::vector<std::string> available)
      : MiraBaseMenu({}, "Share"), available_(std::move(available)) {
    for (const char* name : {"Mail", "Print", "Open in", "Copy link"}) {
      itemDescriptions.push_back(MiraMenuItemDescription::menuItemDescription(
          name, std::string(name) == "Mail" ? "mail" : "", "",
          [&log, name](Object* menu, MiraCookie cookie) {
            log.push_back(std::string(name) + " " + std::to_string(indexFromCookie(cookie)) +
                          (dynamic_cast<Commands*>(menu) ? "" : " (no menu)"));
          },
          std::string(name) + ":"));
    }
  }
  // Plays the part of the runtime check: a command whose selector is not in the list is left out
  // of the menu.
  bool respondsToSelector(const std::string& selector) const override {
    return std::find(available_.begin(), available_.end(), selector) != available_.end();
  }

 private:
  std::vector<std::string> available_;
};

TEST(MiraCookieMenuTest, CommandsKeepTheirCookiesWhenOthersAreLeftOut) {
  Device device(true);
  Log log;
  auto menu = make<Commands>(log, std::vector<std::string>{"Mail:", "Open in:", "Copy link:"});
  // Print is missing, so index 1 is skipped and the later commands keep 2 and 3 instead of moving
  // up.
  EXPECT_EQ(*menu->childrenOfCookie(nullptr),
            (MiraCookieVector{MiraBaseMenu::cookieFromIndex(0), MiraBaseMenu::cookieFromIndex(2),
                              MiraBaseMenu::cookieFromIndex(3)}));
  EXPECT_EQ(menu->labelForCookie(nullptr), "Mail");  // the root's own title
  // Entries take their section title from the one given to the base class, "Share".
  EXPECT_EQ(menu->sectionTitleForCookie(MiraBaseMenu::cookieFromIndex(2)), "Share");
  EXPECT_EQ(menu->highlightedImageForCookie(nullptr).value(), nullptr);

  menu->presentAt(Point{200, 40}, device.screen->root->view(), nullptr);
  // The menu keeps the popover it opened and the view it came from, and the lines below reach the
  // level through them.
  ASSERT_NE(menu->popoverController, nullptr);
  EXPECT_EQ(menu->spawningView.get(), device.screen->root->view());
  auto* level = menu->popoverController->navigationController()->tableViewController();
  // These flat menus use the simple style, in which the navigation bar is hidden.
  EXPECT_TRUE(menu->popoverController->navigationController()->isNavigationBarHidden());
  EXPECT_EQ(level->attributes(), MiraCookieMenuAttributeSimpleMenu);
  Clock::shared().advance(500);
  // Row 2 is the third visible entry but stands for command 3, so the log must read "Copy link 3"
  // and not "Copy link 2".
  level->didSelectRowAtIndexPath(*level->tableView(), IndexPath::indexPathForRow(2, 0));
  EXPECT_EQ(log, (Log{"Copy link 3"}));
  Clock::shared().advance(500);
  EXPECT_FALSE(menu->popoverController->isPopoverVisible());
}

TEST(MiraCookieMenuTest, AMenuWithoutAvailableCommands) {
  Log log;
  {
    Device device(false);
    auto menu = make<Commands>(log, std::vector<std::string>{});
    menu->presentAt(Point{200, 40}, device.screen->root->view(), nullptr);
    EXPECT_EQ(menu->popoverController, nullptr);
    EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);  // nothing opens on a phone
    // The counterpart to the empty menu: one available command is enough to open a sheet, so the
    // missing sheet above is due to the empty list.
    auto available = make<Commands>(log, std::vector<std::string>{"Print:"});
    available->presentAt(Point{200, 40}, device.screen->root->view(), nullptr);
    EXPECT_EQ(available->popoverController, nullptr);
    ASSERT_NE(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
    // Closed before the device and its screen are torn down at the end of the block.
    MiraBaseUIActionSheet::dismissVisibleActionSheet();
  }
  {
    Device device(true);
    auto menu = make<Commands>(log, std::vector<std::string>{});
    menu->presentAt(Point{200, 40}, device.screen->root->view(), nullptr);
    // A tablet behaves differently from a phone here: the popover opens even without commands and
    // shows the single blank row.
    ASSERT_NE(menu->popoverController, nullptr);
    auto* level = menu->popoverController->navigationController()->tableViewController();
    EXPECT_TRUE(level->emptyTable());
    EXPECT_EQ(level->tableView()->numberOfRowsInSection(0), 1);
    menu->popoverController->dismissPopoverAnimated(false);
  }
  EXPECT_TRUE(log.empty());
}

TEST(MiraCookieMenuTest, AMenuLetGoWhileItsPopoverStaysIsForgottenByTheLevel) {
  Device device(true);
  Log log;
  auto menu = make<Commands>(log, std::vector<std::string>{"Mail:", "Print:"});
  menu->presentAt(Point{200, 40}, device.screen->root->view(), nullptr);
  // A reference of the test's own, since the one held by the menu goes away with it.
  Ref<MiraUIPopoverController> popover = menu->popoverController;
  auto* level = popover->navigationController()->tableViewController();
  // Drops the last strong reference here. The level points at the menu as its delegate, so the
  // menu must clear that pointer as it goes or the level would be left with a dangling one.
  menu = nullptr;
  EXPECT_EQ(level->cookieTableViewDelegate(), nullptr);
  // Redrawn, it is an empty level that asks nothing of the vector the menu took with it.
  level->tableView()->reloadData();
  EXPECT_EQ(level->tableView()->numberOfRowsInSection(0), 1);
  // Selecting the blank row must not reach a command, because the menu that held them is gone.
  level->didSelectRowAtIndexPath(*level->tableView(), IndexPath::indexPathForRow(0, 0));
  EXPECT_TRUE(log.empty());
  // Losing the menu does not close its popover; the level simply stays up empty until it is
  // dismissed.
  EXPECT_TRUE(popover->isPopoverVisible());
  popover->dismissPopoverAnimated(false);
}

}  // namespace
