// `mira find --boxes` and `--highlight`: the quadrilateral lines after each match, the option
// errors, and on the corpus the yellow marks of a drawn page lying over the words pdftotext -bbox
// places for the matches.
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/PngFile.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace mira::testkit {
namespace {

std::filesystem::path TempDir() {
  auto dir = std::filesystem::temp_directory_path() / ("mira-find-highlight-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // R, G, B
};

bool ReadPng(const std::string& path, Rgb& out) {
  mira::testkit::PngPixels png;
  if (!mira::testkit::ReadPng(path, png, true)) return false;
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.pixels = std::move(png.pixels);
  return png.channels == 3;
}

TEST(FindHighlight, BoxLinesAndOptionErrors) {
  const auto dir = TempDir();
  const std::string file = (dir / "cat.pdf").string();
  std::ofstream(file, std::ios::binary) << PdfBuilder::Pages(
      {"BT /F1 12 Tf 72 700 Td (A cat and a dog) Tj ET", "BT /F1 10 Tf 0 1 -1 0 300 100 Tm (cat) Tj ET"},
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  // One quadrilateral per match, in page space: upright on page 1, turned on page 2.
  const auto r = RunProcess({MiraPath(), "find", file, "cat", "--boxes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::regex shape(
      "page 1: cat\n  quad ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) [-0-9.]+ [-0-9.]+ [-0-9.]+ [-0-9.]+\n"
      "page 2: cat\n  quad ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) [-0-9.]+ [-0-9.]+ [-0-9.]+ [-0-9.]+\n"
      "matches: 2\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, shape)) << r.out;
  auto at = [&](size_t i) { return std::stod(m[i].str()); };
  // Page 1: "A " is 11.34 pt wide at 12 pt, "cat" 16.01 pt; the box runs along the baseline.
  EXPECT_NEAR(at(1), 72 + 11.34, 0.05);
  EXPECT_NEAR(at(3), 72 + 11.34 + 16.01, 0.05);
  EXPECT_LT(at(2), 700);
  EXPECT_NEAR(at(2), at(4), 0.01);
  // Page 2: the text runs upwards from (300, 100).
  EXPECT_GT(at(5), 300);
  EXPECT_NEAR(at(6), 100, 0.01);
  EXPECT_NEAR(at(7), at(5), 0.01);
  EXPECT_GT(at(8), 110);

  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* err;
  };
  const Case cases[] = {
      {{"--dpi", "100"}, 2, "--dpi needs --highlight"},
      {{"--highlight", (dir / "x.txt").string()}, 2, "OUT.png"},
      {{"--highlight", (dir / "x.png").string(), "--dpi", "0"}, 2, "--dpi"},
      {{"--highlight", (dir / "no/such/x.png").string()}, 1, "cannot write"},
      {{"--highlight", (dir / "one.png").string()}, 1, "must hold %d"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{MiraPath(), "find", file, "cat"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto e = RunProcess(argv);
    EXPECT_EQ(e.exit_code, c.exit) << c.args[0] << " " << e.err;
    EXPECT_NE(e.err.find(c.err), std::string::npos) << e.err;
  }
  // Pages with matches are drawn; the lines of the matches stay as they are.
  const auto h = RunProcess({MiraPath(), "find", file, "dog", "--highlight", (dir / "p%d.png").string()});
  EXPECT_EQ(h.exit_code, 0) << h.err;
  EXPECT_EQ(h.out, "page 1: dog\nmatches: 1\nhighlight: " + (dir / "p1.png").string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "p2.png"));
  std::filesystem::remove_all(dir);
}

// Words as pdftotext -bbox gives them: text and box in pixels at 72 dpi, top-left origin.
struct Word {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<Word> BboxWords(const std::string& html) {
  std::vector<Word> out;
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.push_back({m[5].str(), std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                   std::stod(m[4].str())});
  }
  return out;
}

TEST(FindHighlight, MarksLieOverTheMatchedWords) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  const std::string path = (*CorpusDir() / "pdfjs/tracemonkey_freetext.pdf").string();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "file absent";
  const auto dir = TempDir();
  const auto r =
      RunProcess({MiraPath(), "find", path, "trace", "--pages", "1-1", "--highlight", (dir / "p%d.png").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Rgb image;
  ASSERT_TRUE(ReadPng((dir / "p1.png").string(), image));
  const auto bbox = RunProcess({"pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-"});
  ASSERT_EQ(bbox.exit_code, 0);
  std::vector<Word> matched;
  for (Word& w : BboxWords(bbox.out)) {
    std::string lower = w.text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("trace") != std::string::npos) matched.push_back(w);
  }
  ASSERT_FALSE(matched.empty());
  // Every yellow pixel lies within 2 pixels of a matched word; every matched word shows yellow.
  // Upwards and downwards the marks take the font's ascent and descent as the font layer holds
  // them (at least 0.85 and 0.3 em), where pdftotext takes the font descriptor's own (0.69 and
  // 0.21 em for the title's font): a quarter of the word's height is allowed on top.
  std::vector<size_t> yellowIn(matched.size(), 0);
  size_t yellow = 0, stray = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + x) * 3];
      if (!(p[0] > p[2] + 100 && p[1] > p[2] + 100)) continue;
      ++yellow;
      bool near = false;
      for (size_t i = 0; i < matched.size(); ++i) {
        const Word& w = matched[i];
        const double v = 2 + 0.25 * (w.y1 - w.y0);
        if (x + 0.5 >= w.x0 - 2 && x + 0.5 <= w.x1 + 2 && y + 0.5 >= w.y0 - v && y + 0.5 <= w.y1 + v) {
          near = true;
          ++yellowIn[i];
        }
      }
      if (!near && ++stray < 5) ADD_FAILURE() << "yellow at " << x << " " << y;
    }
  }
  EXPECT_GT(yellow, 0u);
  EXPECT_EQ(stray, 0u);
  for (size_t i = 0; i < matched.size(); ++i) EXPECT_GT(yellowIn[i], 0u) << matched[i].text;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mira::testkit
