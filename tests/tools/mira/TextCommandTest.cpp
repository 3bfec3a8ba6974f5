// `mira text` in reading and content order on small files written by the test.
#include "CommandCases.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace mira::testkit {
namespace {

// Runs the text command on small PDFs built in place and compares its output for plain text,
// character records, units and reflowed columns, along with the refusals of options that don't go
// together. The tables go through a shared helper, while the record listing and the unreadable
// file are checked by direct runs. Each test writes its own file and removes it at the end, after
// the last run that reads it.
TEST(TextCommand, PrintsVisibleRunsInContentOrder) {
  // Two strings must not appear in the output: "gone", moved 900 units right to x 972 on a page
  // 612 wide, and "no font", shown before any Tf has set a font. The -100 inside "World" opens a
  // gap of just 1.2 units, too small to split the word. The empty third page still yields its form
  // feed.
  const std::string file = WriteTempFile("mira-text-",
      "pages.pdf",
      PdfBuilder::Pages({"BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -20 Td [(Wo) -100 (rld)] TJ 900 0 Td (gone) Tj ET",
                         "BT (no font) Tj /F1 10 Tf 72 72 Td (Two) Tj ET", ""},
                        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  // In the --chars row the x positions add up Helvetica's widths at size 10: T is 6.11 wide, so w
  // starts at 78.11, and its 7.22 puts o at 85.33. A range that runs past the end, 3-9, prints the
  // page that exists and succeeds with a message; 4-5 has no page at all and fails.
  const std::vector<CommandCase> cases = {
      {{"--order", "content"}, 0, "Hello\nWorld\n\fTwo\n\f\f", ""},
      {{"--order", "content", "--pages", "2-2"}, 0, "Two\n\f", ""},
      {{"--order", "content", "--pages", "2-2", "--chars"}, 0,
       "2 5 0 0 0/1 U+0054 72.00 72.00\n2 5 0 1 0/1 U+0077 78.11 72.00\n2 5 0 2 0/1 U+006F 85.33 72.00\n\f", ""},
      {{"--order", "content", "--pages", "3-9"}, 0, "\f", "do not exist"},
      {{"--order", "content", "--pages", "4-5"}, 1, nullptr, "does not exist"},
      {{}, 0, "Hello World\n\fTwo\n\f\f", ""},
      {{"--order", "reading", "--page", "2"}, 0, "Two\n\f", ""},
      {{"--paragraphs", "--pages", "1-2"}, 0, "Hello World\n\fTwo\n\f", ""},
      {{"--units"}, 0, "Hello\nWorld\nTwo\n", ""},
      {{"--units", "--pages", "2-3"}, 0, "Two\n", ""},
      {{"--units", "--order", "content"}, 2, nullptr, "--units takes no"},
      {{"--order", "layout"}, 2, nullptr, "--order takes reading or content"},
      {{"--paragraphs", "--order", "content"}, 2, nullptr, "--paragraphs needs --order reading"},
      {{"--page", "1", "--pages", "1-2"}, 2, nullptr, "give --page or --pages"},
      {{"--order", "content", "--pages", "2"}, 2, nullptr, "--pages takes a range"},
  };
  ExpectCommandCases("text", file, cases);
  std::filesystem::remove(file);
}

TEST(TextCommand, ReflowsAPage) {
  const std::string file = WriteTempFile("mira-text-",
      "reflow.pdf",
      PdfBuilder::Pages({"BT /F1 12 Tf 72 700 Td (Hello World again) Tj ET"},
                        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  // Width 600 holds the text on one line, while 80 breaks it before "again". The refused width of
  // 19 sits just below the minimum of 20. The words nan and inf are spellings that strtod accepts
  // as numbers, so refusing them takes more than a failed parse.
  const std::vector<CommandCase> cases = {
      {{"--page", "1", "--reflow", "600"}, 0,
       "total-height: 18.80\nscreens: 1\nfallback: no\n0.00 13.80 0.00 Hello World again\n", ""},
      // Two lines on two screens of 20 units: the second line starts the second screen.
      {{"--page", "1", "--reflow", "80", "--screen", "20"}, 0,
       "total-height: 33.80\nscreens: 2\nfallback: no\n0.00 13.80 0.00 Hello World \n"
       "\f-13.80 13.80 -6.20 again\n",
       ""},
      {{"--reflow", "600"}, 2, nullptr, "--reflow needs --page N"},
      {{"--page", "1", "--reflow", "19"}, 2, nullptr, "--reflow takes a column width of at least 20"},
      {{"--page", "1", "--reflow", "nan"}, 2, nullptr, "--reflow takes a column width"},
      {{"--page", "1", "--reflow", "300", "--screen", "inf"}, 2, nullptr, "--screen takes a screen height"},
      {{"--page", "1", "--screen", "300"}, 2, nullptr, "--screen and --records need --reflow"},
      {{"--page", "1", "--reflow", "300", "--order", "content"}, 2, nullptr, "--reflow takes no --order"},
  };
  ExpectCommandCases("text", file, cases);
  // Glyphs are numbered from zero, so 0 to 16 covers the 17 characters of "Hello World again",
  // spaces included.
  const auto records = RunProcess({MiraPath(), "text", file, "--page", "1", "--reflow", "600", "--records"});
  // One record for the string, its 17 glyphs in one group (they keep their spacing).
  EXPECT_NE(records.out.find("\nrecord 4/0/0 4/0/16 [1.000 0.000 0.000 1.000 -67.00 -710.20] (0.00 0.00 17)\n"),
            std::string::npos)
      << records.out;
  std::filesystem::remove(file);
}

TEST(TextCommand, UnreadableFileFails) {
  const std::string file = WriteTempFile("mira-text-", "junk.pdf", "not a pdf at all");
  auto r = RunProcess({MiraPath(), "text", file, "--order", "content"});
  // Any nonzero status will do here; the next check wants the message to name the command.
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("mira text"), std::string::npos) << r.err;
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace mira::testkit
