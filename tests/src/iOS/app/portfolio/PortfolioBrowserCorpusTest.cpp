// The attachments browser over the corpus's PDFs with attached files, against the reference tools:
// the rows are the names `pdfdetach -list` gives, in its order, and opening each entry writes the
// bytes `qpdf --show-attachment` gives for it (the first entry of a name when names repeat); a PDF
// entry opens in the loading screen, any other in the preview, and the document stays open.
#include "app/MiraPortfolioViewController.h"

#include <cstdio>
#include <set>

#include "../opening/OpeningTestSupport.h"
#include "app/MiraDocPreviewController.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"
#include "talvoreader/QorDocument.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The standard output of a reference tool run through the shell.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) out.push_back(text.substr(start, nl - start));
  return out;
}

// "N: name" lines of pdfdetach -list.
std::vector<std::string> PdfdetachNames(const fs::path& file) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(Output("pdfdetach -list " + Quoted(file.string())))) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos && colon > 0 && line.find_first_not_of("0123456789") == colon)
      names.push_back(line.substr(colon + 2));
  }
  return names;
}

// The keys of qpdf --list-attachments ("KEY -> n,g").
std::vector<std::string> QpdfKeys(const fs::path& file) {
  std::vector<std::string> keys;
  for (const std::string& line : Lines(Output("qpdf --list-attachments " + Quoted(file.string())))) {
    const size_t arrow = line.rfind(" -> ");
    if (arrow != std::string::npos) keys.push_back(line.substr(0, arrow));
  }
  return keys;
}

class PortfolioBrowserCorpusTest : public OpeningTest {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
    openingApp().attachments = (dir.path / "attachment_extracted_docs").string();
  }
  void TearDown() override {
    OpeningTest::TearDown();
    openingApp().attachments = "/nonexistent/attachments";
  }
};

TEST_F(PortfolioBrowserCorpusTest, AttachmentsListAndExtractAsTheReferenceToolsDo) {
  size_t files = 0, entries = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!f.facts.value("has_embedded_files_tree", false) || f.facts.value("encrypted", false) ||
        f.facts.value("broken", false) || f.facts.value("portfolio", false))
      continue;
    SCOPED_TRACE(f.rel);
    // pdfdetach lists the files attached to annotations after those of the name tree, which qpdf
    // and the browser list alone.
    const std::vector<std::string> keys = QpdfKeys(f.path);
    if (keys.empty()) continue;
    std::vector<std::string> names = PdfdetachNames(f.path);
    if (names.size() < keys.size()) {
      ADD_FAILURE() << "the reference tools disagree";
      continue;
    }
    names.resize(keys.size());
    open(f.path.string());
    auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(shownDocument());
    ASSERT_NE(reader, nullptr);
    const QorDocument::DocID id = reader->docViewManager()->getDocument()->getDocID();
    MiraPDFDocumentNavigationItem* toolbar = reader->defaultNavigationItem();
    ASSERT_TRUE(toolbar->canPerformAction(MiraPDFDocumentNavigationItem::kAttachments));
    toolbar->attachments(nullptr);
    advance(1000);
    settle();
    auto* b = dynamic_cast<MiraPortfolioViewController*>(nav->topViewController());
    ASSERT_NE(b, nullptr);
    std::vector<std::string> rows;
    for (int i = 0; i < b->tableView()->numberOfRowsInSection(0); ++i) rows.push_back(b->fileList()[i]->entryText);
    // A name written as UTF-16 without the big-endian mark is no text string: pdfdetach prints its
    // raw bytes, the document layer reads it as PDFDocEncoding up to the first NUL.
    if (f.rel != "qpdf/utf16le.pdf") {
      EXPECT_EQ(rows, names);
    }
    ASSERT_EQ(rows.size(), keys.size());
    std::set<std::string> opened;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!opened.insert(rows[i]).second) continue;
      SCOPED_TRACE(rows[i]);
      b->didSelectRowAtIndexPath(*b->tableView(), {0, static_cast<int>(i)});
      advance(1000);
      settle();
      advance(1000);
      settle();
      ASSERT_FALSE(b->openFileName().empty());
      EXPECT_EQ(fs::path(b->openFileName()).parent_path(), dir.path / "attachment_extracted_docs");
      EXPECT_EQ(mira::testkit::ReadFileBytes(b->openFileName()),
                Output("qpdf --show-attachment=" + Quoted(keys[i]) + " " + Quoted(f.path.string())));
      const bool pdf = rows[i].size() >= 4 && (rows[i].substr(rows[i].size() - 4) == ".pdf" ||
                                               rows[i].substr(rows[i].size() - 4) == ".PDF");
      if (pdf)
        EXPECT_NE(shownDocument(), reader) << "the entry shows in a document screen of its own";
      else
        EXPECT_TRUE(dynamic_cast<MiraDocPreviewController*>(nav->topViewController())) << "shown in the preview";
      while (nav->topViewController() != b && nav->viewControllers().size() > 1) {
        nav->popViewControllerAnimated(false);
        settle();
      }
      ++entries;
    }
    nav->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(nav->topViewController(), reader);
    EXPECT_TRUE(QorDocument::isDocumentOpen(id));
    closeAll();
    ++files;
  }
  std::printf("attachments: %zu files, %zu entries extracted and compared\n", files, entries);
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace talvoreader::testing
