// The file list controller on both device profiles: the index thresholds and collation sections,
// folders first, the provider's order without the index, the empty-list text, search (middle of a
// name, another case, no accents) and the reload deferred while searching, the index's search
// symbol, rows changed in place, the initial selection; the collation against ICU's own order for
// en and de; edit mode, its titles and its end on the completed notification in every list; the
// swipe-edit row bookkeeping; the name-checked add-folder and rename prompts; delete and duplicate;
// the banner strip, the progress overlay and pull to refresh on the virtual clock; and scripted
// sessions compared with approved screenshots and walked for accessibility labels.
#include "reader_ios_src/MiraFileListViewController.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "../LocalizedText.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "LibraryTestSupport.h"
#include "Services/SVServices.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/EditEntryCellView.h"
#include "reader_ios_src/FileEntryCellView.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/MiraLocalFolderContentProvider.h"
#include "testkit/MainLoop.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"

namespace library_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;
using mira::ui::IndexPath;
using mira::ui::TableView;

// What the stub provider delivers when a list asks it.
MiraFileInfoArray& Delivery() {
  // One array shared by all stub providers. A test fills it before a list asks for its contents,
  // and the fixture clears it before and after each test so that nothing carries over.
  static MiraFileInfoArray contents;
  return contents;
}

class StubProvider : public MiraFolderContentsProviderBase, public MiraFolderContentsProvider {
 public:
  // Hands over whatever Delivery() holds at the moment of the request, within the same call.
  // Changing the array later has no effect on a list until it asks again.
  void generateFileList() override { fileListGenerated(Delivery()); }
  std::string folderName() const override { return "Stub"; }
};

// A file entry that opens nothing but records the opening, and can be told to fail its operations.
class FakeEntry : public QorMutableFileInfo {
 public:
  // The name doubles as path, display name and search text, so a test controls sorting, searching
  // and icons through this one argument.
  FakeEntry(std::string name, bool directory) : name_(std::move(name)), directory_(directory) {}
  void selectWithDestination(mira::ui::NavigationController*) override { ++opened; }
  Ref<mira::platform::Image> icon() const override {
    return directory_ ? UIImage_BuildingBlocks::imageNamed("m_folder") : MiraFileInfoUtils::fileBrowserImageForFileWithName(name_);
  }
  std::string name() const override { return name_; }
  std::string displayName() const override { return name_; }
  std::string path() const override { return "/fake/" + name_; }
  // A fixed date, like the fixed size below, keeps the drawn rows the same on every run for the
  // approved screenshots.
  std::optional<mira::platform::Date> displayDate() const override { return mira::platform::Date(1767225600); }
  uint32_t size() const override { return 1000; }
  bool isDirectory() const override { return directory_; }
  std::string searchableText() const override { return name_; }
  bool isRecentFileInfo() const override { return false; }
  bool canExport() const override { return true; }
  bool canMakeFolio() const override { return true; }
  bool canUpload() const override { return true; }
  bool canDelete() const override { return true; }
  // The failing path shows the file error before it reports the failure, so the alert count and
  // the list's reaction can both be checked. Either callback may be empty.
  void deleteWithSuccess(Success success, Failure failure) override {
    if (!deleteFails) {
      if (success) success();
      return;
    }
    const mira::platform::Error error{"test", 13, mira::platform::Value()};
    talvoreader::MiraApp::showFileError(error);
    if (failure) failure(error);
  }
  bool canRename() const override { return true; }
  // Calls neither callback and changes nothing. The rename tests work with local files on disk
  // instead.
  void renameWithFilename(const std::string&, Success, Failure) override {}
  // Counts the attempt even when it is set to fail, which lets a test tell an entry that failed
  // from one that was never tried.
  bool duplicate() override {
    ++duplicated;
    return !duplicateFails;
  }
  // Folders can be neither duplicated nor moved, while the other permissions are granted to both
  // kinds. Tests of mixed selections rest on this difference.
  bool canDuplicate() const override { return !directory_; }
  bool canMove() const override { return !directory_; }
  bool canMoveToPath(const std::string&) const override { return true; }
  bool moveToPath(const std::string&) override { return true; }
  bool filenameHasValidCharacters(const std::optional<std::string>&) const override { return true; }
  bool filenameIsValidLength(const std::string&) const override { return true; }
  bool filenameExists(const std::string&) const override { return false; }

  int opened = 0, duplicated = 0;
  bool deleteFails = false, duplicateFails = false;

 private:
  std::string name_;
  bool directory_;
};

Ref<FakeEntry> File(const std::string& name) { return mira::platform::make<FakeEntry>(name, false); }
Ref<FakeEntry> Folder(const std::string& name) { return mira::platform::make<FakeEntry>(name, true); }

// The answers a TestList gives to the controller's questions. The defaults turn on the index,
// search and editing; tests that address rows by position usually turn the index off, so that
// everything lies in section 0.
struct Options {
  bool index = true, search = true, edit = true, initialSelection = false, banner = false, local = false;
  int initialRow = 0;
  std::optional<std::string> folder;
};

class TestList : public MiraFileListViewController {
 public:
  // The base class is constructed before the options are stored, and a virtual call from its
  // constructor would not reach the overrides below. The options therefore count from the time the
  // object is complete.
  explicit TestList(Options o)
      : MiraFileListViewController(MiraFolder::initWithPath(o.folder), mira::ui::TableViewStyle::Plain), o_(o) {}
  ContentsProviderClass contentsProviderClass() const override {
    return o_.local ? providerClass<MiraLocalFolderContentProvider>() : providerClass<StubProvider>();
  }
  bool wantsIndex() const override { return o_.index; }
  bool wantsSearch() const override { return o_.search; }
  bool wantsEditMode() const override { return o_.edit; }
  bool wantsInitialSelection() const override { return o_.initialSelection; }
  int intialSelectionIndex() const override { return o_.initialRow; }
  bool wantsSeamLinkMarketingBanner() const override { return o_.banner; }
  std::optional<std::string> emptyListText() const override { return "No documents here yet"; }
  // As the documents list wires its cells: the swipe-edit row asks the list.
  Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath ip) override {
    auto cell = MiraFileListViewController::cellForRowAtIndexPath(table, ip);
    if (auto* edit = dynamic_cast<EditEntryCellView*>(cell.get())) {
      // The table holds the cells and the cells hold these blocks, so a strong reference to the
      // list would form a cycle. Each block takes a strong reference just for its own duration and
      // does nothing when the list is gone.
      mira::platform::Weak<TestList> weak(this);
      edit->shouldAllowSwipeEditBlock = [weak](EditEntryCellView* c) {
        auto self = weak.lock();
        return self && self->shouldAllowSwipeEditingOnCell(c);
      };
      // Cells are reused, and one that has been through here already has its editing view. Without
      // this test each reuse would add rename and delete again.
      if (!edit->editingView()) {
        edit->addAction([weak] { if (auto self = weak.lock()) self->renameFile(); }, this,
                        UIImage_BuildingBlocks::imageNamed("m_rename"), Text("IDS_RENAME_ACCESSIBILITY_LABEL"));
        edit->addAction([weak] { if (auto self = weak.lock()) self->deleteFile(); }, this,
                        UIImage_BuildingBlocks::imageNamed("m_xclose"), Text("IDS_DELETE_ACCESSIBILITY_LABEL"));
      }
    }
    return cell;
  }
  using MiraFileListViewController::addFolder;
  // Records the name and creates nothing, so the tests see what passed the checks. Declaring this
  // overload would hide the base's addFolder() without arguments, which is why the using
  // declaration above is needed.
  void addFolder(const std::string& name) override { addedFolders.push_back(name); }
  // As the documents list's edit item: the toolbar shows while editing.
  void enterEditMode() override {
    // The base goes first, so the list is already in edit mode when the toolbar is filled.
    MiraFileListViewController::enterEditMode();
    std::vector<Ref<mira::ui::BarButtonItem>> items;
    for (const char* key : {"IDS_CREATE_FOLDER_ACCESSIBILITY_LABEL", "IDS_RENAME_STR", "IDS_DELETE_STR"}) {
      items.push_back(mira::platform::make<mira::ui::BarButtonItem>(Text(key), nullptr));
      items.back()->accessibilityLabel = Text(key);
    }
    setToolbarItems(items, false);
    // Some tests make a list without a navigation controller; then there is no toolbar to show.
    if (navigationController()) navigationController()->setToolbarHidden(false, false);
  }
  std::vector<std::string> addedFolders;

 private:
  Options o_;
};

// Names spread over the alphabet (A, B, C ...), or all under one letter.
MiraFileInfoArray Entries(size_t n, bool oneLetter) {
  MiraFileInfoArray list;
  for (size_t i = 0; i < n; ++i) {
    // Cycles through A to E: the first names are "Aile 100.pdf", "Bile 101.pdf" up to "Eile
    // 104.pdf", then "Aile 105.pdf". Counting from 100 keeps the numbers at three digits, so the
    // order of the strings is the order of the numbers.
    const char letter = oneLetter ? 'M' : static_cast<char>('A' + (i % 5));
    list.push_back(File(std::string(1, letter) + "ile " + std::to_string(100 + i) + ".pdf"));
  }
  return list;
}

std::vector<std::string> Names(const MiraFileInfoArray& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e->name());
  return out;
}

// A window on the virtual clock in one device profile with a navigation controller whose root is
// the list under test.
class FileListTest : public toolkit_test::DeviceProfileTest {
 protected:
  // The records of alerts and analytics are shared by the whole process, so they are cleared here
  // and the tests can compare them with exact counts.
  void SetUp() override {
    screen_.emplace(GetParam());
    Delivery().clear();
    app().alerts.clear();
    QorAnalyticsReader::shared().clearTracked();
  }
  void TearDown() override {
    // Alerts are cancelled first, while the list that put them up still exists. The second of time
    // afterwards lets dismissals and delayed blocks finish before the views go.
    for (auto* a : mira::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
    run(1000);
    if (nav_) {
      nav_->view()->removeFromSuperview();
      nav_ = nullptr;
    }
    list = nullptr;
    screen_.reset();
    Delivery().clear();
  }
  mira::ui::Window& window() { return *screen_->window; }
  // Time passes and a frame is drawn (which lays the windows out).
  void run(double ms = 0) {
    // Advancing the clock fires the timers and animation steps that fall due. With 0 the call just
    // lays the windows out.
    mira::platform::Clock::shared().advance(ms);
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }

  // Shows a list of `entries` (delivered at once) in the window.
  TestList* show(Options o, MiraFileInfoArray entries = {}) {
    // Taken before the entries are moved into the delivery, since the array may be empty
    // afterwards.
    const size_t expected = entries.size();
    // Set before the list is made, because showing the list makes it ask the provider.
    Delivery() = std::move(entries);
    list = mira::platform::make<TestList>(o);
    list->navigationItem()->title = "Documents";
    nav_ = mira::platform::make<mira::ui::NavigationController>(list.get());
    mira::ui::SetRootViewController(window(), nav_.get());
    run(500);
    // The entries arrive from the listing's own thread: on a loaded machine later than the virtual
    // half second above.
    if (expected > 0) {
      // Waits on the real main loop until the sections together hold the expected number of rows.
      // An empty delivery cannot be told from one that has not come yet, so for it there is no
      // waiting.
      EXPECT_TRUE(mira::testkit::RunMainLoopUntil([&] {
        size_t listed = 0;
        for (const auto& section : list->fileList()) listed += section.size();
        return listed >= expected;
      }));
      run(100);
    }
    // The pointer is not owned by the caller: the fixture's reference keeps the list alive until
    // TearDown or the next show.
    return list.get();
  }
  TableView& table() { return *list->tableView(); }
  TableView& results() { return *list->searchController()->searchResultsTableView(); }
  // The middle of a row of the main table, in window coordinates.
  mira::platform::Point rowPoint(IndexPath ip) {
    // A touch can reach a row only on the screen, so the row is scrolled into view first and laid
    // out before its rectangle is read. This may move the content, so points obtained earlier can
    // be out of date and each touch asks for its own.
    table().scrollToRowAtIndexPath(ip, mira::ui::TableViewScrollPosition::None, false);
    table().layoutIfNeeded();
    const mira::platform::Rect r = table().convertRectToView(table().rectForRowAtIndexPath(ip), nullptr);
    return {r.midX() - 60, r.midY()};
  }
  std::vector<std::vector<std::string>> sectionNames() {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : list->fileList()) out.push_back(Names(s));
    return out;
  }
  // Works during a search too, where it replaces the text. The results table is reloaded by hand
  // so that its rows can be counted at once.
  void search(const std::string& text) {
    list->searchController()->setActive(true, false);
    list->searchController()->searchBar()->setText(text);
    results().reloadData();
  }
  // Asks the controller as the data source, with the results table as the asking table, and adds
  // up all sections.
  int resultRows() {
    int n = 0;
    for (int s = 0; s < list->numberOfSectionsInTableView(results()); ++s) n += list->numberOfRowsInSection(results(), s);
    return n;
  }
  mira::ui::AlertView* topAlert() {
    auto alerts = mira::ui::AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
  // Types into the alert's field as a person would (the enabler follows each change).
  void typeInAlert(const std::string& text) {
    // Needs an alert with a text field in front. The old text is deleted character by character,
    // so the field ends up empty when the new text is empty as well.
    mira::ui::AlertTextField* field = topAlert()->textFieldAtIndex(0);
    while (!field->text().empty()) field->deleteBackward();
    field->insertText(text);
  }
  // Needs a visible alert. The half second afterwards lets a follow-up alert appear, which the
  // tests then find with topAlert().
  void tapAlertButton(int index) {
    topAlert()->dismissWithClickedButtonIndex(index, false);
    run(500);
  }
  void play(const std::string& script) {
    mira::testkit::PlayScriptWithApprovedShots(window(), script, "tests/src/iOS/library/approved", GetParam());
  }

  Ref<TestList> list;
  Ref<mira::ui::NavigationController> nav_;
};

// --- contents, sections and index ---

TEST_P(FileListTest, TheIndexNeedsEnoughEntriesAndTwoNonEmptySections) {
  // The number of entries from which the index may appear: 14 on a tablet, 12 on a phone.
  const int threshold = tablet() ? 14 : 12;
  struct Case {
    size_t count;
    bool oneLetter;
    bool index;
  };
  // One entry too few, enough entries that all fall under M, and enough entries under five
  // letters. Just the last case meets both conditions.
  const Case cases[] = {{size_t(threshold - 1), false, false}, {size_t(threshold), true, false}, {size_t(threshold), false, true}};
  show({});
  EXPECT_EQ(list->minFilesToShowIndex(), threshold);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + (c.oneLetter ? " under one letter" : " spread"));
    // Delivers straight to the controller as the provider would, so the result can be checked
    // without waiting for a listing.
    list->folderContentsProvider(list->contentsProvider(), Entries(c.count, c.oneLetter));
    EXPECT_EQ(list->showingIndex(), c.index);
    // Without the index there is one flat section, still sorted, with neither header nor index
    // titles. Comparing bytes is good enough here, as the made-up names differ in a capital letter
    // and three digits.
    if (!c.index) {
      ASSERT_EQ(list->fileList().size(), 1u);
      auto names = Names(list->fileList()[0]);
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
      EXPECT_FALSE(list->sectionIndexTitlesForTableView(table()));
      EXPECT_FALSE(list->titleForHeaderInSection(table(), 0));
      continue;
    }
    const auto& titles = list->collationSectionTitles();
    // With the index there is a section for each title of the alphabet, empty ones included, so
    // that a title's position is also its section number.
    ASSERT_EQ(list->fileList().size(), titles.size());
    EXPECT_EQ(table().numberOfSections(), int(titles.size()));
    for (size_t s = 0; s < titles.size(); ++s) {
      const bool filled = !list->fileList()[s].empty();
      // The entries begin with A to E, which are the first five sections. The empty ones keep
      // their place but return no header, so no bare letters are drawn.
      EXPECT_EQ(filled, s < 5) << titles[s];
      EXPECT_EQ(list->titleForHeaderInSection(table(), int(s)), filled ? std::optional(titles[s]) : std::nullopt);
    }
    const auto index = list->sectionIndexTitlesForTableView(table());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->front(), mira::ui::TableViewIndexSearch);
    // The search symbol comes first and has no section of its own, so the index is one longer than
    // the titles.
    EXPECT_EQ(index->size(), titles.size() + 1);
    // The results table has neither headers nor an index.
    EXPECT_FALSE(list->sectionIndexTitlesForTableView(results()));
    EXPECT_FALSE(list->titleForHeaderInSection(results(), 0));
  }
}

TEST_P(FileListTest, FoldersComeFirstInEverySectionEachInCollationOrder) {
  MiraFileInfoArray entries = {File("beta.pdf"), Folder("Bravo"), File("Alpha.pdf"), Folder("archive"), File("Älter.pdf"),
                               File("apple.pdf"), Folder("Attic"), File("Berlin.pdf"), Folder("bin")};
  // Brings the list to 17 entries, above both thresholds. Under A it adds the numbers 100 and 105,
  // under B 101 and 106.
  for (const auto& e : Entries(8, false)) entries.push_back(e);
  show({}, entries);
  ASSERT_TRUE(list->showingIndex());
  const auto names = sectionNames();
  // Folders precede files even where the alphabet says otherwise: "Attic" stands before "Aile
  // 100.pdf". Within the files, "Älter.pdf" is sorted as if it began with a plain A, between
  // "Alpha.pdf" and "apple.pdf".
  EXPECT_EQ(names[0], (std::vector<std::string>{"archive", "Attic", "Aile 100.pdf", "Aile 105.pdf", "Alpha.pdf",
                                                "Älter.pdf", "apple.pdf"}));
  EXPECT_EQ(names[1], (std::vector<std::string>{"bin", "Bravo", "Berlin.pdf", "beta.pdf", "Bile 101.pdf", "Bile 106.pdf"}));
  // Without the index: one section, folders first.
  list->folderContentsProvider(list->contentsProvider(), {File("b.pdf"), Folder("Z"), File("a.pdf"), Folder("Y")});
  // Four entries are too few for the index, so this is the single flat section, sorted in the same
  // way with Y and Z ahead of a and b.
  EXPECT_EQ(sectionNames(), (std::vector<std::vector<std::string>>{{"Y", "Z", "a.pdf", "b.pdf"}}));
}

TEST_P(FileListTest, AListWithoutTheIndexKeepsTheProvidersOrder) {
  Options o;
  o.index = false;
  const MiraFileInfoArray entries = {File("zeta.pdf"), Folder("Folder"), File("alpha.pdf"), File("Mid.pdf")};
  // 24 entries are above both thresholds and spread over several letters, so it is the option
  // alone that keeps the index away.
  MiraFileInfoArray many = entries;
  for (const auto& e : Entries(20, false)) many.push_back(e);
  show(o, many);
  EXPECT_FALSE(list->showingIndex());
  ASSERT_EQ(list->fileList().size(), 1u);
  // The order of delivery is kept as it is: "zeta.pdf" stays in front and the folder is not moved
  // up.
  EXPECT_EQ(Names(list->fileList()[0]), Names(many));
  EXPECT_EQ(table().numberOfRowsInSection(0), int(many.size()));
}

TEST_P(FileListTest, AnEmptyDeliveryShowsTheEmptyListTextUntilEntriesArrive) {
  show({});
  EXPECT_EQ(table().separatorStyle, mira::ui::TableViewCellSeparatorStyle::None);
  ASSERT_NE(table().backgroundView(), nullptr);
  ASSERT_EQ(table().backgroundView()->subviews().size(), 1u);
  // The label gets its frame during layout, and its width is read below.
  table().layoutIfNeeded();
  auto* label = dynamic_cast<mira::ui::Label*>(table().backgroundView()->subviews()[0].get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "No documents here yet");
  // Zero lines means no limit, so a long text wraps within the 275 points checked next.
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_EQ(label->frame().size.width, 275);
  // The first entry removes the background view and brings the separators back; both have to be
  // undone together, or the text would stay behind the rows.
  list->folderContentsProvider(list->contentsProvider(), {File("a.pdf")});
  EXPECT_EQ(table().separatorStyle, mira::ui::TableViewCellSeparatorStyle::SingleLine);
  EXPECT_EQ(table().backgroundView(), nullptr);
}

TEST_P(FileListTest, SearchFindsTheMiddleOfANameInAnyCaseAndWithoutAccents) {
  show({}, {File("Résumé Final.pdf"), File("notes.txt"), Folder("Über uns"), File("Quarterly.pdf")});
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  // "SUME" lies inside "Résumé" and differs from it in case and accent at once. Empty text finds
  // nothing at all, rather than every entry.
  const Case cases[] = {{"SUME", {"Résumé Final.pdf"}},
                        {"resume", {"Résumé Final.pdf"}},
                        {"uber", {"Über uns"}},
                        {"TERL", {"Quarterly.pdf"}},
                        {"", {}},
                        {"xyz", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    search(c.text);
    std::vector<std::string> found;
    // Reads the results through the same lookup that serves the table's rows, and the count below
    // confirms that the number of rows agrees with it.
    for (int s = 0; s < list->numberOfSectionsInTableView(results()); ++s) {
      for (const auto& e : list->tableViewArrayForSection(results(), s)) found.push_back(e->name());
    }
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(resultRows(), int(c.found.size()));
  }
}

TEST_P(FileListTest, ContentsArrivingDuringASearchWaitForItsEndOnlyWithTheIndex) {
  for (bool index : {true, false}) {
    SCOPED_TRACE(index ? "index" : "no index");
    Options o;
    o.index = index;
    show(o, Entries(20, false));
    ASSERT_EQ(list->showingIndex(), index);
    // With the index this is the section for A, which holds 4 of the 20 entries; without it, all
    // 20.
    const int before = table().numberOfRowsInSection(0);
    search("ile");
    // 25 entries put 5 under A, so a table that reloaded too early would show 5 instead of 4 in
    // the indexed case.
    list->folderContentsProvider(list->contentsProvider(), Entries(25, false));
    EXPECT_EQ(list->reloadDeferredUntilEndSearch(), index);
    EXPECT_EQ(table().numberOfRowsInSection(0), index ? before : 25);
    // All the names contain "ile", so the results grow from 20 to 25 even while the main table
    // waits.
    EXPECT_GT(resultRows(), 20);  // the results follow at once
    list->searchController()->setActive(false, false);
    // Ending the search carries out the reload that was put off, and clears the flag. Section 0
    // then has the row count of the new contents in both cases.
    run(500);
    EXPECT_FALSE(list->reloadDeferredUntilEndSearch());
    EXPECT_EQ(table().numberOfRowsInSection(0), index ? int(list->fileList()[0].size()) : 25);
  }
}

TEST_P(FileListTest, TheIndexSearchSymbolScrollsToTheSearchBarAndToNoSection) {
  // 60 entries make the table long enough to be scrolled down by 900 points before the symbol is
  // used.
  show({}, Entries(60, false));
  ASSERT_TRUE(list->showingIndex());
  table().setContentOffset({0, 900});
  // -1 tells the table not to go to a section. The method has scrolled by itself to the very top,
  // where the offset is minus the top inset.
  EXPECT_EQ(list->sectionForSectionIndexTitle(table(), mira::ui::TableViewIndexSearch, 0), -1);
  EXPECT_EQ(table().contentOffset().y, -table().contentInset().top);
  // Other titles are shifted past the symbol.
  EXPECT_EQ(list->sectionForSectionIndexTitle(table(), "C", 3), 2);
}

TEST_P(FileListTest, RemovingTheLastRowOfASectionRemovesTheSectionOnlyWhenAsked) {
  Options o;
  o.index = false;
  show(o, {File("a.pdf")});
  // The contents are set past the provider, so the table has to be reloaded; otherwise it would
  // remove rows against counts it does not have.
  list->setFileList({{File("a.pdf")}, {File("b.pdf")}, {File("c.pdf")}});
  table().reloadData();
  // Index paths are section first, then row. With false the emptied section stays, so "c.pdf" is
  // still in section 2 for the next removal.
  list->removeObjectAtIndexPath({1, 0}, false);
  EXPECT_EQ(sectionNames(), (std::vector<std::vector<std::string>>{{"a.pdf"}, {}, {"c.pdf"}}));
  EXPECT_EQ(table().numberOfSections(), 3);
  list->removeObjectAtIndexPath({2, 0}, true);
  EXPECT_EQ(sectionNames(), (std::vector<std::vector<std::string>>{{"a.pdf"}, {}}));
  EXPECT_EQ(table().numberOfSections(), 2);
  // Inserting at the front and then at position 1 gives n, m, a. The empty section left from above
  // is no longer there after the two inserts.
  list->insertObjectAtIndexPath(File("n.pdf"), {0, 0});
  list->insertObjectAtIndex(File("m.pdf"), 1);
  EXPECT_EQ(sectionNames(), (std::vector<std::vector<std::string>>{{"n.pdf", "m.pdf", "a.pdf"}}));
  list->removeObjectAtIndex(0);
  EXPECT_EQ(sectionNames(), (std::vector<std::vector<std::string>>{{"m.pdf", "a.pdf"}}));
}

TEST_P(FileListTest, TheInitialSelectionNeedsARowInSectionZero) {
  Options o;
  o.index = false;
  o.search = false;
  o.initialSelection = true;
  o.initialRow = 1;
  // Row 1 is asked for but nothing is there, so nothing may be selected. The wish is kept and
  // fulfilled by the delivery below, which has two rows.
  show(o, {});
  EXPECT_FALSE(table().indexPathForSelectedRow());
  list->folderContentsProvider(list->contentsProvider(), {File("a.pdf"), File("b.pdf")});
  EXPECT_EQ(table().indexPathForSelectedRow(), (IndexPath{0, 1}));
  // The table controller would otherwise drop the selection whenever the view appears.
  EXPECT_FALSE(list->tableViewController()->clearsSelectionOnViewWillAppear);
}

TEST_P(FileListTest, ATapOpensTheEntryOfTheTappedRow) {
  Options o;
  o.index = false;
  // The references are kept so that the counters of both entries can be read after the tap.
  auto a = File("a.pdf"), b = File("b.pdf");
  show(o, {a, b});
  mira::platform::TestDriver(window()).tap(rowPoint({0, 1}));
  run(500);
  EXPECT_EQ(a->opened, 0);
  EXPECT_EQ(b->opened, 1);
  // The list has rows 0 and 1. A path beyond the end gives null rather than reading past the
  // array.
  EXPECT_EQ(list->tableViewFileInfoForIndexPath(table(), {0, 2}), nullptr);
}

// --- edit mode ---

TEST_P(FileListTest, EditModeTitlesFollowTheSelection) {
  Options o;
  o.index = false;
  show(o, Entries(6, false));
  list->enterEditMode();
  run(500);
  EXPECT_TRUE(table().isEditing());
  EXPECT_TRUE(table().allowsMultipleSelectionDuringEditing);
  // The search bar is dimmed while editing; leaving edit mode sets it back to 1.
  EXPECT_NEAR(list->searchController()->searchBar()->alpha(), 0.2, 1e-6);
  // With nothing selected there is no array at all, not an empty one, so callers have to test the
  // optional before using it.
  EXPECT_FALSE(list->selectedFileInfoArray());
  mira::platform::TestDriver driver(window());
  std::vector<std::string> titles;
  // Each tap adds a row to the selection. The title is taken after every tap to catch both the
  // singular for one file and the plural from two on.
  for (int row = 0; row < 5; ++row) {
    driver.tap(rowPoint({0, row}));
    run(300);
    titles.push_back(list->navigationItem()->title);
  }
  EXPECT_EQ(titles[0], "1 file chosen");
  EXPECT_EQ(titles[4], "5 files chosen");
  ASSERT_TRUE(list->selectedFileInfoArray());
  EXPECT_EQ(list->selectedFileInfoArray()->size(), 5u);
  // Tapping the same rows again takes them out of the selection, and the title goes back to the
  // request to choose files.
  for (int row = 0; row < 5; ++row) {
    driver.tap(rowPoint({0, row}));
    run(300);
  }
  EXPECT_EQ(list->navigationItem()->title, Text("IDS_FILE_BROWSER_SELECT_FILES"));
  EXPECT_EQ(MiraFileListViewController::titleForSelectedFiles(0), "Choose files");
}

TEST_P(FileListTest, EveryCompletedNotificationEndsEditModeInEveryList) {
  Options o;
  o.index = false;
  show(o, Entries(3, false));
  // For the two further lists made here; show had put three entries into the delivery for the
  // first one.
  Delivery() = Entries(2, false);
  auto other = mira::platform::make<TestList>(o);
  // Asking for the view loads it, with its table, although this list is never put into a window.
  other->view();
  // A list that has not entered edit mode. It must stay as it is and must not add a completion of
  // its own.
  auto notEditing = mira::platform::make<TestList>(o);
  notEditing->view();
  std::vector<std::string> log;
  toolkit_test::NotificationLog watch(log, {{MiraFileListViewControllerConstants::notificationEditOperationStarted(), "started"},
                                            {MiraFileListViewControllerConstants::notificationEditOperationCompleted(), "completed"}});
  list->enterEditMode();
  other->enterEditMode();
  EXPECT_EQ(log, (std::vector<std::string>{"started", "started"}));
  log.clear();
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted());
  run(500);
  EXPECT_FALSE(list->tableView()->isEditing());
  EXPECT_FALSE(other->tableView()->isEditing());
  EXPECT_FALSE(notEditing->tableView()->isEditing());
  EXPECT_FALSE(list->tableView()->allowsMultipleSelectionDuringEditing);
  EXPECT_EQ(list->searchController()->searchBar()->alpha(), 1.0);
  // The posted one and each list's own on leaving.
  EXPECT_EQ(log, (std::vector<std::string>{"completed", "completed", "completed"}));
  // Resigning active ends it too.
  list->enterEditMode();
  // Checked without running any time: edit mode ends within the notification itself, before the
  // application is suspended.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      mira::platform::Application::kWillResignActiveNotification);
  EXPECT_FALSE(list->tableView()->isEditing());
}

TEST_P(FileListTest, OnlyOneSwipeRowOpensPerListAndNoneInEditMode) {
  Options o;
  o.index = false;
  show(o, Entries(4, false));
  const double w = window().bounds().size.width;
  // Drags 200 points to the left from near the right edge, waits for the row to settle and returns
  // the row's cell, or null if it is of another class.
  auto swipe = [&](int row) {
    const auto p = rowPoint({0, row});
    mira::platform::TestDriver(window()).flick({w - 20, p.y}, {w - 220, p.y});
    run(500);
    return dynamic_cast<EditEntryCellView*>(table().cellForRowAtIndexPath({0, row}));
  };
  EditEntryCellView* first = swipe(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->editViewShown());
  EXPECT_EQ(list->selectedSingleFileEditCell(), first);
  // The swipe on another row is refused (the touch closes the open row on its way).
  EditEntryCellView* second = swipe(1);
  EXPECT_FALSE(second->editViewShown());
  EXPECT_FALSE(list->selectedSingleFileEditCell() == second);
  // A second row that opens while one is recorded is closed at once; the recorded one stays.
  ASSERT_TRUE(swipe(0)->editViewShown());
  EXPECT_EQ(list->selectedSingleFileEditCell(), first);
  // Posted by hand as if the second row had opened on its own, which the refused swipe above did
  // not bring about.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      EditEntryCellViewConstants::notificationFileEntryCellSelectedForEdit(), second);
  EXPECT_EQ(list->selectedSingleFileEditCell(), first);
  // The rule behind the refusal: while a row is recorded, swiping is allowed on that row and
  // refused on the others.
  EXPECT_FALSE(list->shouldAllowSwipeEditingOnCell(second));
  EXPECT_TRUE(list->shouldAllowSwipeEditingOnCell(first));
  // Closing the row also clears the record, which is what lets the swipe on the second row succeed
  // next.
  first->cancelEditingWithAnimation(false);
  run(500);
  EXPECT_EQ(list->selectedSingleFileEditCell(), nullptr);
  EXPECT_TRUE(swipe(1)->editViewShown());
  second->cancelEditingWithAnimation(false);
  run(500);
  list->enterEditMode();
  // No row is recorded any more, so the refusal here comes from edit mode.
  EXPECT_FALSE(list->shouldAllowSwipeEditingOnCell(first));
}

TEST_P(FileListTest, ATabletListLeavesEditModeWhenItDisappearsAPhoneListKeepsIt) {
  Options o;
  o.index = false;
  show(o, Entries(3, false));
  list->enterEditMode();
  run(500);
  auto next = mira::platform::make<mira::ui::ViewController>();
  // Pushing another controller makes the list disappear without destroying it, so its state can
  // still be read.
  nav_->pushViewController(next.get(), false);
  run(500);
  EXPECT_EQ(list->tableView()->isEditing(), !tablet());
}

TEST_P(FileListTest, SingleFileOperationsNeedAnOpenRowAndCloseIt) {
  Options o;
  o.index = false;
  show(o, Entries(3, false));
  std::vector<std::string> log;
  toolkit_test::NotificationLog watch(log, {{MiraFileListViewControllerConstants::notificationFileEntryExitEditMode(), "exit"}});
  // These operations act on the row opened by a swipe. Without one they return with no
  // notification and no alert.
  list->exportFile();
  list->convertToPDFFile();
  list->deleteFile();
  EXPECT_TRUE(log.empty());  // no open row: nothing happens
  EXPECT_EQ(topAlert(), nullptr);
  const double w = window().bounds().size.width;
  // One round for each operation. Each needs its own swipe, because the operation closes the row
  // it works on.
  for (int op = 0; op < 2; ++op) {
    const auto p = rowPoint({0, 0});
    mira::platform::TestDriver(window()).flick({w - 20, p.y}, {w - 220, p.y});
    run(500);
    ASSERT_NE(list->selectedSingleFileEditCell(), nullptr);
    if (op == 0) {
      list->exportFile();
    } else {
      list->convertToPDFFile();
    }
    run(500);
    EXPECT_EQ(list->selectedSingleFileEditCell(), nullptr);
    // The export workflow goes on to its options screen; it is closed before the next row opens.
    if (nav_->presentedViewController()) {
      nav_->dismissViewControllerAnimated(false);
      run(300);
    }
  }
  // One notification for each round, so each operation announces the closing exactly once.
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "exit"}));
}

TEST_P(FileListTest, DuplicatingStopsAtTheFirstFailureAndStillEndsEditMode) {
  Options o;
  o.index = false;
  auto a = File("a.pdf"), b = File("b.pdf"), c = File("c.pdf");
  b->duplicateFails = true;
  show(o, {a, b, c});
  list->enterEditMode();
  // Called on the class, not on this list. The list is reached through the notification that ends
  // edit mode, and no time is run before the check.
  MiraFileListViewController::duplicateFiles({a, b, c});
  EXPECT_EQ(a->duplicated, 1);
  EXPECT_EQ(b->duplicated, 1);
  // The failure of b stops the run: a has been duplicated, b was tried and c was not touched.
  // Nothing is recorded for analytics in that case.
  EXPECT_EQ(c->duplicated, 0);
  EXPECT_TRUE(QorAnalyticsReader::shared().tracked().empty());
  EXPECT_FALSE(table().isEditing());
}

TEST_P(FileListTest, CanTestsLookAtEverySelectedEntry) {
  Options o;
  o.index = false;
  show(o, {File("a.pdf"), Folder("Box"), File("c.pdf")});
  // With an empty selection no entry objects, so the answer is yes.
  EXPECT_TRUE(list->canDuplicateFiles());  // nothing selected
  list->enterEditMode();
  mira::platform::TestDriver driver(window());
  driver.tap(rowPoint({0, 1}));
  driver.tap(rowPoint({0, 2}));
  run(300);
  // The fake folder grants the permissions for services, so the mixed selection passes here and is
  // refused below for duplicating and moving.
  EXPECT_TRUE(list->canPerformServicesOnFiles());
  // The folder is first in the list: it can be neither duplicated nor moved.
  EXPECT_FALSE(list->canDuplicateFiles());
  EXPECT_FALSE(list->canMoveFiles());
}

// --- swipe to delete ---

TEST_P(FileListTest, AFailedSwipeToDeleteShowsTheFileErrorAndTheRowComesBack) {
  Options o;
  o.index = false;
  auto stuck = File("stuck.pdf");
  stuck->deleteFails = true;
  auto gone = File("gone.pdf");
  // Without the index the order of delivery is kept: the deletable entry is row 0 and the stuck
  // one moves up to row 0 after the first deletion.
  show(o, {gone, stuck});
  EXPECT_TRUE(list->canEditRowAtIndexPath(table(), {0, 0}));
  // A deletion that works takes the row away at once.
  list->commitEditingStyle(table(), mira::ui::TableViewCellEditingStyle::Delete, {0, 0});
  // The provider must no longer deliver the deleted entry; otherwise it would return when the list
  // is made again after the failure.
  Delivery() = {stuck};
  EXPECT_EQ(table().numberOfRowsInSection(0), 1);
  list->commitEditingStyle(table(), mira::ui::TableViewCellEditingStyle::Delete, {0, 0});
  // The entry itself shows the error. A single alert means that the controller does not report the
  // same failure a second time.
  ASSERT_EQ(app().alerts.size(), 1u);
  run(100);
  // The row is back once the failure has been handled, so the table agrees with what still exists.
  EXPECT_EQ(table().numberOfRowsInSection(0), 1);
  EXPECT_EQ(Names(list->fileList()[0]), std::vector<std::string>{"stuck.pdf"});
  // The results table offers no swipe to delete.
  search("stuck");
  EXPECT_FALSE(list->canEditRowAtIndexPath(results(), {0, 0}));
}

// --- the banner strip, the overlay, pull to refresh ---

Ref<mira::ui::View> Banner(double height) {
  // The tests look at the height. A plain view with a background stands in for any banner the
  // controller may be given.
  auto view = mira::platform::make<mira::ui::View>(mira::platform::Rect::make(0, 0, 320, height));
  view->setBackgroundColor(mira::platform::Color::rgba(0.2, 0.4, 0.8, 1));
  return view;
}

TEST_P(FileListTest, BannerChangesOpenAndCloseTheStripOnTheClock) {
  Options o;
  o.banner = true;
  show(o, Entries(3, false));
  EXPECT_EQ(list->bannerView(), nullptr);  // signed out, not streaming: no banner
  // The strip's height is governed by this constraint. The tests compare its constant, which jumps
  // to the target, with the frame, which follows the animation.
  mira::ui::LayoutConstraint* height = list->bannerContainerViewHeightConstraint();
  // The first banner opens the strip at once.
  auto first = Banner(50);
  list->setBannerView(first);
  // No time passes in these two frames, so an animated opening would not have reached 50 yet.
  run(0);
  run(0);
  EXPECT_EQ(first->superview(), list->bannerContainerView());
  EXPECT_EQ(height->constant(), 50);
  EXPECT_EQ(list->bannerContainerView()->frame().size.height, 50);
  // Same height: shown without animation.
  auto same = Banner(50);
  list->setBannerView(same);
  run(0);
  run(0);
  // The new banner takes the place of the old one at once, since the strip does not have to change
  // its height.
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(same->superview(), list->bannerContainerView());
  // Another height: the strip closes over a quarter of a second, then opens to the new height.
  auto tall = Banner(80);
  list->setBannerView(tall);
  // The constant drops to 0 immediately, but the old banner stays in the strip while it closes. At
  // 200 ms it is still there; at 300 ms, past the quarter second, it is gone and the constant is
  // 80.
  EXPECT_EQ(height->constant(), 0);
  run(200);
  EXPECT_EQ(same->superview(), list->bannerContainerView());
  run(100);
  EXPECT_EQ(same->superview(), nullptr);
  EXPECT_EQ(height->constant(), 80);
  run(300);
  EXPECT_EQ(list->bannerContainerView()->frame().size.height, 80);
  // The view around the table starts where the strip ends, so the rows are pushed down and not
  // covered.
  EXPECT_EQ(table().superview()->frame().origin.y, 80);
  // While streaming is being switched, notifications leave the banner alone; once settled the
  // stand-ins' answer (no banner) closes the strip over a quarter of a second.
  for (int state : {SVServicesManager::EnablingInProgress, SVServicesManager::DisablingInProgress}) {
    SVServicesManager::shared().setQsfDocumentsStreamingEnabledState(state);
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        SVServicesManager::notificationDocumentsStreamingStatusChanged());
    run(600);
    EXPECT_EQ(list->bannerView(), tall.get());
  }
  SVServicesManager::shared().setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      SVServicesManager::notificationQsfVisibilityChanged());
  // The property is empty at once, while the view itself leaves the strip after the animation:
  // still present at 200 ms, removed at 300 ms.
  EXPECT_EQ(list->bannerView(), nullptr);
  run(200);
  EXPECT_EQ(tall->superview(), list->bannerContainerView());
  run(100);
  EXPECT_EQ(tall->superview(), nullptr);
  EXPECT_EQ(list->bannerContainerView()->frame().size.height, 0);
}

TEST_P(FileListTest, EditModeAndSearchCollapseTheStripAndRestoreIt) {
  Options o;
  o.index = false;
  o.banner = true;
  show(o, Entries(3, false));
  list->setBannerView(Banner(40));
  run(500);
  list->enterEditMode();
  run(500);
  // The banner is not given up, just hidden; leaving edit mode brings the same 40 points back. The
  // search below goes through the same two steps.
  EXPECT_EQ(list->bannerContainerView()->frame().size.height, 0);
  list->exitEditMode();
  run(500);
  EXPECT_EQ(list->bannerContainerView()->frame().size.height, 40);
  list->searchController()->setActive(true, false);
  run(500);
  EXPECT_EQ(list->bannerContainerView()->frame().size.height, 0);
  list->searchController()->setActive(false, false);
  run(500);
  list->view()->layoutIfNeeded();
  EXPECT_EQ(list->bannerContainerView()->frame().size.height, 40);
}

// The strip closing as edit mode begins and opening as it ends leaves the rows where they are on
// screen: at the top a gap takes the strip's place until the content scrolls over it; scrolled
// down, the content itself moves.
TEST_P(FileListTest, EditModeKeepsTheRowsWhereTheyAreAsTheStripClosesAndOpens) {
  Options o;
  o.index = false;
  o.banner = true;
  show(o, Entries(40, false));
  list->setBannerView(Banner(40));
  run(500);
  const IndexPath row = IndexPath::indexPathForRow(3, 0);
  // Where the row is by its final layout, in window coordinates. It does not see animations in
  // progress, so the drawn position is measured separately.
  const auto rowTop = [&] { return table().convertRectToView(table().rectForRowAtIndexPath(row), nullptr).origin.y; };
  // Where the row is seen while the strip moves: the layers' values of the moment, from the table up.
  const auto seenTop = [&] {
    // Adds up the way from the row to the window. A layer's position is its middle, so half the
    // height is taken off to get the top, and the bounds origin is taken off for scrolling. A
    // table centred at 340 with height 600, scrolled by 120, contributes 340 - 300 - 120 = -80.
    double y = 0;
    for (mira::ui::View* v = table().cellForRowAtIndexPath(row); v; v = v->superview()) {
      const mira::ui::LayerState p = v->layer()->presentation();
      y += p.position.y - p.bounds.size.height / 2 - p.bounds.origin.y;
    }
    return y;
  };
  const double baseInset = table().contentInset().top;
  // The strip is 40 high. Scrolled by 0, 25 and 120 the gap has to be 40, 15 and 0: what has been
  // scrolled already can be taken from the content, and just the rest needs a gap.
  for (const double scrolled : {0.0, 25.0, 120.0}) {
    SCOPED_TRACE(scrolled);
    // The topmost position is an offset of minus the inset, so the scrolled distance is counted
    // from there.
    table().setContentOffset({0, scrolled - baseInset});
    run(100);
    const double before = rowTop();
    list->enterEditMode();
    // Twelve steps of 30 ms make 360 ms, longer than the closing takes, so every phase of it is
    // looked at. The layout position must match exactly; the drawn one is allowed half a point.
    for (int step = 0; step < 12; ++step) {
      run(30);
      EXPECT_EQ(rowTop(), before);
      EXPECT_NEAR(seenTop(), before, 0.5) << "while the strip closes";
    }
    EXPECT_EQ(list->bannerContainerView()->frame().size.height, 0);
    EXPECT_EQ(list->rowsGap(), std::max(0.0, 40 - scrolled));
    if (scrolled == 0) {
      // Scrolling over the gap closes it as far as it went, and it stays closed on the way back.
      table().setContentOffset({0, table().contentOffset().y + 15});
      // 40 minus the 15 just scrolled. Going back and forth over the same 15 points leaves it at
      // 25, since the gap shrinks with new ground alone and does not grow again.
      EXPECT_EQ(list->rowsGap(), 25);
      table().setContentOffset({0, table().contentOffset().y - 15});
      EXPECT_EQ(list->rowsGap(), 25);
      table().setContentOffset({0, table().contentOffset().y + 15});
      EXPECT_EQ(list->rowsGap(), 25);
    }
    // Measured again, because the scrolling in the first round has moved the row since the earlier
    // measurement.
    const double inEditMode = rowTop();
    list->exitEditMode();
    run(500);
    EXPECT_EQ(list->bannerContainerView()->frame().size.height, 40);
    EXPECT_EQ(rowTop(), inEditMode);
    EXPECT_EQ(list->rowsGap(), 0);
    // The gap may not leave a trace in the inset, or the next round would start from a different
    // top.
    EXPECT_EQ(table().contentInset().top, baseInset);
  }
}

TEST_P(FileListTest, TheProgressOverlayHoldsTouchesOffTheList) {
  Options o;
  o.index = false;
  auto a = File("a.pdf");
  show(o, {a});
  list->showProgressController();
  list->showProgressController();  // replaces the first
  run(100);
  // Two calls to show it are followed by a single dismissal below, so the second overlay must not
  // leave the first one behind.
  ASSERT_NE(list->progressController(), nullptr);
  EXPECT_TRUE(list->progressController()->visible());
  mira::platform::TestDriver(window()).tap(rowPoint({0, 0}));
  run(300);
  // The touch lands on the overlay, so the row under it does not open. The same tap after the
  // dismissal does open it, which shows that the point was right.
  EXPECT_EQ(a->opened, 0);
  list->dismissProgressController();
  EXPECT_EQ(list->progressController(), nullptr);
  mira::platform::TestDriver(window()).tap(rowPoint({0, 0}));
  run(300);
  EXPECT_EQ(a->opened, 1);
}

TEST_P(FileListTest, PullToRefreshFollowsItsPropertyAndEndsOnTheNextDelivery) {
  Options o;
  o.index = false;
  show(o, Entries(3, false));
  EXPECT_EQ(list->tableViewController()->refreshControl(), nullptr);
  list->setWantsPullToRefresh(true);
  mira::ui::RefreshControl* control = list->tableViewController()->refreshControl();
  ASSERT_NE(control, nullptr);
  // Setting the same value again keeps the existing control, so a refresh in progress would not
  // lose its spinner.
  list->setWantsPullToRefresh(true);
  EXPECT_EQ(list->tableViewController()->refreshControl(), control);
  control->beginRefreshing();
  Delivery() = Entries(5, false);
  // The stub delivers within the request, so the five rows are there and the spinner has stopped
  // without any time being run.
  control->sendActionsForControlEvents(mira::ui::ControlEventValueChanged);  // the pull: lists again
  EXPECT_EQ(table().numberOfRowsInSection(0), 5);
  EXPECT_FALSE(control->isRefreshing());
  // Turning the property off in the middle of a refresh has to remove the control as well.
  control->beginRefreshing();
  list->setWantsPullToRefresh(false);
  EXPECT_EQ(list->tableViewController()->refreshControl(), nullptr);
}

// --- scripted sessions ---

TEST_P(FileListTest, SessionsShowTheIndexSearchResultsAndEditMode) {
  // With the 24 names below this makes 28 entries, above both thresholds. The umlauts and accents
  // put the collation into the picture.
  MiraFileInfoArray entries = {Folder("Archive"), Folder("Invoices"), File("Ärzte Rechnung.pdf"), File("Résumé Final.pdf")};
  const char* names[] = {"Budget", "Contract", "Draft", "Estimate", "Forms", "Guide", "Handbook", "Invoice 2025",
                         "Journal", "Katalog", "Lease", "Minutes", "Notes", "Offer", "Plan", "Quote", "Report",
                         "Summary", "Timesheet", "Übersicht", "Visa", "Warranty", "Yearbook", "Zoning"};
  for (const char* n : names) entries.push_back(File(std::string(n) + ".pdf"));
  show({}, entries);
  ASSERT_TRUE(list->showingIndex());
  const double w = window().bounds().size.width;
  // The tap at y = 66 puts the focus into the search bar, so the text typed next goes there.
  std::ostringstream script;
  script << "screenshot file-list-index\n"
         << "tap " << w / 2 << " " << (44 + 22) << "\nwait 500\n"
         << "type sume\nwait 500\n"
         << "screenshot file-list-search\n";
  play(script.str());
  // "sume" is found in "Résumé Final.pdf" alone; "Summary.pdf" does not contain it.
  EXPECT_EQ(resultRows(), 1);
  // The search has to end before edit mode begins, so that the taps below meet the main table and
  // not the results.
  list->searchController()->setActive(false, false);
  run(500);
  list->enterEditMode();
  run(500);
  mira::platform::TestDriver driver(window());
  // With the index, section 0 is A and section 1 is B. Row 1 of A follows the folder "Archive" and
  // is "Ärzte Rechnung.pdf"; row 0 of B is "Budget.pdf".
  driver.tap(rowPoint({0, 1}));
  driver.tap(rowPoint({1, 0}));
  run(500);
  EXPECT_EQ(list->navigationItem()->title, "2 files chosen");
  // rowPoint may have scrolled the table. Going back to the top makes the screenshot independent
  // of that.
  table().setContentOffset({0, -table().contentInset().top});
  run(100);
  play("screenshot file-list-edit\n");
}

// --- the name prompts (local files) ---

class FileListNamesTest : public FileListTest {
 protected:
  void SetUp() override {
    // The base goes first: it builds the window and device profile and clears the shared records.
    FileListTest::SetUp();
    // The profile is part of the name, so the tablet and the phone run work in separate folders.
    dir = BBDocumentsDirectoryPath() + "/names-" + GetParam();
    fs::remove_all(dir);
    fs::create_directories(dir + "/Box");
    for (const char* f : {"report.pdf", "other.pdf"}) std::ofstream(dir + "/" + f) << "%PDF-1.4\n";
    // The rows show the files' dates, which the approved screenshots hold: a fixed noon, not today.
    const auto date = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2026} / 12 / 31}} + std::chrono::hours(12));
    // Done after everything has been created, since writing the files would set their times again.
    // The folder "Box" is dated as well.
    for (const auto& e : fs::directory_iterator(dir)) fs::last_write_time(e.path(), date);
  }
  void TearDown() override {
    // The list is released before its folder is deleted.
    FileListTest::TearDown();
    fs::remove_all(dir);
  }
  // Opens the rename prompt for the row named `name`, from its swipe-edit row.
  void promptRename(const std::string& name) {
    // These lists have no index, so section 0 holds every entry. The row is looked up by name
    // because its position changes as files are renamed.
    const auto& rows = list->fileList()[0];
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& e) { return e->name() == name; });
    ASSERT_NE(it, rows.end());
    const int row = int(it - rows.begin());
    const double w = window().bounds().size.width;
    const auto p = rowPoint({0, row});
    // renameFile works on the open row, so the row is opened with a real swipe first. The prompt
    // is left up for the caller, who has to answer or cancel it.
    mira::platform::TestDriver(window()).flick({w - 20, p.y}, {w - 220, p.y});
    run(500);
    ASSERT_NE(list->selectedSingleFileEditCell(), nullptr);
    list->renameFile();
    run(300);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), Text("IDS_RENAME_DIALOG_TITLE"));
  }
  // A set, because a directory is listed in no particular order. The subfolder is included.
  std::set<std::string> files() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  Options local() {
    Options o;
    o.index = false;
    o.local = true;
    o.folder = dir;
    return o;
  }
  std::string dir;
};

TEST_P(FileListNamesTest, RenameAddsTheExtensionBackAndKeepsFolderNamesAsTyped) {
  struct Case {
    const char* entry;
    const char* typed;
    bool enabled;
    const char* result;
  };
  // The cases build on one another and must keep their order: the fourth turns "report.pdf" into
  // "Summary.pdf", which is the entry of the fifth. There "Summary.txt" gets the old extension
  // added and becomes "Summary.txt.pdf", while a folder's name is taken as typed.
  const Case cases[] = {
      {"report.pdf", "report", false, nullptr},       // the current name
      {"report.pdf", "Summary.PDF", false, nullptr},  // its own extension
      {"report.pdf", "", false, nullptr},
      {"report.pdf", "Summary", true, "Summary.pdf"},
      {"Summary.pdf", "Summary.txt", true, "Summary.txt.pdf"},
      {"Box", "New Box.pdf", true, "New Box.pdf"},
  };
  show(local());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " -> " + c.typed);
    promptRename(c.entry);
    // A file is offered without its extension, so "report.pdf" appears as "report"; a folder is
    // offered with its full name.
    EXPECT_EQ(topAlert()->textFieldAtIndex(0)->text(), fs::path(c.entry).extension() == ".pdf" ? fs::path(c.entry).stem().string()
                                                                                                : std::string(c.entry));
    typeInAlert(c.typed);
    EXPECT_EQ(topAlert()->isFirstOtherButtonEnabled(), c.enabled);
    // With the button disabled there is no way to accept, so the prompt is cancelled and the file
    // must be untouched.
    if (!c.enabled) {
      tapAlertButton(topAlert()->cancelButtonIndex());
      EXPECT_TRUE(files().count(c.entry));
      continue;
    }
    tapAlertButton(topAlert()->firstOtherButtonIndex());
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_FALSE(files().count(c.entry));
    EXPECT_TRUE(files().count(c.result));
    // The list follows when it lists again (as its folder watcher makes it).
    list->reloadFileList();
    // The new listing has to be in before the next case looks up its row by name.
    run(500);
  }
  EXPECT_EQ(list->selectedSingleFileEditCell(), nullptr);
}

TEST_P(FileListNamesTest, InEditModeRenameTakesTheSelectedRowNotAnEarlierSwipeRow) {
  show(local());
  // Leaves a row that was used for a rename before, so the test can show that edit mode does not
  // fall back on it.
  promptRename("report.pdf");
  tapAlertButton(topAlert()->cancelButtonIndex());
  const double w = window().bounds().size.width;
  const auto p = rowPoint({0, 2});  // report.pdf
  mira::platform::TestDriver(window()).flick({w - 20, p.y}, {w - 220, p.y});
  run(500);
  ASSERT_NE(list->selectedSingleFileEditCell(), nullptr);
  list->enterEditMode();
  run(500);
  // The first touch closes the open row; the next selects other.pdf.
  mira::platform::TestDriver(window()).tap(rowPoint({0, 1}));
  run(500);
  // The first tap may be used up by closing the open row. It is repeated only if nothing is
  // selected, since a second tap on a selected row would take it out again.
  if (table().indexPathsForSelectedRows().empty()) {
    mira::platform::TestDriver(window()).tap(rowPoint({0, 1}));
    run(300);
  }
  ASSERT_EQ(table().indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath{0, 1}}));
  list->renameFile();
  run(300);
  ASSERT_NE(topAlert(), nullptr);
  // The prompt shows the selected row's name and not "report", the row opened by the swipe before
  // edit mode.
  EXPECT_EQ(topAlert()->textFieldAtIndex(0)->text(), "other");
  typeInAlert("Third");
  tapAlertButton(topAlert()->firstOtherButtonIndex());
  EXPECT_EQ(files(), (std::set<std::string>{"Box", "Third.pdf", "report.pdf"}));
  // The rename's completed notification ends edit mode.
  EXPECT_FALSE(table().isEditing());
}

TEST_P(FileListNamesTest, ACollisionShowsTheDuplicateNameAlertAndReopensThePrompt) {
  show(local());
  promptRename("report.pdf");
  typeInAlert("other");
  tapAlertButton(topAlert()->firstOtherButtonIndex());
  ASSERT_NE(topAlert(), nullptr);
  EXPECT_EQ(topAlert()->title(), Text("IDS_DUPLICATE_NAME_ALERT_TITLE"));
  // The message names the file with the extension added back, although just "other" was typed.
  EXPECT_NE(topAlert()->message().find("“other.pdf”"), std::string::npos) << topAlert()->message();
  tapAlertButton(topAlert()->cancelButtonIndex());
  ASSERT_NE(topAlert(), nullptr);
  EXPECT_EQ(topAlert()->title(), Text("IDS_RENAME_DIALOG_TITLE"));
  // The prompt starts again from the current name, not from the refused one.
  EXPECT_EQ(topAlert()->textFieldAtIndex(0)->text(), "report");
  // Names the checks refuse: hidden or with a path step.
  for (const char* bad : {".hidden", "a/b"}) {
    // The button accepts such names, and the check comes after the tap. Each refusal leads back to
    // the prompt, which is where the next round types.
    typeInAlert(bad);
    tapAlertButton(topAlert()->firstOtherButtonIndex());
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), Text("IDS_INVALID_NAME_ALERT_TITLE"));
    tapAlertButton(topAlert()->cancelButtonIndex());
  }
  tapAlertButton(topAlert()->cancelButtonIndex());
  // After one collision and two refused names all three entries still have their old names.
  EXPECT_EQ(files(), (std::set<std::string>{"Box", "other.pdf", "report.pdf"}));
  // The checks refuse an empty name even though the prompt never passes one.
  std::string empty;
  // Asked directly, past the prompt, whose button is disabled for empty text. A value in the
  // result means that the name was refused.
  EXPECT_TRUE(list->errorForNewName(*list->fileList()[0][0], empty));
}

TEST_P(FileListNamesTest, AddFolderRefusesHiddenNamesPathStepsAndReservedNames) {
  Options o;
  o.index = false;
  show(o, {File("a.pdf")});  // the Documents folder
  std::vector<std::string> log;
  toolkit_test::NotificationLog watch(log, {{MiraFileListViewControllerConstants::notificationEditOperationCompleted(), "completed"}});
  struct Case {
    const char* name;
    const char* message;
  };
  // Hidden names, steps out of the folder and control characters share one message; a reserved
  // name has its own.
  const Case refused[] = {{".hidden", "IDS_INVALID_CHARACTER_ALERT_MESSAGE"}, {"..", "IDS_INVALID_CHARACTER_ALERT_MESSAGE"},
                          {"../outside", "IDS_INVALID_CHARACTER_ALERT_MESSAGE"}, {"a\tb", "IDS_INVALID_CHARACTER_ALERT_MESSAGE"},
                          {"Inbox", "IDS_RESERVE_NAME_ALERT_MESSAGE"}};
  list->addFolder();
  run(300);
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), Text("IDS_ENTER_NAME_PLACEHOLDER"));
    // The field is empty each time the prompt comes up, and an empty field disables the button.
    // Any text enables it, even a name the check refuses later.
    EXPECT_FALSE(topAlert()->isFirstOtherButtonEnabled());
    typeInAlert(c.name);
    EXPECT_TRUE(topAlert()->isFirstOtherButtonEnabled());
    tapAlertButton(topAlert()->firstOtherButtonIndex());
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), Text("IDS_INVALID_NAME_ALERT_TITLE"));
    EXPECT_EQ(topAlert()->message(), Text(c.message));
    tapAlertButton(topAlert()->cancelButtonIndex());  // the prompt again, empty
    EXPECT_EQ(topAlert()->textFieldAtIndex(0)->text(), "");
  }
  typeInAlert("Taxes 2026");
  tapAlertButton(topAlert()->firstOtherButtonIndex());
  EXPECT_EQ(topAlert(), nullptr);
  // The name reaches the overload in TestList, which records it. The refused names are missing
  // here, so none of them got past the check.
  EXPECT_EQ(list->addedFolders, std::vector<std::string>{"Taxes 2026"});
  // A single completion for the whole test: the refusals before it did not post any.
  EXPECT_EQ(log, std::vector<std::string>{"completed"});
  // The error object of the checks.
  const auto error = list->errorForNewFolderName("..");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 1);
  EXPECT_TRUE(error->domain.ends_with(".inputvalidation.error"));
}

TEST_P(FileListNamesTest, ASessionShowsTheRenamePromptWithAnError) {
  show(local());
  promptRename("report.pdf");
  typeInAlert("other");
  // The typed name collides with the second file, so the alert in the first screenshot is the
  // duplicate-name one. Cancelling it brings back the prompt for the second screenshot.
  tapAlertButton(topAlert()->firstOtherButtonIndex());
  play("screenshot file-list-rename-error\n");
  tapAlertButton(topAlert()->cancelButtonIndex());
  play("screenshot file-list-rename-prompt\n");
}

TEST_P(FileListNamesTest, DeleteFromTheSwipeRowAsksFirst) {
  show(local());
  promptRename("other.pdf");
  tapAlertButton(topAlert()->cancelButtonIndex());
  // The cancelled rename closed the row; open it again and delete.
  promptRename("other.pdf");
  tapAlertButton(topAlert()->cancelButtonIndex());
  const auto& rows = list->fileList()[0];
  // Looked up again for the position; cancelling the renames has left the names alone, so the
  // entry is still found.
  const int row = int(std::find_if(rows.begin(), rows.end(), [](const auto& e) { return e->name() == "other.pdf"; }) - rows.begin());
  const double w = window().bounds().size.width;
  const auto p = rowPoint({0, row});
  mira::platform::TestDriver(window()).flick({w - 20, p.y}, {w - 220, p.y});
  run(500);
  // Asks before it deletes. The file goes away with the confirming button below, not with this
  // call.
  list->deleteFile();
  run(300);
  ASSERT_NE(topAlert(), nullptr);
  EXPECT_EQ(topAlert()->title(), Text("IDS_DELETE_ITEM_ALERT_TITLE"));
  tapAlertButton(topAlert()->firstOtherButtonIndex());
  EXPECT_EQ(files(), (std::set<std::string>{"Box", "report.pdf"}));
  // The record of the deletion alone; the two cancelled renames leave none.
  EXPECT_EQ(QorAnalyticsReader::shared().tracked().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Devices, FileListTest, ::testing::Values("tablet", "phone"), FileListTest::DeviceName);
// A suite derived from another does not inherit its instantiation, so without this line the name
// tests would not run for either device.
INSTANTIATE_TEST_SUITE_P(Devices, FileListNamesTest, ::testing::Values("tablet", "phone"), FileListTest::DeviceName);

// --- the collation against ICU ---

class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* language) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // that follows.
    if (const char* old = std::getenv("LANGUAGE")) old_ = old;
    ::setenv("LANGUAGE", language, 1);
  }
  // A variable that was not set before is removed again rather than set to an empty text, since
  // the two can be read differently.
  ~ScopedLanguage() {
    if (old_) {
      ::setenv("LANGUAGE", old_->c_str(), 1);
    } else {
      ::unsetenv("LANGUAGE");
    }
  }

 private:
  std::optional<std::string> old_;
};

// Needs no window or device: the list is never shown, and its sorting is called directly with
// entries made from the names.
TEST(FileListCollation, SortsCorpusNamesAsICUDoesForEnglishAndGerman) {
  std::vector<std::string> names;
  for (const auto& file : mira::testkit::Corpus()) {
    // Sixty names from the corpus are enough; the ones added below bring in umlauts, the sharp s,
    // accents and CJK.
    if (names.size() == 60) break;
    names.push_back(file.path.filename().string());
  }
  // Without the corpus at hand the names made here are sorted alone.
  for (const char* extra : {"Äpfel.pdf", "apfel.pdf", "Zürich.pdf", "zebra.pdf", "Öl.pdf", "Straße.pdf", "Strasse.pdf",
                            "été.pdf", "Ecole.pdf", "東京.pdf", "北京.pdf", "日本語.pdf", "Ångström.pdf"}) {
    names.push_back(extra);
  }
  // The thirteen names added above are there in any case, so an absent corpus makes the test
  // smaller but does not skip it.
  ASSERT_GE(names.size(), 13u);
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    // Set before the list is made, so that its collation is chosen under this language, and
    // restored at the end of each round.
    ScopedLanguage scoped(language);
    Options o;
    o.index = true;
    MiraFileInfoArray entries;
    for (const auto& n : names) entries.push_back(File(n));
    TestList list(o);
    std::vector<std::string> sorted = Names(list.sortedFileList(entries));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(language), status));
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<std::string> expected = names;
    // A stable sort keeps names that the collator finds equal in their original order, so the
    // expected order is well defined and the list has to keep that order too.
    std::stable_sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
      UErrorCode s = U_ZERO_ERROR;
      return collator->compareUTF8(a, b, s) == UCOL_LESS;
    });
    EXPECT_EQ(sorted, expected);
    // The sections follow the locale's alphabet: umlauts under their base letter.
    const auto sections = list.indexedFileListFromFlatList(entries);
    const auto& titles = list.collationSectionTitles();
    // Section and title share a number, so the title under which an entry was filed can be read at
    // the same position.
    for (size_t s = 0; s < sections.size(); ++s) {
      for (const auto& e : sections[s]) {
        if (e->name() == "Äpfel.pdf" || e->name() == "Ångström.pdf") {
          EXPECT_EQ(titles[s], "A");
        }
        if (e->name() == "Öl.pdf") {
          EXPECT_EQ(titles[s], "O");
        }
      }
    }
  }
}

}  // namespace
}  // namespace library_test
