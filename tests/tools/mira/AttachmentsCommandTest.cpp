// `mira attachments` on small files written by the test: the listing by folder, and extraction of
// hostile attachment names that must stay inside the output folder and never replace a file.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// One page, the entries given (key and file-specification names, each with its data) and an
// optional /Collection.
std::string WithAttachments(const std::vector<std::pair<std::string, std::string>>& entries,
                            const std::string& collection = {}, PdfBuilder b = PdfBuilder()) {
  // The page names its parent and the page tree names its kid, so the tree's object number is
  // reserved first and its body set once the page has a number.
  const int pages = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 10 10] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  std::string names;
  for (const auto& [entry, data] : entries) {
    const int stream = b.AddStream("/Type /EmbeddedFile", data);
    // Each entry arrives as an unfinished fragment, and this closes both of its dictionaries: "(2)
    // << /F (a/b)" with stream 5 becomes "(2) << /F (a/b) /EF << /F 5 0 R >> >>". An entry must
    // therefore leave its file specification open.
    names += entry + " /EF << /F " + std::to_string(stream) + " 0 R >> >> ";
  }
  const int tree = b.Add("<< /Names [" + names + "] >>");
  // The collection text is pasted in as it stands, so it has to bring its own leading space.
  const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Names << /EmbeddedFiles " +
                            std::to_string(tree) + " 0 R >>" + collection + " >>");
  return b.Build(catalog);
}

// Gives bare names, one level deep. A set makes the comparison independent of the order in which
// the file system returns entries, and a link counts under its own name.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AttachmentsCommandTest, ListsFilesByFolder) {
  ScratchDir dir("mira-attachments-list-");
  PdfBuilder b;
  // Folders are added innermost first, because each parent needs its child's object number.
  const int sub = b.Add("<< /ID 7 /Name (Sub) >>");
  const int top = b.Add("<< /ID 3 /Name (Top) /Child " + std::to_string(sub) + " 0 R >>");
  const int root = b.Add("<< /ID 0 /Name (R) /Child " + std::to_string(top) + " 0 R >>");
  // The builder holding the folders is handed over as a copy, so the root's number stays valid in
  // the finished file. A key's <3> or <7> prefix picks the folder with that /ID; keys without one
  // are listed at the root. The third entry expects its /UF name, not the x of /F.
  const std::string pdf = WithAttachments({{"(<3>t) << /F (t.txt)", "T"},
                                           {"(<7>s) << /F (s.txt)", "S"},
                                           {"(r) << /F (x) /UF <FEFF03C0002E007400780074>", "R"},
                                           {"(l) << /F (line\\nfeed)", "L"}},
                                          " /Collection << /Folders " + std::to_string(root) + " 0 R >>", b);
  const fs::path file = dir.path / "p.pdf";
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the command runs.
  std::ofstream(file, std::ios::binary) << pdf;

  ProcessResult r = RunProcess({MiraPath(), "attachments", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Root files first, then each folder depth first; control characters shown as "_".
  EXPECT_EQ(r.out, "/\xCF\x80.txt\n/line_feed\n/Top/t.txt\n/Top/Sub/s.txt\n");
  // Doubled and trailing slashes make no difference, and the listing still shows the path from the
  // root.
  r = RunProcess({MiraPath(), "attachments", file.string(), "--folder", "Top//Sub/"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "/Top/Sub/s.txt\n");
  r = RunProcess({MiraPath(), "attachments", file.string(), "--folder", "Nope"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("no folder /Nope"), std::string::npos) << r.err;

  // No attachments: nothing printed.
  std::ofstream(dir.path / "plain.pdf", std::ios::binary) << PdfBuilder::Pages({"BT ET"});
  r = RunProcess({MiraPath(), "attachments", (dir.path / "plain.pdf").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // A missing file argument is a usage error, 2; a file that cannot be read gives 1.
  EXPECT_EQ(RunProcess({MiraPath(), "attachments"}).exit_code, 2);
  EXPECT_EQ(RunProcess({MiraPath(), "attachments", (dir.path / "none.pdf").string()}).exit_code, 1);
  r = RunProcess({MiraPath(), "attachments", file.string(), "--extract", (dir.path / "no-such-folder").string()});
  EXPECT_EQ(r.exit_code, 1);
}

TEST(AttachmentsCommandTest, ExtractionStaysInsideTheFolderAndReplacesNothing) {
  ScratchDir dir("mira-attachments-extract-");
  const fs::path out = dir.path / "out";
  const fs::path outside = dir.path / "outside";
  fs::create_directories(out);
  fs::create_directories(outside);
  std::ofstream(out / "kept.txt") << "mine";
  std::ofstream(outside / "target") << "untouched";
  // A link planted under an attachment's name: it is neither followed nor replaced.
  fs::create_symlink(outside / "target", out / ".profile");

  const std::string pdf = WithAttachments({{"(1) << /F (../../.profile)", "P"},
                                           {"(2) << /F (a/b)", "B"},
                                           {"(3) << /F (x\\001y\\002z)", "X"},
                                           {"(4) << /F (kept.txt)", "K"},
                                           {"(5) << /F (kept.txt)", "K2"},
                                           {"(6) << /F (..)", "dots"},
                                           {"(7) << /F (sub/.)", "dot"},
                                           {"(8) << /F ()", "empty"},
                                           {"(9) << /F (C:\\\\Users\\\\me\\\\win.txt)", "W"}});
  const fs::path file = dir.path / "h.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  const ProcessResult r = RunProcess({MiraPath(), "attachments", file.string(), "--extract", out.string()});
  // Refused names fail the command after every other file was written.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("/..: refused file name"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/sub/.: refused file name"), std::string::npos) << r.err;
  // Paths come in entry order. A taken name gets a number before its extension, and .profile,
  // having none, gets it at the end.
  EXPECT_EQ(r.out, out.string() + "/.profile-1\n" + out.string() + "/b\n" + out.string() + "/x_y_z\n" + out.string() +
                       "/kept-1.txt\n" + out.string() + "/kept-2.txt\n" + out.string() + "/win.txt\n");
  // Entry 8, with its empty name, adds no file here.
  EXPECT_EQ(Listing(out), (std::set<std::string>{".profile", ".profile-1", "b", "x_y_z", "kept.txt", "kept-1.txt",
                                                 "kept-2.txt", "win.txt"}));
  // This looks at the link itself, so a regular file put in its place would fail; the next check
  // shows nothing was written through it.
  EXPECT_TRUE(fs::is_symlink(out / ".profile"));
  EXPECT_EQ(Read(outside / "target"), "untouched");
  EXPECT_EQ(Listing(outside), std::set<std::string>{"target"});
  EXPECT_EQ(Listing(dir.path), (std::set<std::string>{"out", "outside", "h.pdf"}));
  EXPECT_EQ(Read(out / "kept.txt"), "mine");
  EXPECT_EQ(Read(out / "kept-1.txt"), "K");
  // Entry 5 carries "K2", yet "K" from entry 4 is expected.
  EXPECT_EQ(Read(out / "kept-2.txt"), "K");  // the first entry of that name, as a reader finds it
  EXPECT_EQ(Read(out / ".profile-1"), "P");
}

}  // namespace
}  // namespace mira::testkit
