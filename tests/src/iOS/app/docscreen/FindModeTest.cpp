// Find mode of the document screen over small documents opened through the reader's own
// factories, on the virtual clock: the toolbar's Find, Return and the previous/next bar walking
// the hits, the no-match alert, Cancel and pausing during a search, closing the document during a
// search, and the screens on both devices against their approved images.
#include "../../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../opening/OpeningTestSupport.h"
#include "FindModeTestSupport.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraFindNavigationItem.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/QorTextFinder.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/AlertView.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using mira::platform::Ref;

// One page per entry, each line of text under the one before, in Helvetica.
std::string TextPdf(const std::vector<std::vector<std::string>>& pages) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve();
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string kids;
  for (const auto& lines : pages) {
    std::string text = "BT /F1 18 Tf 72 700 Td ";
    for (const std::string& line : lines) text += "(" + line + ") Tj 0 -30 Td ";
    const int content = b.AddStream("", text + "ET");
    kids += std::to_string(b.Add("<< /Type /Page /Parent " + std::to_string(tree) +
                                 " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                                 " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>")) +
            " 0 R ";
  }
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

// Many pages of text without the word searched for, and the word on the last page: a search from
// page 1 runs through all of them.
std::string LongPdf() {
  std::vector<std::vector<std::string>> pages(600, std::vector<std::string>(20, "lorem ipsum dolor sit amet consectetur"));
  pages.back() = {"needle"};
  return TextPdf(pages);
}

class FindModeTest : public OpeningTest {
 protected:
  void TearDown() override {
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
    item = nullptr;
    OpeningTest::TearDown();
  }
  MiraDocumentViewControllerReader* show(const std::string& bytes) {
    loading = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(WriteFile(dir.path / "doc.pdf", bytes)));
    nav->pushViewController(loading.get(), false);
    settle();
    return reader();
  }
  MiraDocumentViewControllerReader* reader() const {
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  QorTextFinderIOS* finder() const {
    return static_cast<QorTextFinderIOS*>(static_cast<QorTextFinder*>(reader()->docViewManager()->getTextFinder()));
  }
  // Enters find mode as the toolbar does, with an item that records what it hears.
  RecordingFindItem* enter() {
    item = mira::platform::make<RecordingFindItem>(reader());
    reader()->pushNavigationItem(item.get());
    settle();
    return item.get();
  }
  void type(const std::string& text) { mira::platform::TestDriver(*window).type(text); }
  // Presses Return as the keyboard does: the field ends editing and the search runs.
  void pressReturn() { mira::platform::TestDriver(*window).key({mira::ui::Key::Return}); }
  void tap(mira::ui::View* view) {
    const auto b = view->bounds();
    mira::platform::TestDriver(*window).tap(view->convertPointToView({b.size.width / 2, b.size.height / 2}, nullptr));
  }
  Hit hit() const {
    return CurrentHit(finder()->getDocument());
  }
  static std::vector<std::string> AlertTitles() {
    std::vector<std::string> titles;
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) titles.push_back(alert->title());
    return titles;
  }
  static void dismissAlerts() {
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
  }

  Ref<MiraDocLoaderControllerReader> loading;
  Ref<RecordingFindItem> item;
};

TEST_F(FindModeTest, TheToolbarsFindPushesTheFieldAndCancelKeepsTheTextForNextTime) {
  ASSERT_NE(show(TextPdf({{"alpha"}, {"beta"}})), nullptr);
  reader()->defaultNavigationItem()->find(nullptr);
  settle();
  auto* find = dynamic_cast<MiraFindNavigationItem*>(reader()->navigationItemStack()->topNavigationItem());
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->hidesBackButton);
  EXPECT_TRUE(find->searchBar()->isFirstResponder());
  EXPECT_EQ(find->searchBar()->placeholder(), "Find in document");
  EXPECT_EQ(find->searchBar()->frame().size.width, MiraFindNavigationItemConstants::maxWidth());
  ASSERT_EQ(find->rightBarButtonItems.size(), 2u);
  EXPECT_EQ(find->rightBarButtonItems[0]->accessibilityLabel, "Stop");
  EXPECT_EQ(find->rightBarButtonItems[1]->accessibilityLabel, "Find");
  // The bars stay in while the mode is on.
  advance(20000);
  EXPECT_FALSE(nav->isNavigationBarHidden());

  find->searchBar()->setText("  beta ");
  find->cancel(nullptr);
  settle();
  EXPECT_EQ(reader()->navigationItemStack()->topNavigationItem(), reader()->defaultNavigationItem());
  EXPECT_EQ(reader()->searchText, "  beta ");
  reader()->defaultNavigationItem()->find(nullptr);
  settle();
  find = dynamic_cast<MiraFindNavigationItem*>(reader()->navigationItemStack()->topNavigationItem());
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->searchBar()->text(), "  beta ");
  find->cancel(nullptr);
  settle();
}

TEST_F(FindModeTest, ReturnFindsTheNextPageWithTheWordAndTheBarWalksTheHitsInReadingOrder) {
  ASSERT_NE(show(TextPdf({{"start here"}, {"Apple pear APPLE"}, {"nothing"}, {"apple"}})), nullptr);
  enter();
  type("apple");
  pressReturn();
  EXPECT_EQ(item->outcomes, std::vector<int32_t>{kFindResultFound});
  const Hit first = hit();
  EXPECT_EQ(first.page, 1);
  EXPECT_FALSE(item->searchBar()->isFirstResponder());

  // The bar lies along the bottom of the document view, and takes touches again.
  MiraFindPrevNextViewController* bar = item->prevNextController();
  ASSERT_NE(bar, nullptr);
  const auto frame = bar->view()->frame();
  const auto view = reader()->view()->bounds();
  EXPECT_EQ(frame.origin.y + frame.size.height, view.size.height);
  EXPECT_EQ(frame.size.width, view.size.width);
  EXPECT_TRUE(bar->nextButton()->userInteractionEnabled);
  EXPECT_FALSE(bar->prevButton()->accessibilityLabel.empty());

  std::vector<Hit> walk;
  for (const bool next : {true, true, true, false, false}) {
    tap(next ? bar->nextButton() : bar->prevButton());
    walk.push_back(hit());
  }
  ASSERT_EQ(walk.size(), 5u);
  // Next: the second hit of page 2, then page 4, then round to the first; previous walks back.
  EXPECT_EQ(walk[0].page, 1);
  EXPECT_GT(walk[0].x, first.x);
  EXPECT_EQ(walk[1].page, 3);
  EXPECT_EQ(walk[2], first);
  EXPECT_EQ(walk[3], walk[1]);
  EXPECT_EQ(walk[4], walk[0]);
  EXPECT_EQ(item->outcomes, std::vector<int32_t>(6, kFindResultFound));
  // Every search reused the one bar.
  EXPECT_EQ(item->prevNextController(), bar);
  EXPECT_TRUE(AlertTitles().empty());
}

TEST_F(FindModeTest, NoMatchQuotesTheFieldAsTypedAndAFieldOfSpacesSearchesNothing) {
  struct Row {
    const char* typed;
    bool searched;
  };
  const Row rows[] = {{"  zebra  ", true}, {"   ", false}, {"\t", false}};
  ASSERT_NE(show(TextPdf({{"apple"}, {"apple"}})), nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    enter();
    item->searchBar()->setText("apple");
    item->search(item->searchBar());
    settle();
    ASSERT_EQ(hit().page, 0);
    item->cancel(nullptr);
    settle();
    reader()->searchText.clear();
    enter();
    item->searchBar()->setText(row.typed);
    item->search(item->searchBar());
    // A field of spaces: no overlay, no bar, and the outcome at once.
    EXPECT_EQ(item->progressController() != nullptr, row.searched);
    EXPECT_EQ(item->prevNextController() != nullptr, row.searched);
    settle();
    EXPECT_EQ(item->outcomes, std::vector<int32_t>{kFindResultNotFound});
    EXPECT_EQ(AlertTitles(), std::vector<std::string>{"“" + std::string(row.typed) + "” does not occur in this document."});
    // A search that ran removed the earlier hit's highlight.
    if (row.searched) {
      EXPECT_EQ(hit().page, -1);
    }
    dismissAlerts();
    item->cancel(nullptr);
    settle();
  }
}

TEST_F(FindModeTest, CancelDuringASearchReportsCancelledRemovesTheHighlightAndIgnoresTaps) {
  ASSERT_NE(show(LongPdf()), nullptr);
  enter();
  // A highlight from an earlier search, on the last page.
  type("needle");
  pressReturn();
  ASSERT_EQ(item->outcomes, std::vector<int32_t>{kFindResultFound});
  ASSERT_EQ(hit().page, 599);
  reader()->docViewManager()->goToPage(0, false);
  settle();

  item->searchBar()->setText("zebra");
  item->search(item->searchBar());
  EXPECT_FALSE(item->searchBar()->userInteractionEnabled);
  ASSERT_NE(item->progressController(), nullptr);
  // Next, previous and Return do nothing while it runs.
  item->prevNextController()->nextHit(nullptr);
  item->prevNextController()->previousHit(nullptr);
  item->search(item->searchBar());
  EXPECT_FALSE(item->prevNextController()->nextButton()->userInteractionEnabled);
  Ref<RecordingFindItem> cancelled = item;
  cancelled->cancel(nullptr);
  settle();
  EXPECT_EQ(cancelled->outcomes, (std::vector<int32_t>{kFindResultFound, kFindResultCancelled}));
  EXPECT_EQ(cancelled->progressController(), nullptr);
  EXPECT_EQ(cancelled->prevNextController(), nullptr);
  EXPECT_TRUE(AlertTitles().empty());
  EXPECT_EQ(hit().page, -1);
  EXPECT_EQ(reader()->navigationItemStack()->topNavigationItem(), reader()->defaultNavigationItem());
  EXPECT_EQ(reader()->searchText, "zebra");
  EXPECT_EQ(enter()->searchBar()->text(), "zebra");
}

TEST_F(FindModeTest, PausingTheApplicationDuringASearchCancelsIt) {
  ASSERT_NE(show(LongPdf()), nullptr);
  enter();
  item->searchBar()->setText("zebra");
  item->search(item->searchBar());
  reader()->docViewManager()->appPause();
  settle();
  EXPECT_EQ(item->outcomes, std::vector<int32_t>{kFindResultCancelled});
  EXPECT_TRUE(item->searchBar()->userInteractionEnabled);
  EXPECT_TRUE(AlertTitles().empty());
  // The next search runs as usual.
  item->searchBar()->setText("needle");
  item->search(item->searchBar());
  settle();
  EXPECT_EQ(item->outcomes, (std::vector<int32_t>{kFindResultCancelled, kFindResultFound}));
}

// A plain delegate of the finder.
class Listener : public mira::platform::Object, public QorTextFinderSearchDelegate {
 public:
  void onSearchComplete(int32_t result) override { heard.push_back(result); }
  std::vector<int32_t> heard;
};

TEST_F(FindModeTest, TheFinderReportsEachSearchOnceToTheDelegateSetWhenItEnds) {
  ASSERT_NE(show(TextPdf({{"apple"}, {"pear"}})), nullptr);
  QorTextFinderIOS* textFinder = finder();
  auto first = mira::platform::make<Listener>(), second = mira::platform::make<Listener>();
  // Replacing a delegate, even by itself, tells the one set that its search is over.
  textFinder->setSearchDelegate(first.get());
  textFinder->setSearchDelegate(first.get());
  EXPECT_EQ(first->heard, std::vector<int32_t>{kFindResultCancelled});
  textFinder->setSearchDelegate(second.get());
  EXPECT_EQ(first->heard, std::vector<int32_t>(2, kFindResultCancelled));

  // Cancelled while queued: 3, and the document layer was never asked (the highlight stays).
  textFinder->findText("apple", false);
  settle();
  EXPECT_EQ(second->heard, std::vector<int32_t>{kFindResultFound});
  ASSERT_EQ(hit().page, 0);
  textFinder->setSearchDelegate(second.get());
  second->heard.clear();
  QorThreadManager::pauseBackgroundThread();
  textFinder->findText("pear", false);
  textFinder->cancelFind();
  EXPECT_TRUE(textFinder->isCancelled());
  QorThreadManager::resumeBackgroundThread();
  settle();
  EXPECT_EQ(second->heard, std::vector<int32_t>{kFindResultCancelled});
  EXPECT_EQ(hit().page, 0);
  // The outcome lowered the flag and dropped the delegate: the next search goes to nobody.
  EXPECT_FALSE(textFinder->isCancelled());
  EXPECT_EQ(textFinder->searchDelegate(), nullptr);
  textFinder->findText("pear", false);
  settle();
  EXPECT_EQ(hit().page, 1);
  EXPECT_EQ(second->heard, std::vector<int32_t>{kFindResultCancelled});
}

TEST_F(FindModeTest, ClosingTheDocumentDuringASearchLeavesNothingBehind) {
  for (const bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "search queued" : "search running");
    ASSERT_NE(show(LongPdf()), nullptr);
    enter();
    mira::platform::Weak<RecordingFindItem> weak(item.get());
    mira::platform::Weak<MiraDocumentViewControllerReader> weakReader(reader());
    item->searchBar()->setText("zebra");
    // A second search waits behind the first on the document thread.
    QorTextFinderIOS* textFinder = finder();
    item->search(item->searchBar());
    if (queued) textFinder->findText("amet", false);
    std::vector<int32_t> heard;
    item->sink = &heard;
    item = nullptr;
    closeAll();
    settle();
    // The document screen, its finder and the item are gone; the item heard the cancellation
    // once, from the finder going away, while it was still alive.
    // The loading screen held the document screen until now.
    loading = nullptr;
    settle();
    EXPECT_TRUE(weakReader.expired());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(heard, std::vector<int32_t>{kFindResultCancelled});
  }
}

TEST_F(FindModeTest, TheFindScreensOnBothDevicesMatchTheirApprovedImages) {
  // The alert lies in a window of its own: the whole screen is compared.
  const auto shot = [this](const std::string& name) { expectScreenApproved("docscreen", name); };
  for (const auto& device : BothDevices()) {
    SCOPED_TRACE(device.name);
    useProfile(device.profile);
    ASSERT_NE(show(TextPdf({{"The quick brown fox"}, {"jumps over the lazy dog", "and the fox runs"}})), nullptr);
    reader()->defaultNavigationItem()->find(nullptr);
    settle();
    auto* find = dynamic_cast<MiraFindNavigationItem*>(reader()->navigationItemStack()->topNavigationItem());
    ASSERT_NE(find, nullptr);
    type("fox");
    shot(std::string("find-field-") + device.name);
    pressReturn();
    advance(1000);
    shot(std::string("find-hit-") + device.name);
    find->searchBar()->setText("zebra");
    find->search(find->searchBar());
    // The alert's arrival runs its course.
    advance(1000);
    ASSERT_EQ(AlertTitles().size(), 1u);
    shot(std::string("find-no-match-") + device.name);
    dismissAlerts();
    find->cancel(nullptr);
    settle();
    closeAll();
  }
}

}  // namespace
}  // namespace talvoreader::testing
