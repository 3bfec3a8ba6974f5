// The toolbar's menus over the corpus. Every file with an outline that opens shows, in the outline
// menu, the top-level titles `mutool show FILE outline` prints, in order (compared after Unicode
// NFC); on the first files, drilling into an entry with children shows its children and choosing an
// entry shows the page mutool gives. The lock's screen opens on a file whose permissions refuse an
// operation and the lock is absent on one without restrictions. The services menu's export is
// refused with the permissions' alert first, then the password's, and started otherwise. The menus
// on a phone and a tablet, and the pages before and after night mode, match their approved images.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <sstream>

#include "../opening/OpeningTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"
#include "app/MiraBookmarkMenu.h"
#include "app/MiraDocumentModeMenu.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/MiraSecurityMenu.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "reader_ios_src/MiraServicesMenu.h"
#include "strings/LocalizedString.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Controls.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using mira::platform::Image;
using mira::platform::Ref;
using mira::testkit::CorpusFile;
using mira::testkit::CorpusFileNamed;

// Files on which the drill-down and the jump are checked too.
constexpr int kDeepFiles = 10;

// Both sides of a title comparison pass through here, so an "e" followed by a combining acute
// accent equals the single precomposed letter. If ICU reports an error the text comes back
// unchanged and the comparison is then byte for byte.
std::string Nfc(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return utf8;
  icu::UnicodeString out = nfc->normalize(icu::UnicodeString::fromUTF8(utf8), status);
  if (U_FAILURE(status)) return utf8;
  std::string back;
  out.toUTF8String(back);
  return back;
}

// One line of mutool's outline: its depth, title and one-based page (0 when it gives none).
struct OutlineLine {
  int depth = 0;
  std::string title;
  int page = 0;
};

// Runs mutool and parses its listing line by line, keeping its order, in which an entry's children
// follow it directly. No value means that mutool timed out or exited with an error, and the caller
// skips the file; an empty list means that it ran but printed no entry that could be parsed.
std::optional<std::vector<OutlineLine>> MutoolOutline(const CorpusFile& f) {
  std::vector<std::string> argv{"mutool", "show"};
  if (!f.password().empty()) argv.insert(argv.end(), {"-p", f.password()});
  argv.insert(argv.end(), {f.path.string(), "outline"});
  const auto r = mira::testkit::RunProcess(argv, 120);
  if (r.timed_out || r.exit_code != 0) return std::nullopt;
  std::vector<OutlineLine> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // <mark> TAB... "title" TAB #page=N...
    const size_t open = line.find('"');
    // A mark and at least one tab stand before the opening quote, so a quote in column 0 or 1
    // cannot belong to an entry.
    if (open == std::string::npos || open < 2) continue;
    const size_t link = line.rfind("\t#");
    // The closing quote is sought backwards from the link, because the title may itself contain
    // quotes. Without a "\t#" link the search starts at the end of the line.
    const size_t close = line.rfind('"', link == std::string::npos ? std::string::npos : link);
    if (close == std::string::npos || close <= open) continue;
    OutlineLine l;
    // One tab is the top level and each further tab is one level down: the quote is in column 2
    // after a mark and one tab, giving depth 0, and in column 3 after two tabs, giving depth 1.
    l.depth = static_cast<int>(open) - 2;
    // mutool escapes the quote, the backslash and the control characters of a title.
    const std::string raw = line.substr(open + 1, close - open - 1);
    std::string title;
    for (size_t i = 0; i < raw.size(); ++i) {
      // A backslash that ends the title has nothing to escape and is kept as it is.
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        title += raw[i];
        continue;
      }
      const char e = raw[++i];
      title += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    }
    l.title = Nfc(title);
    // The search starts at the closing quote so that "#page=" inside a title is not taken for the
    // link. The 6 skips the length of "#page=", and atoi stops at the first character that is not
    // a digit, so "#page=12&x" gives 12. An entry without such a link keeps page 0.
    if (const size_t p = line.find("#page=", close); p != std::string::npos) l.page = std::atoi(line.c_str() + p + 6);
    lines.push_back(std::move(l));
  }
  return lines;
}

// The menu's side of the comparison, normalized in the same way as mutool's titles. A null vector
// gives an empty list, which equals an outline level without entries.
std::vector<std::string> Titles(const MiraCookieVector* cookies) {
  std::vector<std::string> titles;
  if (cookies)
    for (MiraCookie c : *cookies) titles.push_back(Nfc(std::string(MiraBookmarkMenu::bookmarkFor(c)->title.view())));
  return titles;
}

// Fixture that opens corpus files through the app's own opening flow and reaches the document
// screen's toolbar from the navigation stack. Tests select a device profile before show(), and
// call closeMenus() and closeAll() before they open the next file.
class DocumentMenusCorpusTest : public OpeningTest {
 protected:
  void SetUp() override {
    // The skip returns before the base SetUp runs. GoogleTest still calls TearDown after a skip,
    // which is why TearDown repeats this condition and leaves the base alone.
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    OpeningTest::SetUp();
  }
  void TearDown() override {
    if (mira::testkit::Corpus().empty()) return;
    MiraBaseUIPopoverController::dismissVisiblePopover();
    settle();
    // Night mode lives in shared preferences and outlasts a test, so it is turned off here even
    // when an assertion ended the test while it was on.
    QorPrefs::shared().set_nightMode(false);
    OpeningTest::TearDown();
  }
  // The copy is named by the file name alone, without its corpus folder. Overwriting lets one file
  // be opened again for the second device profile, and also lets files of the same name from
  // different folders follow one another.
  std::string copy(const CorpusFile& f) {
    const auto to = dir.path / std::filesystem::path(f.rel).filename();
    std::filesystem::copy_file(f.path, to, std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }
  // Opens the file (answering the prompt with the manifest's password); the document screen or null.
  MiraDocumentViewControllerReader* show(const CorpusFile& f) {
    loading_ = open(copy(f));
    // The password is typed at most twice, so a prompt that keeps returning cannot hold the loop.
    // A file with no password in the manifest is left at its prompt, and the cast below then
    // decides whether a document screen is on top.
    for (int i = 0; i < 2 && prompt(); ++i) {
      if (f.password().empty()) break;
      typePassword(f.password());
    }
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  // Looks at the top of the navigation stack on each call, so the result is null unless a document
  // screen is showing at that moment.
  MiraPDFDocumentNavigationItem* toolbar() const {
    auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
    return reader ? reader->defaultNavigationItem() : nullptr;
  }
  // The screen once the pages are painted, compared with its approved image.
  Ref<Image> shot(const std::string& name) { return expectFrameApproved("docscreen", name); }
  // Covers both ways a menu is shown: the popover on a tablet and the presented controller on a
  // phone. The clock is advanced afterwards so that what follows does not meet a menu still on its
  // way out.
  void closeMenus() {
    MiraBaseUIPopoverController::dismissVisiblePopover();
    if (mira::ui::ViewController* shown = nav->presentedViewController()) shown->dismissViewControllerAnimated(false);
    settle();
    advance(1000);
  }

  // Holds a reference to the loading controller after show() returns, until the next show()
  // replaces it.
  Ref<MiraDocLoaderControllerReader> loading_;
};

TEST_F(DocumentMenusCorpusTest, TheOutlineMenuShowsMutoolsTopLevelAndGoesToItsPages) {
  if (!mira::testkit::HaveTool("mutool")) GTEST_SKIP() << "mutool absent";
  useProfile(mira::platform::DeviceProfile::tablet());
  int files = 0, opened = 0, agreeing = 0, deep = 0, jumps = 0, drills = 0;
  std::vector<std::string> differences;
  for (const CorpusFile& f : mira::testkit::Corpus()) {
    if (!f.facts.value("has_outlines", false)) continue;
    const auto theirs = MutoolOutline(f);
    // A file that mutool cannot list offers nothing to compare with and is left out of the counts.
    if (!theirs) continue;
    ++files;
    SCOPED_TRACE(f.rel);
    MiraDocumentViewControllerReader* reader = show(f);
    // A file that does not open is no failure by itself; it shows as the gap between the files and
    // opened counts printed at the end.
    if (!reader) {
      closeAll();
      continue;
    }
    ++opened;
    std::vector<std::string> top;
    for (const OutlineLine& l : *theirs)
      if (l.depth == 0) top.push_back(l.title);
    MiraPDFDocumentNavigationItem* item = toolbar();
    if (!item->canPerformAction(MiraPDFDocumentNavigationItem::kBookmarks)) {
      if (!top.empty()) differences.push_back(f.rel + ": no bookmarks button for " + std::to_string(top.size()) + " entries");
      closeAll();
      continue;
    }
    item->bookmarks(item->bookmarksButton());
    settle();
    MiraBookmarkMenu* menu = item->bookmarkMenu();
    ASSERT_NE(menu, nullptr);
    // A null parent cookie asks for the top level of the outline.
    const std::vector<std::string> ours = Titles(menu->heldChildren(nullptr));
    if (ours == top) {
      ++agreeing;
    } else {
      // Finds the first entry where the lists part. With ours A, B and mutool's A, C, D the
      // message names entry 1, "B" for "C" (2 of 3). When one list is the beginning of the other,
      // the missing title prints as an empty string.
      size_t i = 0;
      while (i < ours.size() && i < top.size() && ours[i] == top[i]) ++i;
      differences.push_back(f.rel + ": entry " + std::to_string(i) + " \"" + (i < ours.size() ? ours[i] : "") +
                            "\" for \"" + (i < top.size() ? top[i] : "") + "\" (" + std::to_string(ours.size()) +
                            " of " + std::to_string(top.size()) + ")");
    }
    // Only files whose top level agrees go further, because the rows tapped below are counted in
    // mutool's list and must mean the same entries in the menu.
    if (ours == top && deep < kDeepFiles) {
      ++deep;
      auto* stack = dynamic_cast<mira::ui::NavigationController*>(menu->restoreStateObject());
      ASSERT_NE(stack, nullptr);
      // Drilling into the first entry with children shows mutool's children of it.
      size_t at = 0, row = 0;
      // Here at indexes the whole flattened outline, while row counts top-level entries only. For
      // depths 0, 0, 1 the loop stops with at 1 and row 1; for depths 0, 1, 1, 0, 1 it stops at
      // once with both 0. If no entry has children, at reaches the end and the drill-down is
      // skipped.
      for (; at < theirs->size(); ++at) {
        if ((*theirs)[at].depth == 0 && at + 1 < theirs->size() && (*theirs)[at + 1].depth == 1) break;
        if ((*theirs)[at].depth == 0) ++row;
      }
      if (at < theirs->size()) {
        std::vector<std::string> kids;
        // Goes on until the next top-level entry and keeps depth 1 only: depths 0, 1, 2, 1, 0 give
        // two children, without the grandchild.
        for (size_t k = at + 1; k < theirs->size() && (*theirs)[k].depth >= 1; ++k)
          if ((*theirs)[k].depth == 1) kids.push_back((*theirs)[k].title);
        auto* level = dynamic_cast<MiraUITableViewController*>(stack->topViewController());
        ASSERT_NE(level, nullptr);
        level->accessoryButtonTapped(static_cast<int32_t>(row));
        settle();
        advance(1000);
        EXPECT_EQ(Titles(menu->heldChildren(menu->currentParentCookie())), kids);
        ++drills;
        // Returns to the top level, since the jump below takes the controller on top of the stack
        // and gives it a top-level row.
        stack->popViewControllerAnimated(false);
        settle();
        advance(1000);
      }
      // Choosing the last top-level entry with a page shows that page.
      int chosen = -1, page = 0;
      for (size_t k = 0, r = 0; k < theirs->size(); ++k) {
        if ((*theirs)[k].depth != 0) continue;
        // Later matches overwrite earlier ones, so the last entry with a page wins: top-level
        // pages 1, 0, 7, 0 choose row 2 and page 7. The row counter also advances over entries
        // without a page, as they have rows in the menu too.
        if ((*theirs)[k].page > 0) chosen = static_cast<int>(r), page = (*theirs)[k].page;
        ++r;
      }
      if (chosen >= 0) {
        auto* level = dynamic_cast<MiraUITableViewController*>(stack->topViewController());
        ASSERT_NE(level, nullptr);
        level->didSelectRowAtIndexPath(*level->tableView(), mira::ui::IndexPath::indexPathForRow(chosen, 0));
        settle();
        advance(1000);
        settle();
        // The view manager counts pages from zero and mutool from one.
        EXPECT_EQ(reader->docViewManager()->getCurrentPage(), page - 1) << "entry " << chosen;
        ++jumps;
      }
    }
    closeMenus();
    closeAll();
  }
  std::printf("outline menu: %d files with outlines, %d opened, %d with mutool's top level, %d drilled, %d jumps\n",
              files, opened, agreeing, drills, jumps);
  for (const std::string& d : differences) std::printf("  differs: %s\n", d.c_str());
  // These three keep the test from passing on nothing: if no file opened, the equality below would
  // hold as 0 == 0.
  EXPECT_GT(opened, 0);
  EXPECT_GT(jumps, 0);
  EXPECT_GT(drills, 0);
  EXPECT_EQ(agreeing, opened) << differences.size() << " files differ";
}

TEST_F(DocumentMenusCorpusTest, TheLockOpensItsScreenOnlyWhereThePermissionsRefuse) {
  const CorpusFile* restricted = CorpusFileNamed("qpdf/minimal-signed-restricted.pdf");
  const CorpusFile* plain = CorpusFileNamed("pysample/pdflatex-outline.pdf");
  ASSERT_TRUE(restricted && plain);
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    useProfile(tablet ? mira::platform::DeviceProfile::tablet() : mira::platform::DeviceProfile::phone());
    ASSERT_NE(show(*plain), nullptr);
    // The unrestricted file is checked under each profile as well, so a lock that was offered
    // everywhere would fail here.
    EXPECT_FALSE(toolbar()->canPerformAction(MiraPDFDocumentNavigationItem::kSecurity));
    closeAll();
    ASSERT_NE(show(*restricted), nullptr);
    MiraPDFDocumentNavigationItem* item = toolbar();
    ASSERT_TRUE(item->canPerformAction(MiraPDFDocumentNavigationItem::kSecurity));
    item->security(item->securityButton());
    settle();
    advance(1000);
    if (tablet) {
      auto* popover = dynamic_cast<MiraBaseUIPopoverController*>(item->presentedMenu());
      ASSERT_NE(popover, nullptr);
      EXPECT_TRUE(popover->isPopoverVisible());
    } else {
      // On a phone the menu is itself the controller presented over the navigation controller,
      // whereas on a tablet it is a popover.
      EXPECT_EQ(nav->presentedViewController(), item->presentedMenu());
    }
    shot(std::string("security-") + (tablet ? "tablet" : "phone"));
    closeMenus();
    closeAll();
  }
}

TEST_F(DocumentMenusCorpusTest, TheExportIsRefusedForItsPermissionsFirstThenForItsPassword) {
  // The export workflow is replaced by a recorder of the files it is handed.
  std::vector<std::string> started;
  MiraServicesMenuWorkflows recorder;
  recorder.sendFolioFile = [&](const std::string& path, const std::optional<std::string>&) {
    // Only the file name is recorded, because the document opened is the copy made by show() and
    // its folder differs from the corpus path.
    started.push_back(std::filesystem::path(path).filename().string());
  };
  MiraServicesMenuWorkflows::setShared(std::move(recorder));
  struct Case {
    const char* file;
    const char* alert;  // none: the export starts
  } cases[] = {
      // Copying refused, no open password.
      {"qpdf/enc-R2,V1,O=master.pdf", "IDS_EXPORT_FAILED_POLICY_PROTECTED"},
      // Copying refused behind an open password: the permissions come first.
      {"qpdf/enc-R2,V1,U=view,O=master.pdf", "IDS_EXPORT_FAILED_POLICY_PROTECTED"},
      // An open password, everything permitted.
      {"qpdf/20-pages.pdf", "IDS_EXPORT_FAILED_PASSWORD_PROTECTED"},
      {"pysample/pdflatex-outline.pdf", nullptr},
  };
  for (bool tablet : {false, true}) {
    useProfile(tablet ? mira::platform::DeviceProfile::tablet() : mira::platform::DeviceProfile::phone());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + (tablet ? " tablet" : " phone"));
      const CorpusFile* f = CorpusFileNamed(c.file);
      ASSERT_NE(f, nullptr);
      // The recorder is shared by all the cases, so each starts from an empty list.
      started.clear();
      ASSERT_NE(show(*f), nullptr);
      MiraPDFDocumentNavigationItem* item = toolbar();
      ASSERT_TRUE(item->canPerformAction(MiraPDFDocumentNavigationItem::kServices));
      item->services(item->servicesButton());
      settle();
      auto* menu = dynamic_cast<MiraServicesMenu*>(item->presentedMenu());
      ASSERT_NE(menu, nullptr);
      menu->sendFolio(item->servicesButton());
      settle();
      std::vector<std::string> alerts;
      for (mira::ui::AlertView* a : mira::ui::AlertView::visibleAlerts()) alerts.push_back(a->message());
      if (c.alert) {
        // Comparing the whole list demands exactly one alert. For the file with both restrictions
        // this shows that the password's alert does not appear beside the permissions' one.
        EXPECT_EQ(alerts, std::vector<std::string>{QorGetLocalizedString(c.alert)});
        EXPECT_TRUE(started.empty());
      } else {
        EXPECT_TRUE(alerts.empty());
        EXPECT_EQ(started, std::vector<std::string>{std::filesystem::path(f->rel).filename().string()});
      }
      // An alert left on screen would be collected among the next case's alerts.
      for (mira::ui::AlertView* a : mira::ui::AlertView::visibleAlerts()) a->forceDismiss();
      for (mira::ui::ActionSheet* sheet : mira::ui::ActionSheet::visibleSheets()) sheet->forceDismiss();
      closeMenus();
      closeAll();
    }
  }
  MiraServicesMenuWorkflows::setShared({});
}

TEST_F(DocumentMenusCorpusTest, TheMenusAndNightModeMatchTheirApprovedImages) {
  const CorpusFile* f = CorpusFileNamed("pysample/pdflatex-outline.pdf");
  ASSERT_NE(f, nullptr);
  for (bool tablet : {false, true}) {
    const std::string suffix = tablet ? "-tablet" : "-phone";
    SCOPED_TRACE(suffix);
    useProfile(tablet ? mira::platform::DeviceProfile::tablet() : mira::platform::DeviceProfile::phone());
    MiraDocumentViewControllerReader* reader = show(*f);
    ASSERT_NE(reader, nullptr);
    MiraPDFDocumentNavigationItem* item = reader->defaultNavigationItem();
    advance(1000);
    item->bookmarks(item->bookmarksButton());
    settle();
    advance(1000);
    shot("outline" + suffix);
    // Every row says what it is: the level's rows are the menu's labels.
    MiraBookmarkMenu* outline = item->bookmarkMenu();
    ASSERT_NE(outline->heldChildren(nullptr), nullptr);
    // Without this check an empty outline would pass the loop over its labels unnoticed.
    EXPECT_FALSE(outline->heldChildren(nullptr)->empty());
    // A cookie with no label at all is treated like one with an empty label, and both fail.
    for (MiraCookie c : *outline->heldChildren(nullptr)) EXPECT_FALSE(outline->labelForCookie(c).value_or("").empty());
    closeMenus();

    item->fadeIn();
    item->viewMode(item->viewModeButton());
    settle();
    advance(1000);
    auto* menu = dynamic_cast<MiraDocumentModeMenu*>(item->presentedMenu());
    ASSERT_NE(menu, nullptr);
    shot("viewmodes" + suffix);
    MiraDocumentModeMenuViewController& table = *menu->docMenuController();
    // The mode menu is checked over sections 0 and 1; the night mode switch used further down sits
    // in the second of them.
    for (int s = 0; s < 2; ++s)
      for (int r = 0; r < table.numberOfRowsInSection(*table.menuTableView(), s); ++r)
        EXPECT_FALSE(table.cellForRowAtIndexPath(*table.menuTableView(), mira::ui::IndexPath::indexPathForRow(r, s))
                         ->textLabel()
                         ->text()
                         .empty());
    closeMenus();
    // Taken with the menus closed, as the night image is, so that the two differ by the mode and
    // not by an open menu.
    const Ref<Image> day = shot("before-night" + suffix);
    item->fadeIn();
    item->viewMode(item->viewModeButton());
    settle();
    advance(1000);
    // The menu is fetched again because the earlier one was closed and the toolbar has since been
    // asked to present it anew.
    menu = dynamic_cast<MiraDocumentModeMenu*>(item->presentedMenu());
    ASSERT_NE(menu, nullptr);
    // Row 0 of section 1, whose accessory view is the switch; the row comes first in
    // indexPathForRow.
    auto night = menu->docMenuController()->cellForRowAtIndexPath(*menu->docMenuController()->menuTableView(),
                                                                   mira::ui::IndexPath::indexPathForRow(0, 1));
    auto* toggle = dynamic_cast<mira::ui::Switch*>(night->accessoryView());
    ASSERT_NE(toggle, nullptr);
    toggle->setOn(true);
    // In UIKit a switch set from code sends no value-changed event, so the test sends it as a
    // user's tap would.
    toggle->sendActionsForControlEvents(mira::ui::ControlEventValueChanged);
    closeMenus();
    const Ref<Image> dark = shot("after-night" + suffix);
    ASSERT_TRUE(day && dark);
    // The approved images alone would not notice if both had been approved looking the same; this
    // requires the pages to change.
    EXPECT_FALSE(mira::platform::CompareImages(*day, *dark).matches);
    // The tablet pass follows within the same test, before TearDown, and has to start in day mode
    // for its own first images.
    QorPrefs::shared().set_nightMode(false);
    closeAll();
  }
}

}  // namespace
}  // namespace talvoreader::testing
