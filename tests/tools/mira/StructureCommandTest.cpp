// `mira structure` on small files written by the test.
#include "CommandCases.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace mira::testkit {
namespace {

// Builds a two-page PDF, one page of text and one with just a filled rectangle, and runs the
// structure command on it once per table row. Each row gives the exit code, the opening lines of
// standard output and a piece of the error text. A last run on the text page checks the words read
// from it.
TEST(StructureCommand, PrintsTheActiveTree) {
  const std::string file = WriteTempFile("mira-structure-", 
      "pages.pdf",
      PdfBuilder::Pages({"BT /F1 10 Tf 72 700 Td [(Trace-based)-250(Just-in-Time)] TJ 0 -12 Td (and a second line) Tj ET",
                         "0 0 1 rg 10 10 100 100 re f"},
                        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  struct Case {
    std::vector<std::string> args;
    int exit;
    // Each entry is a prefix, so box coordinates can be left out where they don't matter.
    std::vector<std::string> lines;  // expected at the start of standard output, in order
    const char* err;
  };
  const Case cases[] = {
      {{"--page", "1"},
       0,
       {"fallback: no", "orientation: 0", "0 page root box ", "  1 group paragraph box ",
        "    2 block text box "},
       ""},
      {{"--page", "2"}, 0, {"fallback: yes", "orientation: none", "0 page root box ", "  1 page region box 0.0 0.0 612.0 792.0"}, ""},
      {{"--page", "3"}, 1, {}, "does not exist"},
      {{"--page", "x"}, 2, {}, "--page takes a page number"},
      {{}, 2, {}, "--page N is required"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{MiraPath(), "structure", file};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t end = r.out.find('\n', at);
      // Stopping here matters: npos plus one wraps to zero, and the next comparison would start
      // again at the top of the output.
      ASSERT_NE(end, std::string::npos) << r.out;
      EXPECT_EQ(r.out.substr(at, line.size()), line) << r.out;
      at = end + 1;
    }
    // An empty string is found in any text, so rows with no error text don't check standard error.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // The leaf reads its two words apart and counts its line and word starts.
  auto r = RunProcess({MiraPath(), "structure", file, "--page", "1"});
  // The -250 in the TJ array moves the next string right by 250/1000 of the 10-unit font size, 2.5
  // units, and that gap must read as a space.
  EXPECT_NE(r.out.find("lines 2 words 1 \"Trace-based Just-in-Time and a second line\""), std::string::npos) << r.out;
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace mira::testkit
