/*
 * Drives documents through opening, painting, error handling, refused saves and deletion, and
 * checks which thread may ask for what. Engine work reaches the document thread through
 * OnDocumentThread or posted runnables; what comes back for the UI thread is read after settle().
 * The fixture owns the document opened through its helper, while tests that need several
 * documents, or one that was never opened, build their own. The table of document states belongs
 * to the process, so IDs are compared with each other and not with fixed numbers.
 */
#include "talvoreader/QorDocument.h"

#include <unistd.h>

#include <thread>

#include "ReaderDocumentSupport.h"
#include "testkit/ScratchDir.h"
#include "talvoreader/QorMemorySurface.h"
#include "talvoreader/QorRendererClient.h"
#include "vellodoc/RendererInterface.h"

namespace talvoreader::testing {
namespace {

class QorDocumentTest : public ReaderAppTest {
 protected:
  void TearDown() override {
    // Several tests never call open(), so doc may be null here. The document goes before the base
    // class tears down.
    DestroyDocument(doc);
    sharedApp().errors.clear();
    ReaderAppTest::TearDown();
  }
  // Meant for one call per test: a second would replace doc by plain assignment, skipping the
  // DestroyDocument step that TearDown uses.
  QorDocument& open(const std::string& path, TestLoader* loader = nullptr) {
    doc = std::make_unique<QorDocument>(path, loader);
    OpenDocument(*doc);
    return *doc;
  }
  // Declared before doc, so the directory outlives the document when members are destroyed in
  // reverse order.
  mira::testkit::ScratchDir dir{"mira-qordocument-"};
  std::unique_ptr<QorDocument> doc;
};

TEST_F(QorDocumentTest, DocIDsAreNeverReusedAndClosedStaysReadable) {
  auto a = std::make_unique<QorDocument>("/a.pdf");
  auto b = std::make_unique<QorDocument>("/b.pdf");
  const QorDocument::DocID first = a->getDocID();
  EXPECT_EQ(b->getDocID(), first + 1);
  // IDs index the table from zero: if first is 0, a and b hold 0 and 1 and the size is 2.
  EXPECT_EQ(QorDocument::documentStateTableSize(), size_t{first} + 2);
  EXPECT_EQ(a->getState(), kDocumentStateActive);
  a->setState(kDocumentStateInactive);
  EXPECT_EQ(QorDocument::getDocumentState(first), kDocumentStateInactive);
  // Inactive still counts as open; only the closed state ends that.
  EXPECT_TRUE(QorDocument::isDocumentOpen(first));
  a.reset();
  // The static lookup needs just the ID, so it still answers after the object is gone.
  EXPECT_EQ(QorDocument::getDocumentState(first), kDocumentStateClosed);
  EXPECT_FALSE(QorDocument::isDocumentOpen(first));
  auto c = std::make_unique<QorDocument>("/c.pdf");
  // The freed ID is not handed out again, so an old ID cannot come to mean a newer document.
  EXPECT_EQ(c->getDocID(), first + 2);
  // An ID far past the end of the table reads as closed.
  EXPECT_EQ(QorDocument::getDocumentState(first + 1000000), kDocumentStateClosed);
  EXPECT_FALSE(QorDocument::isDocumentOpen(first + 1000000));
}

// Readers on other threads see every entry the UI thread appends, whole, while the table grows
// past chunk boundaries.
TEST_F(QorDocumentTest, StateTableGrowsWhileOtherThreadsRead) {
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const size_t n = QorDocument::documentStateTableSize();
        // Looks at the newest 64 entries, where growth happens: with n = 2100 it reads 2036 to
        // 2099. The test on n keeps the unsigned subtraction from wrapping while the table is
        // small.
        for (size_t id = n > 64 ? n - 64 : 0; id < n; ++id) {
          const DocumentState s = QorDocument::getDocumentState(static_cast<QorDocument::DocID>(id));
          if (s < kDocumentStateActive || s > kDocumentStateClosed) ++bad;
        }
      }
    });
  }
  // Each pass appends an entry and closes it at once, so readers meet both the append and the
  // later change of state.
  for (int i = 0; i < 2100; ++i) QorDocument d("/x.pdf");
  // Has to come before the joins, since the readers loop until they see it.
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(QorDocumentTest, OneThreadClaimsTheErrorDialog) {
  // A claim is never given back, so every round needs a new document; repeating varies which
  // thread gets there first.
  for (int round = 0; round < 50; ++round) {
    QorDocument d("/x.pdf");
    std::atomic<int> wins{0};
    std::thread other([&] { wins += d.claimErrorDialog() ? 1 : 0; });
    // Either thread may win. A sum of 2 would mean both claimed the dialog, 0 that neither did.
    wins += d.claimErrorDialog() ? 1 : 0;
    other.join();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_FALSE(d.claimErrorDialog());
  }
}

TEST_F(QorDocumentTest, OpensAFileAndTellsTheLoader) {
  TestLoader loader;
  const std::string path = WriteFile(dir.path / "two.pdf", MakePdf({{}, {}}));
  QorDocument& d = open(path, &loader);
  EXPECT_EQ(d.getLoadState(), kLoadStateLoaded);
  EXPECT_EQ(d.getDocumentKind(), kDocumentKindStandard);
  EXPECT_EQ(loader.log, (std::vector<std::string>{"standard"}));
  EXPECT_EQ(loader.requests, 0);
  EXPECT_NE(d.getEngineDocument(), nullptr);
  EXPECT_FALSE(d.isPortfolio());
  EXPECT_FALSE(d.hasAcroFormFields());
  // Starts as true so that the check below proves isXfa writes the flag even when it returns
  // false.
  bool dynamic = true;
  EXPECT_FALSE(d.isXfa(&dynamic));
  EXPECT_FALSE(dynamic);
  int32_t pages = 0;
  // Counting pages is engine work. The result is read right after, so this relies on
  // OnDocumentThread waiting for the lambda.
  OnDocumentThread([&] { pages = d.GetNumPages(); });
  EXPECT_EQ(pages, 2);
  EXPECT_FALSE(d.isModified());
  // The application's permission table now holds the document (an unencrypted file permits
  // copying).
  EXPECT_TRUE(QorApp::Get().isOperationPermitted(&d, 0, 3, false));
}

TEST_F(QorDocumentTest, AFileThatIsNoPDFEndsInLoadState3WithItsErrorReported) {
  TestLoader loader;
  const std::string path = WriteFile(dir.path / "not.pdf", "this is not a PDF file at all\n");
  QorDocument& d = open(path, &loader);
  EXPECT_EQ(d.getLoadState(), kLoadStateFailed);
  EXPECT_TRUE(loader.log.empty());
  // A failed open still leaves a renderer client, which holds the errors; the loop below
  // dereferences it.
  ASSERT_NE(d.getRendererClient(), nullptr);
  bool reported8 = false;
  // Code 8 may stand among other errors, so the whole list is searched.
  for (const auto& e : d.getRendererClient()->reportedErrors()) reported8 |= e.code == 8;
  EXPECT_TRUE(reported8);
  // Both start as true, so a false can only come from the calls.
  bool saved = true, flattened = true;
  OnDocumentThread([&] {
    saved = d.doSave();
    flattened = d.flattenPDFInPlace(1);
  });
  EXPECT_FALSE(saved);
  EXPECT_FALSE(flattened);
}

TEST_F(QorDocumentTest, MissingFileFailsToLoad) {
  QorDocument& d = open((dir.path / "absent.pdf").string());
  EXPECT_EQ(d.getLoadState(), kLoadStateFailed);
}

TEST_F(QorDocumentTest, SavingNeedsAWritableFile) {
  const std::string path = WriteFile(dir.path / "ro.pdf", MakePdf({{}}));
  QorDocument& d = open(path);
  ASSERT_EQ(d.getLoadState(), kLoadStateLoaded);
  // The mode changes after loading, so only the save meets the read-only file.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // A superuser passes this check despite mode 0444, and the refusal could not be observed.
  if (::access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore file modes";
  const std::string before = mira::testkit::ReadFileBytes(path);
  bool saved = true;
  OnDocumentThread([&] { saved = d.doSave(); });
  EXPECT_FALSE(saved);
  // A refused save must not have truncated or rewritten the file either.
  EXPECT_EQ(mira::testkit::ReadFileBytes(path), before);
}

TEST_F(QorDocumentTest, EngineOperationsAreRefusedOnTheUIThread) {
  QorDocument d("/x.pdf");
  EXPECT_THROW(d.open(), ConsistencyStop);
  EXPECT_THROW(d.doSave(), ConsistencyStop);
  EXPECT_THROW(d.GetDocument(), ConsistencyStop);
  EXPECT_THROW(d.pageChanged(1), ConsistencyStop);
  EXPECT_THROW(d.getDocumentPassword(), ConsistencyStop);
  // Before open there is no renderer client: operations that need one stop on the document thread
  // too.
  bool stopped = false;
  // The exception is caught on the thread that throws it, and the flag carries the outcome back.
  OnDocumentThread([&] {
    try {
      d.GetRenderer();
    } catch (const ConsistencyStop&) {
      stopped = true;
    }
  });
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(d.isModified());
}

// The engine's zoom and scroll reach the view manager with the translation in pixels, rounded half
// away from zero.
TEST_F(QorDocumentTest, ZoomAndScrollReportsRoundHalfAwayFromZero) {
  QorDocument d("/x.pdf");
  RecordingViewManager vm(&d);
  d.setDocViewManager(&vm);
  struct Row {
    double e, f, scale;
    int32_t x, y;
  };
  // Each offset is multiplied by scale and negated before rounding: 5.25 at scale 2 gives -10.5,
  // reported as -11, and 0.25 gives -0.5, reported as -1. An offset of -0.2 becomes 0.2 and rounds
  // to 0.
  const Row rows[] = {{10.5, -10.5, 1.0, -11, 11}, {5.25, 0.25, 2.0, -11, -1}, {-0.2, 0.2, 1.0, 0, 0}};
  OnDocumentThread([&] {
    for (const Row& r : rows) d.adjustZoomAndScroll(zqdoc::Matrix{1.5, 0, 0, 1.5, r.e, r.f}, r.scale, false);
  });
  settle();
  ASSERT_EQ(vm.zooms.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(vm.zooms[i].zoom, 1.5);
    EXPECT_EQ(vm.zooms[i].x, rows[i].x) << i;
    EXPECT_EQ(vm.zooms[i].y, rows[i].y) << i;
  }
  // vm is destroyed before d, so the document must stop pointing at it first.
  d.setDocViewManager(nullptr);
}

// Work posted for a view manager that the document no longer names (its view closed before the UI
// thread ran the work) reaches nobody; the manager that replaced it gets only its own work.
TEST_F(QorDocumentTest, UIWorkForAViewManagerThatWentReachesNobody) {
  QorDocument d("/x.pdf");
  RecordingViewManager gone(&d), next(&d);
  d.setDocViewManager(&gone);
  OnDocumentThread([&] { d.adjustZoomAndScroll(zqdoc::Matrix{2, 0, 0, 2, 0, 0}, 1.0, false); });
  // The swap happens while the first report is still queued for this thread. The zooms 2 and 3
  // differ, so the value that arrives tells which work ran.
  d.setDocViewManager(&next);
  OnDocumentThread([&] { d.adjustZoomAndScroll(zqdoc::Matrix{3, 0, 0, 3, 0, 0}, 1.0, false); });
  settle();
  EXPECT_TRUE(gone.zooms.empty());
  ASSERT_EQ(next.zooms.size(), 1u);
  EXPECT_EQ(next.zooms[0].zoom, 3);
  d.setDocViewManager(nullptr);
}

// Twenty documents opened, painted, cancelled and closed while the UI thread keeps posting tile
// requests: every runnable either runs or is dropped, nothing touches a closed document's engine
// objects, and (under ThreadSanitizer) the threads share nothing unguarded.
TEST_F(QorDocumentTest, OpenPaintCancelAndCloseManyDocuments) {
  const std::string path = WriteFile(dir.path / "stress.pdf", MakePdf({{}, {"[0 0 400 300]"}, {}}));
  struct Tile final : QorRunnable {
    Tile(QorDocument* d, std::atomic<int>& painted) : QorRunnable(d), painted_(painted) {}
    void operator()() override {
      QorMemorySurface surface(64, 64);
      // The load state is checked first because a tile may run for a document that did not load.
      if (document_->getLoadState() == kLoadStateLoaded &&
          document_->paintRect(&surface, QorRect{0, 0, 64, 64}, 1.0, QorPoint{40, 40}, -1))
        ++painted_;
    }
    RunnableType getType() override { return kRunnableTypeRequestTile; }
    // Refers to the test's own counter, so the queue must be empty before the test returns; the
    // last settle() sees to that.
    std::atomic<int>& painted_;
  };
  struct Delete final : QorRunnable {
    explicit Delete(QorDocument* d) : QorRunnable(d) {}
    // Deletion is queued like the tiles, so it takes its turn behind work already posted.
    void operator()() override { delete document_; }
    RunnableType getType() override { return kRunnableTypeDeleteDocument; }
  };
  std::atomic<int> painted{0};
  TestLoader loader;
  for (int round = 0; round < 20; ++round) {
    auto* d = new QorDocument(path, &loader);
    const QorDocument::DocID id = d->getDocID();
    // Posted ahead of the tiles so that opening comes first. round is captured by value because
    // the loop moves on before this may run.
    QorThreadManager::postFunctionToBackgroundThread(d, [d, round] {
      d->open();
      d->SetViewMode(round % 2 ? kViewModeSinglePage : kViewModeContinuous);
    });
    for (int t = 0; t < 12; ++t) {
      QorThreadManager::postToBackgroundThread(new Tile(d, painted));
      // Fires at t = 4 and t = 9, so tiles 10 and 11 are posted after the last cancel.
      if (t % 5 == 4) QorThreadManager::cancelMessages(d, kRunnableTypeRequestTile, true);
    }
    // True for rounds 0, 3, 6, 9, 12, 15 and 18: seven rounds that surely open, which is the
    // minimum checked at the end.
    if (round % 3 == 0) settle();
    // Painting is told to stop and the state is closed before the delete is posted, so work still
    // queued meets a document already marked as closed.
    d->setStopPainting(true);
    QorDocument::setDocumentState(id, kDocumentStateClosed);
    // A tile request queued behind the delete is dropped (made first: the delete may run at once).
    QorRunnableSmartPtr late(new Tile(d, painted));
    QorThreadManager::postToBackgroundThread(new Delete(d));
    QorThreadManager::postToBackgroundThread(late);
    // Asks by the ID saved earlier, as d may already be freed.
    EXPECT_FALSE(QorDocument::isDocumentOpen(id));
  }
  settle();
  // The rounds that settled before closing opened; the others may have been closed first.
  EXPECT_GE(std::count(loader.log.begin(), loader.log.end(), "standard"), 7);
  // How many tiles get painted depends on timing, so only some painting is required.
  EXPECT_GT(painted.load(), 0);
}

}  // namespace
}  // namespace talvoreader::testing
