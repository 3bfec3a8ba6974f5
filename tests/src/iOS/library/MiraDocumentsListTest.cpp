// The documents list on both device profiles over a real Documents folder: the sequential mover
// (clashes answered with Cancel and OK, an empty move, a folder of the same name refused without
// loss, one completion and one analytics record per move), the move-or-duplicate and delete menus,
// the local folder chooser (pre-order rows with depths, the source folder moving nothing, the sheet's
// size, hand-overs held back), the list itself (the toggle, the empty text, creating folders,
// changes made by other processes, swipe actions per row kind and on reuse, taps outside edit
// mode), and the edit item's buttons following the selection.
#include "reader_ios_src/MiraDocumentsFileListViewController.h"

#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <set>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "../LocalizedText.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "LibraryTestSupport.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/EditEntryCellView.h"
#include "reader_ios_src/MiraDocumentFileListNavigationItem.h"
#include "reader_ios_src/MiraTestMenu.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraFolderBrowserViewController.h"
#include "reader_ios_src/MiraMoveFilesDelegate.h"
#include "reader_ios_src/MiraMoveOrDuplicateFilesMenu.h"
#include "strings/LocalizedString.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"
#include "testkit/TopAlert.h"

namespace library_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;
using mira::ui::IndexPath;

// Replaces whatever the file held. The parent folder has to exist already, because opening a
// stream creates the file but not the directories above it.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A missing file reads as the empty string, so comparing the result with non-empty text also
// proves that the file is there.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// The kind of entry is decided by what is on disk at the moment of the call, so a test writes the
// file or creates the folder first and asks for its entry afterwards.
Ref<MiraFileInfo> Entry(const fs::path& p) {
  if (fs::is_directory(p)) return MiraLocalFileInfo::initWithDirectoryPath(p.string());
  return MiraFileInfoUtils::fileInfoForPath(p.string(), std::nullopt, true, std::nullopt, false);
}

// Counts the edit-completed notifications while it lives.
class Completions : public mira::platform::Object {
 public:
  // The observer is registered under this object's address and its block captures the bare
  // pointer. The count starts at zero for each instance, so a test makes one just before the
  // operation it measures.
  Completions() {
    mira::platform::NotificationCenter::defaultCenter().addObserver(
        this, MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr,
        [this](const mira::platform::Notification&) { ++count; });
  }
  // Has to run before the count goes away: a notification posted later would otherwise reach a
  // block that points at a destroyed object.
  ~Completions() override { mira::platform::NotificationCenter::defaultCenter().removeObserver(this); }
  int count = 0;
};

// What the menus hand to a list.
class RecordingList : public mira::platform::Object, public MiraFileListEditControllerDelegate {
 public:
  // Just the number of entries is kept, in the form "delete 2", so one comparison of the vector
  // checks the operation, the size of the selection and the order of the calls.
  void deleteFiles(const MiraFileInfoArray& e) override { calls.push_back("delete " + std::to_string(e.size())); }
  void moveFiles(const MiraFileInfoArray& e) override { calls.push_back("move " + std::to_string(e.size())); }
  std::vector<std::string> calls;
};

// Closes every popover and sheet a menu left open.
void CloseMenus() {
  // Closing one sheet may leave another visible, hence the loop. The bound of eight keeps a sheet
  // that refuses to close from hanging the teardown.
  for (int i = 0; i < 8 && MiraBaseUIActionSheet::visibleActionSheet(); ++i) MiraBaseUIActionSheet::dismissVisibleActionSheet();
  MiraBaseUIPopoverController::dismissVisiblePopover();
}

// Each test starts and ends with an empty Documents folder and one window for the profile in
// GetParam(). The expected row lists in the tests are complete lists, so a stray file would break
// them.
class DocumentsListTest : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    // The application's tint, as its delegate sets it at launch: the edit toolbar is drawn in it.
    savedTint_ = UIApplication_BuildingBlocks::tintColor();
    UIApplication_BuildingBlocks::setTintColor(mira::platform::Color{1.0, 0.45, 0.45, 1.0});
    screen_.emplace(GetParam());
    docs = BBDocumentsDirectoryPath();
    // Files left by a run that was broken off would show up as rows, so the folder is emptied
    // before a test as well as after it.
    Empty();
    app().alerts.clear();
    QorAnalyticsReader::shared().clearTracked();
  }
  // The order matters. Menus and alerts are closed while the controllers behind them are alive,
  // then the view and both references go, then a second of virtual time lets pending animations
  // and delayed work run out while the window still exists. The folder is emptied last, when the
  // fixture no longer holds a list on it.
  void TearDown() override {
    CloseMenus();
    mira::testkit::CancelLeftAlerts(4, [&] { run(500); });
    if (nav) nav->view()->removeFromSuperview();
    nav = nullptr;
    list = nullptr;
    run(1000);
    screen_.reset();
    Empty();
    UIApplication_BuildingBlocks::setTintColor(savedTint_);
  }
  // Removes what the folder holds but keeps the folder itself, so the path in docs stays valid for
  // the next listing.
  void Empty() {
    for (const auto& e : fs::directory_iterator(docs)) fs::remove_all(e.path());
  }
  // One step of the test's time: the virtual clock moves on, then the main run loop delivers what
  // is waiting, then the windows are laid out so that frames can be read. With 0 no time passes,
  // but pending work is still delivered.
  void run(double ms = 0) {
    mira::platform::Clock::shared().advance(ms);
    // Stops at the first turn that reports nothing to do. Twenty turns are the limit, so work that
    // keeps scheduling itself cannot hold the test here.
    for (int i = 0; i < 20 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
    }
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }
  // The last of the visible alerts is taken as the front one. The pointer is not owned and is out
  // of date once the alert is dismissed, so callers ask again after every tap.
  mira::ui::AlertView* topAlert() {
    auto alerts = mira::ui::AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
  // The assertion leaves this helper, not the calling test. The half second afterwards gives the
  // alert's answer time to take effect, including a following alert that the next topAlert() is to
  // find.
  void tap(int button) {
    ASSERT_NE(topAlert(), nullptr);
    topAlert()->dismissWithClickedButtonIndex(button, false);
    run(500);
  }
  // Shows the documents list of `folder` as the root of a navigation controller on the window's root.
  void show(const fs::path& folder) {
    // The controller is kept in the fixture, so calling show again replaces the list and its
    // navigation controller. The run at the end lets the first listing arrive before a test looks
    // at the rows.
    list = mira::platform::make<MiraDocumentsFileListViewController>(MiraFolder::folderWithPath(folder.string()),
                                                                     mira::ui::TableViewStyle::Plain);
    nav = mira::platform::make<mira::ui::NavigationController>(list.get());
    mira::ui::SetRootViewController(*screen_->window, nav.get());
    run(500);
  }
  mira::ui::TableView& table() { return *list->tableView(); }
  // Flattens the sections in display order, so the tests can compare names without caring whether
  // the list is split by an index.
  std::vector<std::string> rows() {
    std::vector<std::string> names;
    for (const auto& section : list->fileList())
      for (const auto& e : section) names.push_back(e->name());
    return names;
  }
  // Gives the first match, or nothing if the name is not listed. Callers dereference the result
  // directly, so the name has to be listed by then, and they look it up anew after each change
  // because the positions shift.
  std::optional<IndexPath> rowOf(const std::string& name) {
    for (size_t s = 0; s < list->fileList().size(); ++s)
      for (size_t r = 0; r < list->fileList()[s].size(); ++r)
        if (list->fileList()[s][r]->name() == name) return IndexPath::indexPathForRow(int(r), int(s));
    return std::nullopt;
  }

  std::string docs;
  Ref<MiraDocumentsFileListViewController> list;
  Ref<mira::ui::NavigationController> nav;
  mira::platform::Color savedTint_;
};

// --- the sequential mover ---

TEST_P(DocumentsListTest, TheMoverAsksAboutAClashSkipsOrReplacesAndEndsOnce) {
  // Both answers go through the same steps in one test. The folder, the completion counter and the
  // analytics records start afresh in each round.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "OK" : "Cancel");
    // After the Cancel round dst holds a.pdf and c.pdf as well, which would add two more clashes
    // to the OK round.
    Empty();
    const fs::path src = fs::path(docs) / "src", dst = fs::path(docs) / "dst";
    fs::create_directories(src);
    fs::create_directories(dst);
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf"}) Write(src / n, std::string("new ") + n);
    // Just the middle one of the three files clashes. The first shows that the mover works up to
    // the question, the third that it goes on after the answer.
    Write(dst / "b.pdf", "old b");
    Completions done;
    QorAnalyticsReader::shared().clearTracked();
    MiraMoveFilesDelegate::moveFileInfoArray({Entry(src / "a.pdf"), Entry(src / "b.pdf"), Entry(src / "c.pdf")},
                                             dst.string());
    // 50 ms lie before the mover's start and the 100 ms that follow bring the total to 150 ms,
    // past it. By then a.pdf has moved and the mover waits at b.pdf.
    run(50);
    EXPECT_TRUE(fs::exists(src / "a.pdf"));  // not before a tenth of a second
    run(100);
    EXPECT_TRUE(fs::exists(dst / "a.pdf"));
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), talvoreader::localizedStringWithFormat(Text("IDS_OVERRIDE_FILE_STR"), "b.pdf"));
    EXPECT_TRUE(fs::exists(src / "c.pdf"));  // nothing else happens while the question is up
    EXPECT_EQ(done.count, 0);
    // Button 1 is OK and replaces the file; the cancel button skips it. Either answer lets the
    // mover go on to c.pdf within the half second that tap waits.
    tap(replace ? 1 : topAlert()->cancelButtonIndex());
    // After OK dst holds "new b.pdf" and the source is gone. After Cancel both files are as they
    // were, so a skipped file is not lost from its own folder.
    EXPECT_EQ(Read(dst / "b.pdf"), replace ? "new b.pdf" : "old b");
    EXPECT_EQ(fs::exists(src / "b.pdf"), !replace);
    EXPECT_EQ(Read(dst / "c.pdf"), "new c.pdf");
    // The skipped file neither suppresses the completion nor adds another: there is one for the
    // whole move, in both rounds.
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(QorAnalyticsReader::shared().tracked().size(), 1u);
  }
}

TEST_P(DocumentsListTest, TheMoverEndsAnEmptyMoveAndRefusesToReplaceAFolderByAFile) {
  Completions done;
  // A move of nothing keeps the same delay and still reports its end: no completion at 50 ms, one
  // at 150 ms. Code that waits for the completion to leave edit mode depends on this.
  MiraMoveFilesDelegate::moveFileInfoArray({}, docs);
  run(50);
  EXPECT_EQ(done.count, 0);
  run(100);
  EXPECT_EQ(done.count, 1);

  const fs::path src = fs::path(docs) / "src", dst = fs::path(docs) / "dst";
  fs::create_directories(src);
  // A directory that bears the file's name. Replacing it would mean deleting everything in it, so
  // inside.txt serves as the witness that it was left alone.
  fs::create_directories(dst / "b.pdf");
  Write(dst / "b.pdf" / "inside.txt", "kept");
  Write(src / "b.pdf", "file b");
  Write(src / "c.pdf", "file c");
  MiraMoveFilesDelegate::moveFileInfoArray({Entry(src / "b.pdf"), Entry(src / "c.pdf")}, dst.string());
  // 150 ms passes the mover's tenth of a second, so the question about b.pdf is up for the tap
  // that follows.
  run(150);
  tap(1);  // OK: replace
  // The folder and what it holds stay; the file error was shown; the next file moved.
  EXPECT_EQ(Read(dst / "b.pdf" / "inside.txt"), "kept");
  EXPECT_EQ(Read(src / "b.pdf"), "file b");
  // SetUp cleared this record, and the two moves of this test leave one entry in it: the refused
  // file is reported once and the move carries on.
  EXPECT_EQ(app().alerts.size(), 1u);
  EXPECT_TRUE(fs::exists(dst / "c.pdf"));
  // The counter has been alive since the start of the test: one completion for the empty move and
  // one for this move, in spite of its refused file.
  EXPECT_EQ(done.count, 2);
}

// --- menus ---

TEST_P(DocumentsListTest, MenusListWhatTheWholeSelectionAllowsAndHandTheEntriesOver) {
  Write(fs::path(docs) / "a.pdf", "a");
  Write(fs::path(docs) / "b.txt", "b");
  fs::create_directories(fs::path(docs) / "Folder");
  // Entries of real files, because the last step of the test duplicates one of them on disk.
  const MiraFileInfoArray files = {Entry(fs::path(docs) / "a.pdf"), Entry(fs::path(docs) / "b.txt")};
  MiraFileInfoArray withFolder = files;
  withFolder.push_back(Entry(fs::path(docs) / "Folder"));
  auto recorder = mira::platform::make<RecordingList>();
  // The menus as they are made for a presentation (what presenting shows is the toolkit's).
  const auto moveOrDuplicate = [&](const MiraFileInfoArray& entries) {
    return mira::platform::make<MiraMoveOrDuplicateFilesMenu>(MiraMoveOrDuplicateFilesMenu::menuDescriptions(), "", entries,
                                                              recorder.get());
  };
  // The second number is how many rows the move-or-duplicate menu offers: two for files alone and
  // none as soon as a folder is among them.
  struct Case {
    const MiraFileInfoArray* entries;
    size_t moveOrDuplicate;
  } cases[] = {{&files, 2}, {&withFolder, 0}};
  for (const Case& c : cases) {
    // A null cookie asks for the top level of the menu. One folder among three entries is enough
    // to take both rows away, since the menu judges the selection as a whole.
    EXPECT_EQ(moveOrDuplicate(*c.entries)->childrenOfCookie(nullptr)->size(), c.moveOrDuplicate);
    auto remove = mira::platform::make<MiraDeleteMenu>(MiraDeleteMenu::menuDescriptionForFileInfoArray(*c.entries), "",
                                                       *c.entries, recorder.get());
    ASSERT_EQ(remove->childrenOfCookie(nullptr)->size(), 1u);
    // Takes the row's action and calls it as choosing the row would. No time is run between this
    // and the check of the calls, so the delete menu has to hand over at once.
    remove->actionForCookie(remove->childrenOfCookie(nullptr)->front())(remove.get(), nullptr);
  }
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"delete 2", "delete 3"}));

  // Move hands over on a later turn; a menu released before then hands nothing.
  recorder->calls.clear();
  auto menu = moveOrDuplicate(files);
  menu->moveFiles(nullptr);
  // Nothing has arrived yet because the clock and the run loop have not been moved since
  // moveFiles.
  EXPECT_TRUE(recorder->calls.empty());
  run(500);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"move 2"}));
  auto released = moveOrDuplicate(files);
  released->moveFiles(nullptr);
  // Gives up the last reference while the hand-over is pending. The count that stays at one shows
  // that the pending work does not keep the menu alive and does not reach the delegate without it.
  released = nullptr;
  run(500);
  EXPECT_EQ(recorder->calls.size(), 1u);
  // Duplicate works at once, through the entries.
  menu->duplicateFiles(nullptr);
  // Checked without running any time. The number goes directly before the extension, with no
  // space; the failure message tells whether a copy with a space was made instead.
  EXPECT_TRUE(fs::exists(fs::path(docs) / "a(1).pdf")) << "copies: " << fs::exists(fs::path(docs) / "a (1).pdf");
}

// --- the local chooser ---

TEST_P(DocumentsListTest, TheChooserListsEveryFolderInPreOrderAndMovesOnlyToAnotherFolder) {
  // Documents holds A and C, and B lies inside A. That is enough to tell pre-order (A, B, C) from
  // a listing level by level (A, C, B).
  const fs::path a = fs::path(docs) / "A";
  fs::create_directories(a / "B");
  fs::create_directories(fs::path(docs) / "C");
  Write(a / "one.pdf", "1");
  Write(a / "two.pdf", "2");
  const MiraFileInfoArray entries = {Entry(a / "one.pdf"), Entry(a / "two.pdf")};
  // A new chooser for each round, since the one before has been closed. The second of virtual time
  // lets the presentation finish before a test looks at the presented controller.
  const auto present = [&] {
    auto chooser = mira::platform::make<MiraFolderListViewController>(MiraFolderListViewController::rootFolder(),
                                                                       mira::ui::TableViewStyle::Plain);
    MiraFolderBrowserViewController::presentBrowserDialogForSelectedFiles(entries, chooser.get());
    run(1000);
    return chooser;
  };
  auto chooser = present();
  auto* browser = dynamic_cast<MiraFolderBrowserViewController*>(screen_->root->presentedViewController());
  ASSERT_NE(browser, nullptr);
  // The guard is held while the dialog is up and has to be released when it closes, which is
  // checked again after the choice below.
  EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
  const auto size = browser->view()->bounds().size;
  if (tablet()) {
    EXPECT_EQ(size.width, 600);
    EXPECT_EQ(size.height, 500);
  } else {
    EXPECT_EQ(size.width, 320);
  }
  std::vector<std::pair<std::string, uint32_t>> listed;
  // The cast to a reference throws if an entry is not a local one, so a wrong entry kind fails the
  // test rather than being passed over.
  for (const auto& section : chooser->fileList())
    for (const auto& e : section) listed.emplace_back(e->name(), dynamic_cast<MiraLocalFileInfo&>(*e).levelFromRootFolder);
  // Documents is named as the sources pane names it, not after its folder.
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, uint32_t>>{{"On this device", 0}, {"A", 1}, {"B", 2}, {"C", 1}}));

  // The folder the files lie in: the chooser closes and nothing moves.
  Completions done;
  // Row 1 is A, by the listing checked above, and both files already lie there.
  chooser->didSelectRowAtIndexPath(*chooser->tableView(), IndexPath::indexPathForRow(1, 0));
  run(1000);
  EXPECT_EQ(screen_->root->presentedViewController(), nullptr);
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  EXPECT_TRUE(fs::exists(a / "one.pdf"));
  // The completion is missing as well: for the source folder no move is started at all, which
  // differs from an empty move, whose end is announced.
  EXPECT_EQ(done.count, 0);

  // Documents: both move.
  chooser = present();
  // Row 0 is Documents itself. The second that follows covers both the closing of the dialog and
  // the mover's delay.
  chooser->didSelectRowAtIndexPath(*chooser->tableView(), IndexPath::indexPathForRow(0, 0));
  run(1000);
  EXPECT_EQ(screen_->root->presentedViewController(), nullptr);
  EXPECT_EQ(Read(fs::path(docs) / "one.pdf"), "1");
  EXPECT_EQ(Read(fs::path(docs) / "two.pdf"), "2");
  // One completion for two files. The counter was still at 0 after the refused choice, so this one
  // belongs to the second choice.
  EXPECT_EQ(done.count, 1);

  // Cancel closes it too.
  chooser = present();
  dynamic_cast<MiraFolderListNavigationItem&>(*chooser->navigationItemStack()->topNavigationItem()).fileListViewController()->cancel();
  run(1000);
  EXPECT_EQ(screen_->root->presentedViewController(), nullptr);
}

// --- the list ---

TEST_P(DocumentsListTest, TheListFollowsTheFolderAndOffersTheToggleOnThePhonesRootOnly) {
  fs::create_directories(fs::path(docs) / "Sub");
  show(docs);
  EXPECT_EQ(list->wantsToggleButton(), !tablet());
  auto* item = list->navigationItemStack()->topNavigationItem();
  EXPECT_EQ(item->leftBarButtonItems.size(), tablet() ? 0u : 1u);
  EXPECT_EQ(item->rightBarButtonItems.size(), 2u);
  EXPECT_EQ(rows(), std::vector<std::string>{"Sub"});

  // The Tests button presents the test menu with its two entries, both disabled: a popover on a
  // tablet, an action sheet on a phone.
  auto* browsing = dynamic_cast<MiraDocumentFileListNavigationItem*>(item);
  ASSERT_NE(browsing, nullptr);
  mira::ui::View* tests = browsing->testButton()->viewElement();
  ASSERT_NE(tests, nullptr);
  // Converting to a null view gives window coordinates, which the test driver's touches use. The
  // tap goes through the middle of the button as a finger would, not through its action.
  const auto f = tests->convertRectToView(tests->bounds(), nullptr);
  mira::platform::TestDriver(*screen_->window).tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
  run(100);
  ASSERT_NE(browsing->testMenu(), nullptr);
  EXPECT_EQ(browsing->testMenu()->title, "Tests");
  EXPECT_EQ(browsing->testMenu()->children().size(), 2u);
  EXPECT_EQ(browsing->testMenu()->popoverController != nullptr, tablet());
  if (tablet()) {
    EXPECT_TRUE(browsing->testMenu()->popoverController->isPopoverVisible());
  } else {
    ASSERT_NE(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
    EXPECT_FALSE(MiraBaseUIActionSheet::visibleActionSheet()->isButtonEnabled(0));
    EXPECT_FALSE(MiraBaseUIActionSheet::visibleActionSheet()->isButtonEnabled(1));
  }
  // Left open, the phone's action sheet would still be in front when the name alerts are expected
  // further down.
  CloseMenus();

  // Files arriving and leaving by other hands appear and go without any action.
  Write(fs::path(docs) / "arrived.pdf", "x");
  // The list is not told about the file; a tenth of a second is enough for its folder watcher to
  // notice and list again.
  run(100);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Sub", "arrived.pdf"}));
  fs::remove(fs::path(docs) / "arrived.pdf");
  run(100);
  EXPECT_EQ(rows(), std::vector<std::string>{"Sub"});

  // A folder created here arrives through the watcher; a taken name asks again and creates nothing.
  QorAnalyticsReader::shared().clearTracked();
  // The directory exists as soon as the call returns, but the row appears after the next run,
  // because the list waits for its watcher rather than adding the row itself.
  list->addFolder("New");
  EXPECT_TRUE(fs::is_directory(fs::path(docs) / "New"));
  run(100);
  EXPECT_EQ(rows(), (std::vector<std::string>{"New", "Sub"}));
  EXPECT_EQ(QorAnalyticsReader::shared().tracked().size(), 1u);
  // An ordinary file holds the name. The check has to refuse this too, not just an existing
  // folder, and must leave the file as it is.
  Write(fs::path(docs) / "taken", "a file");
  list->addFolder("taken");
  ASSERT_NE(topAlert(), nullptr);
  EXPECT_EQ(topAlert()->title(), Text("IDS_DUPLICATE_NAME_ALERT_TITLE"));
  // Dismissing the duplicate-name alert leads back to the prompt, which is the alert found next.
  tap(topAlert()->cancelButtonIndex());
  ASSERT_NE(topAlert(), nullptr);
  EXPECT_NE(topAlert()->textFieldAtIndex(0), nullptr);  // the name prompt again
  EXPECT_TRUE(fs::is_regular_file(fs::path(docs) / "taken"));

  // A subfolder has no toggle; an empty folder says so.
  list = nullptr;
  // The name prompt is still up at this point; TearDown cancels it. Sub is empty, so this list
  // shows its background text in place of rows.
  show(fs::path(docs) / "Sub");
  EXPECT_FALSE(list->wantsToggleButton());
  ASSERT_NE(table().backgroundView(), nullptr);
  auto* label = dynamic_cast<mira::ui::Label*>(table().backgroundView()->subviews()[0].get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), Text("IDS_CLOUD_EMPTY_FOLDER_STR"));
}

// The accessibility labels of a row's swipe actions.
std::vector<std::string> Actions(mira::ui::TableViewCell& cell) {
  std::vector<std::string> labels;
  // A cell of another class, or one that has no editing view yet, gives an empty list of labels,
  // which then fails the comparison in the test.
  auto* edit = dynamic_cast<EditEntryCellView*>(&cell);
  if (!edit || !edit->editingView()) return labels;
  // A std::function because the walk calls itself. It takes a view before its subviews and those
  // in their order, so the labels come out in the order of the actions and the test compares that
  // order too.
  std::function<void(mira::ui::View&)> walk = [&](mira::ui::View& v) {
    if (!v.accessibilityLabel.empty()) labels.push_back(v.accessibilityLabel);
    for (const auto& s : v.subviews()) walk(*s);
  };
  walk(*edit->editingView());
  return labels;
}

TEST_P(DocumentsListTest, RowsCarryTheSwipeActionsOfTheirKindAndTapsCloseSwipeRows) {
  fs::create_directories(fs::path(docs) / "Folder");
  Write(fs::path(docs) / "paper.pdf", "%PDF");
  Write(fs::path(docs) / "notes.txt", "n");
  show(docs);
  const std::vector<std::string> pdf = {Text("IDS_SENDFOLIO_COMMAND_LABEL"), Text("IDS_EMAILFILE_COMMAND_LABEL"),
                                        Text("IDS_RENAME_ACCESSIBILITY_LABEL"), Text("IDS_DELETE_ACCESSIBILITY_LABEL")};
  // Differs from the PDF's actions in the first place alone: making a file of that kind instead of
  // sending it. Folders have just the last two actions.
  std::vector<std::string> other = pdf;
  other[0] = Text("IDS_MAKEFOLIO_COMMAND_LABEL");
  const std::vector<std::string> folder = {Text("IDS_RENAME_ACCESSIBILITY_LABEL"), Text("IDS_DELETE_ACCESSIBILITY_LABEL")};
  const std::map<std::string, std::vector<std::string>> expected = {{"Folder", folder}, {"paper.pdf", pdf}, {"notes.txt", other}};
  std::map<std::string, mira::ui::TableViewCell*> cells;
  // The cells are remembered by name so that the reuse further down can be recognised by its
  // address.
  for (const auto& [name, actions] : expected) {
    SCOPED_TRACE(name);
    cells[name] = table().cellForRowAtIndexPath(*rowOf(name));
    ASSERT_NE(cells[name], nullptr);
    EXPECT_EQ(Actions(*cells[name]), actions);
  }
  // The PDF row's cell, reused for a file of the other kind, offers that kind's actions only.
  fs::remove(fs::path(docs) / "notes.txt");
  // The removed row has to be gone before the rename, so that the two changes reach the list as
  // separate updates.
  run(100);
  fs::rename(fs::path(docs) / "paper.pdf", fs::path(docs) / "paper.txt");
  run(100);
  ASSERT_TRUE(rowOf("paper.txt"));
  mira::ui::TableViewCell* reused = table().cellForRowAtIndexPath(*rowOf("paper.txt"));
  // The same object as before, so the other actions it shows next come from setting the cell up
  // again and not from a fresh cell.
  EXPECT_EQ(reused, cells["paper.pdf"]);
  EXPECT_EQ(Actions(*reused), other);
  EXPECT_FALSE(list->canEditRowAtIndexPath(table(), *rowOf("paper.txt")));

  // A tap outside edit mode closes swipe rows and leaves nothing selected.
  int exits = 0;
  // The block counts through a reference to a local variable, so the observer is removed before
  // the test ends.
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      MiraFileListViewControllerConstants::notificationFileEntryExitEditMode(), nullptr,
      [&](const mira::platform::Notification&) { ++exits; });
  // Calling the delegate method directly does not select a row, so the selection a real tap would
  // leave is made first. That it is gone afterwards is then the list's doing.
  table().selectRowAtIndexPath(*rowOf("Folder"), false, mira::ui::TableViewScrollPosition::None);
  list->didSelectRowAtIndexPath(table(), *rowOf("Folder"));
  run(500);
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(table().indexPathsForSelectedRows().empty());
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
}

// --- the edit item ---

TEST_P(DocumentsListTest, TheEditToolbarFollowsTheSelectionAndIsPoppedOnce) {
  fs::create_directories(fs::path(docs) / "Folder");
  for (int i = 0; i < 7; ++i) Write(fs::path(docs) / ("f" + std::to_string(i) + ".pdf"), "%PDF");
  show(docs);
  auto* browsing = dynamic_cast<MiraDocumentFileListNavigationItem*>(list->navigationItemStack()->topNavigationItem());
  ASSERT_NE(browsing, nullptr);
  browsing->edit();
  run(500);
  auto* edit = browsing->editNavigationItem();
  ASSERT_EQ(list->navigationItemStack()->topNavigationItem(), edit);
  EXPECT_TRUE(list->isEditing());
  // Nothing is selected at this point, yet the edit item accepts all five actions: whether a
  // button is enabled is a separate question, tested by the table below.
  for (const char* action : {"services:", "addFolder:", "moveOrDuplicate:", "rename:", "deleteFile:"})
    EXPECT_TRUE(edit->canPerformAction(action)) << action;

  // The expected state of each button. One file enables everything but add folder, a second one
  // takes rename away, seven take services away too, and a folder beside a file leaves delete
  // alone.
  struct Case {
    std::vector<std::string> selected;
    bool services, addFolder, rename, remove, moveOrDuplicate;
  } cases[] = {
      {{}, false, true, false, false, false},
      {{"f0.pdf"}, true, false, true, true, true},
      {{"f0.pdf", "f1.pdf"}, true, false, false, true, true},
      {{"f0.pdf", "f1.pdf", "f2.pdf", "f3.pdf", "f4.pdf", "f5.pdf", "f6.pdf"}, false, false, false, true, true},
      {{"f0.pdf", "Folder"}, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.size());
    // Clears the selection of the case before; otherwise the selections would add up from case to
    // case.
    for (const IndexPath& ip : table().indexPathsForSelectedRows()) table().deselectRowAtIndexPath(ip, false);
    for (const std::string& name : c.selected) table().selectRowAtIndexPath(*rowOf(name), false, mira::ui::TableViewScrollPosition::None);
    // Selecting rows from code does not send the selection notification, so it is posted by hand
    // with the table as its sender. Without it the buttons would keep the state of the previous
    // case.
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        mira::ui::TableView::kSelectionDidChangeNotification, &table());
    EXPECT_EQ(edit->servicesButton()->isEnabled(), c.services);
    EXPECT_EQ(edit->addFolderButton()->isEnabled(), c.addFolder);
    EXPECT_EQ(edit->renameButton()->isEnabled(), c.rename);
    EXPECT_EQ(edit->deleteButton()->isEnabled(), c.remove);
    EXPECT_EQ(edit->moveOrDuplicateButton()->isEnabled(), c.moveOrDuplicate);
    // When the button has a view, its visibility to accessibility follows its enabled state.
    if (mira::ui::View* v = edit->renameButton()->viewElement()) {
      EXPECT_EQ(v->isAccessibilityElement, c.rename);
    }
  }

  // Done, then a late completion: one pop.
  browsing->done();
  EXPECT_TRUE(browsing->popped());
  EXPECT_EQ(list->navigationItemStack()->topNavigationItem(), browsing);
  // The edit item has already been popped by done(). The stack size of one shows that this late
  // notification does not take the browsing item off as well.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted());
  EXPECT_EQ(list->navigationItemStack()->navigationItemStack().size(), 1u);
  EXPECT_FALSE(list->isEditing());

  // A completed move ends edit mode; Edit again starts with only add folder enabled.
  browsing->edit();
  table().selectRowAtIndexPath(*rowOf("f0.pdf"), false, mira::ui::TableViewScrollPosition::None);
  MiraMoveFilesDelegate::moveFileInfoArray({Entry(fs::path(docs) / "f0.pdf")}, (fs::path(docs) / "Folder").string());
  // Covers the mover's delay. The completion of the move, with no call to done(), is what brings
  // the browsing item back to the top.
  run(500);
  EXPECT_EQ(list->navigationItemStack()->topNavigationItem(), browsing);
  EXPECT_FALSE(list->isEditing());
  EXPECT_TRUE(fs::exists(fs::path(docs) / "Folder" / "f0.pdf"));
  // The pointer taken in the first session is used again, so the same edit item serves every
  // session and has to drop the old selection's button states when it returns.
  browsing->edit();
  EXPECT_TRUE(edit->addFolderButton()->isEnabled());
  EXPECT_FALSE(edit->deleteButton()->isEnabled());
}

// --- a library of corpus files ---

TEST_P(DocumentsListTest, SessionsShowALibraryOfCorpusFilesItsEditModeAndTheChooser) {
  std::vector<const mira::testkit::CorpusFile*> pdfs;
  // Takes PDFs that open without a password and are not marked as encrypted. A missing mark, or
  // one that is not a boolean, counts as not encrypted.
  for (const auto& f : mira::testkit::Corpus())
    if (f.path.extension() == ".pdf" && f.password().empty() &&
        !(f.facts.contains("encrypted") && f.facts["encrypted"].is_boolean() && f.facts["encrypted"].get<bool>()))
      pdfs.push_back(&f);
  // With fewer than 40 files the index step below would pick some of them twice.
  if (pdfs.size() < 40) GTEST_SKIP() << "corpus absent";
  // A fixed order makes the picks, and so the approved screenshots, independent of the order in
  // which the corpus is listed.
  std::sort(pdfs.begin(), pdfs.end(), [](auto* a, auto* b) { return a->rel < b->rel; });
  // 40 files spread over the corpus, four under accented or CJK names, two folders and a text file,
  // all dated alike.
  const char* renamed[] = {"Résumé 2026.pdf", "Über uns.pdf", "日本語の文書.pdf", "Ça commence.pdf"};
  const fs::path root(docs);
  std::set<std::string> used;
  // The index i * size / 40 spreads the picks evenly: of 100 files it takes 0, 2, 5, 7 and so on
  // up to 97.
  for (size_t i = 0; i < 40; ++i) {
    const auto* f = pdfs[i * pdfs.size() / 40];
    // The first four get the names above, the others keep their own. Corpus folders may repeat a
    // file name, so a name already taken is prefixed with "copy " until it is free; otherwise
    // copying onto the existing file would fail.
    std::string name = i < 4 ? renamed[i] : f->path.filename().string();
    while (!used.insert(name).second) name = "copy " + name;
    fs::copy_file(f->path, root / name);
  }
  fs::create_directories(root / "Archive");
  fs::create_directories(root / "Projects");
  Write(root / "notes.txt", "notes");
  // Noon UTC keeps the calendar day the same in time zones less than twelve hours away, so the
  // drawn dates do not depend on the machine.
  const auto date = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2025} / 11 / 10}} + std::chrono::hours(12));
  for (const auto& e : fs::directory_iterator(root)) fs::last_write_time(e.path(), date);
  show(docs);
  // 40 PDFs, two folders and one text file.
  ASSERT_EQ(rows().size(), 43u);
  EXPECT_EQ(rows()[0], "Archive");  // folders first in their section
  EXPECT_TRUE(list->showingIndex());
  // The half second lets animations finish, so that the picture compared is a settled one. Each
  // device profile has its own approved image.
  const auto shot = [&](const std::string& name) {
    run(500);
    mira::testkit::ExpectApprovedScreen(*screen_->window, "tests/src/iOS/library/approved", name, GetParam());
  };
  shot("documents-list");

  auto* browsing = dynamic_cast<MiraDocumentFileListNavigationItem*>(list->navigationItemStack()->topNavigationItem());
  ASSERT_NE(browsing, nullptr);
  browsing->edit();
  run(500);
  for (const char* name : {"Über uns.pdf", "notes.txt"})
    table().selectRowAtIndexPath(*rowOf(name), false, mira::ui::TableViewScrollPosition::None);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::ui::TableView::kSelectionDidChangeNotification,
                                                                          &table());
  shot("documents-list-edit");

  // moveFiles takes the entries by value of the optional, so something has to be selected; the two
  // rows chosen above are. It puts up the chooser, which the next shot shows.
  list->moveFiles(*list->selectedFileInfoArray());
  shot("documents-list-chooser");
  // The chooser is closed here because TearDown deals with menus and alerts, not with a presented
  // dialog.
  MiraFolderBrowserViewController::dismiss();
  run(1000);
}

// Runs each test of the suite twice; GetParam() then returns "tablet" or "phone", which SetUp uses
// to build the window.
INSTANTIATE_TEST_SUITE_P(Devices, DocumentsListTest, ::testing::Values("tablet", "phone"), DocumentsListTest::DeviceName);

}  // namespace
}  // namespace library_test
