// The portfolio browser over portfolios and attachments of the tests' making, opened through the
// reader's own loading screen on the virtual clock: the listing order and the walk through folders,
// the default entry, entries opened in the loading screen or the preview, extraction that stays
// inside the extraction folder whatever the entries are called, cancelling, leaving, and the
// screens on both devices against their approved images.
#include "app/MiraPortfolioViewController.h"

#include <future>
#include <set>

#include "../../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../PortfolioFixtures.h"
#include "../opening/OpeningTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "app/MiraDocPreviewController.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/MiraPortfolioNavigationItem.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using mira::platform::Ref;
namespace fs = std::filesystem;

class PortfolioBrowserTest : public OpeningTest {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    extraction = dir.path / "tmp" / "attachment_extracted_docs";
    openingApp().attachments = extraction.string();
  }
  void TearDown() override {
    unblock();
    OpeningTest::TearDown();
    openingApp().attachments = "/nonexistent/attachments";
  }
  // Opens the bytes as a portfolio and answers the browser shown in place of the loading screen.
  MiraPortfolioViewController* openPortfolio(const std::string& bytes, const std::string& name = "collection.pdf") {
    open(WriteFile(dir.path / name, bytes));
    settle();
    return browser();
  }
  // The browser on the stack (the newest one), or null.
  MiraPortfolioViewController* browser() const {
    const auto& stack = nav->viewControllers();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (auto* b = dynamic_cast<MiraPortfolioViewController*>(*it)) return b;
    return nullptr;
  }
  // The rows as the table shows them: "^" for the parent entry, "[name]" for a folder.
  static std::vector<std::string> Rows(MiraPortfolioViewController& b) {
    std::vector<std::string> rows;
    mira::ui::TableView& table = *b.tableView();
    for (int i = 0; i < table.numberOfRowsInSection(0); ++i) {
      const PortfolioCellEntry& e = *b.fileList()[static_cast<size_t>(i)];
      rows.push_back(e.isParent ? "^" : e.isDir ? "[" + e.entryText + "]" : e.entryText);
    }
    return rows;
  }
  // Chooses the row that shows `row` (as Rows writes it) and lets the document answer.
  void choose(MiraPortfolioViewController& b, const std::string& row) {
    const std::vector<std::string> rows = Rows(b);
    const auto it = std::find(rows.begin(), rows.end(), row);
    ASSERT_NE(it, rows.end()) << row;
    b.didSelectRowAtIndexPath(*b.tableView(), {0, static_cast<int>(it - rows.begin())});
    settle();
    advance(1000);
    settle();
  }
  // Holds the document thread until unblock: what is posted meanwhile stays queued. The UI side
  // must not settle meanwhile (settling waits for the document thread).
  void block() {
    QorThreadManager::pauseBackgroundThread();
    blocked_ = true;
  }
  void unblock() {
    if (std::exchange(blocked_, false)) QorThreadManager::resumeBackgroundThread();
    settle();
  }
  // Every file under the scratch folder, relative to it.
  std::set<std::string> Tree() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path))
      if (!e.is_directory()) out.insert(fs::relative(e.path(), dir.path).string());
    return out;
  }
  void dismissAlerts() {
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
    settle();
  }
  void popTo(mira::ui::ViewController* controller) {
    while (nav->topViewController() != controller && nav->viewControllers().size() > 1) {
      nav->popViewControllerAnimated(false);
      settle();
    }
  }

  fs::path extraction;

 private:
  bool blocked_ = false;
};

// Root: folders a (holding b and a folder called like the parent entry's label) and d; files in
// the root, in a and in a/b.
std::string Collection(bool defaultView = false) {
  const std::string label = QorGetLocalizedString("IDS_PARENT_DIRECTORY_STR");
  std::vector<PortfolioFile> files = {{0, "notes.txt", "plain notes"},
                                      {0, "report.pdf", MakePdf({{}, {}})},
                                      {1, "in-a.txt", "A"},
                                      {2, "deep.PDF", MakePdf({{}})},
                                      {5, "inner.txt", "inner"}};
  if (defaultView) files.insert(files.begin(), {1, "cover.pdf", MakePdf({{}})});
  return PortfolioPdf({{1, 0, "a"}, {2, 1, "b"}, {5, 1, label}, {4, 0, "d"}}, files, true, defaultView);
}

TEST_F(PortfolioBrowserTest, FoldersComeBeforeFilesAndTheWalkFollowsThePathRules) {
  MiraPortfolioViewController* b = openPortfolio(Collection());
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->showingAttachments());
  EXPECT_EQ(b->title(), "collection.pdf");
  const std::string label = QorGetLocalizedString("IDS_PARENT_DIRECTORY_STR");
  const struct {
    const char* choose;  // a row to choose, or an absolute path to change to
    const char* folder;
    std::vector<std::string> rows;
  } walk[] = {
      {nullptr, "/", {"[a]", "[d]", "notes.txt", "report.pdf"}},
      {"[a]", "/a", {"^", "[b]", "[Up one level]", "in-a.txt"}},
      // The folder that carries the parent entry's label is a folder like any other.
      {"[Up one level]", "/a/Up one level", {"^", "inner.txt"}},
      {"^", "/a", {"^", "[b]", "[Up one level]", "in-a.txt"}},
      {"^", "/", {"[a]", "[d]", "notes.txt", "report.pdf"}},
      {"/a/b", "/a/b", {"^", "deep.PDF"}},
      {"^", "/a", {"^", "[b]", "[Up one level]", "in-a.txt"}},
      {"^", "/", {"[a]", "[d]", "notes.txt", "report.pdf"}},
      {"[d]", "/d", {"^"}},
      {"^", "/", {"[a]", "[d]", "notes.txt", "report.pdf"}},
  };
  ASSERT_EQ(label, "Up one level");
  for (const auto& step : walk) {
    SCOPED_TRACE(step.folder);
    if (step.choose && step.choose[0] == '/') {
      b->changeDirectory(step.choose);
      settle();
    } else if (step.choose) {
      choose(*b, step.choose);
    }
    EXPECT_EQ(b->currentDirectory(), step.folder);
    EXPECT_EQ(Rows(*b), step.rows);
  }
  // The parent entry shows no text; its label is spoken.
  choose(*b, "[a]");
  auto* parent = dynamic_cast<MiraPortfolioTableViewCell*>(b->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->cellText->text(), "");
}

TEST_F(PortfolioBrowserTest, APdfEntryOpensInTheLoadingScreenAndAnyOtherInThePreview) {
  MiraPortfolioViewController* b = openPortfolio(Collection());
  ASSERT_NE(b, nullptr);
  const QorDocument::DocID portfolio = b->portfolioViewManager()->getDocument()->getDocID();
  const struct {
    const char* folder;
    const char* row;
    const char* bytesOf;  // the extracted file's expected contents ("" for a PDF)
    bool pdf;
  } entries[] = {{"/", "notes.txt", "plain notes", false}, {"/", "report.pdf", "", true}, {"/a/b", "deep.PDF", "", true}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.row);
    b->changeDirectory(e.folder);
    settle();
    choose(*b, e.row);
    const std::string path = (extraction / e.row).string();
    EXPECT_EQ(b->openFileName(), path);
    EXPECT_EQ(b->progressController(), nullptr);
    if (e.pdf) {
      ASSERT_NE(shownDocument(), nullptr) << "the loading screen shows the entry";
      EXPECT_EQ(shownDocument()->docLoaderManager()->getFilePath().view(), path);
    } else {
      EXPECT_EQ(mira::testkit::ReadFileBytes(path), e.bytesOf);
      auto* preview = dynamic_cast<MiraDocPreviewController*>(nav->topViewController());
      ASSERT_NE(preview, nullptr);
      EXPECT_EQ(preview->filePath(), path);
    }
    popTo(b);
    EXPECT_TRUE(QorDocument::isDocumentOpen(portfolio));
  }
  // Leaving the browser closes the portfolio.
  nav->popViewControllerAnimated(false);
  settle();
  EXPECT_FALSE(QorDocument::isDocumentOpen(portfolio));
}

TEST_F(PortfolioBrowserTest, TheDefaultEntryOpensAtOnceAndTheListThenShowsTheRoot) {
  MiraPortfolioViewController* b = openPortfolio(Collection(true));
  ASSERT_NE(b, nullptr);
  advance(1000);
  settle();
  ASSERT_NE(shownDocument(), nullptr);
  EXPECT_EQ(b->openFileName(), (extraction / "cover.pdf").string());
  popTo(b);
  EXPECT_EQ(b->currentDirectory(), "/");
  EXPECT_EQ(Rows(*b), (std::vector<std::string>{"[a]", "[d]", "notes.txt", "report.pdf"}));
}

// Entry names come from the file: each is written under a plain name inside the extraction folder
// and opened by that name, a name that leaves none is refused with an error, and the finish notice
// of a refused extraction opens nothing (not the file of the extraction before it).
TEST_F(PortfolioBrowserTest, EveryEntryIsExtractedInsideTheExtractionFolderWhateverItIsCalled) {
  const std::string pdf = MakePdf({{}});
  MiraPortfolioViewController* b = openPortfolio(PortfolioPdf(
      {}, {{0, "../../escape.pdf", pdf}, {0, "/abs.pdf", pdf}, {0, "a/../../b.txt", "b"}, {0, "..", "dots"}, {0, "", "empty"}}));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Rows(*b), (std::vector<std::string>{"../../escape.pdf", "/abs.pdf", "a/../../b.txt", "..", ""}));
  const std::set<std::string> before = Tree();
  EXPECT_EQ(before, std::set<std::string>{"collection.pdf"});
  const struct {
    const char* row;
    const char* written;  // "" when no file can be made
  } entries[] = {{"../../escape.pdf", "escape.pdf"}, {"/abs.pdf", "abs.pdf"}, {"a/../../b.txt", "b.txt"},
                 {"..", ""}, {"", ""}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.row);
    choose(*b, e.row);
    dismissAlerts();
    EXPECT_EQ(b->progressController(), nullptr);
    EXPECT_TRUE(nav->navigationBar()->userInteractionEnabled);
    if (*e.written) {
      EXPECT_EQ(b->openFileName(), (extraction / e.written).string());
      EXPECT_NE(nav->topViewController(), b);
    } else {
      EXPECT_EQ(b->openFileName(), "");
      EXPECT_EQ(nav->topViewController(), b) << "nothing is opened";
    }
    popTo(b);
  }
  EXPECT_EQ(Tree(), (std::set<std::string>{"collection.pdf", "tmp/attachment_extracted_docs/abs.pdf",
                                           "tmp/attachment_extracted_docs/b.txt",
                                           "tmp/attachment_extracted_docs/escape.pdf"}));
  EXPECT_EQ(mira::testkit::ReadFileBytes(extraction / "b.txt"), "b");
}

// An extraction still queued when the user gives up removes nothing it did not make (an earlier
// extraction's file stays) and gives the navigation bar back; a tap on the overlay and the
// application resigning active do the same.
TEST_F(PortfolioBrowserTest, CancellingAQueuedExtractionRemovesNothingAndReenablesTheBar) {
  MiraPortfolioViewController* b = openPortfolio(Collection());
  ASSERT_NE(b, nullptr);
  choose(*b, "notes.txt");
  popTo(b);
  const fs::path earlier = extraction / "notes.txt";
  ASSERT_TRUE(fs::exists(earlier));
  const struct {
    const char* how;
    std::function<void()> cancel;
  } ways[] = {
      {"tap", [&] { b->progressController()->handleTap(nullptr); }},
      {"resign active",
       [&] {
         mira::platform::NotificationCenter::defaultCenter().postNotificationName(
             mira::platform::Application::kWillResignActiveNotification);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    block();
    b->didSelectRowAtIndexPath(*b->tableView(), {0, 2});  // notes.txt again
    ASSERT_NE(b->progressController(), nullptr);
    EXPECT_FALSE(nav->navigationBar()->userInteractionEnabled);
    way.cancel();
    EXPECT_EQ(b->progressController(), nullptr);
    EXPECT_TRUE(nav->navigationBar()->userInteractionEnabled);
    unblock();
    advance(1000);
    settle();
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_TRUE(fs::exists(earlier));
    EXPECT_EQ(Tree(), (std::set<std::string>{"collection.pdf", "tmp/attachment_extracted_docs/notes.txt"}));
  }
}

TEST_F(PortfolioBrowserTest, TheNavigationItemOffersShareOnlyForAPortfolioAndFollowsTheFileName) {
  MiraPortfolioViewController* b = openPortfolio(Collection());
  ASSERT_NE(b, nullptr);
  auto* item = dynamic_cast<MiraPortfolioNavigationItem*>(b->navigationItemStack()->topNavigationItem());
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->canPerformAction(MiraPortfolioNavigationItem::kShare));
  // A local portfolio may be uploaded: the services button is there beside share.
  EXPECT_TRUE(item->canPerformAction(MiraPortfolioNavigationItem::kServices));
  ASSERT_EQ(b->navigationItem()->rightBarButtonItems.size(), 2u);
  EXPECT_EQ(b->navigationItem()->rightBarButtonItems[0].get(), item->shareButton());
  EXPECT_EQ(b->navigationItem()->rightBarButtonItems[1].get(), item->servicesButton());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraDocLoaderControllerReaderNotifications::notificationCobaltfenFileSwapped(), nullptr,
      mira::platform::Value(std::string("renamed.pdf")));
  EXPECT_EQ(b->title(), "renamed.pdf");
  EXPECT_EQ(b->childsBackButtonTitle(), "Back to collection");
}

TEST_F(PortfolioBrowserTest, TheBrowserOnBothDevicesMatchesItsApprovedImages) {
  const auto shot = [this](const std::string& name) { expectScreenApproved("portfolio", name); };
  for (const auto& device : BothDevices()) {
    SCOPED_TRACE(device.name);
    useProfile(device.profile);
    MiraPortfolioViewController* b = openPortfolio(Collection());
    ASSERT_NE(b, nullptr);
    advance(1000);
    settle();
    EXPECT_EQ(nav->navigationBar()->topItem()->title, "collection.pdf");
    shot(std::string("portfolio-root-") + device.name);
    choose(*b, "[a]");
    shot(std::string("portfolio-folder-") + device.name);
    // An entry the document cannot find is never answered: the overlay stays until cancelled.
    b->openFile("no-such-entry.txt");
    settle();
    advance(1000);
    shot(std::string("portfolio-progress-") + device.name);
    b->cancelFileExtraction();
    closeAll();
    // Attachments mode: an ordinary PDF with attached files, pushed over its document.
    open(WriteFile(dir.path / "attached.pdf",
                   PortfolioPdf({}, {{0, "photo.png", "x"}, {0, "summary.pdf", MakePdf({{}})}}, false)));
    ASSERT_NE(shownDocument(), nullptr);
    auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(shownDocument());
    ASSERT_NE(reader, nullptr);
    MiraPDFDocumentNavigationItem* toolbar = reader->defaultNavigationItem();
    ASSERT_TRUE(toolbar->canPerformAction(MiraPDFDocumentNavigationItem::kAttachments));
    toolbar->attachments(nullptr);
    settle();
    advance(1000);
    settle();
    auto* attachments = dynamic_cast<MiraPortfolioViewController*>(nav->topViewController());
    ASSERT_NE(attachments, nullptr);
    EXPECT_TRUE(attachments->showingAttachments());
    EXPECT_EQ(Rows(*attachments), (std::vector<std::string>{"photo.png", "summary.pdf"}));
    EXPECT_EQ(attachments->navigationItem()->rightBarButtonItems.size(), 0u);
    shot(std::string("attachments-") + device.name);
    closeAll();
  }
}

}  // namespace
}  // namespace talvoreader::testing
