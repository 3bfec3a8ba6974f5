// `mira hit`: the lines for a link, a comment, a field and nothing on a small page, its usage
// errors, and on every corpus file with links the hit at a link's centre printing that link as
// `mira links` does.
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mira::testkit {
namespace {

struct Written {
  explicit Written(const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  ScratchDir dir{"mira-hit-"};
  std::string path = (dir.path / "t.pdf").string();
};

// One page: a link to page 2 at [100 100 200 120], a URI link at [300 300 400 320], a highlight
// over [50 500 250 600], a text field at [400 600 300 650] (corners swapped) and the words
// "Hello world" in 24-point Helvetica from (60, 700).
std::string Page() {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R] "
        "/Resources << /Font << /F1 10 0 R >> >> /Contents 9 0 R >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Add("<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] /Dest [4 0 R /XYZ 10 700 0] >>");
  b.Add("<< /Type /Annot /Subtype /Link /Rect [300 300 400 320] /A << /S /URI /URI (http://example.org/x) >> >>");
  b.Add("<< /Type /Annot /Subtype /Highlight /Rect [50 500 250 600] /QuadPoints [50 600 250 600 50 500 250 500] >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [400 600 300 650] /P 3 0 R >>");
  b.AddStream("", "BT /F1 24 Tf 60 700 Td (Hello world) Tj ET");
  b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return b.Build(1);
}

TEST(HitCommand, LinesForWhatLiesUnderThePoint) {
  Written file(Page());
  struct Row {
    std::vector<std::string> args;
    std::string out;
  };
  const Row rows[] = {
      {{"150", "110"}, "link: -> page 2 XYZ 10 700 null\nbounds: 100 100 200 120\n"},
      // Five view points around a link still find it; at zoom 5 only one page point does.
      {{"204", "110"}, "link: -> page 2 XYZ 10 700 null\nbounds: 100 100 200 120\n"},
      {{"204", "110", "--zoom", "5"}, "nothing\n"},
      {{"350", "310"}, "link: -> URI http://example.org/x\nbounds: 300 300 400 320\n"},
      {{"100", "550"}, "comment: Highlight\n"},
      {{"350", "625"}, "field: 300 600 400 650\n"},
      {{"500", "50"}, "nothing\n"},
      // The word under the point, whichever of the two.
      {{"80", "708"}, "text: Hello\n"},
      {{"160", "708"}, "text: world\n"},
      {{"--", "-50", "-50"}, "nothing\n"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv{MiraPath(), "hit", file.path, "--page", "1"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, row.out) << row.args[0];
  }
}

TEST(HitCommand, UsageErrors) {
  Written file(Page());
  const std::vector<std::vector<std::string>> rows = {
      {file.path, "10", "10"},                                // no --page
      {file.path, "--page", "3", "10", "10"},                 // no such page
      {file.path, "--page", "1", "10"},                       // no Y
      {file.path, "--page", "1", "x", "10"},                  // not a number
      {file.path, "--page", "1", "nan", "10"},                // not finite
      {file.path, "--page", "1", "10", "10", "--zoom", "0"},  // no zoom
      {file.path, "--page", "1", "10", "10", "--zoom", "-1"},
  };
  for (const auto& args : rows) {
    std::vector<std::string> argv{MiraPath(), "hit"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 2) << args[args.size() - 1];
    EXPECT_TRUE(r.out.empty());
  }
}

struct LinkLine {
  int page = 0;
  double box[4] = {0, 0, 0, 0};
  std::string target;  // after "-> "
};

TEST(HitCommand, CorpusLinksAtTheirCentres) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  int files = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!InSweep(f) || !f.facts.contains("annotation_subtypes") || !f.facts["annotation_subtypes"].contains("Link"))
      continue;
    SCOPED_TRACE(f.rel);
    std::vector<std::string> argv{MiraPath(), "links"};
    if (!f.password().empty()) argv.push_back("--password=" + f.password());
    argv.push_back(f.path.string());
    const ProcessResult listed = RunProcess(argv, 120);
    if (listed.exit_code != 0) continue;
    std::vector<LinkLine> links;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line) && links.size() < 2000;) {
      LinkLine l;
      const size_t open = line.find(": ["), close = line.find("] -> ");
      if (open == std::string::npos || close == std::string::npos) continue;
      if (std::sscanf(line.c_str(), "page %d:", &l.page) != 1) continue;
      const std::string bounds = line.substr(open + 3, close - open - 3);
      if (std::sscanf(bounds.c_str(), "%lf %lf %lf %lf", &l.box[0], &l.box[1], &l.box[2], &l.box[3]) != 4) continue;
      l.target = line.substr(close + 5);
      links.push_back(l);
    }
    // The first link whose centre no earlier link of its page reaches (those would win).
    const LinkLine* chosen = nullptr;
    for (size_t i = 0; i < links.size() && !chosen; ++i) {
      const LinkLine& l = links[i];
      const double x = (l.box[0] + l.box[2]) / 2, y = (l.box[1] + l.box[3]) / 2;
      bool covered = false;
      for (size_t k = 0; k < i && !covered; ++k)
        covered = links[k].page == l.page && links[k].box[0] - 5.5 <= x && x <= links[k].box[2] + 5.5 &&
                  links[k].box[1] - 5.5 <= y && y <= links[k].box[3] + 5.5;
      if (!covered) chosen = &l;
    }
    if (!chosen) continue;
    char x[64], y[64];
    std::snprintf(x, sizeof x, "%.4f", (chosen->box[0] + chosen->box[2]) / 2);
    std::snprintf(y, sizeof y, "%.4f", (chosen->box[1] + chosen->box[3]) / 2);
    std::vector<std::string> hit{MiraPath(), "hit"};
    if (!f.password().empty()) hit.push_back("--password=" + f.password());
    hit.insert(hit.end(), {f.path.string(), "--page", std::to_string(chosen->page), "--", x, y});
    const ProcessResult r = RunProcess(hit, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream out(r.out);
    std::string first, second;
    std::getline(out, first);
    std::getline(out, second);
    EXPECT_EQ(first, "link: -> " + chosen->target);
    // The bounds travel as immediate floats, one bit short of the file's: the last printed digit
    // may differ by one.
    double b[4] = {0, 0, 0, 0};
    ASSERT_EQ(std::sscanf(second.c_str(), "bounds: %lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]), 4) << second;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], chosen->box[i], 0.0101) << second;
    ++files;
  }
  std::printf("files with a link hit %d\n", files);
  EXPECT_GT(files, static_cast<int>(SweepShare(20)));
}

}  // namespace
}  // namespace mira::testkit
