/*
 * Checks how a navigation item filters and arranges its buttons, and how a stack of such items
 * copies its top item onto a view controller and the surrounding navigation controller. Buttons go
 * in through setRightBarButtonItems, which filters the left and right lists at once; the toolbar
 * is laid out when a stack is built, pushed or popped. Results are compared as short strings such
 * as "a gap22 flex", where gap is a fixed space and flex a flexible one. Constants' defaults, the
 * application delegate and the clock are shared by the whole process, so a test that installs its
 * own defaults or delegate takes them out again before they go out of scope.
 */
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "ModalTestSupport.h"
#include "NavigationItemTestSupport.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/ScratchDir.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/uikit/NavigationController.h"

namespace {

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::BarButtonItem;
using mira::ui::NavigationController;
using mira::ui::ViewController;
using toolkit_test::Button;
using toolkit_test::Describe;
using toolkit_test::Items;
using toolkit_test::Screen;

// A navigation item that refuses the actions it is given.
class RefusingItem : public MiraBaseNavigationItem {
 public:
  // The buttons are set in the body, not by the base constructor: by then refused_ is filled and
  // virtual calls reach this class, so the filtering already goes through the override below.
  RefusingItem(ViewController* controller, std::set<std::string> refused, const BarItems& right, const BarItems& left,
               const std::optional<BarItems>& toolbar, int32_t alignment, bool toggle)
      : MiraBaseNavigationItem(controller), refused_(std::move(refused)) {
    setRightBarButtonItems(right, left, toolbar, alignment, toggle);
  }
  // Action names end in a colon, so refusing button "b" takes the entry "b:". Whatever is not
  // refused here is still put to the base class, which keeps its own say.
  bool canPerformAction(const std::string& action) override {
    return !refused_.count(action) && MiraBaseNavigationItem::canPerformAction(action);
  }
  int appearances = 0;
  // Counts the call without passing it to the base, so a test can tell that the stack forwarded
  // its appearance to the item.
  void willAppear() override { ++appearances; }

 private:
  std::set<std::string> refused_;
};

// A screen inside a navigation controller shown in a window.
struct NavigationScreen {
  // The controller becomes the root of the navigation controller before that is presented, and the
  // clock is moved on so that the presentation has settled before a test looks at the bars.
  explicit NavigationScreen(bool tablet) : screen(tablet) {
    controller = make<ViewController>();
    nav = make<NavigationController>(controller.get());
    screen.root->presentViewController(nav.get(), false);
    mira::platform::Clock::shared().advance(100);
  }
  // Declared first, hence built first and destroyed last: the window outlives this struct's
  // references to the controllers shown in it.
  Screen screen;
  Ref<ViewController> controller;
  Ref<NavigationController> nav;
};

// Feeds one item per row through a new stack and compares both the controller's toolbar items and
// the visible bar. A toolbar with no buttons left must be hidden as well as empty.
TEST(MiraBaseNavigationItemTest, ToolbarLaysOutTheAllowedButtonsByAlignment) {
  struct Case {
    const char* name;
    // No value means the item is given no toolbar at all, which differs on input from an empty
    // list; both must end with a hidden toolbar.
    std::optional<std::vector<const char*>> toolbar;
    int32_t alignment;
    std::set<std::string> refused;
    // When set, it is stored as the user default for the gap; otherwise the built-in 22 applies.
    std::optional<double> gapOverride;
    const char* expected;
    bool hidden;
  };
  const std::vector<const char*> abc = {"a", "b", "c"};
  // Left puts a gap after each button and one flex at the end; right puts the flex in front and
  // keeps the gap after the last button. Distributed wraps each button in its own pair, so
  // neighbours have two flexes between them: three buttons give six, and with "a" and "c" refused
  // just "flex b flex" remains. A refused button takes its spacing with it.
  const Case cases[] = {
      {"left", abc, MiraToolbarItemsAlignmentLeft, {}, {}, "a gap22 b gap22 c gap22 flex", false},
      {"right", abc, MiraToolbarItemsAlignmentRight, {}, {}, "flex a gap22 b gap22 c gap22", false},
      {"distributed", abc, MiraToolbarItemsAlignmentDistributed, {}, {}, "flex a flex flex b flex flex c flex", false},
      {"refused leaves no gap", abc, MiraToolbarItemsAlignmentLeft, {"b:"}, {}, "a gap22 c gap22 flex", false},
      {"refused distributed", abc, MiraToolbarItemsAlignmentDistributed, {"a:", "c:"}, {}, "flex b flex", false},
      {"gap override", abc, MiraToolbarItemsAlignmentRight, {}, 30.0, "flex a gap30 b gap30 c gap30", false},
      {"all refused", abc, MiraToolbarItemsAlignmentRight, {"a:", "b:", "c:"}, {}, "", true},
      {"empty list", std::vector<const char*>{}, MiraToolbarItemsAlignmentLeft, {}, {}, "", true},
      {"no toolbar", std::nullopt, MiraToolbarItemsAlignmentLeft, {}, {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mira::testkit::ScratchDir dir("mira-navitem-");
    mira::platform::UserDefaults defaults((dir.path / "defaults.json").string());
    if (c.gapOverride) defaults.SetNumber("MiraBaseNavigationItemStackConstantsbuttonGap", *c.gapOverride);
    // Installed before the stack is built, since the layout that uses the gap happens there.
    bb::SetConstantsDefaults(&defaults);
    NavigationScreen s(true);
    std::optional<MiraBaseNavigationItem::BarItems> toolbar;
    if (c.toolbar) toolbar = Items(*c.toolbar);
    // The left and right lists are empty and the toggle is off, so the refusals can affect nothing
    // but the toolbar.
    auto item = make<RefusingItem>(s.controller.get(), c.refused, Items({}), Items({}), toolbar, c.alignment, false);
    auto stack = make<MiraBaseNavigationItemStack>(s.controller.get(), item.get());
    EXPECT_EQ(Describe(s.controller->toolbarItems), c.expected);
    EXPECT_EQ(Describe(s.nav->toolbar()->items()), c.expected);
    EXPECT_EQ(s.nav->isToolbarHidden(), c.hidden);
    // The defaults object dies at the end of this iteration, so the shared pointer has to be
    // cleared first. The checks above are EXPECTs, which do not return early, so a mismatch cannot
    // skip this line.
    bb::SetConstantsDefaults(nullptr);
  }
}

// Filtering and the toggle are checked twice: on the item right after its buttons are set, then on
// the controller's navigation item once a stack has copied them.
TEST(MiraBaseNavigationItemTest, RefusedActionsAndTheToggleShapeTheBarItems) {
  struct Case {
    const char* name;
    bool tablet;
    bool toggle;
    std::vector<const char*> left;
    std::set<std::string> refused;
    const char* expectedLeft;
    const char* expectedRight;
  };
  // The toggle needs a phone and the request for it, and it goes in front of the left buttons. It
  // comes after filtering: with "a:" refused the left side is just "toggle", not empty. The toggle
  // passes through the same permission check, so refusing "toggle:" removes it and leaves "a".
  const Case cases[] = {
      {"phone toggle first", false, true, {"a", "b"}, {}, "toggle a b", "x y"},
      {"phone toggle alone", false, true, {}, {}, "toggle", "x y"},
      {"phone toggle after filtering", false, true, {"a"}, {"a:", "y:"}, "toggle", "x"},
      {"tablet has no toggle", true, true, {"a"}, {}, "a", "x y"},
      {"no toggle asked", false, false, {"a"}, {}, "a", "x y"},
      {"refused everywhere", true, false, {"a", "x"}, {"x:"}, "a", "y"},
      {"toggle refused by the item", false, true, {"a"}, {"toggle:"}, "a", "x y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationScreen s(c.tablet);
    auto item = make<RefusingItem>(s.controller.get(), c.refused, Items({"x", "y"}), Items(c.left),
                                   Items({"x", "a"}), MiraToolbarItemsAlignmentLeft, c.toggle);
    EXPECT_EQ(Describe(item->leftBarButtonItems), c.expectedLeft);
    EXPECT_EQ(Describe(item->rightBarButtonItems), c.expectedRight);
    // Covers the toggle too, which the item creates itself and so has to label itself.
    for (const auto& i : item->leftBarButtonItems) EXPECT_FALSE(i->accessibilityLabel.empty());
    auto stack = make<MiraBaseNavigationItemStack>(s.controller.get(), item.get());
    EXPECT_EQ(Describe(s.controller->navigationItem()->leftBarButtonItems), c.expectedLeft);
    EXPECT_EQ(Describe(s.controller->navigationItem()->rightBarButtonItems), c.expectedRight);
    // The toolbar drops the refused buttons just as the bars do.
    std::string toolbar;
    // Rebuilds the expected left-aligned layout of "x" and "a". With "x:" refused it gives "a
    // gap22 " and then the closing flex; with "y:" refused nothing changes, as "y" is not in the
    // toolbar. The flex is left off if no button survives, matching the empty toolbar.
    for (const char* name : {"x", "a"})
      if (!c.refused.count(std::string(name) + ":")) toolbar += std::string(name) + " gap22 ";
    EXPECT_EQ(Describe(s.controller->toolbarItems), toolbar.empty() ? "" : toolbar + "flex");
  }
}

// The two items differ in nearly every property, so a value left behind from the previous top item
// shows up after the push or after the pop.
TEST(MiraBaseNavigationItemTest, PushAndPopCopyTheTopItemOntoTheScreen) {
  NavigationScreen s(true);
  auto first = make<MiraBaseNavigationItem>(s.controller.get(), "Files");
  first->setRightBarButtonItems(Items({"edit"}), Items({}), Items({"share"}), MiraToolbarItemsAlignmentLeft, false);
  first->prompt = "Choose";
  first->accessibilityHint = "Lists the files";
  auto stack = make<MiraBaseNavigationItemStack>(s.controller.get(), first.get());

  auto second = make<MiraBaseNavigationItem>(s.controller.get(), "Select");
  // Passing no toolbar makes the push clear and hide the one "Files" put up. Prompt and
  // accessibility hint are left unset on this item for the same purpose.
  second->setRightBarButtonItems(Items({"done"}), Items({"all"}), std::nullopt, MiraToolbarItemsAlignmentLeft, false);
  second->hidesBackButton = true;
  second->leftItemsSupplementBackButton = true;
  auto titleView = make<mira::ui::View>(Rect::make(0, 0, 100, 30));
  second->titleView = titleView;
  stack->pushNavigationItem(second.get());

  // The same navigation item is inspected before and after the pop: the stack writes into the
  // controller's own object and does not replace it.
  auto* shown = s.controller->navigationItem();
  EXPECT_EQ(s.controller->title(), "Select");
  EXPECT_EQ(shown->titleView.get(), titleView.get());
  EXPECT_EQ(Describe(shown->rightBarButtonItems), "done");
  EXPECT_EQ(Describe(shown->leftBarButtonItems), "all");
  EXPECT_TRUE(shown->hidesBackButton);
  EXPECT_TRUE(shown->leftItemsSupplementBackButton);
  // An unset property must overwrite the earlier "Choose"; copying just the filled-in ones would
  // leave the old prompt on screen.
  EXPECT_EQ(shown->prompt, "");
  EXPECT_EQ(s.controller->accessibilityHint, "");
  EXPECT_TRUE(s.controller->toolbarItems.empty());
  EXPECT_TRUE(s.nav->isToolbarHidden());
  EXPECT_EQ(stack->topNavigationItem(), second.get());

  // The caller names the item it expects on top. Removing it must copy "Files" back in full,
  // including the values that are null, false or empty there.
  stack->popNavigationItem(second.get());
  EXPECT_EQ(stack->navigationItemStack().size(), 1u);
  EXPECT_EQ(s.controller->title(), "Files");
  EXPECT_EQ(shown->titleView.get(), nullptr);
  EXPECT_EQ(Describe(shown->rightBarButtonItems), "edit");
  EXPECT_EQ(Describe(shown->leftBarButtonItems), "");
  EXPECT_FALSE(shown->hidesBackButton);
  EXPECT_FALSE(shown->leftItemsSupplementBackButton);
  EXPECT_EQ(shown->prompt, "Choose");
  EXPECT_EQ(s.controller->accessibilityHint, "Lists the files");
  EXPECT_EQ(Describe(s.nav->toolbar()->items()), "share gap22 flex");
  EXPECT_FALSE(s.nav->isToolbarHidden());
  // The navigation bar shows the copied item.
  EXPECT_EQ(s.nav->navigationBar()->topItem(), shown);
}

// An item made with a controller alone starts out left-aligned; one made with a title as well, or
// with no arguments, starts out distributed.
TEST(MiraBaseNavigationItemTest, AlignmentDependsOnHowTheItemWasMade) {
  auto controller = make<ViewController>();
  EXPECT_EQ(make<MiraBaseNavigationItem>()->customToolbarItemsAlignment, MiraToolbarItemsAlignmentDistributed);
  EXPECT_EQ(make<MiraBaseNavigationItem>(controller.get(), "T")->customToolbarItemsAlignment,
            MiraToolbarItemsAlignmentDistributed);
  EXPECT_EQ(make<MiraBaseNavigationItem>(controller.get())->customToolbarItemsAlignment, MiraToolbarItemsAlignmentLeft);
  EXPECT_EQ(make<MiraBaseNavigationItem>(controller.get())->coachmarkDelegate(), nullptr);
}

// The view starts 60 wide and 10 high. Once the stack has laid out the toolbar its height equals
// the bar's, while the width stays 60.
TEST(MiraBaseNavigationItemTest, ACustomViewTakesTheToolbarHeightAndKeepsItsPlaceAndWidth) {
  NavigationScreen s(false);
  auto custom = make<mira::ui::View>(Rect::make(3, 4, 60, 10));
  auto button = MiraBaseUIBarButtonItem::initWithCustomView(custom.get(), "Page number");
  auto item = make<MiraBaseNavigationItem>(s.controller.get(), "T");
  item->setRightBarButtonItems({}, {}, MiraBaseNavigationItem::BarItems{button}, MiraToolbarItemsAlignmentLeft, false);
  auto stack = make<MiraBaseNavigationItemStack>(s.controller.get(), item.get());
  EXPECT_EQ(custom->frame().size.width, 60);
  EXPECT_EQ(custom->frame().size.height, s.nav->toolbar()->frame().size.height);
  // The button keeps the very view it was given, and the text passed with it becomes that view's
  // accessibility label.
  EXPECT_EQ(button->viewElement(), custom.get());
  EXPECT_EQ(custom->accessibilityLabel, "Page number");
}

// Title, bar buttons and toolbar items are stored on the controller itself, so they must arrive
// even when no bar exists to show them.
TEST(MiraBaseNavigationItemTest, AStackWithoutANavigationControllerStillCopiesItsItems) {
  auto controller = make<ViewController>();
  auto item = make<MiraBaseNavigationItem>(controller.get(), "Alone");
  item->setRightBarButtonItems(Items({"x"}), {}, Items({"y"}), MiraToolbarItemsAlignmentRight, false);
  auto stack = make<MiraBaseNavigationItemStack>(controller.get(), item.get());
  EXPECT_EQ(controller->title(), "Alone");
  EXPECT_EQ(Describe(controller->navigationItem()->rightBarButtonItems), "x");
  EXPECT_EQ(Describe(controller->toolbarItems), "flex y gap22");
  // Must get by without bars to restore; the item then still answers with the black tint.
  stack->willAppear();
  EXPECT_EQ(item->tintColor(), mira::platform::Color::blackColor());
}

// Both bars are hidden by hand to imitate another screen having changed them. The toolbar comes
// back because the item has a toolbar button to show.
TEST(MiraBaseNavigationItemTest, AppearanceRestoresTheBarsFromTheTopItem) {
  NavigationScreen s(true);
  auto item = make<RefusingItem>(s.controller.get(), std::set<std::string>{}, Items({}), Items({}), Items({"a"}),
                                 MiraToolbarItemsAlignmentLeft, false);
  item->navBarCustomImageName = "bg_navbar";
  auto stack = make<MiraBaseNavigationItemStack>(s.controller.get(), item.get());
  s.nav->setNavigationBarHidden(true, false);
  s.nav->setToolbarHidden(true, false);
  // Still null although the stack has already copied the item: the shadow image is set on
  // appearance, not by the copy.
  EXPECT_EQ(s.nav->navigationBar()->shadowImage.get(), nullptr);
  stack->willAppear();
  EXPECT_FALSE(s.nav->isNavigationBarHidden());
  EXPECT_FALSE(s.nav->isToolbarHidden());
  EXPECT_NE(s.nav->navigationBar()->shadowImage.get(), nullptr);
  EXPECT_EQ(item->appearances, 1);
}

// Stands in as an application delegate that adopts the file-browser protocol and counts the
// requests to toggle its left pane.
class FileBrowser : public mira::testkit::InertFileBrowser {
 public:
  int toggles = 0;
  void toggleFileBrowserLeftView() override { ++toggles; }
};

TEST(MiraBaseNavigationItemTest, TheToggleAsksTheApplicationDelegateForTheLeftPane) {
  // A phone is needed here, because a tablet gets no toggle button.
  NavigationScreen s(false);
  auto item = make<MiraBaseNavigationItem>(s.controller.get(), "Files");
  item->setRightBarButtonItems({}, {}, std::nullopt, MiraToolbarItemsAlignmentLeft, true);
  // An ASSERT, since the lines below index the first element.
  ASSERT_EQ(item->leftBarButtonItems.size(), 1u);
  // Without a delegate nothing happens.
  item->leftBarButtonItems[0]->sendAction();
  FileBrowser browser;
  mira::platform::Application::shared().setDelegate(&browser);
  item->leftBarButtonItems[0]->sendAction();
  // The browser is a local object, so it is withdrawn as delegate before it is destroyed.
  mira::platform::Application::shared().setDelegate(nullptr);
  EXPECT_EQ(browser.toggles, 1);
}

using MiraBaseNavigationItemDeathTest = ::testing::Test;

// Each EXPECT_DEATH statement runs in a child process, so the parent's item and stack are
// unchanged by it and can be used again in the lines that follow.
TEST(MiraBaseNavigationItemDeathTest, ProgrammingErrorsStop) {
  // In this style the child runs the test again from its start rather than continuing from a bare
  // fork, which is more dependable when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto controller = make<ViewController>();
  auto item = make<MiraBaseNavigationItem>(controller.get(), "T");
  MiraBaseNavigationItem::BarItems withNull = {Button("a"), nullptr};
  EXPECT_DEATH(item->setRightBarButtonItems(withNull, {}, std::nullopt, 0, false), "");
  EXPECT_DEATH(item->setRightBarButtonItems({}, withNull, std::nullopt, 0, false), "");
  // A null among the toolbar buttons is accepted here, unlike one on the left or right; it stops
  // the program later, when a stack lays the toolbar out.
  item->setRightBarButtonItems({}, {}, withNull, 0, false);
  EXPECT_DEATH(make<MiraBaseNavigationItemStack>(controller.get(), item.get()), "");
  EXPECT_DEATH(make<MiraBaseNavigationItemStack>(controller.get(), nullptr), "");

  auto bottom = make<MiraBaseNavigationItem>(controller.get(), "Bottom");
  auto stack = make<MiraBaseNavigationItemStack>(controller.get(), bottom.get());
  // The bottom item can never be popped. With a second item pushed, naming the bottom one stops as
  // well, because it is not on top; popping the real top then succeeds.
  EXPECT_DEATH(stack->popNavigationItem(bottom.get()), "");
  auto top = make<MiraBaseNavigationItem>(controller.get(), "Top");
  stack->pushNavigationItem(top.get());
  EXPECT_DEATH(stack->popNavigationItem(bottom.get()), "");
  stack->popNavigationItem(top.get());

  // A delegate that does not adopt the file-browser protocol.
  mira::platform::ApplicationDelegate plain;
  mira::platform::Application::shared().setDelegate(&plain);
  EXPECT_DEATH(item->toggle(nullptr), "");
  mira::platform::Application::shared().setDelegate(nullptr);
}

}  // namespace
