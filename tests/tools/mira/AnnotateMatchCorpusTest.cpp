// `mira annotate --highlight --match TEXT` on a corpus page: one highlight whose quadrilaterals
// cover the words pdftotext places for the text, and a text the page does not hold changes nothing.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <regex>
#include <string>
#include <vector>

namespace mira::testkit {
namespace {

using Box = std::array<double, 4>;  // x0, y0, x1, y1, y downward from the top of the page

double IntersectionOverUnion(const Box& a, const Box& b) {
  const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]), h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  const double inter = w > 0 && h > 0 ? w * h : 0;
  const double area = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter;
  return area > 0 ? inter / area : 0;
}

// The /QuadPoints of every highlight in the file, one box per quadrilateral; `upright` counts the
// quadrilaterals whose first two points (the top edge) lie above the last two (the baseline).
std::vector<Box> HighlightBoxes(const std::string& pdf, double pageHeight, size_t& upright) {
  const ProcessResult r = RunProcess({"qpdf", "--json=2", "--json-key=qpdf", pdf});
  std::vector<Box> boxes;
  const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return boxes;
  for (const auto& [key, object] : j["qpdf"][1].items()) {
    const nlohmann::json& value = object.contains("value") ? object["value"] : object;
    if (!value.is_object() || value.value("/Subtype", "") != "/Highlight") continue;
    const auto& q = value["/QuadPoints"];
    for (size_t k = 0; k + 8 <= q.size(); k += 8) {
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (size_t i = 0; i < 8; i += 2) {
        x0 = std::min(x0, q[k + i].get<double>()), x1 = std::max(x1, q[k + i].get<double>());
        y0 = std::min(y0, q[k + i + 1].get<double>()), y1 = std::max(y1, q[k + i + 1].get<double>());
      }
      boxes.push_back({x0, pageHeight - y1, x1, pageHeight - y0});
      upright += q[k + 1].get<double>() > q[k + 5].get<double>() && q[k + 3].get<double>() > q[k + 7].get<double>();
    }
  }
  return boxes;
}

TEST(AnnotateMatchCorpusTest, HighlightsCoverTheMatchedWords) {
  const auto corpus = CorpusDir();
  if (!corpus || !HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "corpus or reference tools missing";
  const std::string source = (*corpus / "pdfjs" / "tracemonkey_freetext.pdf").string();
  ScratchDir dir("mira-match-");
  const std::string out = (dir.path / "marked.pdf").string();
  const ProcessResult r =
      RunProcess({MiraPath(), "annotate", source, "--page", "1", "--highlight", "--match", "Machine", "-o", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("added: page 1 index ", 0), 0u) << r.out;
  EXPECT_EQ(RunProcess({"qpdf", "--check", out}).exit_code, 0);

  const std::string html = (dir.path / "words.html").string();
  ASSERT_EQ(RunProcess({"pdftotext", "-f", "1", "-l", "1", "-bbox", source, html}).exit_code, 0);
  const std::string text = ReadFileBytes(html);
  std::smatch page;
  ASSERT_TRUE(std::regex_search(text, page, std::regex("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"")));
  std::vector<Box> words;
  const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">machine</word>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  ASSERT_EQ(words.size(), 6u);

  size_t upright = 0;
  const std::vector<Box> quads = HighlightBoxes(out, std::stod(page[2]), upright);
  // One of the seven matches is hyphenated across two lines ("ma-" and "chine", which pdftotext
  // gives as two other words) and is marked on both.
  EXPECT_EQ(quads.size(), words.size() + 2);
  EXPECT_EQ(upright, quads.size());
  for (const Box& w : words) {
    double best = 0;
    for (const Box& q : quads) best = std::max(best, IntersectionOverUnion(w, q));
    EXPECT_GE(best, 0.7) << "word at " << w[0] << "," << w[1];
  }

  // A text the page does not hold: nothing is written.
  const std::string none = (dir.path / "none.pdf").string();
  const ProcessResult miss =
      RunProcess({MiraPath(), "annotate", source, "--page", "1", "--underline", "--match", "zzyzx", "-o", none});
  EXPECT_EQ(miss.exit_code, 1) << miss.err;
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace mira::testkit
