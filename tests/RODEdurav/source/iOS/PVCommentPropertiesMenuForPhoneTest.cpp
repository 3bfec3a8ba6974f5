// The phone's property menus: the items of each property (the colours by comment type), the value
// each item passes to the parent menu, a menu shown in the window and an item tapped by a finger,
// a parent that has gone, and which menu tells its parent to keep following the selection.
#include <gtest/gtest.h>


#include "PropertyPickerTestSupport.h"
#include "ToolkitNames.h"
#include "RODEdurav/source/iOS/PVCommentPropertiesMenuForPhone.h"

namespace talvoreader::testing {
namespace {

using Strings = std::vector<std::string>;

// The comment edit menu as its property menus see it: a menu that takes property changes and
// follows the selection box.
class RecordingParentMenu : public PVContextMenu, public PropertiesRecorder, public PVObservingParentMenu {
 public:
  // Counts calls only, so tests can tell "told once" from "told again". Nothing is observed here.
  void addObservers() override { ++observersAdded; }
  int observersAdded = 0;
};

// The two helpers turn a menu's items into plain string lists, so a failed comparison prints
// readable text and also catches a wrong order or a missing item.
class PVCommentPropertiesMenuForPhoneTest : public PropertyPickerScene {
 protected:
  static Strings Titles(const PVContextMenu::MenuItems& items) {
    Strings out;
    for (const auto& item : items) out.push_back(item->title);
    return out;
  }
  static Strings Actions(const PVContextMenu::MenuItems& items) {
    Strings out;
    for (const auto& item : items) out.push_back(item->action);
    return out;
  }
};

// Builds a fresh menu for each property and comment type and compares the titles and actions its
// delegate returns. Both lists are compared in order, so moving an item in a menu fails here even
// when the set of items is unchanged.
TEST_F(PVCommentPropertiesMenuForPhoneTest, ItemsOfEachPropertyAndCommentType) {
  struct Case {
    int32_t property, commentType;
    Strings titles, actions;
  };
  // Seven thicknesses and nine font sizes. The action lists in the matching rows must keep the
  // same length and order, because titles and actions are compared separately and nothing else
  // here pairs them.
  const Strings thicknesses = {"0.5 pt", "1 pt", "3 pt", "5 pt", "7 pt", "9 pt", "11 pt"};
  const Strings fontSizes = {"6 pt", "8 pt", "10 pt", "12 pt", "14 pt", "16 pt", "18 pt", "20 pt", "22 pt"};
  const Case cases[] = {
      {kPropertyColor, kCommentTypeHighlight, {"Green", "Orange", "Yellow"}, {"green:", "orange:", "yellow:"}},
      {kPropertyColor, kCommentTypeUnderline, {"Black", "Green", "Red"}, {"black:", "green:", "red:"}},
      {kPropertyColor, kCommentTypeFreeText, {"Black", "Blue", "Green", "Red"}, {"black:", "blue:", "green:", "red:"}},
      {kPropertyColor, kCommentTypeInk, {"Black", "Blue", "Green", "Red"}, {"black:", "blue:", "green:", "red:"}},
      {kPropertyColor, kCommentTypeStrikeOut, {"Black", "Blue", "Red"}, {"black:", "blue:", "red:"}},
      {kPropertyColor, kCommentTypeStickyNote, {"Black", "Blue", "Red"}, {"black:", "blue:", "red:"}},
      {kPropertyOpacity, kCommentTypeHighlight, {"100%", "75%", "50%", "25%"},
       {"opacity100:", "opacity75:", "opacity50:", "opacity25:"}},
      {kPropertyThickness, kCommentTypeInk, thicknesses,
       {"thicknessHalfPoint:", "thickness1:", "thickness3:", "thickness5:", "thickness7:", "thickness9:", "thickness11:"}},
      {kPropertyFontSize, kCommentTypeFreeText, fontSizes,
       {"fontSize6:", "fontSize8:", "fontSize10:", "fontSize12:", "fontSize14:", "fontSize16:", "fontSize18:",
        "fontSize20:", "fontSize22:"}},
  };
  auto parent = make<RecordingParentMenu>();
  for (const Case& c : cases) {
    SCOPED_TRACE("property " + std::to_string(c.property) + " type " + std::to_string(c.commentType));
    auto menu = make<PVCommentPropertiesNonDocViewMenuForPhone>(parent.get(), c.property, c.commentType);
    // The items are asked of the delegate directly, so this test needs no window and shows nothing
    // on screen.
    const auto items = menu->commentMenuDelegate()->itemsForMenu(menu.get());
    EXPECT_EQ(Titles(items), c.titles);
    EXPECT_EQ(Actions(items), c.actions);
  }
  // 16 is not a property with items. Building the delegate with it succeeds, since this line lies
  // outside the throw check; the stop comes only when the items are requested.
  auto odd = make<PVCommentPropertiesMenuForPhoneDelegate>(parent.get(), 16, kCommentTypeInk);
  EXPECT_THROW(odd->itemsForMenu(nullptr), ConsistencyStop);
}

// Every item passes its value to the parent once; black as RGB zeros; overridden opacities.
TEST_F(PVCommentPropertiesMenuForPhoneTest, EachItemPassesItsValueToTheParent) {
  // Each action is paired with the text the recording parent keeps for it: the property's name,
  // then its numbers. "opacity75:" must leave "opacity 0.75", for example. The menus below are
  // both built for ink colour yet must answer every action, so passing a value on does not depend
  // on which items the menu lists.
  const std::pair<const char*, const char*> cases[] = {
      {"black:", "color 0 0 0 1"},          {"red:", "color 1 0 0 1"},
      {"green:", "color 0 1 0 1"},          {"blue:", "color 0 0 1 1"},
      {"orange:", "color 1 0.5 0 1"},       {"yellow:", "color 1 1 0 1"},
      {"opacity100:", "opacity 1"},         {"opacity75:", "opacity 0.75"},
      {"opacity50:", "opacity 0.5"},        {"opacity25:", "opacity 0.25"},
      {"thicknessHalfPoint:", "thickness 0.5"}, {"thickness1:", "thickness 1"},
      {"thickness3:", "thickness 3"},       {"thickness5:", "thickness 5"},
      {"thickness7:", "thickness 7"},       {"thickness9:", "thickness 9"},
      {"thickness11:", "thickness 11"},     {"fontSize6:", "fontSize 6"},
      {"fontSize8:", "fontSize 8"},         {"fontSize10:", "fontSize 10"},
      {"fontSize12:", "fontSize 12"},       {"fontSize14:", "fontSize 14"},
      {"fontSize16:", "fontSize 16"},       {"fontSize18:", "fontSize 18"},
      {"fontSize20:", "fontSize 20"},       {"fontSize22:", "fontSize 22"},
  };
  auto parent = make<RecordingParentMenu>();
  auto plain = make<PVCommentPropertiesNonDocViewMenuForPhone>(parent.get(), kPropertyColor, kCommentTypeInk);
  // An empty controller is enough, because passing a value to the parent needs no document.
  auto docView = make<PVCommentPropertiesDocViewMenuForPhone>(MiraWeakDocController(), parent.get(), kPropertyColor,
                                                              kCommentTypeInk);
  // The two menus are different types, so they are cast to their shared responder base to go
  // through one loop.
  for (mira::ui::Responder* menu : {static_cast<mira::ui::Responder*>(plain.get()),
                                    static_cast<mira::ui::Responder*>(docView.get())}) {
    for (const auto& [action, value] : cases) {
      SCOPED_TRACE(action);
      // Cleared before each action so that the comparison with a one-element list proves exactly
      // one message. A second message, or one left from the previous action, would fail it.
      parent->told.clear();
      menu->performAction(action, nullptr);
      EXPECT_EQ(parent->told, Strings{value});
    }
  }
  // Set after both menus exist and after the same action has already given 0.5, so the changed
  // result shows that the value is looked up when the action runs and not kept from construction.
  setOverride("PVCommentPropertiesMenuForPhoneDelegateConstantsopacity_50", Value(0.4));
  parent->told.clear();
  plain->performAction("opacity50:", nullptr);
  EXPECT_EQ(parent->told, Strings{"opacity 0.4"});
}

// A person taps an item of the menu shown over a rectangle: the parent hears it once.
TEST_F(PVCommentPropertiesMenuForPhoneTest, ATappedItemReachesTheParentOnce) {
  open("phone");
  auto parent = make<RecordingParentMenu>();
  auto menu = make<PVCommentPropertiesNonDocViewMenuForPhone>(parent.get(), kPropertyColor, kCommentTypeHighlight);
  menu->showContextualMenuFromRect(Rect::make(100, 300, 120, 20), window.get());
  advance(500);
  mira::ui::MenuController& shared = mira::ui::MenuController::sharedMenuController();
  ASSERT_TRUE(shared.isMenuVisible());
  const Rect bar = shared.menuFrame();
  // 12 points in from the bar's left edge and halfway down its height lands on the first item. If
  // the order of the highlight colours changes, this tap reaches another colour and the expected
  // value must change with it.
  driver->tap({bar.origin.x + 12, bar.origin.y + bar.size.height / 2});  // the first item: Green
  advance(500);
  EXPECT_EQ(parent->told, Strings{"color 0 1 0 1"});
  EXPECT_FALSE(shared.isMenuVisible());
  EXPECT_EQ(parent->observersAdded, 0) << "a plain property menu tells its parent nothing";
}

TEST_F(PVCommentPropertiesMenuForPhoneTest, AParentThatHasGoneHearsNothing) {
  Weak<RecordingParentMenu> gone;
  Ref<PVCommentPropertiesDocViewMenuForPhone> docView;
  Ref<PVCommentPropertiesNonDocViewMenuForPhone> plain;
  {
    // This block holds the only strong reference made here, so the parent ends at the closing
    // brace unless one of the menus retains it.
    auto parent = make<RecordingParentMenu>();
    gone = parent.get();
    docView = make<PVCommentPropertiesDocViewMenuForPhone>(MiraWeakDocController(), parent.get(), kPropertyOpacity,
                                                           kCommentTypeHighlight);
    plain = make<PVCommentPropertiesNonDocViewMenuForPhone>(parent.get(), kPropertyThickness, kCommentTypeInk);
  }
  // Stops the test if the parent is still alive, since the calls below would then say nothing
  // about a missing one.
  ASSERT_TRUE(gone.expired()) << "a property menu keeps its parent";
  EXPECT_EQ(docView->commentMenuDelegate()->conformingPropertiesProtocolForParentMenu(), nullptr);
  // These two calls have no result to compare; the test passes if they return without failing
  // while the parent is gone.
  docView->performAction("opacity50:", nullptr);
  plain->performAction("thickness3:", nullptr);
  // The seven thickness items come from the property and comment type, not from the parent.
  EXPECT_EQ(plain->commentMenuDelegate()->itemsForMenu(plain.get()).size(), 7u) << "the items are still shown";
}

TEST_F(PVCommentPropertiesMenuForPhoneTest, TheDocumentViewMenuTellsItsParentOncePerShowing) {
  auto parent = make<RecordingParentMenu>();
  auto docView = make<PVCommentPropertiesDocViewMenuForPhone>(MiraWeakDocController(), parent.get(), kPropertyColor,
                                                              kCommentTypeFreeText);
  // Without a document view nothing is shown, but the parent still follows the selection.
  EXPECT_FALSE(docView->showContextualMenuAtRect({10, 10, 50, 50}, 0));
  EXPECT_EQ(parent->observersAdded, 1);
  // The items are in place although the call above returned false.
  EXPECT_EQ(Titles(docView->menuItems()), (Strings{"Black", "Blue", "Green", "Red"}));
  // The count rises with each call, not once per menu: a second call on the same menu brings it to
  // 2.
  docView->showContextualMenuAtRect({10, 10, 50, 50}, 0);
  EXPECT_EQ(parent->observersAdded, 2);
}

// A thousand showings of a property menu over its parent, each dismissed: no menu, delegate or
// parent stays behind.
TEST_F(PVCommentPropertiesMenuForPhoneTest, RepeatedShowingsLeaveNothingBehind) {
  open("phone");
  std::vector<Weak<mira::platform::Object>> shown;
  for (int i = 0; i < 1000; ++i) {
    auto parent = make<RecordingParentMenu>();
    auto menu = make<PVCommentPropertiesNonDocViewMenuForPhone>(parent.get(), kPropertyThickness, kCommentTypeInk);
    menu->showContextualMenuFromRect(Rect::make(100, 300, 120, 20), window.get());
    driver->settle();
    // Samples rounds 0, 250, 500 and 750, which gives twelve weak references: parent, menu and
    // delegate from each. They are weak so that the list itself keeps nothing alive.
    if (i % 250 == 0) {
      EXPECT_TRUE(mira::ui::MenuController::sharedMenuController().isMenuVisible());
      shown.emplace_back(parent.get());
      shown.emplace_back(menu.get());
      shown.emplace_back(menu->commentMenuDelegate());
    }
    menu->dismissContextualMenu();
  }
  // Time passes before the check so that work still pending from the last dismissal can finish and
  // drop what it holds.
  advance(2000);
  for (const auto& object : shown) EXPECT_TRUE(object.expired());
}

// What a person sees of each property menu on both devices.
TEST_F(PVCommentPropertiesMenuForPhoneTest, MenusOfEachProperty) {
  struct Shot {
    const char* name;
    int32_t property, commentType;
  };
  // Sticky note has no shot of its own; its three colours are the same as those of strikeout.
  const Shot shots[] = {
      {"color-highlight", kPropertyColor, kCommentTypeHighlight},
      {"color-strikeout", kPropertyColor, kCommentTypeStrikeOut},
      {"color-underline", kPropertyColor, kCommentTypeUnderline},
      {"color-freetext", kPropertyColor, kCommentTypeFreeText},
      {"color-ink", kPropertyColor, kCommentTypeInk},
      {"opacity", kPropertyOpacity, kCommentTypeHighlight},
      {"thickness", kPropertyThickness, kCommentTypeInk},
      {"font-size", kPropertyFontSize, kCommentTypeFreeText},
  };
  for (const PickerProfile& p : kPickerProfiles) {
    open(p.description);
    auto parent = make<RecordingParentMenu>();
    for (const Shot& s : shots) {
      SCOPED_TRACE(std::string(s.name) + " " + p.name);
      auto menu = make<PVCommentPropertiesNonDocViewMenuForPhone>(parent.get(), s.property, s.commentType);
      // The rectangle is 120 wide, so taking 60 from half the window's width centres it: a window
      // 320 wide gives x = 100.
      menu->showContextualMenuFromRect(Rect::make(window->bounds().size.width / 2 - 60, 300, 120, 20), window.get());
      advance(500);
      ASSERT_TRUE(mira::ui::MenuController::sharedMenuController().isMenuVisible());
      check(std::string("property-menu-") + s.name + "-" + p.name);
      // Dismissed and given time to go before the next round, so that one menu does not appear in
      // the next one's picture.
      menu->dismissContextualMenu();
      advance(500);
    }
  }
}

}  // namespace
}  // namespace talvoreader::testing
