// `mira flatten --copy` on every annotated corpus file, beside the flattening in place: the same
// annotations drawn and kept, a copy that qpdf checks no worse than the original, an original file
// left byte for byte as it was, and a first page that `mira render` draws as it draws the page
// flattened in place.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mira::testkit {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// qpdf --check's verdict ordered by severity: 0 clean, 1 warnings, 2 errors.
int CheckSeverity(const std::string& path) {
  const int code = RunProcess({"qpdf", "--check", path}).exit_code;
  return code == 0 ? 0 : code == 3 ? 1 : 2;
}

// The output lines with the path of OUT left out.
std::string Counts(const std::string& out) { return out.substr(0, out.find("output: ")); }

TEST(FlattenCorpusTest, CopiesMatchTheFlatteningInPlaceAndLeaveTheOriginal) {
  if (!CorpusDir() || !HaveTool("qpdf")) GTEST_SKIP() << "corpus or qpdf missing";
  ScratchDir dir("mira-flatten-corpus-");
  const std::string inPlace = (dir.path / "in-place.pdf").string();
  const std::string copy = (dir.path / "copy.pdf").string();
  const std::string inPlacePage = (dir.path / "in-place.ppm").string();
  const std::string copyPage = (dir.path / "copy.ppm").string();
  int files = 0, flattened = 0, drawnPages = 0, refused = 0;
  for (const CorpusFile* f : ReferenceSample()) {
    if (!f->facts.contains("annotation_subtypes") || f->facts["annotation_subtypes"].empty()) continue;
    SCOPED_TRACE(f->rel);
    ++files;
    std::vector<std::string> base = {MiraPath(), "flatten"};
    if (!f->password().empty()) base.insert(base.end(), {"--password", f->password()});
    base.push_back(f->path.string());
    const std::string before = ReadFile(f->path);
    for (const std::string& out : {inPlace, copy}) std::filesystem::remove(out);

    std::vector<std::string> args = base;
    args.insert(args.end(), {"-o", inPlace});
    const ProcessResult in = RunProcess(args);
    args = base;
    args.insert(args.end(), {"--copy", "-o", copy});
    const ProcessResult cp = RunProcess(args);
    EXPECT_EQ(ReadFile(f->path), before) << "the original changed";
    if (cp.exit_code != 0) {
      // Only what the flattening in place refuses too, or what no editable copy can be made of (the
      // objects of an encrypted document), may be refused; OUT is then not written.
      EXPECT_TRUE(in.exit_code != 0 || f->facts.value("encrypted", false)) << cp.err;
      EXPECT_FALSE(std::filesystem::exists(copy));
      ++refused;
      continue;
    }
    ASSERT_EQ(in.exit_code, 0) << in.err;
    EXPECT_EQ(Counts(cp.out), Counts(in.out));
    EXPECT_EQ(cp.out.substr(cp.out.find("output: ")), "output: " + copy + "\n");
    ++flattened;
    EXPECT_LE(CheckSeverity(copy), CheckSeverity(f->path.string()));
    if (Counts(cp.out).rfind("flattened: 0 ", 0) == 0) continue;
    std::vector<std::string> render = {MiraPath(), "render"};
    if (!f->password().empty()) render.insert(render.end(), {"--password", f->password()});
    for (const auto& [pdf, page] : {std::pair{inPlace, inPlacePage}, std::pair{copy, copyPage}}) {
      std::vector<std::string> r = render;
      r.insert(r.end(), {pdf, "--page", "1", "--dpi", "36", "--threads", "1", "-o", page});
      std::filesystem::remove(page);
      RunProcess(r);
    }
    EXPECT_EQ(ReadFile(copyPage), ReadFile(inPlacePage)) << "page 1 of the copy differs from the page flattened in place";
    drawnPages += !ReadFile(copyPage).empty();
  }
  RecordProperty("files", files);
  RecordProperty("copied", flattened);
  RecordProperty("refused", refused);
  std::printf("annotated files %d: copied %d (first pages compared %d), refused %d\n", files, flattened, drawnPages,
              refused);
}

}  // namespace
}  // namespace mira::testkit
