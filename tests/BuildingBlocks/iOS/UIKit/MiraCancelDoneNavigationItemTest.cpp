/*
 * Checks two navigation items that a view controller configures through a protocol: one with
 * Cancel and Done, and one whose cancel, back and file browser buttons depend on the controller's
 * answers and the device. Editor and SimpleScreen play the controller: a test fills in their
 * fields, builds the item from them and then fires its buttons, which come back as counts. Without
 * a controller the items fall back to defaults, whereas a controller that lacks the protocol ends
 * the process.
 */
#include "BuildingBlocks/iOS/UIKit/MiraCancelDoneNavigationItem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"
#include "ModalTestSupport.h"
#include "NavigationItemTestSupport.h"
#include "strings/LocalizedString.h"

namespace {

using mira::platform::make;
using mira::ui::BarButtonItem;
using mira::ui::ViewController;
using toolkit_test::Describe;

class Editor : public ViewController, public MiraCancelDoneNavigationItemProtocol {
 public:
  // While these two stay empty the controller gives no answer, and the item uses its own title and
  // state.
  std::optional<std::string> title;
  std::optional<bool> enabled;
  int cancels = 0, dones = 0;
  // Points at the button that fired last without owning it, so a test can tell which one called.
  BarButtonItem* lastSender = nullptr;
  void cancelButtonTapped(BarButtonItem* sender) override { ++cancels, lastSender = sender; }
  void doneButtonTapped(BarButtonItem* sender) override { ++dones, lastSender = sender; }
  std::string navigationItemTitle() override { return "Rename"; }
  std::string navigationItemAccessibilityHint() override { return "Renames the file"; }
  std::optional<std::string> doneButtonTitle() override { return title; }
  std::optional<bool> doneButtonEnabled() override { return enabled; }
};

TEST(MiraCancelDoneNavigationItemTest, DoneTakesTheControllersTitleAndStateOrTheDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::optional<bool> enabled;
    std::string expectedTitle;
    bool expectedEnabled;
  };
  // Looked up instead of spelled out, so the test does not depend on the language in use.
  const std::string done = talvoreader::QorGetLocalizedString("IDS_DONE_STR");
  // An empty answer and an explicit true both leave Done enabled; an explicit false disables it.
  // "Save" must replace the localized text in the title and in the accessibility label alike.
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, done, true},
      {"own title, disabled", "Save", false, "Save", false},
      {"enabled asked", std::nullopt, true, done, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto editor = make<Editor>();
    editor->title = c.title;
    editor->enabled = c.enabled;
    auto item = make<MiraCancelDoneNavigationItem>(editor.get());
    EXPECT_EQ(item->title, "Rename");
    EXPECT_EQ(item->accessibilityHint, "Renames the file");
    // The sizes are asserted because the lines below index the first element of both lists.
    ASSERT_EQ(item->rightBarButtonItems.size(), 1u);
    ASSERT_EQ(item->leftBarButtonItems.size(), 1u);
    EXPECT_EQ(item->rightBarButtonItems[0].get(), item->doneButton());
    EXPECT_EQ(item->doneButton()->title(), c.expectedTitle);
    EXPECT_EQ(item->doneButton()->accessibilityLabel, c.expectedTitle);
    EXPECT_EQ(item->doneButton()->enabled, c.expectedEnabled);
    BarButtonItem& cancel = *item->leftBarButtonItems[0];
    EXPECT_EQ(cancel.systemItem(), mira::ui::BarButtonSystemItem::Cancel);
    EXPECT_EQ(cancel.accessibilityLabel, talvoreader::QorGetLocalizedString("IDS_CANCEL_STR"));
    // The item offers no toolbar buttons at all, which is an empty optional and not an empty list.
    EXPECT_FALSE(item->toolbarButtonItems().has_value());
    EXPECT_EQ(item->customToolbarItemsAlignment, MiraToolbarItemsAlignmentDistributed);
  }
}

TEST(MiraCancelDoneNavigationItemTest, TapsReachTheControllerAndDoneFollowsItsState) {
  toolkit_test::Screen screen(true);
  auto editor = make<Editor>();
  auto item = make<MiraCancelDoneNavigationItem>(editor.get());
  BarButtonItem& cancel = *item->leftBarButtonItems[0];
  // Changes Done alone; Cancel has to stay usable while there is nothing to confirm.
  item->updateDoneButtonState(false);
  EXPECT_FALSE(item->doneButton()->enabled);
  EXPECT_TRUE(cancel.enabled);
  item->doneButton()->sendAction();  // disabled: nothing
  cancel.sendAction();
  EXPECT_EQ(editor->dones, 0);
  EXPECT_EQ(editor->cancels, 1);
  // The button passes itself as the sender, so the addresses must match.
  EXPECT_EQ(editor->lastSender, &cancel);
  item->updateDoneButtonState(true);
  item->doneButton()->sendAction();
  EXPECT_EQ(editor->dones, 1);
  EXPECT_EQ(editor->lastSender, item->doneButton());
}

TEST(MiraCancelDoneNavigationItemTest, AnItemWithoutControllerHasDefaultsAndTapsGoNowhere) {
  auto item = make<MiraCancelDoneNavigationItem>(nullptr);
  EXPECT_EQ(item->title, "");
  EXPECT_EQ(item->doneButton()->title(), talvoreader::QorGetLocalizedString("IDS_DONE_STR"));
  EXPECT_TRUE(item->doneButton()->enabled);
  // There is no controller to count these taps; the test passes if both calls simply return.
  item->doneButton()->sendAction();
  item->leftBarButtonItems[0]->sendAction();
  auto simple = make<MiraSimpleNavigationItem>(nullptr);
  EXPECT_TRUE(simple->rightBarButtonItems.empty());
}

// Answers the protocol from plain fields, which the test sets before it builds the item.
class SimpleScreen : public ViewController, public MiraSimpleNavigationItemProtocol {
 public:
  bool cancel = false, back = false, toggle = false;
  int cancels = 0;
  void cancelButtonTapped() override { ++cancels; }
  std::string navigationItemTitle() override { return "Export"; }
  std::string navigationItemAccessibilityHint() override { return "Exports"; }
  bool showsCancelButton() override { return cancel; }
  bool showsBackButton() override { return back; }
  bool showsFileBrowserToggleButton() override { return toggle; }
};

TEST(MiraSimpleNavigationItemTest, TheControllersAnswersChooseTheButtons) {
  struct Case {
    bool tablet, cancel, back, toggle;
    const char* right;
    const char* left;
  };
  const std::string cancelText = talvoreader::QorGetLocalizedString("IDS_CANCEL_STR");
  // The controller's wish is not the last word: the toggle asked for in the first two rows is left
  // out on a tablet, while the third row shows it on a phone, next to Cancel. In the fourth row
  // the back button adds nothing to the left list, since it appears through hidesBackButton.
  const Case cases[] = {
      {true, true, true, true, "Cancel", ""},       {true, false, false, true, "", ""},
      {false, true, false, true, "Cancel", "toggle"}, {false, false, true, false, "", ""},
      {false, false, false, true, "", "toggle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tablet " << c.tablet << " cancel " << c.cancel << " back " << c.back
                                    << " toggle " << c.toggle);
    // The device kind has to be set before the item is built, because the choice of buttons
    // depends on it.
    UIApplication_QorUtils::setTabletForTesting(c.tablet);
    auto screen = make<SimpleScreen>();
    screen->cancel = c.cancel, screen->back = c.back, screen->toggle = c.toggle;
    auto item = make<MiraSimpleNavigationItem>(screen.get());
    std::string right = Describe(item->rightBarButtonItems);
    // Maps the localized text back to a fixed word so that the table can stay in plain English.
    if (right == cancelText) right = "Cancel";
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(Describe(item->leftBarButtonItems), c.left);
    EXPECT_EQ(item->hidesBackButton, !c.back);
    EXPECT_EQ(item->title, "Export");
    EXPECT_EQ(item->accessibilityHint, "Exports");
    EXPECT_EQ(item->cancelButton()->accessibilityLabel, cancelText);
    // The cancel button exists and works even where it is not shown: the second row has an empty
    // right side, yet the tap still counts 1.
    item->cancelButton()->sendAction();
    EXPECT_EQ(screen->cancels, 1);
  }
  // Removes the forced device kind, which would otherwise apply to later tests.
  UIApplication_QorUtils::setTabletForTesting(std::nullopt);
}

using CancelDoneDeathTest = ::testing::Test;

TEST(CancelDoneDeathTest, AControllerOutsideTheProtocolStops) {
  // In this style the child process runs the test binary afresh instead of continuing from a fork,
  // which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto plain = make<ViewController>();
  // The check is made during construction. An empty pattern accepts whatever is printed on the way
  // out.
  EXPECT_DEATH(make<MiraCancelDoneNavigationItem>(plain.get()), "");
  EXPECT_DEATH(make<MiraSimpleNavigationItem>(plain.get()), "");
  // Later, through targetViewController.
  auto item = make<MiraCancelDoneNavigationItem>(nullptr);
  // This call accepts the plain controller; the process stops later, when targetViewController is
  // asked for it.
  item->setController(plain.get());
  EXPECT_DEATH(item->targetViewController(), "");
}

}  // namespace
