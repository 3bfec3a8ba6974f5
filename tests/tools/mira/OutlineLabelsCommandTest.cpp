// `mira outline` and `mira labels`: their lines on small documents, exit codes, passwords, and the
// outline of every corpus file against `mutool show FILE outline`.
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace mira::testkit {
namespace {

// Pages 3 ... 5, then the given objects from 6 on; the catalog holds `catalogExtra`.
std::string Document(const std::string& catalogExtra, const std::vector<std::string>& extra) {
  // Reserve takes number 1 for the catalog, so the tree gets 2, the pages 3 to 5 and the first of
  // `extra` 6. The bodies below and in the tests spell these numbers out, so adding an object
  // earlier would shift every reference.
  PdfBuilder b;
  const int catalog = b.Reserve();
  // The pages have no /MediaBox of their own and inherit this one.
  b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
  for (int i = 0; i < 3; ++i) b.Add("<< /Type /Page /Parent 2 0 R >>");
  for (const std::string& body : extra) b.Add(body);
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  return b.Build(catalog);
}

// A file on disk for as long as a test needs its path. `dir` must stay declared before `path`,
// whose initializer reads it; both are ready when the constructor's body runs. The stream is a
// temporary, closed at the end of its statement, so the bytes are written out before a command
// opens the file.
struct Written {
  explicit Written(const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  ScratchDir dir{"mira-outline-"};
  std::string path = (dir.path / "t.pdf").string();
};

TEST(OutlineLabelsCommand, OutlineLines) {
  // Objects 6 to 11 are the outline root, Intro, the URI item, Deep, Lost and Loop. Children print
  // before the next sibling, so the URI item, Intro's /Next, comes last.
  Written file(Document("/Outlines 6 0 R /Dests << /intro [4 0 R /Fit] >>",
                        {"<< /First 7 0 R >>",
                         "<< /Title (Intro) /Dest /intro /First 9 0 R /Next 8 0 R >>",
                         "<< /Title <FEFF00C900740065000A0061> /A << /S /URI /URI (x) >> >>",
                         "<< /Title (Deep\tone) /Dest [5 0 R /XYZ 0 0 0] /Next 10 0 R >>",
                         "<< /Title (Lost) /Dest [9 /Fit] /First 11 0 R >>",
                         "<< /Title (Loop) /Dest [3 0 R /Fit] /Next 7 0 R >>"}));
  auto r = RunProcess({MiraPath(), "outline", file.path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // /intro names object 4, the second page, hence 2. Lost gives its page as the zero-based number
  // 9, printed as 10 although the document has three pages. Loop's /Next leads back to Intro,
  // which must not be printed again. The tab in Deep's title and the line feed (000A) in the
  // UTF-16 one become spaces, which keeps one line an item and the tab as separator.
  EXPECT_EQ(r.out,
            "Intro\t2\n"
            "  Deep one\t3\n"
            "  Lost\t10\n"
            "    Loop\t1\n"
            "\xC3\x89te a\t-\n");
}

// An absent outline is a success with no output; a file that can't be opened or parsed exits with
// 1, and a wrong number of arguments with 2.
TEST(OutlineLabelsCommand, NoOutlineAndErrors) {
  Written plain(Document("", {}));
  auto r = RunProcess({MiraPath(), "outline", plain.path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  r = RunProcess({MiraPath(), "outline", plain.path + ".missing"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("mira outline: ", 0), 0u) << r.err;
  r = RunProcess({MiraPath(), "outline"});
  EXPECT_EQ(r.exit_code, 2);
  r = RunProcess({MiraPath(), "labels", plain.path, "extra"});
  EXPECT_EQ(r.exit_code, 2);
  Written junk("not a pdf at all");
  r = RunProcess({MiraPath(), "labels", junk.path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("mira labels: ", 0), 0u) << r.err;
}

TEST(OutlineLabelsCommand, LabelLines) {
  // /Nums keys are zero-based page indices: the roman range from 0 covers pages 1 and 2, and the
  // range from 2 starts page 3 at 7 with its prefix, giving A-7.
  Written file(Document("/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 7 >>] >>", {}));
  auto r = RunProcess({MiraPath(), "labels", file.path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1 i\n2 ii\n3 A-7\n");
  const struct {
    const char* label;
    int exit_code;
    const char* out;
  } rows[] = {{"ii", 0, "2\n"}, {"A-7", 0, "3\n"}, {"A-8", 1, ""}, {"iii", 1, ""}, {"", 1, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    r = RunProcess({MiraPath(), "labels", file.path, "--label", row.label});
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    EXPECT_EQ(r.out, row.out);
    if (row.exit_code) {
      EXPECT_NE(r.err.find("no page is labelled"), std::string::npos) << r.err;
    }
  }
  Written plain(Document("", {}));
  r = RunProcess({MiraPath(), "labels", plain.path});
  EXPECT_EQ(r.out, "1 1\n2 2\n3 3\n");
  r = RunProcess({MiraPath(), "labels", plain.path, "--label", "3"});
  EXPECT_EQ(r.out, "3\n");
}

TEST(OutlineLabelsCommand, Passwords) {
  std::string path;
  for (const CorpusFile& f : Corpus())
    if (f.rel == "qpdf/c-r3.pdf") path = f.path.string();
  if (path.empty()) GTEST_SKIP() << "corpus absent";
  auto r = RunProcess({MiraPath(), "labels", path});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("a password is needed"), std::string::npos) << r.err;
  r = RunProcess({MiraPath(), "outline", path, "--password", "wrong"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("not correct"), std::string::npos) << r.err;
  // The message must not repeat the password that was tried.
  EXPECT_EQ(r.err.find("wrong"), std::string::npos) << r.err;
  r = RunProcess({MiraPath(), "labels", path, "--password", "user2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 30);
}

// `mutool show FILE outline` in mira's form: titles unescaped (line breaks and tabs as spaces),
// two spaces a level, the page or "-".
std::string MutoolOutline(const std::string& text) {
  // The last tab before the quote belongs to no level, so a top-level item has an empty first
  // group. The title group is greedy and runs to the last quote followed by a tab, so quotes
  // inside a title stay in it.
  static const std::regex kLine("^[|+-](\t*)\t\"(.*)\"\t(.*)$");
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) continue;
    std::string title;
    const std::string raw = m[2].str();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 >= raw.size()) {
        title += raw[i];
        continue;
      }
      // Stepping past the escaped character here keeps an escaped backslash followed by a plain n
      // from being read as a line break.
      const char e = raw[++i];
      title += (e == 'n' || e == 'r' || e == 't') ? ' ' : e;
    }
    std::smatch page;
    const std::string target = m[3].str();
    // A target that doesn't start with #page=, such as a web address, leaves `page` empty and
    // prints as "-".
    std::regex_search(target, page, std::regex("^#page=(\\d+)"));
    out += std::string(m[1].length() * 2, ' ') + title + "\t" + (page.empty() ? "-" : page[1].str()) + "\n";
  }
  return out;
}

TEST(OutlineLabelsCommand, OutlinesAgreeWithMutool) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("mutool")) GTEST_SKIP() << "mutool absent";
  // Files where mira and mutool differ, and why.
  const std::map<std::string, std::string> known = {
      {"pdfjs/bug1907000_reduced.pdf", "[page /FitH] without its top parameter: no destination here, mutool goes to the page"},
      {"pdfjs/issue19474.pdf", "a destination named by a string found in /Names /Dests: mutool gives no page"},
      {"qpdf/outlines-with-loop.pdf", "a /Next chain that loops: mutool stops with an error"},
  };
  int files = 0, lines = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!InSweep(f) || !f.facts.value("has_outlines", false) || known.count(f.rel)) continue;
    SCOPED_TRACE(f.rel);
    // mira takes its password after the file, mutool before it, so mutool's file is appended last.
    std::vector<std::string> mira{MiraPath(), "outline", f.path.string()}, mutool{"mutool", "show"};
    if (!f.password().empty()) {
      mira.insert(mira.end(), {"--password", f.password()});
      mutool.insert(mutool.end(), {"-p", f.password()});
    }
    mutool.insert(mutool.end(), {f.path.string(), "outline"});
    auto mine = RunProcess(mira, 60);
    auto theirs = RunProcess(mutool, 60);
    // Without mutool's answer there is nothing to compare with, so the file isn't counted either.
    if (theirs.exit_code != 0) continue;
    EXPECT_EQ(mine.exit_code, 0) << mine.err;
    EXPECT_EQ(mine.out, MutoolOutline(theirs.out));
    ++files;
    lines += static_cast<int>(std::count(mine.out.begin(), mine.out.end(), '\n'));
  }
  std::printf("outline files %d, lines %d\n", files, lines);
  // A sample holds its share of the files with outlines, give or take a few.
  EXPECT_GE(files, static_cast<int>(CorpusStride() == 1 ? 120 : SweepShare(100)));
}

}  // namespace
}  // namespace mira::testkit
