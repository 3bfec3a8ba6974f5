// `mira set-info`: exit codes, the saved title, and the original kept on failure.
#include "testkit/ScratchDir.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// Runs the mira binary as a child process and judges set-info by the bytes it leaves on disk as
// well as by exit code and output. The first test sends a table of good and bad command lines at
// one shared input and output, then reads both files back. The second chains runs, each reading
// what the one before wrote. The helper here returns an empty string when the corpus lacks the
// file, which the first test takes as its cue to skip the encrypted part.
std::string CorpusPath(const std::string& rel) {
  for (const CorpusFile& f : Corpus())
    if (f.rel == rel) return f.path.string();
  return {};
}

TEST(SetInfoTest, ExitCodesAndSavedTitle) {
  // The process id keeps concurrent runs apart, and clearing the folder first matters because the
  // entries in it are counted later.
  const fs::path dir = fs::temp_directory_path() / ("mira-set-info-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path in = dir / "in.pdf", out = dir / "out.pdf";
  const std::string original = PdfBuilder::Pages({"0 0 m 10 10 l S"});
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before a
  // child process reads them.
  std::ofstream(in, std::ios::binary) << original;
  const std::string r3 = CorpusPath("qpdf/c-r3.pdf");

  // Only the first row succeeds. The later rows that name the same output must leave its file
  // alone, or the title check after the loop fails.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string text;  // on standard output (success) or standard error
  } cases[] = {
      {{in.string(), "Title", "Caf\xC3\xA9 \xE2\x9C\x93", "-o", out.string()}, 0, "update: appended\n"},
      {{in.string(), "Title", "x"}, 2, "expected -o OUT"},
      {{in.string(), "Title", "-o", out.string()}, 2, "expected FILE KEY VALUE"},
      {{in.string(), "Title", "\xFF\xFE", "-o", out.string()}, 2, "not valid UTF-8"},
      {{(dir / "missing.pdf").string(), "Title", "x", "-o", out.string()}, 1, "missing.pdf"},
      {{in.string(), "Title", "x", "-o", (dir / "no" / "such" / "dir.pdf").string()}, 1, "is unchanged"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{MiraPath(), "set-info"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE((c.exit_code == 0 ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  EXPECT_EQ(ReadFileBytes(in), original);
  const std::string saved = ReadFileBytes(out);
  EXPECT_EQ(saved.compare(0, original.size(), original), 0);
  // Non-ASCII text is stored as UTF-16BE with its byte order mark.
  const char utf16[] = "/Title(\xFE\xFF\0C\0a\0f\0\xE9\0 \x27\x13)";
  // The length is passed because the pattern holds zero bytes, which would end a plain C string
  // early; the minus one drops the terminator. The check mark, E2 9C 93 in UTF-8, is U+2713, hence
  // the final 27 13.
  EXPECT_NE(saved.find(std::string(utf16, sizeof utf16 - 1)), std::string::npos);
  // Only the output and the input remain: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);

  // This part overwrites the output, so it has to follow the checks on the saved bytes.
  if (!r3.empty()) {
    auto denied = RunProcess({MiraPath(), "set-info", r3, "Title", "x", "-o", out.string()});
    EXPECT_EQ(denied.exit_code, 3);
    auto saved_enc = RunProcess({MiraPath(), "set-info", "--password", "user2", r3, "Title", "x", "-o", out.string()});
    EXPECT_EQ(saved_enc.exit_code, 0) << saved_enc.err;
    auto info = RunProcess({MiraPath(), "info", "--password", "user2", out.string()});
    EXPECT_NE(info.out.find("encrypted: yes\n"), std::string::npos);
  }
  fs::remove_all(dir);
}

// set-info run again on its own output, and in place on it: each run appends after the last.
TEST(SetInfoTest, RunsAgainOnItsOwnOutput) {
  const fs::path dir = fs::temp_directory_path() / ("mira-set-info-again-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path in = dir / "in.pdf", first = dir / "first.pdf", second = dir / "second.pdf";
  std::ofstream(in, std::ios::binary) << PdfBuilder::Pages({"0 0 m 10 10 l S"});
  const struct {
    fs::path from, to;
    const char* key;
  } runs[] = {{in, first, "Title"}, {first, second, "Author"}, {second, second, "Subject"}};
  std::string before = ReadFileBytes(in);
  for (const auto& run : runs) {
    auto r = RunProcess({MiraPath(), "set-info", run.from.string(), run.key, run.key, "-o", run.to.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string now = ReadFileBytes(run.to);
    EXPECT_EQ(now.compare(0, before.size(), before), 0) << run.key;
    // Searching from the old length accepts only a match in the appended part, such as
    // /Author(Author) in the second run.
    EXPECT_NE(now.find(std::string("/") + run.key + "(" + run.key + ")", before.size()), std::string::npos) << run.key;
    // The bytes are kept in memory because the third run replaces the very file it reads.
    before = now;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mira::testkit
