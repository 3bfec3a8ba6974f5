// The outline bookmark manager on documents of its own making, on the real document thread and the
// virtual clock: the has-outline answer asked once, levels read once and re-delivered from the
// cache, reads stopped by a navigation and resumed, jumps in paged and reflow view, damaged outlines
// that end a level with one warning, and deliveries dropped when the view closes.
#include <future>
#include <set>

#include "BookmarkTestSupport.h"
#include "../../src/ShowFromStart.h"
#include "talvoreader/QorRendererClient.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/RendererInterface.h"

namespace talvoreader::testing {

MIRA_DEFINE_SHARED_TEST_APP(TestApp)

namespace {

class PVBookmarkManagerTest : public ReaderClockTest {
 protected:
  void TearDown() override {
    close();
    ReaderClockTest::TearDown();
  }
  // Opens the bytes as a document shown in `mode`, with a recording bookmark manager.
  void open(const std::string& bytes, PDFViewMode mode = kViewModeSinglePage) {
    const std::string path = WriteFile(dir.path / ("outline" + std::to_string(++opened) + ".pdf"), bytes);
    loader = std::make_unique<TestLoader>();
    doc = std::make_unique<QorDocument>(path, loader.get());
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    view = std::make_unique<BookmarkViewManager>(doc.get(), loader.get(), 768, 1024, factory);
    ShowFromStart(*view, mode);
    settle();
  }
  void close() {
    view.reset();
    DestroyDocument(doc);
    loader.reset();
  }
  RecordingBookmarkManager& bm() { return static_cast<RecordingBookmarkManager&>(*view->bookmarks); }
  // Asks for a level and lets every delivery arrive; answers what arrived.
  std::vector<RecordingBookmarkManager::Delivery> ask(PVBookmark* parent, unsigned start) {
    bm().delivered.clear();
    bm().getChildBookmarksFromNthPosition(parent, start);
    settle();
    return bm().delivered;
  }
  static std::vector<std::string> Titles(const std::vector<RecordingBookmarkManager::Delivery>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.emplace_back(d.entry->title.view());
    return out;
  }

  std::function<PVBookmarkManager*(QorDocument*)> factory = [](QorDocument* d) {
    return new RecordingBookmarkManager(d);
  };
  mira::testkit::ScratchDir dir{"mira-bookmarks-"};
  int opened = 0;
  std::unique_ptr<TestLoader> loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<BookmarkViewManager> view;
};

TEST_F(PVBookmarkManagerTest, HasBookmarksIsAskedOncePerManager) {
  struct Row {
    const char* name;
    std::vector<OutlineNode> top;
    OutlineShape shape;
    bool expected;
  };
  const std::vector<Row> rows = {
      {"no outline", {}, {false, "", -1}, false},
      {"empty root", {}, {}, false},
      {"first item missing from the file", {}, {true, "999 0 R", 3}, false},
      {"three items", FlatOutline(3, 2), {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open(OutlinePdf(2, row.top, row.shape));
    EXPECT_EQ(bm().hasBookmarksAnswer(), PVBookmarkManager::kNotAsked);
    EXPECT_EQ(bm().hasBookmarksSync(), row.expected);
    EXPECT_EQ(bm().hasBookmarksAnswer(), row.expected ? PVBookmarkManager::kHasBookmarks : PVBookmarkManager::kNoBookmarks);
    // A closed document drops whatever is posted for it: an answer that still holds was not asked
    // for again.
    doc->setState(kDocumentStateClosed);
    EXPECT_EQ(bm().hasBookmarksSync(), row.expected);
    doc->setState(kDocumentStateActive);
    close();
  }
}

TEST_F(PVBookmarkManagerTest, LevelsAreReadOnceAndRedeliveredFromTheCache) {
  std::vector<OutlineNode> top = FlatOutline(8, 4);
  top[1].kids = {{"One.A", 2, {}}, {"One.B", 3, {{"One.B.i", 0, {}}}}};
  open(OutlinePdf(4, top));

  const auto first = ask(nullptr, 0);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(bm().indexes(), Range(0, 8));
  EXPECT_EQ(Titles(first)[7], "Item 7");
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(first[static_cast<size_t>(i)].entry->parent, nullptr);
    EXPECT_EQ(first[static_cast<size_t>(i)].entry->hasChildren, i == 1);
  }

  // Asked again from 0: the same objects at the same indexes, nothing new read.
  const auto again = ask(nullptr, 0);
  ASSERT_EQ(again.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(again[i].entry, first[i].entry);
    EXPECT_EQ(again[i].index, first[i].index);
  }
  EXPECT_EQ(bm().cachedChildren(nullptr).size(), 8u);

  // From 1 on a fully read level: the cached entries 1 to the end.
  ask(nullptr, 1);
  EXPECT_EQ(bm().indexes(), Range(1, 8));

  // A child level: its parent, and a grandchild flagged.
  PVBookmark* one = first[1].entry;
  const auto kids = ask(one, 0);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(Titles(kids), (std::vector<std::string>{"One.A", "One.B"}));
  EXPECT_EQ(kids[0].entry->parent, one);
  EXPECT_FALSE(kids[0].entry->hasChildren);
  EXPECT_TRUE(kids[1].entry->hasChildren);
  EXPECT_EQ(Titles(ask(kids[1].entry, 0)), std::vector<std::string>{"One.B.i"});
  // A leaf has no children to read.
  EXPECT_TRUE(ask(kids[0].entry, 0).empty());
}

TEST_F(PVBookmarkManagerTest, AStoppedReadResumesAtTheFirstEntryNotRead) {
  open(OutlinePdf(4, FlatOutline(8, 4)));
  // The read is stopped after its third entry by a cancel marker queued from the document thread.
  bm().onDelivered = [this](PVBookmark*, int index) {
    if (index == 2) QorThreadManager::cancelMessages(doc.get(), kRunnableTypeGetChildBookmarks, true);
  };
  ask(nullptr, 0);
  bm().onDelivered = nullptr;
  EXPECT_EQ(bm().indexes(), Range(0, 3));
  EXPECT_EQ(bm().cachedChildren(nullptr).size(), 3u);
  // Start 5 with 3 of 8 read: entries 3 to 7 are read and delivered.
  const auto rest = ask(nullptr, 5);
  EXPECT_EQ(bm().indexes(), Range(3, 8));
  EXPECT_EQ(Titles(rest).front(), "Item 3");
  EXPECT_EQ(bm().cachedChildren(nullptr).size(), 8u);
}

TEST_F(PVBookmarkManagerTest, ANavigationDuringALongReadStopsItAtTheNextEntry) {
  constexpr int kEntries = 2000;
  open(OutlinePdf(4, FlatOutline(kEntries, 4)));
  std::promise<PVBookmark*> reached;
  std::promise<void> resume;
  std::future<void> resumed = resume.get_future();
  // The document thread holds still in the middle of the read while the UI thread chooses an entry.
  bm().onDelivered = [&](PVBookmark* entry, int index) {
    if (index != 500) return;
    reached.set_value(entry);
    resumed.wait();
  };
  bm().getChildBookmarksFromNthPosition(nullptr, 0);
  PVBookmark* chosen = reached.get_future().get();
  bm().navigateToBookmark(chosen);  // "Item 500" leads to page 500 % 4
  resume.set_value();
  settle();
  bm().onDelivered = nullptr;
  EXPECT_EQ(bm().indexes(), Range(0, 501));
  EXPECT_EQ(view->getCurrentPage(), 500 % 4);

  // Reopening the level: the cached entries, then the read continues at 501.
  const auto reopened = ask(nullptr, 0);
  ASSERT_EQ(reopened.size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(bm().indexes(), Range(0, kEntries));
  EXPECT_EQ(reopened[500].entry, chosen);
  std::set<PVBookmark*> distinct;
  for (const auto& d : reopened) distinct.insert(d.entry);
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kEntries));
}

TEST_F(PVBookmarkManagerTest, JumpsStoreThePositionBeforeOutsideReflow) {
  std::vector<OutlineNode> top = {{"To 3", 2, {}}, {"Nowhere", -1, {}}, {"To 1", 0, {}}};
  open(OutlinePdf(4, top));
  const auto entries = ask(nullptr, 0);
  ASSERT_EQ(entries.size(), 3u);

  view->goToPage(1, false);
  settle();
  QorLastViewedPosition before;
  view->getLastViewedPosition(before);
  bm().navigateToBookmark(entries[0].entry);
  settle();
  EXPECT_EQ(view->getCurrentPage(), 2);
  EXPECT_EQ(view->previousPosition().page, before.page);
  EXPECT_EQ(view->previousPosition().viewMode, kViewModeSinglePage);

  // No destination: the view stays where it is.
  QorLastViewedPosition now;
  view->getLastViewedPosition(now);
  bm().navigateToBookmark(entries[1].entry);
  settle();
  QorLastViewedPosition after;
  view->getLastViewedPosition(after);
  EXPECT_EQ(after.page, now.page);
  EXPECT_EQ(after.scrollOffset.x, now.scrollOffset.x);
  EXPECT_EQ(after.scrollOffset.y, now.scrollOffset.y);
  EXPECT_EQ(after.zoom, now.zoom);
}

TEST_F(PVBookmarkManagerTest, InReflowTheRendererClientFollowsTheEntry) {
  open(OutlinePdf(4, {{"To 4", 3, {}}, {"To 2", 1, {}}}), kViewModeReflow);
  ASSERT_EQ(view->getViewMode(), kViewModeReflow);
  const auto entries = ask(nullptr, 0);
  ASSERT_EQ(entries.size(), 2u);
  view->previousPosition() = QorLastViewedPosition{};
  auto rendererPage = [&] {
    int first = -1, last = -1;
    OnDocumentThread([&] { doc->GetRenderer()->getPageRange(&first, &last); });
    return first;
  };
  for (const auto& e : entries) {
    bm().navigateToBookmark(e.entry);
    settle();
    EXPECT_EQ(rendererPage(), e.entry == entries[0].entry ? 3 : 1);
    EXPECT_EQ(view->previousPosition().viewMode, 4) << "the position before the jump is not written in reflow";
  }
}

TEST_F(PVBookmarkManagerTest, DamagedOutlinesEndTheLevelWithOneWarning) {
  struct Row {
    const char* name;
    std::vector<OutlineNode> top;
    OutlineShape shape;
    std::vector<std::string> delivered;
    bool warns;
  };
  std::vector<OutlineNode> untitled = FlatOutline(5, 2);
  untitled[2].noTitle = true;
  const std::vector<Row> rows = {
      {"an item without its title", untitled, {}, {"Item 0", "Item 1"}, true},
      {"a /Count above the chain", FlatOutline(3, 2), {true, "", 10}, {"Item 0", "Item 1", "Item 2"}, false},
      {"a /First that is not in the file", {}, {true, "999 0 R", 3}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open(OutlinePdf(2, row.top, row.shape));
    ::testing::internal::CaptureStderr();
    const auto first = ask(nullptr, 0);
    const auto second = ask(nullptr, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Titles(first), row.delivered);
    EXPECT_EQ(Titles(second), row.delivered);
    size_t warnings = 0;
    for (size_t at = err.find("is missing"); at != std::string::npos; at = err.find("is missing", at + 1)) ++warnings;
    EXPECT_EQ(warnings, row.warns ? 1u : 0u) << err;
    close();
  }
}

// An item whose children lead back to itself (its /First is its own parent): the entry met again
// below itself is shown without children, so the menu cannot open into the loop without end.
TEST_F(PVBookmarkManagerTest, AnOutlineLoopingBackToAnAncestorEndsThere) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  const int root = b.Reserve();
  const int top = b.Reserve();
  const int child = b.Reserve();
  const std::string dest = " /Dest [" + std::to_string(page) + " 0 R /Fit]";
  b.Set(root, "<< /Type /Outlines /First " + std::to_string(top) + " 0 R /Last " + std::to_string(top) + " 0 R /Count 1 >>");
  b.Set(top, "<< /Title (Top) /Parent " + std::to_string(root) + " 0 R /First " + std::to_string(child) + " 0 R /Last " +
                 std::to_string(child) + " 0 R /Count 1" + dest + " >>");
  // The child's own children start again at Top.
  b.Set(child, "<< /Title (Child) /Parent " + std::to_string(top) + " 0 R /First " + std::to_string(top) + " 0 R /Last " +
                   std::to_string(top) + " 0 R /Count 1" + dest + " >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /Outlines " + std::to_string(root) + " 0 R >>");
  open(b.Build(catalog));
  const auto level0 = ask(nullptr, 0);
  ASSERT_EQ(Titles(level0), std::vector<std::string>{"Top"});
  EXPECT_TRUE(level0[0].entry->hasChildren);
  const auto level1 = ask(level0[0].entry, 0);
  ASSERT_EQ(Titles(level1), std::vector<std::string>{"Child"});
  EXPECT_TRUE(level1[0].entry->hasChildren);
  const auto level2 = ask(level1[0].entry, 0);
  ASSERT_EQ(Titles(level2), std::vector<std::string>{"Top"});
  EXPECT_FALSE(level2[0].entry->hasChildren);
}

// The view closes with the deliveries of a whole level still queued for the UI thread: they find
// the manager gone and do nothing (run under AddressSanitizer, nothing freed is touched).
TEST_F(PVBookmarkManagerTest, ClosingTheViewDropsQueuedDeliveries) {
  struct Counting : PVBookmarkManager {
    Counting(QorDocument* d, int* n) : PVBookmarkManager(d), count(n) {}
    void addBookmarkToUI(PVBookmark*, int) override { ++*count; }
    int* count;
  };
  int arrived = 0;
  factory = [&arrived](QorDocument* d) { return new Counting(d, &arrived); };
  open(OutlinePdf(2, FlatOutline(600, 2)));
  view->bookmarks->getChildBookmarksFromNthPosition(nullptr, 0);
  OnDocumentThread([] {});  // the read has ended; its 600 deliveries wait for the UI thread
  view.reset();
  settle();
  EXPECT_EQ(arrived, 0);
}

// Navigations while a large level is read, over and over, on the real threads (run under
// ThreadSanitizer): every read ends, and the level still comes out whole and in order.
TEST_F(PVBookmarkManagerTest, NavigationsDuringReadsRepeated) {
  constexpr int kEntries = 2000;
  open(OutlinePdf(4, FlatOutline(kEntries, 4)));
  // The first read stops after its first entry; every later one continues the level while a
  // navigation cuts it short.
  std::atomic<bool> cut{false};
  QorDocument* d = doc.get();
  bm().onDelivered = [&cut, d](PVBookmark*, int index) {
    if (index == 0 && !cut.exchange(true)) QorThreadManager::cancelMessages(d, kRunnableTypeGetChildBookmarks, true);
  };
  const auto firsts = ask(nullptr, 0);
  ASSERT_EQ(firsts.size(), 1u);
  PVBookmark* target = firsts.front().entry;
  for (int round = 0; round < 200; ++round) {
    bm().getChildBookmarksFromNthPosition(nullptr, 0);
    bm().navigateToBookmark(target);
    if (round % 20 == 0) settle();
  }
  settle();
  const auto whole = ask(nullptr, 0);
  EXPECT_EQ(bm().indexes(), Range(0, kEntries));
  EXPECT_EQ(Titles(whole).back(), "Item 1999");
  EXPECT_EQ(view->getCurrentPage(), 0);
}

}  // namespace
}  // namespace talvoreader::testing
