// The renderer client's find and highlight operations on a small document, and its portfolio
// folders and file extraction on collections made with qpdf at test time.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorRendererClient.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/FileOperations.h"

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;

// Records the search-hit updates that reach the UI thread.
class HighlightRecorder : public QorDocViewManager {
 public:
  using QorDocViewManager::QorDocViewManager;
  void updateTextHighlightView(int32_t page, const std::vector<QorDocRect>& rects, uint32_t color) override {
    updates.push_back({page, rects, color});
  }
  struct Update {
    int32_t page;
    std::vector<QorDocRect> rects;
    uint32_t color;
  };
  std::vector<Update> updates;
};

class QorRendererClientFindTest : public ReaderAppTest {
 protected:
  void TearDown() override {
    close();
    ReaderAppTest::TearDown();
  }
  QorRendererClient& open(const std::string& path) {
    close();
    doc_ = std::make_unique<QorDocument>(path, &loader_);
    doc_->setPortfolioDownloadFolder(downloads_.string());
    OpenDocument(*doc_);
    EXPECT_EQ(doc_->getLoadState(), kLoadStateLoaded);
    client_ = doc_->getRendererClient();
    return *client_;
  }
  void close() {
    client_ = nullptr;
    DestroyDocument(doc_);
  }
  vellodoc::PDFRenderer* renderer() { return dynamic_cast<vellodoc::PDFRenderer*>(client_->getRenderer()); }

  // A collection: the root folder holds "readme.txt", folder A (id 1) holds "a1.bin" and folder C
  // (id 3), folder B (id 2) holds a file whose own name climbs out of any folder.
  std::string makePortfolio() {
    mira::testkit::PdfBuilder b;
    const int catalog = b.Reserve(), pages = b.Reserve(), root = b.Reserve(), a = b.Reserve(), bf = b.Reserve(),
              c = b.Reserve();
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 200] >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.Set(root, "<< /Type /Folder /ID 0 /Name (Root) /Child " + std::to_string(a) + " 0 R >>");
    b.Set(a, "<< /Type /Folder /ID 1 /Name (A) /Parent " + std::to_string(root) + " 0 R /Next " + std::to_string(bf) +
                 " 0 R /Child " + std::to_string(c) + " 0 R >>");
    b.Set(bf, "<< /Type /Folder /ID 2 /Name (B) /Parent " + std::to_string(root) + " 0 R >>");
    b.Set(c, "<< /Type /Folder /ID 3 /Name (C) /Parent " + std::to_string(a) + " 0 R >>");
    b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Collection << /Type /Collection /View /H "
                   "/Folders " + std::to_string(root) + " 0 R >> >>");
    const std::string base = WriteFile(dir_.path / "base.pdf", b.Build(catalog));
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    files_ = {{"readme.txt", "readme.txt", "/", "read me\n"},
              {"<1>a1.bin", "a1.bin", "/A", big},
              {"<3>deep.txt", "deep.txt", "/A/C", "deep inside\n"},
              {"<2>climb", "../../.profile", "/B", "export HOSTILE=1\n"}};
    std::vector<std::string> argv{"qpdf", base, (dir_.path / "portfolio.pdf").string()};
    for (const Attachment& f : files_) {
      const std::string source = WriteFile(dir_.path / ("src" + std::to_string(argv.size())), f.bytes);
      argv.insert(argv.end(), {"--add-attachment", source, "--key=" + f.key, "--filename=" + f.name, "--"});
    }
    const auto made = mira::testkit::RunProcess(argv, 60);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return (dir_.path / "portfolio.pdf").string();
  }
  // Extracts one file on the document thread as the engine does for the portfolio browser.
  bool extract(const std::string& folder, const std::string& name) {
    bool ok = false;
    OnDocumentThread([&] { ok = client_->getDocument()->extractPortfolioFile(folder.c_str(), name.c_str()); });
    return ok;
  }
  std::vector<std::string> downloaded() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(downloads_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Attachment {
    std::string key, name, folder, bytes;
  };
  std::vector<Attachment> files_;
  mira::testkit::ScratchDir dir_{"mira-qorrendererclient-find-"};
  fs::path downloads_ = [this] {
    fs::create_directories(dir_.path / "downloads");
    return dir_.path / "downloads";
  }();
  TestLoader loader_;
  std::unique_ptr<QorDocument> doc_;
  QorRendererClient* client_ = nullptr;
};

// Successive finds from the end of the last hit visit the hits in document order and wrap round;
// each hit is the current highlight in opaque green, its text and bounds are those of the hit, its
// rectangles reach the UI thread, and the page-range find gives the same hits.
TEST_F(QorRendererClientFindTest, FindWalksTheHitsInOrderAsTheCurrentGreenHighlight) {
  QorRendererClient& c = open(WriteFile(dir_.path / "three.pdf", MakePdf({{}, {}, {}})));
  HighlightRecorder recorder(doc_.get(), &loader_, 800, 1000);
  doc_->setDocViewManager(&recorder);
  std::vector<int32_t> pages;
  OnDocumentThread([&] {
    zqdoc::Location* from = c.getDocument()->getBeginning();
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(c.findText(zq::String("page"), from, from, false, false, false), 1);
      from->release();
      zq::SelectionRangeBounds b;
      uint32_t colour = 0;
      ASSERT_TRUE(c.getCurrentHighlightBounds(&b, &colour));
      EXPECT_EQ(colour, kSearchHighlightColor);
      EXPECT_FALSE(b.rects.empty());
      EXPECT_EQ(std::string(c.getCurrentHighlightText().view()), "Page");
      pages.push_back(b.page);
      zqdoc::Location* start = nullptr;
      ASSERT_TRUE(renderer()->getHighlight(kSearchHighlightKind, c.currentHighlightId(), &start, &from));
      start->release();
      c.removeCurrentHighlight();
      EXPECT_FALSE(c.getCurrentHighlightBounds(&b, nullptr));
    }
    from->release();
  });
  EXPECT_EQ(pages, (std::vector<int32_t>{0, 1, 2, 0}));
  settle();
  // Each hit was shown in green on its page, and its removal cleared the overlays.
  std::vector<int32_t> shown;
  for (const auto& u : recorder.updates) {
    if (u.rects.empty()) continue;
    EXPECT_EQ(u.color, kSearchHighlightColor);
    if (shown.empty() || shown.back() != u.page) shown.push_back(u.page);
  }
  EXPECT_EQ(shown, pages);
  ASSERT_FALSE(recorder.updates.empty());
  EXPECT_TRUE(recorder.updates.back().rects.empty());

  std::vector<zq::SelectionRangeBounds> all;
  OnDocumentThread([&] {
    EXPECT_TRUE(c.findTextAndGetRects(zq::String("page"), 0, 2, false, false, false, &all));
    EXPECT_FALSE(c.findTextAndGetRects(zq::String("page"), 2, 1, false, false, false, nullptr));
    EXPECT_FALSE(c.findTextAndGetRects(zq::String("PAGE"), 0, 2, false, true, false, nullptr));
  });
  ASSERT_EQ(all.size(), 3u);
  for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(all[static_cast<size_t>(p)].page, p);
  doc_->setDocViewManager(nullptr);
}

TEST_F(QorRendererClientFindTest, AFindWithoutAMatchAddsNoHighlightAndPostsNothing) {
  QorRendererClient& c = open(WriteFile(dir_.path / "one.pdf", MakePdf({{}})));
  HighlightRecorder recorder(doc_.get(), &loader_, 800, 1000);
  doc_->setDocViewManager(&recorder);
  OnDocumentThread([&] {
    zqdoc::Location* from = c.getDocument()->getBeginning();
    EXPECT_EQ(c.findText(zq::String("zebra"), from, from, false, false, false), 0);
    from->release();
    EXPECT_EQ(c.currentHighlightId(), -1);
    zq::SelectionRangeBounds b;
    EXPECT_FALSE(c.getCurrentHighlightBounds(&b, nullptr));
    EXPECT_FALSE(c.getCurrentHighlightBounds(nullptr, nullptr));
    EXPECT_TRUE(c.getCurrentHighlightText().isNull());
    EXPECT_EQ(renderer()->getHighlightCount(kSearchHighlightKind), 0);
    EXPECT_FALSE(c.findTextAndGetRects(zq::String("zebra"), 0, 0, false, false, false, nullptr));
  });
  settle();
  EXPECT_TRUE(recorder.updates.empty());
  doc_->setDocViewManager(nullptr);
}

// Text under a page point: the hit test and the word detection answer on the text and refuse
// beside it; without a renderer the hit test is a programming error.
TEST_F(QorRendererClientFindTest, TextUnderAPoint) {
  QorRendererClient& c = open(WriteFile(dir_.path / "one.pdf", MakePdf({{}})));
  struct Row {
    double x, y;
    bool text;
  } rows[] = {{60, 128, true}, {300, 500, false}, {-10, -10, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    OnDocumentThread([&] {
      EXPECT_EQ(c.hitTestForText(r.x, r.y, 0, 0.0f), r.text);
      zqdoc::Location *start = nullptr, *end = nullptr;
      ASSERT_EQ(c.detectTextAtPoint(zq::DocPoint{r.x, r.y, 0}, true, &start, &end, 0, 1), r.text);
      if (r.text) {
        EXPECT_EQ(std::string(c.getDocument()->getText(start, end).view()), "Page");
      }
    });
  }
  OnDocumentThread([&] { EXPECT_EQ(std::string(c.getPageText(0).view()).substr(0, 6), "Page 1"); });
  auto bare = std::make_unique<QorDocument>(WriteFile(dir_.path / "bare.pdf", MakePdf({{}})));
  OnDocumentThread([&] {
    QorRendererClient unloaded(bare.get(), 800, 1000, 72.0f, kViewModeContinuous, kFitPage);
    EXPECT_THROW(unloaded.hitTestForText(1, 1, 0, 0), ConsistencyStop);
  });
  DestroyDocument(bare);
}

// The folder rules: absolute paths, "..", child names without "/", and the collection's own
// folder test; a refused change leaves the current folder as it was.
TEST_F(QorRendererClientFindTest, PortfolioFolderRules) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  QorRendererClient& c = open(makePortfolio());
  ASSERT_TRUE(c.isLoaded());
  struct Row {
    const char* from;
    const char* name;
    bool changes;
    const char* after;
  } rows[] = {
      {"/", "A", true, "/A"},
      {"/A", "C", true, "/A/C"},
      {"/A/C", "..", true, "/A"},
      {"/A", "..", true, "/"},
      {"/", "..", false, "/"},
      {"/", "A/C", false, "/"},
      {"/", "/A/C", true, "/A/C"},
      {"/A", "/Nowhere", false, "/A"},
      {"/A", "Nowhere", false, "/A"},
      {"/", "", false, "/"},
      {"/", "readme.txt", false, "/"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " + " + r.name);
    OnDocumentThread([&] {
      ASSERT_TRUE(c.portfolioChangeDirectory(zq::String(r.from), false));
      EXPECT_EQ(c.portfolioChangeDirectory(zq::String(r.name), false), r.changes);
      EXPECT_EQ(c.currentPortfolioFolder(), r.after);
    });
  }
  OnDocumentThread([&] {
    EXPECT_FALSE(c.portfolioChangeDirectory(zq::String(nullptr), true));
    ASSERT_TRUE(c.portfolioChangeDirectory(zq::String("/A"), true));
  });
  EXPECT_EQ(c.portfolioFileNames(), std::vector<std::string>{"a1.bin"});
  EXPECT_EQ(c.portfolioFolderNames(), std::vector<std::string>{"C"});
  // The initial entry: the first file of the collection, with its folder made current.
  OnDocumentThread([&] {
    ASSERT_TRUE(c.portfolioChangeDirectory(zq::String("/"), false));
    EXPECT_EQ(std::string(c.getDefaultAttachmentPath().view()), "a1.bin");
  });
  EXPECT_EQ(c.currentPortfolioFolder(), "/A");
}

// Every file lands in the download folder with the bytes qpdf shows; a name that climbs lands
// inside under its base name; a link planted at a file's name is neither followed nor replaced.
TEST_F(QorRendererClientFindTest, ExtractedFilesStayInTheDownloadFolderWithTheirBytes) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  const std::string pdf = makePortfolio();
  open(pdf);
  const fs::path outside = dir_.path / "outside.txt";
  WriteFile(outside, "untouched");
  fs::create_symlink(outside, downloads_ / "readme.txt");
  struct Row {
    size_t file;
    const char* landsAs;
  } rows[] = {{0, "readme 2.txt"}, {1, "a1.bin"}, {2, "deep.txt"}, {3, "profile"}};
  for (const Row& r : rows) {
    const Attachment& f = files_[r.file];
    SCOPED_TRACE(f.key);
    ASSERT_TRUE(extract(f.folder, f.name));
    const auto shown = mira::testkit::RunProcess({"qpdf", "--show-attachment=" + f.key, pdf}, 60);
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(mira::testkit::ReadFileBytes(downloads_ / r.landsAs), shown.out);
    EXPECT_EQ(shown.out, f.bytes);
    EXPECT_EQ(client_->attachmentPath(), (downloads_ / r.landsAs).string());
  }
  EXPECT_EQ(mira::testkit::ReadFileBytes(outside), "untouched");
  EXPECT_EQ(downloaded(), (std::vector<std::string>{"a1.bin", "deep.txt", "profile", "readme 2.txt", "readme.txt"}));
  EXPECT_FALSE(fs::exists(dir_.path / ".profile"));
  EXPECT_TRUE(client_->reportedErrors().empty());
}

// A cancelled extraction leaves no file; a folder that cannot be written gives error 25 as a
// toast and no file; names with nothing usable left fail the same way.
TEST_F(QorRendererClientFindTest, FailedOrCancelledExtractionsLeaveNoFile) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  open(makePortfolio());
  OnDocumentThread([&] {
    QorThreadManager::cancelMessages(doc_.get(), kRunnableTypePortfolioOpenFile, false);
    EXPECT_FALSE(client_->getDocument()->extractPortfolioFile("/A", "a1.bin"));
  });
  EXPECT_TRUE(downloaded().empty());
  EXPECT_TRUE(client_->reportedErrors().empty());
  close();

  // A folder no one may write to (root writes through permissions: a folder of /proc then).
  fs::permissions(downloads_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  std::string readOnly = downloads_.string();
  const int probe = ::open((downloads_ / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (probe >= 0) {
    ::close(probe);
    fs::remove(downloads_ / "probe");
    readOnly = "/proc/self/fdinfo";
  }
  const size_t toasts = sharedApp().errors.size();
  open(dir_.path / "portfolio.pdf");
  doc_->setPortfolioDownloadFolder(readOnly);
  EXPECT_FALSE(extract("/", "readme.txt"));
  ASSERT_EQ(client_->reportedErrors().size(), 1u);
  EXPECT_EQ(client_->reportedErrors()[0].code, 25);
  EXPECT_EQ(client_->reportedErrors()[0].severity, 1);
  settle();
  ASSERT_EQ(sharedApp().errors.size(), toasts + 1);
  EXPECT_TRUE(sharedApp().errors.back().asToast);
  fs::permissions(downloads_, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_TRUE(downloaded().empty());

  // Names that reduce to nothing.
  doc_->setPortfolioDownloadFolder(downloads_.string());
  for (const char* name : {"", ".", "..", "../..", "/", "\x01\x02"}) {
    SCOPED_TRACE(name);
    OnDocumentThread([&] {
      client_->beginAttachmentData(zq::String(name));
      EXPECT_TRUE(client_->attachmentPath().empty());
    });
  }
  EXPECT_EQ(client_->reportedErrors().size(), 7u);
  EXPECT_TRUE(downloaded().empty());
}

}  // namespace
}  // namespace talvoreader::testing
