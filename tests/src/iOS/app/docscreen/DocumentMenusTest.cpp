// The document toolbar's menus over small documents opened through the reader's own factories, on
// the virtual clock: the outline menu (filling a level, drilling down, dropping entries out of
// order, going to an entry, reopening half filled, closing the document with the menu open) and the
// lock's screen (its size and the overrides of it).
#include "../opening/OpeningTestSupport.h"
#include "OutlinedPdf.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/iOS/PVBookmarkManagerIOS.h"
#include "app/MiraBookmarkMenu.h"
#include "app/MiraCoachmark.h"
#include "app/MiraDocumentModeMenu.h"
#include "app/MiraPopoverViewReader.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/MiraSecurityMenu.h"
#include "platform/defaults/UserDefaults.h"
#include "strings/LocalizedString.h"
#include "platform/foundation/Application.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/NavigationBar.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using mira::platform::Ref;

const std::vector<OutlineEntry> kOutline = {
    {"Alpha", 1, {{"Alpha one", 2, {}}, {"Alpha two", 3, {}}}},
    {"Beta", 4, {}},
    {"Gamma", 5, {}},
    {"Delta", 0, {}},
};

// A null list gives no titles, so a level that is not held and one that is held but empty look
// alike here. Tests that must tell them apart compare heldChildren() with nullptr. Each title is
// copied into its own string, so the result stays readable after the bookmarks are gone.
std::vector<std::string> Titles(const MiraCookieVector* cookies) {
  std::vector<std::string> titles;
  if (!cookies) return titles;
  for (MiraCookie c : *cookies) titles.push_back(std::string(MiraBookmarkMenu::bookmarkFor(c)->title.view()));
  return titles;
}

// The preferences, the override store and the VoiceOver flag that these tests change are shared by
// the whole process, so TearDown puts them back. A test picks its device with useProfile() before
// show(), then reaches the menus through toolbar(), which depends on the reader being the top
// controller.
class DocumentMenusTest : public OpeningTest {
 protected:
  void TearDown() override {
    // The popover goes first, while the screens under it still stand, and settle() lets its
    // closing finish before the state below changes. The base teardown comes last because settle()
    // is the base fixture's.
    MiraBaseUIPopoverController::dismissVisiblePopover();
    settle();
    UIApplication_QorUtils::setTabletForTesting(std::nullopt);
    mira::ui::setVoiceOverRunning(false);
    // The night switch test leaves this on, and it begins by expecting the switch to be off.
    QorPrefs::shared().set_nightMode(false);
    // VoiceOver turns the reader to single pages, which it keeps as the preferred mode: the next
    // test starts from a fresh profile's (none chosen).
    QorPrefs::shared().set_pdfViewMode(0);
    // The hint tests leave this counter at 3 or 1. A hint shows while its counter is below the
    // maximum, so a leftover value would change the outcome of a later test.
    QorPrefs::shared().set_sendFolioCoachmarkCount(0);
    QorPrefs::shared().set_wasSendFolioCoachmarkTapped(false);
    // The test that sets this to zero also removes it, but a failed ASSERT returns before that
    // line. A maximum of zero left behind would keep hints from showing in later tests.
    bb::ConstantsDefaults().removeObjectForKey("MiraCoachmarkConstantsmaxShowCount");
    OpeningTest::TearDown();
  }
  MiraDocumentViewControllerReader* show(const std::string& path) {
    // The member keeps a reference to the loader until the next show() replaces it, so the loader
    // outlives its time on the navigation stack.
    loading = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path));
    nav->pushViewController(loading.get(), false);
    settle();
    // The cast succeeds only once the reader has taken the loader's place at the top. If the
    // document did not open, the result is null, which is why tests that use the result assert on
    // it first.
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  MiraPDFDocumentNavigationItem* toolbar() const {
    // Looked up afresh on each call, so after closeAll() and another show() this is the new
    // document's toolbar. It is null while something other than a reader is on top.
    auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
    return reader ? reader->defaultNavigationItem() : nullptr;
  }
  // Presses the bookmarks button and lets the entries arrive.
  MiraBookmarkMenu* pressBookmarks() {
    // Needs a document shown first, since the item is used without a null check. The button's
    // action is called directly with the button as its sender, so no touch is simulated.
    MiraPDFDocumentNavigationItem* item = toolbar();
    item->bookmarks(item->bookmarksButton());
    settle();
    return item->bookmarkMenu();
  }

  // Presses the view-mode button.
  MiraDocumentModeMenu* pressViewMode() {
    MiraPDFDocumentNavigationItem* item = toolbar();
    item->viewMode(item->viewModeButton());
    settle();
    // The extra second of virtual time lets the presentation run to its end before a test reads
    // the menu's state.
    advance(1000);
    // Null when no menu is presented or it is of another kind. The pointer owns nothing, so
    // callers put it in a Ref to be able to question the menu after it has closed.
    return dynamic_cast<MiraDocumentModeMenu*>(item->presentedMenu());
  }
  // The view-mode menu gone a second after it was sent away, nothing left presented over the
  // documents.
  void expectViewModeMenuClosed(MiraDocumentModeMenu& menu) {
    // The caller must hold its own reference to the menu, because the menu is asked whether it is
    // visible after its presentation has ended.
    settle();
    advance(1000);
    EXPECT_FALSE(menu.visible());
    EXPECT_EQ(nav->presentedViewController(), nullptr);
  }
  // The checkmarks of the layout rows, in order.
  static std::vector<bool> Checks(MiraDocumentModeMenuViewController& table) {
    // The cells are requested from the data source, not taken from those on screen, so the answer
    // is the state at the time of the call. With continuous layout chosen the result is {true,
    // false}.
    std::vector<bool> checks;
    mira::ui::TableView& view = *table.menuTableView();
    for (int r = 0; r < table.numberOfRowsInSection(view, 0); ++r)
      checks.push_back(table.cellForRowAtIndexPath(view, mira::ui::IndexPath::indexPathForRow(r, 0))->accessoryType() ==
                       mira::ui::TableViewCellAccessoryType::Checkmark);
    return checks;
  }

  Ref<MiraDocLoaderControllerReader> loading;
};

TEST_F(DocumentMenusTest, TheOutlineMenuFillsALevelDrillsDownAndGoesToAnEntry) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    // The profile has to be in place before the document opens, because the screen and its menus
    // are built for the device in force.
    useProfile(tablet ? mira::platform::DeviceProfile::tablet() : mira::platform::DeviceProfile::phone());
    MiraDocumentViewControllerReader* reader = show(WriteFile(dir.path / "outline.pdf", OutlinedPdf(10, kOutline)));
    ASSERT_NE(reader, nullptr);
    MiraBookmarkMenu* menu = pressBookmarks();
    ASSERT_NE(menu, nullptr);
    // A null cookie stands for the top level throughout the menu's interface: it is the parent
    // while the top level shows and the key of that level's entries.
    EXPECT_EQ(menu->currentParentCookie(), nullptr);
    EXPECT_EQ(Titles(menu->heldChildren(nullptr)), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
    EXPECT_EQ(menu->labelForCookie(nullptr), QorGetLocalizedString("IDS_BOOKMARK_HEADING_TEXT_STR"));
    EXPECT_EQ(menu->sectionTitleForCookie(nullptr), QorGetLocalizedString("IDS_BOOKMARK_HEADING_TEXT_STR"));
    ASSERT_TRUE(menu->sectionImageForCookie(nullptr).value());
    // This cookie serves as the key of the child level for the rest of the pass, including after
    // the drill down and the way back.
    const MiraCookie alpha = menu->heldChildren(nullptr)->at(0);
    EXPECT_EQ(menu->cookieHasChildren(alpha), true);
    EXPECT_EQ(menu->cookieHasChildren(menu->heldChildren(nullptr)->at(1)), false);
    // The null cookie is answered with false even though the top level holds four entries: the
    // question is about an entry, and null is none.
    EXPECT_EQ(menu->cookieHasChildren(nullptr), false);
    EXPECT_EQ(menu->sectionTitleForCookie(alpha), "");

    // The next-level button: the toolkit makes the child level and announces it.
    auto* stack = dynamic_cast<mira::ui::NavigationController*>(menu->restoreStateObject());
    ASSERT_NE(stack, nullptr);
    auto* top = dynamic_cast<MiraUITableViewController*>(stack->topViewController());
    ASSERT_NE(top, nullptr);
    // Row 0 is Alpha, the one entry of kOutline that has children.
    top->accessoryButtonTapped(0);
    settle();
    advance(1000);
    EXPECT_EQ(menu->currentParentCookie(), alpha);
    EXPECT_EQ(Titles(menu->heldChildren(alpha)), (std::vector<std::string>{"Alpha one", "Alpha two"}));

    // Back to the top: nothing of the top level comes again.
    stack->popViewControllerAnimated(false);
    settle();
    advance(1000);
    EXPECT_EQ(menu->currentParentCookie(), nullptr);
    // Four and not eight: showing the level again must not append its entries a second time.
    EXPECT_EQ(menu->heldChildren(nullptr)->size(), 4u);
    // The child level is let go when it is popped, so asking for it gives null and not an empty
    // list.
    EXPECT_EQ(menu->heldChildren(alpha), nullptr);

    // An entry delivered out of order, or for a level nobody shows, is dropped.
    std::vector<PVBookmark> strays(2);
    // Giving this stray Alpha as its parent aims it at the level that was just popped.
    strays[1].parent = MiraBookmarkMenu::bookmarkFor(alpha);
    // The top level holds indexes 0 to 3, so the next one it could take is 4. Index 5 would leave
    // a gap and index 3 is Delta's place again. Index 0 would suit a new child level of Alpha, but
    // none is held, so the third call must not create one.
    menu->addBookmark(&strays[0], 5);
    menu->addBookmark(&strays[0], 3);
    menu->addBookmark(&strays[1], 0);
    EXPECT_EQ(menu->heldChildren(nullptr)->size(), 4u);
    EXPECT_EQ(menu->heldChildren(alpha), nullptr);

    // A tap on Gamma closes the menu, sets the navigation flag and goes to its page.
    QorDocViewManager* vm = reader->docViewManager();
    // Read before the tap as well, so that the true value afterwards can only come from the tap.
    EXPECT_FALSE(vm->getAnalyticsFlagStatus(3));
    // Fetched again because the drill down and the pop have changed the stack since the first
    // lookup.
    top = dynamic_cast<MiraUITableViewController*>(stack->topViewController());
    ASSERT_NE(top, nullptr);
    // Row 2 is Gamma, whose entry in kOutline carries 5, the page expected below.
    top->didSelectRowAtIndexPath(*top->tableView(), mira::ui::IndexPath::indexPathForRow(2, 0));
    settle();
    advance(1000);
    EXPECT_TRUE(vm->getAnalyticsFlagStatus(3));
    EXPECT_EQ(vm->getCurrentPage(), 5);
    // The same menu on every press.
    EXPECT_EQ(pressBookmarks(), menu);
    MiraBaseUIPopoverController::dismissVisiblePopover();
    // The menu may be up as a popover or as a presented controller, depending on the profile. Both
    // ways of closing are tried so that the next pass starts with nothing presented.
    if (mira::ui::ViewController* shown = nav->presentedViewController()) shown->dismissViewControllerAnimated(false);
    settle();
    closeAll();
  }
}

TEST_F(DocumentMenusTest, AHalfFilledLevelIsCompletedWhenTheMenuOpensAgain) {
  useProfile(mira::platform::DeviceProfile::tablet());
  show(WriteFile(dir.path / "outline.pdf", OutlinedPdf(10, kOutline)));
  MiraPDFDocumentNavigationItem* item = toolbar();
  ASSERT_NE(item, nullptr);
  // The first press makes the menu; the level is left with only two entries, as a fetch cut short
  // by a jump leaves it.
  MiraBookmarkMenu* menu = pressBookmarks();
  ASSERT_NE(menu, nullptr);
  // The menu is closed before its level is cut, so that the second press is a true reopening.
  MiraBaseUIPopoverController::dismissVisiblePopover();
  settle();
  // heldChildren() hands out the menu's own list as const. The cast lets the test shorten that
  // very list; a copy would leave the menu unchanged.
  auto* held = const_cast<MiraCookieVector*>(menu->heldChildren(nullptr));
  ASSERT_NE(held, nullptr);
  // Alpha and Beta stay. Reopening has to go on from index 2: starting over by appending would
  // show Alpha twice, and taking the level as complete would leave two titles.
  held->resize(2);
  EXPECT_EQ(pressBookmarks(), menu);
  EXPECT_EQ(Titles(menu->heldChildren(nullptr)), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
}

TEST_F(DocumentMenusTest, ClosingTheDocumentWithTheMenuOpenLetsGoOfEveryEntry) {
  for (bool drilled : {false, true}) {
    SCOPED_TRACE(drilled ? "child level shown" : "top level shown");
    useProfile(mira::platform::DeviceProfile::tablet());
    show(WriteFile(dir.path / "outline.pdf", OutlinedPdf(10, kOutline)));
    // This reference keeps the menu alive after its screen is gone, which the checks after
    // closeAll() depend on.
    Ref<MiraBookmarkMenu> menu(pressBookmarks());
    ASSERT_TRUE(menu);
    auto* stack = dynamic_cast<mira::ui::NavigationController*>(menu->restoreStateObject());
    ASSERT_NE(stack, nullptr);
    // The level controllers are held for the same reason: each is asked afterwards whether it has
    // dropped its entries and its delegate.
    std::vector<Ref<mira::ui::ViewController>> levels;
    if (drilled) {
      auto* top = dynamic_cast<MiraUITableViewController*>(stack->topViewController());
      ASSERT_NE(top, nullptr);
      top->accessoryButtonTapped(0);
      settle();
    }
    // Collected after the drill down so that the child level is included: two controllers in the
    // drilled pass, one in the other.
    for (mira::ui::ViewController* c : stack->viewControllers()) levels.push_back(Ref<mira::ui::ViewController>(c));
    ASSERT_EQ(levels.size(), drilled ? 2u : 1u);
    // The screen goes with its document while the menu still shows.
    closeAll();
    settle();
    EXPECT_EQ(menu->bookmarkManager(), nullptr);
    EXPECT_EQ(menu->heldChildren(nullptr), nullptr);
    EXPECT_EQ(menu->restoreStateObject(), nullptr);
    for (const auto& c : levels) {
      auto* level = dynamic_cast<MiraUITableViewController*>(c.get());
      ASSERT_NE(level, nullptr);
      // A level that outlives the document must not keep pointing at the entries or at the
      // delegate, since it could still be asked to draw its rows.
      EXPECT_EQ(level->cookieVector(), nullptr);
      EXPECT_EQ(level->cookieTableViewDelegate(), nullptr);
    }
    // Drawing the menu again reads no entry (the sanitizers see a freed one).
    MiraUIPopoverController::refresh(nullptr);
    // Layout and the snapshot make the views ask for their content now, while the test is
    // watching, instead of at some later frame.
    window->layoutIfNeeded();
    (void)window->snapshot();
    // A late entry and a late tap find nothing to use.
    PVBookmark stray;
    // This call and the next have no expectation of their own: they pass by returning normally
    // with no bookmark manager behind the menu. Index 0 is the one an empty level would take, so
    // the order check alone would not turn the entry away.
    menu->addBookmark(&stray, 0);
    menu->navigateToBookmark(nullptr);
    // With the document closed, even a cookie made from a live bookmark has an empty label.
    EXPECT_EQ(menu->labelForCookie(MiraBookmarkMenu::cookieFor(&stray)), "");
    MiraBaseUIPopoverController::dismissVisiblePopover();
    settle();
  }
}

TEST_F(DocumentMenusTest, TheLockScreenIsAPopoverOfItsSizeOnATabletAndHasDoneOnAPhone) {
  useProfile(mira::platform::DeviceProfile::tablet());
  const std::string key = "MiraSecurityViewControllerConstantsviewSize";
  // The override counts only as text that reads as a size. A number, or text such as "large",
  // gives the same 320 by 76 as no override at all.
  const struct {
    const char* name;
    std::optional<mira::platform::Value> override;
    double w, h;
  } cases[] = {
      {"compiled", std::nullopt, 320, 76},
      {"size text", mira::platform::Value(std::string("{400, 120}")), 400, 120},
      {"a number", mira::platform::Value(12.0), 320, 76},
      {"text that is no size", mira::platform::Value(std::string("large")), 320, 76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.override) bb::ConstantsDefaults().setObject(key, *c.override);
    // The result is held as a plain object because its type depends on the device: a popover
    // controller on a tablet, a navigation controller on a phone.
    Ref<mira::platform::Object> shown = MiraSecurityMenu::presentAt({100, 100}, window.get());
    // Removed straight after presenting and before the first ASSERT, so that a failing case cannot
    // leave its override to a later test.
    bb::ConstantsDefaults().removeObjectForKey(key);
    auto* popover = dynamic_cast<MiraBaseUIPopoverController*>(shown.get());
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverContentSize().width, c.w);
    // The configured size is that of the screen alone, and the popover adds the navigation bar
    // above it. The "{400, 120}" case therefore expects a width of 400 and a height of 120 plus
    // the bar.
    EXPECT_EQ(popover->popoverContentSize().height, c.h + mira::ui::NavigationBar::kHeight);
    auto* stack = dynamic_cast<mira::ui::NavigationController*>(popover->contentViewController());
    ASSERT_NE(stack, nullptr);
    auto* screen = dynamic_cast<MiraSecurityViewController*>(stack->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->navigationItem()->title, QorGetLocalizedString("IDS_SECURITY_VIEW_LABEL"));
    EXPECT_EQ(screen->label()->text(), QorGetLocalizedString("IDS_SECURITY_DESCRIPTION"));
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), nullptr);
    popover->dismissPopoverAnimated(false);
    settle();
  }

  useProfile(mira::platform::DeviceProfile::phone());
  Ref<mira::platform::Object> shown = MiraSecurityMenu::presentAt({100, 100}, window.get());
  settle();
  advance(1000);
  auto* stack = dynamic_cast<MiraBaseUINavigationController*>(shown.get());
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(nav->presentedViewController(), stack);
  EXPECT_TRUE(stack->dismissOnForceDismissUIElement);
  auto* screen = dynamic_cast<MiraSecurityViewController*>(stack->topViewController());
  ASSERT_NE(screen, nullptr);
  mira::ui::BarButtonItem* done = screen->navigationItem()->rightBarButtonItem();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->systemItem(), mira::ui::BarButtonSystemItem::Done);
  EXPECT_EQ(screen->navigationItem()->leftBarButtonItem(), nullptr);
  // The toolbar does not fade while the screen shows.
  Ref<MiraSecurityViewController> keep(screen);
  // The set is searched by the screen's address. The reference taken just above keeps the screen
  // alive through its dismissal, so the second count still asks about the same object.
  EXPECT_EQ(MiraPreventToolbarFade::preventingObjects().count(screen), 1u);
  screen->dismiss();
  settle();
  advance(1000);
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(MiraPreventToolbarFade::preventingObjects().count(screen), 0u);
}

TEST_F(DocumentMenusTest, TheViewModeMenuChecksTheLayoutAndChangesIt) {
  // The checks are listed as row 0, continuous, then row 1, single page. Reflow and two-up have no
  // row of their own, so neither row is checked for them.
  const struct {
    PDFViewMode start;
    std::vector<bool> checks;
  } starts[] = {{kViewModeContinuous, {true, false}},
                {kViewModeSinglePage, {false, true}},
                {kViewModeReflow, {false, false}},
                {kViewModeTwoUp, {false, false}}};
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    useProfile(tablet ? mira::platform::DeviceProfile::tablet() : mira::platform::DeviceProfile::phone());
    MiraDocumentViewControllerReader* reader = show(WriteFile(dir.path / "modes.pdf", OutlinedPdf(3, kOutline)));
    ASSERT_NE(reader, nullptr);
    QorDocViewManager* vm = reader->docViewManager();
    for (const auto& c : starts) {
      SCOPED_TRACE(c.start);
      // Set before the menu opens, so the first reading of the checkmarks shows what the table
      // makes of a mode chosen elsewhere.
      vm->setViewMode(c.start);
      settle();
      Ref<MiraDocumentModeMenu> menu(pressViewMode());
      ASSERT_TRUE(menu);
      MiraDocumentModeMenuViewController& table = *menu->docMenuController();
      EXPECT_EQ(Checks(table), c.checks);
      EXPECT_EQ(table.numberOfRowsInSection(*table.menuTableView(), 1), 1);
      // The popover shows on a tablet; the form sheet with Done on a phone.
      EXPECT_EQ(menu->visible(), tablet);
      EXPECT_EQ(table.navigationItem()->rightBarButtonItem() != nullptr, !tablet);
      EXPECT_EQ(table.navigationItem()->title, QorGetLocalizedString("IDS_VIEWMODES_COMMAND_LABEL"));
      // Single page, then the checked row again: the mode follows and the menu stays.
      for (int row : {1, 1, 0}) {
        table.didSelectRowAtIndexPath(*table.menuTableView(), mira::ui::IndexPath::indexPathForRow(row, 0));
        settle();
        // Row 0 stands for mode 1 and row 1 for mode 2, hence the row plus one. Choosing 1, 1, 0
        // expects modes 2, 2, 1, so tapping the checked row again neither clears nor toggles it.
        EXPECT_EQ(vm->getViewMode(), row + 1);
        EXPECT_EQ(Checks(table), (std::vector<bool>{row == 0, row == 1}));
        EXPECT_EQ(menu->visible(), tablet);
        // visible() speaks for the popover and is false on a phone even with the menu up, so there
        // the presented controller shows that the menu has stayed.
        if (!tablet) {
          EXPECT_EQ(nav->presentedViewController(), menu->navigationController());
        }
      }
      // A choice does not close the menu, so it is dismissed here to let the next starting mode
      // open its own.
      menu->dismissViewController();
      expectViewModeMenuClosed(*menu);
    }
    closeAll();
  }
}

TEST_F(DocumentMenusTest, TheNightSwitchFlipsThePreferenceOnlyWithADocument) {
  useProfile(mira::platform::DeviceProfile::tablet());
  MiraDocumentViewControllerReader* reader = show(WriteFile(dir.path / "night.pdf", OutlinedPdf(3, kOutline)));
  ASSERT_NE(reader, nullptr);
  Ref<MiraDocumentModeMenu> menu(pressViewMode());
  ASSERT_TRUE(menu);
  MiraDocumentModeMenuViewController& table = *menu->docMenuController();
  mira::ui::TableView& view = *table.menuTableView();
  auto night = table.cellForRowAtIndexPath(view, mira::ui::IndexPath::indexPathForRow(0, 1));
  auto* toggle = dynamic_cast<mira::ui::Switch*>(night->accessoryView());
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->isOn());
  toggle->setOn(true);
  // The value-changed event is sent explicitly after the switch is set, as a flip by hand would
  // deliver it. The menu writes the preference in answer to this event.
  toggle->sendActionsForControlEvents(mira::ui::ControlEventValueChanged);
  EXPECT_TRUE(QorPrefs::shared().get_nightMode());
  EXPECT_TRUE(reader->docViewManager()->getAnalyticsFlagStatus(4));
  // The row itself does nothing; the next menu shows the switch on.
  table.didSelectRowAtIndexPath(view, mira::ui::IndexPath::indexPathForRow(0, 1));
  // A newly requested cell takes its switch from the preference. It is still on, which also shows
  // that selecting the row did not flip it back.
  auto again = table.cellForRowAtIndexPath(view, mira::ui::IndexPath::indexPathForRow(0, 1));
  EXPECT_TRUE(dynamic_cast<mira::ui::Switch*>(again->accessoryView())->isOn());

  // Without a document-view manager the switch changes nothing, not even the preference.
  auto orphan = mira::platform::make<MiraDocumentModeMenuViewController>(nullptr);
  mira::ui::Switch off;
  off.setOn(false);
  // The preference is on at this point and the switch passed in is off, so a write by the
  // controller would show as false below.
  orphan->switchChanged(off);
  EXPECT_TRUE(QorPrefs::shared().get_nightMode());
}

TEST_F(DocumentMenusTest, UnderVoiceOverOnlyTheNightRowShowsAndAStatusChangeClosesTheMenu) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    useProfile(tablet ? mira::platform::DeviceProfile::tablet() : mira::platform::DeviceProfile::phone());
    show(WriteFile(dir.path / "voice.pdf", OutlinedPdf(3, kOutline)));
    // Turned on after the document is open and before the menu is made, so that the menu is built
    // with VoiceOver running.
    mira::ui::setVoiceOverRunning(true);
    settle();
    Ref<MiraDocumentModeMenu> menu(pressViewMode());
    ASSERT_TRUE(menu);
    MiraDocumentModeMenuViewController& table = *menu->docMenuController();
    // The layout section stays but has no rows, so the night row keeps its place in section 1.
    EXPECT_EQ(table.numberOfRowsInSection(*table.menuTableView(), 0), 0);
    EXPECT_EQ(table.numberOfRowsInSection(*table.menuTableView(), 1), 1);
    // Turning VoiceOver off is itself the status change that has to close the open menu. It also
    // leaves the second pass to start with VoiceOver off.
    mira::ui::setVoiceOverRunning(false);
    expectViewModeMenuClosed(*menu);
    closeAll();
  }
}

TEST_F(DocumentMenusTest, TheViewModePopoverIsBetweenItsNarrowestAndWidest) {
  useProfile(mira::platform::DeviceProfile::tablet());
  show(WriteFile(dir.path / "width.pdf", OutlinedPdf(3, kOutline)));
  const std::string key = "MiraDocumentModeMenuViewControllerConstantstableViewCellBaseWidth";
  // A base of 1000 is cut to 600 and a base of 0 is raised to 320, so those cases allow a single
  // width. The compiled base may give a width anywhere between the two limits.
  const struct {
    const char* name;
    std::optional<double> base;
    double lowest, highest;
  } cases[] = {{"compiled", std::nullopt, 320, 600}, {"wide rows", 1000.0, 600, 600}, {"narrow rows", 0.0, 320, 320}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.base) bb::ConstantsDefaults().setObject(key, mira::platform::Value(*c.base));
    Ref<MiraDocumentModeMenu> menu(pressViewMode());
    // The width is worked out while the menu is being opened, so the override can go now, ahead of
    // an ASSERT that might end the test.
    bb::ConstantsDefaults().removeObjectForKey(key);
    ASSERT_TRUE(menu);
    const mira::platform::Size size = menu->docMenuController()->preferredContentSize();
    EXPECT_GE(size.width, c.lowest);
    EXPECT_LE(size.width, c.highest);
    EXPECT_GT(size.height, 0);
    menu->dismissViewController();
    settle();
    advance(1000);
  }
}

// What a bubble told its owner.
class Owner : public mira::platform::Object, public MiraPopoverViewReaderDelegate {
 public:
  // Choices are appended, not overwritten, so a choice reported twice shows up as an extra
  // element.
  void popoverViewDidSelectItemAtIndex(MiraPopoverViewReader&, int32_t index) override { selected.push_back(index); }
  void popoverViewDidDismiss(MiraPopoverViewReader&) override { ++dismissed; }
  std::vector<int32_t> selected;
  // A count and not a flag, so that a second dismissal message for the same bubble would be
  // noticed.
  int dismissed = 0;
};

// A hint of the reader's screen over a button of the window, counted in the export hint's counter
// (the services button, the export hint's own anchor, shows only with the services signed in).
Ref<MiraCoachmark> ShareHint(MiraDocumentViewControllerReader* reader, int* taps) {
  // Kept for the process; re-added to each new window.
  static Ref<mira::ui::View> button;
  mira::ui::Window* w = mira::ui::Window::keyWindow();
  // The button left over from an earlier test may belong to another window. It is then taken off
  // that window and a new one is made for the current key window, since the hint is placed over it
  // in that window.
  if (!button || button->superview() != w) {
    if (button) button->removeFromSuperview();
    button = mira::platform::make<mira::ui::View>(mira::platform::Rect::make(100, 400, 44, 44));
    w->addSubview(button.get());
  }
  MiraCoachmark::Settings settings;
  settings.textKey = "IDS_SEND_FOLIO_COACHMARK_STR";
  settings.count = [] { return QorPrefs::shared().get_sendFolioCoachmarkCount(); };
  settings.setCount = [](int32_t n) { QorPrefs::shared().set_sendFolioCoachmarkCount(n); };
  // The button is static, so this function needs no capture and stays valid after ShareHint()
  // returns.
  settings.buttonView = []() -> mira::ui::View* { return button.get(); };
  // The pointer to the caller's counter is kept inside the hint, so the counter has to outlive it.
  // Callers declare the counter first, which means it is destroyed last.
  settings.tapped = [taps] { ++*taps; };
  return mira::platform::make<MiraCoachmark>(reader, std::move(settings));
}

TEST_F(DocumentMenusTest, AHintShowsWhileItsCounterIsBelowTheMaximumOncePerScreen) {
  useProfile(mira::platform::DeviceProfile::tablet());
  const std::string path = WriteFile(dir.path / "hint.pdf", OutlinedPdf(3, kOutline));
  // Counter 2 of 3: shown once more, then never.
  QorPrefs::shared().set_sendFolioCoachmarkCount(2);
  MiraDocumentViewControllerReader* reader = show(path);
  ASSERT_NE(reader, nullptr);
  // The hint here stands in for the toolbar's own export hint over its services button.
  if (MiraCoachmark* own = reader->defaultNavigationItem()->exportCoachmark()) own->cancel();
  int taps = 0;
  Ref<MiraCoachmark> hint = ShareHint(reader, &taps);
  ASSERT_TRUE(hint->schedule());
  // The delay is in seconds and the clock in milliseconds. This stops 100 ms short of it, where no
  // bubble may exist yet; the next 200 ms end 100 ms past it.
  advance(MiraCoachmarkConstants::delay() * 1000 - 100);
  EXPECT_EQ(hint->coachmarkView(), nullptr);
  advance(200);
  ASSERT_NE(hint->coachmarkView(), nullptr);
  EXPECT_TRUE(hint->coachmarkView()->isShown());
  EXPECT_TRUE(reader->coachmarkShown());
  // The hint is counted at the moment it appears, from 2 to 3, without waiting for a tap.
  EXPECT_EQ(QorPrefs::shared().get_sendFolioCoachmarkCount(), 3);
  advance(500);
  // A tap on the button, through the bubble: the hint goes and the button's action runs once.
  const auto b = hint->coachmarkView()->actionRect();
  EXPECT_EQ(b, mira::platform::Rect::make(100, 400, 44, 44));
  // The middle of the 44 by 44 button at (100, 400), which is the point (122, 422).
  mira::platform::TestDriver(*window).tap({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  advance(1000);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(hint->coachmarkView(), nullptr);
  EXPECT_FALSE(ShareHint(reader, &taps)->schedule()) << "one hint per screen";
  closeAll();
  reader = show(path);
  // A new screen has shown no hint yet, so here it is the counter that refuses: 3 is not below the
  // maximum of 3.
  EXPECT_FALSE(ShareHint(reader, &taps)->schedule());
  EXPECT_EQ(QorPrefs::shared().get_sendFolioCoachmarkCount(), 3);
}

TEST_F(DocumentMenusTest, AHintDueWhileAnotherScreenIsPresentedIsSkippedUncounted) {
  useProfile(mira::platform::DeviceProfile::phone());
  QorPrefs::shared().set_sendFolioCoachmarkCount(0);
  MiraDocumentViewControllerReader* reader = show(WriteFile(dir.path / "hint.pdf", OutlinedPdf(3, kOutline)));
  ASSERT_NE(reader, nullptr);
  // The hint here stands in for the toolbar's own export hint over its services button.
  if (MiraCoachmark* own = reader->defaultNavigationItem()->exportCoachmark()) own->cancel();
  int taps = 0;
  Ref<MiraCoachmark> hint = ShareHint(reader, &taps);
  ASSERT_TRUE(hint->schedule());
  auto cover = mira::platform::make<mira::ui::ViewController>();
  // Presented after scheduling and before the delay has run out, so the hint comes due while the
  // reader is covered.
  nav->presentViewController(cover.get(), false);
  advance(1000);
  EXPECT_EQ(hint->coachmarkView(), nullptr);
  EXPECT_FALSE(reader->coachmarkShown());
  // A skipped hint leaves the counter alone, so the user does not lose one of the showings without
  // having seen it.
  EXPECT_EQ(QorPrefs::shared().get_sendFolioCoachmarkCount(), 0);
  nav->dismissViewControllerAnimated(false);
  advance(1000);
  // Still due: the next schedule shows it.
  ASSERT_TRUE(hint->schedule());
  advance(1000);
  EXPECT_NE(hint->coachmarkView(), nullptr);
  EXPECT_EQ(QorPrefs::shared().get_sendFolioCoachmarkCount(), 1);
  // The toolbar going takes a hint that is up with it.
  hint->cancel();
  EXPECT_EQ(hint->coachmarkView(), nullptr);
}

TEST_F(DocumentMenusTest, NoHintWithAMaximumOfZeroOrWithoutTheScreensAnswer) {
  useProfile(mira::platform::DeviceProfile::tablet());
  QorPrefs::shared().set_sendFolioCoachmarkCount(0);
  // With a maximum of 0 even a counter of 0 is not below it, so scheduling is refused from the
  // start.
  bb::ConstantsDefaults().setObject("MiraCoachmarkConstantsmaxShowCount", mira::platform::Value(0.0));
  MiraDocumentViewControllerReader* reader = show(WriteFile(dir.path / "hint.pdf", OutlinedPdf(3, kOutline)));
  ASSERT_NE(reader, nullptr);
  int taps = 0;
  EXPECT_FALSE(ShareHint(reader, &taps)->schedule());
  EXPECT_FALSE(toolbar()->exportCoachmark()->schedule());
  advance(1000);
  EXPECT_EQ(QorPrefs::shared().get_sendFolioCoachmarkCount(), 0);
  // Removed before the second half, so that the refusal there comes from the absent screen and not
  // from the zero maximum.
  bb::ConstantsDefaults().removeObjectForKey("MiraCoachmarkConstantsmaxShowCount");

  // A screen without the protocol.
  int32_t count = 0;
  MiraCoachmark::Settings settings;
  settings.count = [&count] { return count; };
  settings.setCount = [&count](int32_t n) { count = n; };
  // A real view is supplied as the anchor, which leaves the null screen as the thing missing from
  // this hint.
  settings.buttonView = [this]() -> mira::ui::View* { return window.get(); };
  auto orphan = mira::platform::make<MiraCoachmark>(nullptr, std::move(settings));
  EXPECT_FALSE(orphan->schedule());
  // Called directly to go past the refusal in schedule(): show() has to decline by itself, with no
  // bubble and no count.
  orphan->show();
  advance(1000);
  EXPECT_EQ(orphan->coachmarkView(), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(DocumentMenusTest, TheReaderPopoverChoosesItsActionOnceAndGoesOnAPanOrATurnToPortrait) {
  useProfile(mira::platform::DeviceProfile::tablet());
  // The bubble closes on a turn to portrait, so the test starts in landscape to have that turn
  // left for the end.
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::LandscapeLeft, 0);
  settle();
  const mira::platform::Rect action = mira::platform::Rect::make(20, 600, 44, 44);
  // The first two cases tap the same point, (42, 622), the middle of the action rectangle. With a
  // zero rectangle the tap chooses nothing, with the real one it reports index 7. All three cases
  // close the bubble and dismiss it once.
  struct Case {
    const char* name;
    mira::platform::Rect actionRect;
    mira::platform::Point tap;
    std::vector<int32_t> selected;
  } cases[] = {
      {"zero action rectangle", {}, {42, 622}, {}},
      {"tap inside the action rectangle", action, {42, 622}, {7}},
      {"tap outside both", action, {500, 100}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = mira::platform::make<Owner>();
    auto label = MiraPopoverViewReader::labelViewForPopoverWithText("Export", 16, 250);
    auto bubble = MiraPopoverViewReader::showReaderPopoverAtPoint({300, 300}, window.get(), {label}, c.actionRect, 7,
                                                                  owner.get());
    advance(500);
    ASSERT_TRUE(bubble->isShown());
    EXPECT_EQ(bubble->actionIndex(), 7);
    mira::platform::TestDriver(*window).tap(c.tap);
    advance(500);
    EXPECT_EQ(owner->selected, c.selected);
    EXPECT_FALSE(bubble->isShown());
    EXPECT_EQ(owner->dismissed, 1);
  }
  // A tap on the shown view reports its index and keeps the bubble.
  auto owner = mira::platform::make<Owner>();
  auto label = MiraPopoverViewReader::labelViewForPopoverWithText("Export", 16, 250);
  auto bubble = MiraPopoverViewReader::showReaderPopoverAtPoint({300, 300}, window.get(), {label}, action, 7, owner.get());
  advance(500);
  // The label sits inside the bubble, so its bounds are converted to window coordinates, which the
  // simulated tap uses.
  const auto l = label->convertRectToView(label->bounds(), window.get());
  mira::platform::TestDriver(*window).tap({l.origin.x + l.size.width / 2, l.origin.y + l.size.height / 2});
  advance(500);
  // The index is the label's place in the list of views, 0. The action index is 7, so the two
  // kinds of choice cannot be mistaken for each other.
  EXPECT_EQ(owner->selected, (std::vector<int32_t>{0}));
  EXPECT_TRUE(bubble->isShown());
  // Landscape to landscape keeps it; portrait closes it.
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::LandscapeRight, 0);
  advance(1000);
  EXPECT_TRUE(bubble->isShown());
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::Portrait, 0);
  advance(1000);
  EXPECT_FALSE(bubble->isShown());
  // A pan closes a bubble.
  auto panned = MiraPopoverViewReader::showReaderPopoverAtPoint({300, 300}, window.get(),
      {MiraPopoverViewReader::labelViewForPopoverWithText("Export", 16, 250)}, {}, 0, owner.get());
  advance(500);
  // The handler is called directly, in place of a simulated drag.
  panned->panGestureReceived();
  advance(500);
  EXPECT_FALSE(panned->isShown());
}

TEST_F(DocumentMenusTest, AHintLabelWrapsWithinItsWidth) {
  auto short_ = MiraPopoverViewReader::labelViewForPopoverWithText("Export", 16, 250);
  auto long_ = MiraPopoverViewReader::labelViewForPopoverWithText(
      "Export this document to a word processor or a spreadsheet in a few taps", 16, 250);
  EXPECT_LE(short_->frame().size.width, 250);
  EXPECT_LE(long_->frame().size.width, 250);
  // The long text must take at least two lines' height. The one point taken off allows for
  // rounding: if one line were 20 points high, the long label would have to exceed 39.
  EXPECT_GT(long_->frame().size.height, 2 * short_->frame().size.height - 1);
  EXPECT_EQ(long_->frame().origin.x, 0);
  // Zero lines means no limit, as in UIKit, which is what lets the text wrap as far as it needs.
  EXPECT_EQ(long_->numberOfLines(), 0);
  EXPECT_EQ(long_->textColor(), mira::platform::Color::whiteColor());
}

}  // namespace
}  // namespace talvoreader::testing
