/*
 * Takes a loader manager through opening, going inactive, becoming active again and closing, and
 * compares what it did with a list of expected calls. The recording loader manager and the view
 * manager write to one shared log, so the order between them is checked as well as the calls
 * themselves. Where saving matters, the file's bytes are compared too. Engine edits and queries go
 * through the document thread, and the manager is closed before the base fixture is torn down.
 */
#include "talvoreader/QorDocLoaderManager.h"

#include "LoaderTestSupport.h"
#include "talvoreader/QorDocLoaderManagerRunnables.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/DocumentInterface.h"

namespace talvoreader::testing {
namespace {

// One page and a form dictionary that asks for appearances: removing the key is an edit.
std::string MakeFormPdf() {
  return mira::testkit::PdfBuilder::Pages({"0 0 1 rg 20 20 100 60 re f"}, {}, "/AcroForm << /Fields [] /NeedAppearances true >>");
}

// A portfolio: one page and an empty collection.
std::string MakePortfolioPdf() {
  mira::testkit::PdfBuilder b;
  // The page names the tree as its parent and the tree names the page as its kid, so the numbers
  // are reserved before the bodies are written.
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 200] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /Collection << >> >>");
  return b.Build(catalog);
}

class QorDocLoaderManagerTest : public LoaderManagerTest {
 protected:
  void SetUp() override {
    LoaderManagerTest::SetUp();
    sharedApp().errors.clear();
  }
  void TearDown() override {
    closeManager();
    sharedApp().errors.clear();
    LoaderManagerTest::TearDown();
  }
  // Opens the document through a new manager; the log starts after the opening.
  QorDocument& open(const std::string& path, uint32_t options = 0, std::vector<std::string> answers = {}) {
    QorDocument& d = openThroughManager(path, options, std::move(answers));
    log.clear();
    return d;
  }
  mira::testkit::ScratchDir dir{"mira-loader-"};
};

TEST_F(QorDocLoaderManagerTest, StateChangesRunTheirSequencesAndTheSameStateDoesNothing) {
  const std::string path = WriteFile(dir.path / "a.pdf", MakePdf({{}, {}}));
  QorDocument& d = open(path);
  ASSERT_EQ(d.getLoadState(), kLoadStateLoaded);
  // Copied while the document exists: d refers to a deleted object once the manager is gone, and
  // only the id can still be asked about.
  const QorDocument::DocID id = d.getDocID();

  manager->setDocumentState(kDocumentStateActive);
  EXPECT_TRUE(log.empty());

  manager->setDocumentState(kDocumentStateInactive);
  // The save notifications frame the attempt, not a write: they are logged here and at the close
  // though saved() stays false.
  EXPECT_EQ(log, (std::vector<std::string>{"releaseOffscreenTiles 0", "docWillSave", "docDidSave"}));
  EXPECT_EQ(d.getState(), kDocumentStateInactive);
  log.clear();
  manager->setDocumentState(kDocumentStateInactive);
  EXPECT_TRUE(log.empty());

  manager->setDocumentState(kDocumentStateActive);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(d.getState(), kDocumentStateActive);

  manager->setDocumentState(kDocumentStateClosed);
  // The position is stored before the caches are cleared and the save begins; its page is the one
  // the view manager reports.
  EXPECT_EQ(log, (std::vector<std::string>{"documentWillClose", "docWillClose", "store page 5 mode 1", "clearCaches 1",
                                           "docWillSave", "docDidSave"}));
  EXPECT_TRUE(d.stopPainting());
  EXPECT_EQ(d.getState(), kDocumentStateClosed);
  // Nothing changed: nothing was written.
  EXPECT_FALSE(manager->saved());

  // The manager's destruction deletes the document on the document thread.
  manager.reset();
  // The document was given a plain pointer to the view manager, so the manager and its document go
  // first.
  viewManager.reset();
  EXPECT_FALSE(QorDocument::isDocumentOpen(id));
}

// Work of the cancellable types still queued for the document when it closes never runs; general
// work (type 13, like the close's own save) still does.
TEST_F(QorDocLoaderManagerTest, ClosingCancelsTheDocumentsQueuedWork) {
  const std::string path = WriteFile(dir.path / "a.pdf", MakePdf({{}}));
  QorDocument& d = open(path);
  Tally tally;
  // Held still so that all three runnables are in the queue when the close cancels; a running
  // thread could finish them earlier.
  QorThreadManager::pauseBackgroundThread();
  for (const RunnableType type : {kRunnableTypeFindText, kRunnableTypeGetChildBookmarks, kRunnableTypeOther})
    QorThreadManager::postToBackgroundThread(Make(&d, type, tally, std::to_string(type)));
  manager->setDocumentState(kDocumentStateClosed);
  QorThreadManager::resumeBackgroundThread();
  // An empty task queued behind the rest; once it has run, the work before it has been dealt with.
  OnDocumentThread([] {});
  // The mark ! is on the entries of the two cancelled types; 13 stands without it because it ran.
  EXPECT_EQ(tally.snapshot(), (std::vector<std::string>{"3!", "9!", "13"}));
  EXPECT_EQ(log.back(), "docDidSave");
}

TEST_F(QorDocLoaderManagerTest, WithoutAViewManagerNothingIsSavedAndTheEmptyPositionIsStored) {
  const std::string path = WriteFile(dir.path / "a.pdf", MakePdf({{}}));
  QorDocument& d = open(path);
  d.setDocViewManager(nullptr);
  manager->setDocumentState(kDocumentStateClosed);
  // Page 0 with mode 4 is the position stored when no view manager is consulted; the save
  // notifications are absent too.
  EXPECT_EQ(log, (std::vector<std::string>{"documentWillClose", "store page 0 mode 4"}));
}

TEST_F(QorDocLoaderManagerTest, ClosingAPortfolioConsultsNoViewManagerAndSavesNothing) {
  const std::string original = MakePortfolioPdf();
  const std::string path = WriteFile(dir.path / "portfolio.pdf", original);
  manager = std::make_unique<RecordingLoaderManager>(path, 0, &log);
  manager->requestOpen();
  settle();
  QorDocument& d = *manager->getDocument();
  ASSERT_EQ(d.getDocumentKind(), kDocumentKindPortfolio);
  EXPECT_EQ(log, (std::vector<std::string>{"portfolioLoaded"}));
  // With a view manager attached, the missing calls show that it was not consulted rather than
  // that there was none.
  viewManager = std::make_unique<LoaderViewManager>(&d, &log);
  d.setDocViewManager(viewManager.get());
  log.clear();
  manager->setDocumentState(kDocumentStateInactive);
  manager->setDocumentState(kDocumentStateClosed);
  EXPECT_EQ(log, (std::vector<std::string>{"documentWillClose", "store page 0 mode 4"}));
  EXPECT_EQ(mira::testkit::ReadFileBytes(path), original);
}

TEST_F(QorDocLoaderManagerTest, ClosingWritesOnlyAnEditedDocumentAndAppendsTheUpdate) {
  const std::string original = MakeFormPdf();
  const std::string path = WriteFile(dir.path / "form.pdf", original);
  QorDocument& d = open(path);
  ASSERT_EQ(d.getLoadState(), kLoadStateLoaded);
  ASSERT_TRUE(d.getNeedAppearances());
  // Going inactive also saves, so this half shows that an unedited document is left alone there as
  // well.
  manager->setDocumentState(kDocumentStateInactive);
  EXPECT_EQ(mira::testkit::ReadFileBytes(path), original);
  manager->setDocumentState(kDocumentStateActive);

  OnDocumentThread([&] { d.GetDocument()->deleteNeedAppearancesKey(); });
  bool modified = false;
  OnDocumentThread([&] { modified = d.isModified(); });
  ASSERT_TRUE(modified);
  manager->setDocumentState(kDocumentStateClosed);
  EXPECT_TRUE(manager->saved());
  const std::string after = mira::testkit::ReadFileBytes(path);
  ASSERT_GT(after.size(), original.size());
  EXPECT_EQ(after.compare(0, original.size(), original), 0) << "the update is appended";
  EXPECT_TRUE(sharedApp().errors.empty());
}

TEST_F(QorDocLoaderManagerTest, AnEditedDocumentThatCannotBeWrittenSaysSoAndKeepsTheFile) {
  const std::string original = MakeFormPdf();
  const std::string path = WriteFile(dir.path / "ro.pdf", original);
  QorDocument& d = open(path);
  ASSERT_EQ(d.getLoadState(), kLoadStateLoaded);
  OnDocumentThread([&] { d.GetDocument()->deleteNeedAppearancesKey(); });
  // The edit comes before the write right is taken away, and the guard stays in scope through both
  // state changes.
  Unwritable unwritable(path);
  if (!unwritable.ok()) GTEST_SKIP() << "cannot take the write right away here";

  // Going inactive and closing each say so, as a toast.
  manager->setDocumentState(kDocumentStateInactive);
  // The failed save leaves the edit pending, so the close tries again and reports a second time.
  manager->setDocumentState(kDocumentStateClosed);
  settle();
  ASSERT_EQ(sharedApp().errors.size(), 2u);
  for (const auto& e : sharedApp().errors) {
    EXPECT_EQ(e.id, 14);
    EXPECT_TRUE(e.asToast);
  }
  EXPECT_FALSE(manager->saved());
  EXPECT_EQ(mira::testkit::ReadFileBytes(path), original);
}

TEST_F(QorDocLoaderManagerTest, SwappingTheFileStoresThePositionForTheOldPath) {
  const std::string path = WriteFile(dir.path / "old.pdf", MakePdf({{}}));
  const std::string moved = (dir.path / "new.pdf").string();
  QorDocument& d = open(path);
  std::filesystem::copy_file(path, moved);
  // A page set just for this test shows that the stored position is read from the view manager at
  // the swap, ahead of the path change notice.
  viewManager->page = 3;
  manager->swapFilePath(zq::String(moved));
  EXPECT_EQ(log, (std::vector<std::string>{"store page 3 mode 1", "docFilePathChanged"}));
  EXPECT_EQ(std::string(manager->getFilePath().view()), moved);
  EXPECT_EQ(d.getFilePath(), moved);
  EXPECT_EQ(std::string(manager->getFileName().view()), "new.pdf");
}

TEST_F(QorDocLoaderManagerTest, PasswordRequestsWithAndWithoutTheNoPromptOption) {
  // The form file is not encrypted: drive the request as the password runnable does.
  const std::string path = WriteFile(dir.path / "p.pdf", MakePdf({{}}));
  for (const uint32_t options : {0u, kOpenOptionNoPasswordPrompt}) {
    SCOPED_TRACE(options);
    RecordingLoaderManager m(path, options, &log, {"secret"});
    log.clear();
    QorStandardSecurityCallback callback;
    EXPECT_FALSE(m.passwordRequested());
    m.requestDocumentPassword(&callback);
    // The callback's answer wakes the document thread; take that wake-up back.
    OnDocumentThread([] { QorThreadManager::waitBackgroundThread(); });
    // Set in both cases: it tells that a password was needed, not that anyone was asked.
    EXPECT_TRUE(m.passwordRequested());
    if (options & kOpenOptionNoPasswordPrompt) {
      EXPECT_TRUE(callback.cancelled);
      EXPECT_TRUE(log.empty());
    } else {
      EXPECT_FALSE(callback.cancelled);
      EXPECT_EQ(callback.password(), "secret");
      EXPECT_EQ(log, (std::vector<std::string>{"prompt"}));
    }
    // These managers are built in place and never pass through closeManager(), so the document's
    // state is set to closed by hand before the manager goes out of scope.
    m.getDocument()->setState(kDocumentStateClosed);
  }
}

TEST_F(QorDocLoaderManagerTest, FileNames) {
  // The name is what follows the last slash: the whole path when there is none, and empty when the
  // path ends in one.
  const std::pair<const char*, const char*> rows[] = {
      {"/data/Documents/a b.pdf", "a b.pdf"}, {"plain.pdf", "plain.pdf"}, {"/data/dir/", ""}};
  for (const auto& [path, name] : rows) {
    RecordingLoaderManager m(path, 0, &log);
    EXPECT_EQ(std::string(m.getFileName().view()), name);
    m.getDocument()->setState(kDocumentStateClosed);
  }
}

}  // namespace
}  // namespace talvoreader::testing
