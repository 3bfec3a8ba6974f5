// Pages whose dictionaries or trees are damaged: `render` and `content` read them the same way, a
// bad entry costs only itself, and `info` counts the pages the tree really holds.
#include "testkit/ScratchDir.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("mira-damaged-pages-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// A one-page file whose page dictionary holds `entries` besides /Type, /Parent and /Contents; the
// content paints the whole 612 x 792 page black.
std::string OnePage(const std::string& entries) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R " + entries + " /Contents 4 0 R >>");
  b.AddStream("", "0 g 0 0 612 792 re f");
  return b.Build(1);
}

TEST(DamagedPages, AStrayTokenInThePageDictionaryCostsOnlyItsEntry) {
  const fs::path dir = TempDir();
  const char* const entries[] = {
      "junk /MediaBox [0 0 612 792]",
      "/Rotate } /MediaBox [0 0 612 792]",
      "/MediaBox [0 0 612 792] /Foo [1 2 bad] /Resources << >>",
      "/Group << /S /Transparency /CS bogus >> /MediaBox [0 0 612 792]",
      "/Annots 9 R /MediaBox [0 0 612 792]",
      "/MediaBox [0 0 612 792] /Thumb ) /Resources ID << >>",
  };
  int k = 0;
  for (const char* e : entries) {
    SCOPED_TRACE(e);
    const fs::path pdf = dir / ("page" + std::to_string(++k) + ".pdf");
    const fs::path out = dir / ("page" + std::to_string(k) + ".ppm");
    std::ofstream(pdf, std::ios::binary) << OnePage(e);
    auto r = RunProcess({MiraPath(), "render", pdf.string(), "--dpi", "9", "-o", out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("size: 77x99"), std::string::npos) << r.out;  // the media box was kept
    const std::string ppm = ReadFileBytes(out);
    const std::string header = "P6\n77 99\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 77 * 99 * 3);
    EXPECT_EQ(ppm[header.size() + (50 * 77 + 40) * 3], '\0');  // drawn: black in the middle
    auto c = RunProcess({MiraPath(), "content", pdf.string(), "--page", "1"});
    EXPECT_EQ(c.exit_code, 0) << c.err;
    EXPECT_NE(c.out.find("l 612 792"), std::string::npos) << c.out;
  }
  fs::remove_all(dir);
}

TEST(DamagedPages, InfoRenderAndContentAgreeOnThePageCount) {
  const fs::path dir = TempDir();
  struct Case {
    const char* why;
    const char* pages;  // the /Pages node
    const char* info;   // expected `info` line
    int contentExit;    // `content --page 1`
    const char* contentErr;
  };
  const Case cases[] = {
      // /Count far beyond the objects and a kid that is not there: the tree yields no page.
      {"count lies, no leaf", "<< /Type /Pages /Kids [9 0 R] /Count 213804087 >>", "pages: 0\n", 1, "(0 pages)"},
      // /Count too high, one real leaf: the leaf is the count.
      {"count lies, one leaf", "<< /Type /Pages /Kids [3 0 R] /Count 1000 >>", "pages: 1\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(c.pages);
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.AddStream("", "0 g 0 0 10 10 re f");
    const fs::path pdf = dir / "count.pdf";
    std::ofstream(pdf, std::ios::binary) << b.Build(1);
    auto info = RunProcess({MiraPath(), "info", pdf.string()});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(info.out.rfind(c.info, 0), 0u) << info.out;
    auto content = RunProcess({MiraPath(), "content", pdf.string(), "--page", "1"});
    EXPECT_EQ(content.exit_code, c.contentExit) << content.err;
    EXPECT_NE(content.err.find(c.contentErr), std::string::npos) << content.err;
    auto render = RunProcess({MiraPath(), "render", pdf.string(), "--page", "1", "--dpi", "9", "-o",
                              (dir / "count.ppm").string()});
    EXPECT_EQ(render.exit_code, c.contentExit) << render.err;
    EXPECT_NE(render.err.find(c.contentErr), std::string::npos) << render.err;
  }
  fs::remove_all(dir);
}

// A page object that cannot be read (its header damaged, the table still pointing at it): every
// command tells it in words, never in the document layer's internal codes, and `text` follows the
// rule `render` follows for such a page (drawn empty, exit 0): the page's text is left out, the
// command goes on, exit 0.
TEST(DamagedPages, APageThatCannotBeReadIsToldInWordsAndCostsOnlyItsText) {
  const fs::path dir = TempDir();
  std::string pdf = PdfBuilder::Pages({"BT /F1 12 Tf 72 700 Td (damaged) Tj ET"},
                                      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  const size_t page = pdf.find("/Type /Page ");
  ASSERT_NE(page, std::string::npos);
  const size_t header = pdf.rfind(" 0 obj", page);
  ASSERT_NE(header, std::string::npos);
  pdf[header + 3] = '\x15';  // "N 0 \x15bj"
  const fs::path file = dir / "page.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  const std::string f = file.string();

  auto r = RunProcess({MiraPath(), "render", f, "--page", "1", "--dpi", "9", "-o", (dir / "p.ppm").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("page 1: the page object cannot be used (the file is damaged); drawn empty"), std::string::npos)
      << r.err;
  struct Case {
    std::vector<std::string> args;
    const char* err;  // the line about page 1
  } cases[] = {
      {{"text", f}, "page 1: the file is damaged; its text was left out\n"},
      {{"text", f, "--page", "1"}, "page 1: the file is damaged; its text was left out\n"},
      {{"text", f, "--paragraphs"}, "page 1: the file is damaged (the text that could be read was printed)\n"},
      {{"text", f, "--order", "content"}, "page 1: the file is damaged (the text that could be read was printed)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{MiraPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back() + " " + argv[argv.size() - 2]);
    r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "mira text: " + f + ": " + c.err);
    EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;
  }
  // A search through the document layer that fails on the page says why in words too.
  r = RunProcess({MiraPath(), "find", f, "damaged"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "mira find: " + f + ": the file is damaged\n");
  fs::remove_all(dir);
}

// The second of three pages sits under a chain of 5,000 page-tree nodes, past the depth to which a
// page inherits from its parents: `pages` tells that its boxes cannot be read, and the third page
// still has its own.
TEST(DamagedPages, APageWhoseBoxesCannotBeReadIsToldAndThePagesAfterItKeepTheirSizes) {
  const fs::path dir = TempDir();
  constexpr int kLevels = 5000;
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  const int chain = 4, leaf = chain + kLevels, last = leaf + 1, content = last + 1;
  b.Add("<< /Type /Pages /Count 3 /Kids [3 0 R " + std::to_string(chain) + " 0 R " + std::to_string(last) +
        " 0 R] >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents " + std::to_string(content) + " 0 R >>");
  for (int node = chain; node < leaf; ++node)
    b.Add("<< /Type /Pages /Count 1 /Kids [" + std::to_string(node + 1) + " 0 R] /Parent " +
          std::to_string(node == chain ? 2 : node - 1) + " 0 R >>");
  b.Add("<< /Type /Page /Parent " + std::to_string(leaf - 1) + " 0 R /MediaBox [0 0 200 300] /Contents " +
        std::to_string(content) + " 0 R >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 100] /Contents " + std::to_string(content) + " 0 R >>");
  b.AddStream("", "0 0 m 100 100 l S");
  const fs::path pdf = dir / "deep-middle.pdf";
  std::ofstream(pdf, std::ios::binary) << b.Build(1);
  auto r = RunProcess({MiraPath(), "pages", pdf.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("page 1: 200 x 300 pts, rotate 0, crop 0 0 200 300\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("page 3: 400 x 100 pts, rotate 0, crop 0 0 400 100\n"), std::string::npos) << r.out;
  // The unreadable page is told, and its line is the letter page the layout puts in its place.
  EXPECT_NE(r.out.find("page 2: 612 x 792 pts"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "mira pages: " + pdf.string() +
                       ": page 2: the page's boxes cannot be read (the file is damaged); shown as a letter page\n");
  fs::remove_all(dir);
}

// The first 30 KB of two long books: one still holds its first page object (the page tree and the
// image it draws are gone), the other no page at all. The page found keeps its own boxes in every
// command, the layout included; a file without one is damaged, not a blank letter page.
TEST(DamagedPages, ATruncatedFileKeepsThePageRecoveryFindsAndOneWithoutPagesIsDamaged) {
  std::string book, empty;
  for (const CorpusFile& f : Corpus()) {
    if (f.rel == "pdfjs/freeculture.pdf") book = f.path.string();
    if (f.rel == "pdfjs/pdkids.pdf") empty = f.path.string();
  }
  if (book.empty() || empty.empty()) GTEST_SKIP() << "corpus absent";
  const fs::path dir = TempDir();
  const fs::path cut = dir / "cut-book.pdf", none = dir / "cut-none.pdf";
  std::ofstream(cut, std::ios::binary) << ReadFileBytes(book).substr(0, 30000);
  std::ofstream(none, std::ios::binary) << ReadFileBytes(empty).substr(0, 30000);

  auto info = RunProcess({MiraPath(), "info", cut.string()});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("pages: 1\npage size: 489.6 x 734.4 pt\n"), std::string::npos) << info.out;
  auto pages = RunProcess({MiraPath(), "pages", cut.string()});
  EXPECT_EQ(pages.exit_code, 0) << pages.err;
  EXPECT_EQ(pages.out, "page 1: 489.6 x 734.4 pts, rotate 0, crop 61.2 28.8 550.8 763.2\n");
  auto view = RunProcess({MiraPath(), "render", cut.string(), "--view", "single", "--dpi", "10", "-o",
                          (dir / "cut.ppm").string()});
  EXPECT_EQ(view.out.find("size: 85x102"), std::string::npos) << view.out;  // not a letter page
  EXPECT_NE(view.out.find("size: 68x102"), std::string::npos) << view.out;

  for (const char* command : {"info", "pages", "render"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> argv{MiraPath(), command, none.string()};
    if (std::string(command) == "render") argv.insert(argv.end(), {"-o", (dir / "none.ppm").string()});
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out.find("page 1"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(none.string()), std::string::npos) << r.err;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mira::testkit
