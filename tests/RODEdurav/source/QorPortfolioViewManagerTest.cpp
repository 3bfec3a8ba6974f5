// The portfolio view manager on portfolios of the tests' making, on the real document thread and
// the virtual clock: the current-folder path rules (with names refused), the document's answers in
// the order it posts them, and a queued extraction that is cancelled.
#include "talvoreader/QorPortfolioViewManager.h"

#include <future>

#include "../../src/PortfolioFixtures.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {


namespace {

struct LoggingHandler final : QorPortfolioViewHandler {
  explicit LoggingHandler(std::vector<std::string>& log) : log_(log) {}
  void setExtractedFileName(const std::string& n) override { log_.push_back("name " + n); }
  void finishedExtractingFile() override { log_.push_back("finished"); }
  void cleanUpCache() override { log_.push_back("clean"); }
  void onDirectoryChange() override { log_.push_back("dir"); }
  void listEntriesInDirectory(const std::vector<std::string>& e, bool folders) override {
    std::string line = folders ? "folders" : "files";
    for (const std::string& n : e) line += " " + n;
    log_.push_back(line);
  }
  void onDefaultAttachmentEntryFound(const std::string& p) override { log_.push_back("default " + p); }
  std::vector<std::string>& log_;
};

class QorPortfolioViewManagerTest : public ReaderClockTest {
 protected:
  void TearDown() override {
    manager.reset();
    DestroyDocument(doc);
    ReaderClockTest::TearDown();
  }
  void open(const std::string& bytes) {
    const std::string path = WriteFile(dir.path / "portfolio.pdf", bytes);
    doc = std::make_unique<QorDocument>(path, &loader);
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    manager = std::make_unique<QorPortfolioViewManager>(doc.get());
    manager->setViewHandler(new LoggingHandler(log));
    std::filesystem::create_directories(dir.path / "out");
    manager->setPortfolioDownloadDir(zq::String((dir.path / "out/").string().c_str()));
  }
  std::vector<std::string> take() {
    settle();
    return std::exchange(log, {});
  }

  mira::testkit::ScratchDir dir{"mira-portfolio-manager-"};
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorPortfolioViewManager> manager;
  std::vector<std::string> log;
};

// Folders a (with b and c below it) and d; a file at the root, in a and in a/b.
std::string Tree() {
  return PortfolioPdf({{1, 0, "a"}, {2, 1, "b"}, {3, 1, "c"}, {4, 0, "d"}},
                      {{0, "top.txt", "top"}, {1, "in-a.txt", "A"}, {2, "in-b.txt", "B"}});
}

TEST_F(QorPortfolioViewManagerTest, CurrentFolderFollowsThePathRulesAndTheDocumentFollowsIt) {
  open(Tree());
  EXPECT_EQ(manager->getCurrentDirectory().view(), "/");
  struct Step {
    const char* name;
    const char* path;  // the manager's folder afterwards
    bool accepted;     // the manager posts the change
    bool changed;      // the document changes its folder and says so
  };
  const Step steps[] = {
      {"..", "/", true, false},          // never above the root; the document has nothing to change
      {"/a/b", "/a/b", true, true},      // an absolute path replaces the folder
      {"..", "/a", true, true},          //
      {"c", "/a/c", true, true},         // a plain name goes down
      {"..", "/a", true, true},          //
      {"..", "/", true, true},           //
      {"a/../../b", "/", false, false},  // a relative name holding "/" is refused
      {"", "/", false, false},           //
      {"d", "/d", true, true},           //
      {"/a/b/", "/a/b/", true, true},    //
      {"..", "/a", true, true},          // trailing separators are dropped first
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(manager->changeDirectory(zq::String(s.name)), s.accepted);
    EXPECT_EQ(manager->getCurrentDirectory().view(), s.path);
    // A refused name never reaches the document.
    EXPECT_EQ(take(), s.changed ? std::vector<std::string>{"dir"} : std::vector<std::string>{});
  }
  manager->getEntriesInDirectory();
  EXPECT_EQ(take(), (std::vector<std::string>{"files in-a.txt", "folders b c"}));
}

// A listing arrives as two lists, files first; the lists travel as copies of the document's.
TEST_F(QorPortfolioViewManagerTest, AnswersArriveInTheOrderTheDocumentPostsThem) {
  open(Tree());
  manager->getEntriesInDirectory();
  manager->openFile(zq::String("top.txt"));
  manager->changeDirectory(zq::String("a"));
  manager->getEntriesInDirectory();
  EXPECT_EQ(take(), (std::vector<std::string>{"files top.txt", "folders a d", "name top.txt", "finished", "dir",
                                              "files in-a.txt", "folders b c"}));
  EXPECT_EQ(mira::testkit::ReadFileBytes(dir.path / "out/top.txt"), "top");
  std::vector<std::string> files{"x.txt"}, folders{"sub"};
  OnDocumentThread([&] {
    doc->portfolioGetEntriesInDirectory(files, folders);
    files[0] = "changed";
  });
  EXPECT_EQ(take(), (std::vector<std::string>{"files x.txt", "folders sub"}));
}

// An open that is still queued when it is cancelled cleans the cache instead of extracting.
TEST_F(QorPortfolioViewManagerTest, CancellingAQueuedOpenCleansUpInsteadOfExtracting) {
  open(Tree());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [released] { released.wait(); });
  manager->openFile(zq::String("top.txt"));
  manager->cancelOpenFile();
  release.set_value();
  EXPECT_EQ(take(), std::vector<std::string>{"clean"});
  EXPECT_FALSE(std::filesystem::exists(dir.path / "out/top.txt"));
}

TEST_F(QorPortfolioViewManagerTest, HasAttachmentsAndTheDefaultEntry) {
  open(PortfolioPdf({{1, 0, "a"}}, {{1, "first.txt", "1"}, {0, "second.txt", "2"}}, true, true));
  EXPECT_TRUE(manager->hasAttachments());
  EXPECT_TRUE(manager->hasAttachments());
  EXPECT_EQ(manager->getSecurityHandlerType(), 0);
  manager->getDefaultAttachmentEntry();
  EXPECT_EQ(take(), std::vector<std::string>{"default first.txt"});
  manager.reset();
  DestroyDocument(doc);
  open(MakePdf({{}}));
  EXPECT_FALSE(manager->hasAttachments());
}

// The handler that goes first unlinks itself: the manager then forwards to nobody.
TEST_F(QorPortfolioViewManagerTest, AHandlerDeletedFirstLeavesTheManagerForwardingToNobody) {
  open(Tree());
  delete manager->viewHandler();
  EXPECT_EQ(manager->viewHandler(), nullptr);
  manager->getEntriesInDirectory();
  EXPECT_TRUE(take().empty());
}

}  // namespace
}  // namespace talvoreader::testing
