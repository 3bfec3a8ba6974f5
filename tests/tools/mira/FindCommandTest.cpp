// `mira find` on small files written by the test, and on the corpus files whose matches pdftotext
// shows.
#include "CommandCases.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace mira::testkit {
namespace {

TEST(FindCommand, FindAllFindNextAndErrors) {
  // Page 1 holds "cat" and the start of "Cats", page 2 nothing, page 3 "cat" inside "concatenate"
  // and on its own. That gives 4 matches in all, 3 once --case drops "Cat", and 2 once --words
  // drops the two that are only parts of longer words.
  const std::string file = WriteTempFile("mira-find-", 
      "pages.pdf",
      PdfBuilder::Pages({"BT /F1 12 Tf 72 700 Td (A cat and Cats) Tj ET", "BT /F1 12 Tf 72 700 Td (no match) Tj ET",
                         "BT /F1 12 Tf 72 700 Td (concatenate the cat) Tj ET"},
                        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  // With --from the search goes round the whole document: from page 2, which has no match, it goes
  // on to page 3 and wraps to page 1. Backwards it takes page 1 first, its matches in reverse
  // order, then wraps to page 3. The bytes C2 AD are a lone soft hyphen, which counts as an empty
  // pattern; FF can't occur in UTF-8.
  const std::vector<CommandCase> cases = {
      {{"cat"}, 0, "page 1: cat\npage 1: Cat\npage 3: cat\npage 3: cat\nmatches: 4\n", ""},
      {{"cat", "--case"}, 0, "page 1: cat\npage 3: cat\npage 3: cat\nmatches: 3\n", ""},
      {{"cat", "--words"}, 0, "page 1: cat\npage 3: cat\nmatches: 2\n", ""},
      {{"cat", "--pages", "2-3"}, 0, "page 3: cat\npage 3: cat\nmatches: 2\n", ""},
      {{"dog"}, 0, "matches: 0\n", ""},
      {{"cat", "--from", "2"}, 0, "page 3: cat\npage 3: cat\npage 1: cat\npage 1: Cat\nmatches: 4\n", ""},
      {{"cat", "--from", "2", "--backwards"}, 0, "page 1: Cat\npage 1: cat\npage 3: cat\npage 3: cat\nmatches: 4\n",
       ""},
      {{"cat", "--from", "3", "--backwards", "--words"}, 0, "page 3: cat\npage 1: cat\nmatches: 2\n", ""},
      {{"and", "--positions"}, 0, "page 1: and\tstart 1 4 0 6 0/1 before end 1 4 0 8 0/1 after\nmatches: 1\n", ""},
      {{"cat", "--pages", "3-9"}, 0, nullptr, "do not exist"},
      {{"cat", "--from", "4"}, 1, "", "does not exist"},
      {{""}, 2, "", "the pattern is empty"},
      {{"\xC2\xAD"}, 2, "", "the pattern is empty"},
      {{"\xFF"}, 2, "", "not UTF-8"},
      {{"cat", "--backwards"}, 2, "", "--backwards needs --from"},
      {{"cat", "--from", "1", "--pages", "1-2"}, 2, "", "give --pages or --from"},
      {{}, 2, "", "expected FILE PATTERN"},
  };
  ExpectCommandCases("find", file, cases);
  std::filesystem::remove(file);
}

// The matches pdftotext shows for these files: their count and text.
TEST(FindCommand, CorpusMatchesAgreeWithPdftotext) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  struct Case {
    const char* file;
    const char* pattern;
  };
  // Patterns must be in lower case, since only the extracted text is folded below. C2 BD is the
  // one-half sign in UTF-8.
  const Case cases[] = {{"pdfjs/find_all.pdf", "a"},
                        {"pdfjs/find_all.pdf", "ab"},
                        {"pdfjs/fraction-highlight.pdf", "fraction"},
                        {"pdfjs/fraction-highlight.pdf", "\xC2\xBD"},
                        {"pdfjs/tracemonkey_freetext.pdf", "trace"}};
  const auto dir = *CorpusDir();
  for (const Case& c : cases) {
    const std::string path = (dir / c.file).string();
    if (!std::filesystem::exists(path)) continue;
    const auto text = RunProcess({"pdftotext", "-enc", "UTF-8", path, "-"});
    ASSERT_EQ(text.exit_code, 0);
    std::string folded = text.out, pattern = c.pattern;
    // Folding goes byte by byte, so it suits ASCII letters; the unsigned char parameter keeps
    // bytes above 7F from reaching tolower as negative values.
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char ch) { return std::tolower(ch); });
    size_t expected = 0;
    // Stepping by one byte would count overlapping matches too, but none of these patterns can
    // overlap itself.
    for (size_t at = folded.find(pattern); at != std::string::npos; at = folded.find(pattern, at + 1)) ++expected;
    const auto r = RunProcess({MiraPath(), "find", path, c.pattern});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The newline pins the whole number: an expected 1 is not found in "matches: 12".
    EXPECT_NE(r.out.find("matches: " + std::to_string(expected) + "\n"), std::string::npos) << c.file << " " << r.out;
  }
}

}  // namespace
}  // namespace mira::testkit
