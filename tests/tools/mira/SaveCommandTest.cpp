// `mira save` and the property lines of `mira info`: usage and exit codes, a saved edit in place and
// into another file, and on copies of the largest corpus files a save in place that qpdf accepts.
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// A form whose appearances must be made again, with a title, an author as UTF-16, a creation date
// and one opening script.
std::string FormFile() {
  PdfBuilder b;
  // Add's return value is used as the object's number, and the references written by hand count on
  // the order of the calls: catalog 1, page tree 2, page 3, info 4, field 5, script 6. An object
  // put in between shifts the later ones, and "5 0 R" and "6 0 R" then point at the wrong objects.
  const int catalog = b.Add(
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /NeedAppearances true >> "
      "/Names << /JavaScript << /Names [(a) 6 0 R] >> >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const int info = b.Add("<< /Title (Form\\nOne) /Author <FEFF00C9> /CreationDate (D:20240102) >>");
  b.Add("<< /FT /Tx /T (name) >>");
  b.Add("<< /S /JavaScript /JS (app.alert\\(1\\);) >>");
  return b.Build(catalog, "/Info " + std::to_string(info) + " 0 R");
}

// Takes the arguments by value and puts the program and "save" in front, so callers pass only what
// follows the subcommand. The `info` runs go through RunProcess directly.
ProcessResult RunMira(std::vector<std::string> args) {
  args.insert(args.begin(), {MiraPath(), "save"});
  return RunProcess(args);
}

TEST(SaveCommandTest, InfoPropertyLines) {
  ScratchDir dir("mira-save-");
  std::ofstream(dir.path / "form.pdf", std::ios::binary) << FormFile();
  std::ofstream(dir.path / "plain.pdf", std::ios::binary) << PdfBuilder::Pages({""});
  const auto form = RunProcess({MiraPath(), "info", (dir.path / "form.pdf").string()});
  ASSERT_EQ(form.exit_code, 0) << form.err;
  // The line break in the title comes out as a space, and the UTF-16 author as the two UTF-8 bytes
  // of U+00C9. The 13 is no count of scripts, as there is one: it equals the length of
  // "app.alert(1);" once the PDF escapes are undone.
  EXPECT_NE(form.out.find("\ntitle: Form One\nauthor: \xC3\x89\ncreated: D:20240102\nform: acroform\nscripts: 13\n"
                          "need appearances: yes\n"),
            std::string::npos)
      << form.out;
  const auto plain = RunProcess({MiraPath(), "info", (dir.path / "plain.pdf").string()});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // A missing title drops its line altogether, while the form, scripts and appearances lines are
  // printed even when there is nothing to report.
  EXPECT_EQ(plain.out.find("title:"), std::string::npos);
  EXPECT_NE(plain.out.find("\nform: none\nscripts: 0\nneed appearances: no\n"), std::string::npos) << plain.out;
}

TEST(SaveCommandTest, SavesInPlaceAndIntoAnotherFile) {
  ScratchDir dir("mira-save-");
  const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
  const std::string original = FormFile();
  std::ofstream(in, std::ios::binary) << original;
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string text;  // on standard output (success) or standard error
  } cases[] = {
      {{in.string()}, 2, "give either -o OUT or --in-place"},
      {{in.string(), "-o", out.string(), "--in-place"}, 2, "give either -o OUT or --in-place"},
      {{(dir.path / "missing.pdf").string(), "--in-place"}, 1, "missing.pdf"},
      {{dir.path.string(), "--in-place"}, 1, "not a regular"},
      {{in.string(), "-o", (dir.path / "no" / "dir.pdf").string()}, 1, "is unchanged"},
      // Nothing changed: a plain copy.
      {{in.string(), "-o", out.string()}, 0, "saved: no (nothing to write)\n"},
      {{in.string(), "--in-place"}, 0, "saved: no (nothing to write)\n"},
  };
  // The cases share `in` and `out` and run in order. The refused ones must leave `in` as it was,
  // and the plain copy is what creates `out` for the byte comparison after the loop.
  for (const auto& c : cases) {
    const auto r = RunMira(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE((c.exit_code == 0 ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  EXPECT_EQ(ReadFileBytes(in), original);
  EXPECT_EQ(ReadFileBytes(out), original);

  auto r = RunMira({in.string(), "-o", out.string(), "--drop-need-appearances"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "saved: yes\n");
  EXPECT_EQ(ReadFileBytes(in), original);
  // The old file must survive byte for byte at the start of the new one, with the edit after it.
  // An unchanged copy would pass this too, so the `info` runs below show that the flag is really
  // gone.
  EXPECT_EQ(ReadFileBytes(out).compare(0, original.size(), original), 0);
  r = RunMira({in.string(), "--in-place", "--drop-need-appearances"});
  EXPECT_EQ(r.out, "saved: yes\n");
  EXPECT_EQ(ReadFileBytes(in).compare(0, original.size(), original), 0);
  for (const fs::path& p : {in, out}) {
    const auto info = RunProcess({MiraPath(), "info", p.string()});
    EXPECT_NE(info.out.find("need appearances: no\n"), std::string::npos) << info.out;
  }
  // Saved already: nothing left to drop.
  r = RunMira({in.string(), "--in-place", "--drop-need-appearances"});
  EXPECT_EQ(r.out, "saved: no (nothing to write)\n");
}

TEST(SaveCommandTest, LargestCorpusFilesSaveInPlace) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  std::vector<const CorpusFile*> files;
  // Pointers into the corpus list are kept past this loop, so the list has to outlive it.
  for (const CorpusFile& f : Corpus()) files.push_back(&f);
  std::sort(files.begin(), files.end(), [](const CorpusFile* a, const CorpusFile* b) {
    return fs::file_size(a->path) > fs::file_size(b->path);
  });
  const bool qpdf = HaveTool("qpdf");
  ScratchDir dir("mira-save-largest-");
  // The twenty largest that the document layer opens.
  int saved = 0;
  for (const CorpusFile* f : files) {
    if (saved == 20) break;
    const fs::path copy = dir.path / "copy.pdf";
    fs::remove(copy);
    const std::string original = ReadFileBytes(f->path);
    // The temporary stream is closed at the end of this statement, so the whole copy is on disk
    // before the program opens it.
    std::ofstream(copy, std::ios::binary) << original;
    std::vector<std::string> args = {copy.string(), "--in-place", "--drop-need-appearances"};
    if (!f->password().empty()) args.insert(args.begin(), {"--password", f->password()});
    const auto r = RunMira(args);
    // Only a document that cannot be opened is passed over, and it uses up none of the twenty: the
    // next smaller file takes its place. Any other failure with exit code 1 stops the test below.
    if (r.exit_code == 1 && r.err.find("cannot open the document") != std::string::npos) continue;
    ASSERT_EQ(r.exit_code, 0) << f->rel << "\n" << r.err;
    ++saved;
    EXPECT_EQ(ReadFileBytes(copy).compare(0, original.size(), original), 0) << f->rel;
    if (!qpdf) continue;
    std::vector<std::string> check = {"qpdf", "--check", copy.string()};
    // The password goes after the program name, as one argument with "=", where `mira save` takes
    // it as two.
    if (!f->password().empty()) check.insert(check.begin() + 1, "--password=" + f->password());
    const auto c = RunProcess(check);
    // A file qpdf warns about keeps its warnings, and gains none.
    const int before = f->facts.value("qpdf_check", nlohmann::json::object()).value("exit", 0);
    // With 3 on record, 0 and 3 pass and 2 fails. A file with no record counts as 0, so it must
    // come out with no complaint.
    EXPECT_TRUE(c.exit_code == 0 || c.exit_code == before) << f->rel << "\n" << c.out << c.err;
  }
  // An empty corpus skips the test, but one with fewer than twenty files that open fails here.
  EXPECT_EQ(saved, 20);
}

}  // namespace
}  // namespace mira::testkit
