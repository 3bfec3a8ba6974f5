// `mira annotate --freetext` on a corpus page: Latin, accented, CJK and mixed texts written as text
// that qpdf accepts and that pdftotext and mutool read back after flattening; Arabic, emoji and
// Greek (which no installed typeface of the built-in fonts draws) drawn as an image that changes
// pixels inside the box only; and the command-line errors.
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

// Runs the mira annotate command as a child process and judges the PDFs it writes with outside
// tools rather than by its own word. Text that should be written as text is flattened into the
// page and searched for in extracted text; text that should become an image is checked by
// comparing page renders pixel by pixel. A last test feeds broken argument lists and expects
// errors and no output file. The fixture gives each test its own scratch folder and the same
// source page, which stays unchanged.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A binary PPM (P6) as width, height and samples.
struct Ppm {
  int width = 0, height = 0;
  std::string samples;
};

// A file that is missing or has no P6 header gives a Ppm of width 0, so callers must check the
// width before trusting the samples.
Ppm ReadPpm(const std::string& path) {
  const std::string bytes = ReadFile(path);
  Ppm p;
  int maxval = 0, consumed = 0;
  // %n stores how many bytes were read but is not counted in the result, so a full header gives 3.
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &consumed) != 3) return {};
  // One whitespace byte separates the header from the samples: "P6 306 396 255" is 14 bytes, so
  // the samples start at offset 15.
  p.samples = bytes.substr(static_cast<size_t>(consumed) + 1);
  return p;
}

// Drops spacing that depends on how a tool lays out lines. It works on bytes, so UTF-8 characters
// stay whole, and a no-break space is kept.
std::string Squash(std::string s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\f') out.push_back(c);
  return out;
}

// Korean is written as text only where a typeface that draws it is installed (the bootstrap
// installs none); elsewhere it is drawn as an image like Arabic.
const char* const kKorean = "\ud55c\uad6d\uc5b4 \ubb38\uc7a5";
// Asks fontconfig for families covering both U+AC00 and U+D55C; an empty list means none. The two
// drawing tests use the answer in opposite ways, so Korean is tested in just one of them.
bool KoreanTypefaceInstalled() {
  const ProcessResult r = RunProcess({"fc-list", ":charset=ac00 d55c", "family"});
  return r.exit_code == 0 && !r.out.empty();
}

struct FreeTextCorpusTest : ::testing::Test {
  void SetUp() override {
    const auto corpus = CorpusDir();
    // mutool is not required here: the text test adds its check only where that tool exists.
    if (!corpus || !HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("pdftoppm"))
      GTEST_SKIP() << "corpus or reference tools missing";
    source = (*corpus / "pdfjs" / "tracemonkey_freetext.pdf").string();
  }
  ScratchDir dir{"mira-freetext-"};
  std::string source;
};

TEST_F(FreeTextCorpusTest, TextInEveryBuiltInEncodingReadsBackAfterFlattening) {
  struct Case {
    const char* text;
    const char* expected;  // as pdftotext gives it back, spaces aside
  };
  // The decomposed case sends e followed by U+0301 and expects the single character U+00E9 back.
  std::vector<Case> cases = {
      {"Plain Latin text", "PlainLatintext"},
      {"Caf\u00e9 cr\u00e8me \u00fcber", "Caf\u00e9cr\u00e8me\u00fcber"},
      {"Cafe\u0301 decomposed", "Caf\u00e9decomposed"},
      {"no\u00a0break\u00a0spaces", "nobreakspaces"},
      {"\u65e5\u672c\u8a9e\u306e\u6587\u3002\u30b3\u30fc\u30d2\u30fc", "\u65e5\u672c\u8a9e\u306e\u6587\u3002\u30b3\u30fc\u30d2\u30fc"},
      {"\u7b80\u4f53\u4e2d\u6587\u8fd9\u662f", "\u7b80\u4f53\u4e2d\u6587\u8fd9\u662f"},
      {"\u7e41\u9ad4\u4e2d\u6587", "\u7e41\u9ad4\u4e2d\u6587"},
      {"Mixed \u65e5\u672c and Latin", "Mixed\u65e5\u672candLatin"},
  };
  if (KoreanTypefaceInstalled()) cases.push_back({kKorean, "\ud55c\uad6d\uc5b4\ubb38\uc7a5"});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string out = (dir.path / ("t" + std::to_string(n) + ".pdf")).string();
    // The number advances only here, so t0.pdf and f0.pdf belong to the same case.
    const std::string flat = (dir.path / ("f" + std::to_string(n++) + ".pdf")).string();
    const ProcessResult r = RunProcess({MiraPath(), "annotate", source, "--page", "1", "--freetext", "60,600,550,700",
                                        c.text, "--size", "14", "-o", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Every case starts from the untouched source, not from the previous output, so the reported
    // index stays 2.
    EXPECT_EQ(r.out, "added: page 1 index 2\noutput: " + out + "\n");
    EXPECT_EQ(ReadFile(out).find("VXIm0"), std::string::npos) << "drawn as text, not as an image";
    const ProcessResult check = RunProcess({"qpdf", "--check", out});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    // Flattening moves annotation appearances into the page content, where the text extractors
    // then read them.
    ASSERT_EQ(RunProcess({"qpdf", "--flatten-annotations=all", out, flat}).exit_code, 0);
    const ProcessResult text = RunProcess({"pdftotext", "-f", "1", "-l", "1", flat, "-"});
    // The page has text of its own, so the expected string is searched for, not compared with the
    // whole output.
    EXPECT_NE(Squash(text.out).find(c.expected), std::string::npos) << text.out;
    if (HaveTool("mutool")) {
      const ProcessResult mu = RunProcess({"mutool", "draw", "-F", "txt", flat, "1"});
      EXPECT_NE(Squash(mu.out).find(c.expected), std::string::npos) << mu.out;
    }
  }
}

TEST_F(FreeTextCorpusTest, TextNoBuiltInFontCarriesIsDrawnInsideItsBox) {
  const std::string before = (dir.path / "before").string();
  // With -singlefile, pdftoppm adds no page number, so the result is named before.ppm.
  ASSERT_EQ(RunProcess({"pdftoppm", "-r", "36", "-f", "1", "-l", "1", "-singlefile", source, before}).exit_code, 0);
  const Ppm original = ReadPpm(before + ".ppm");
  ASSERT_GT(original.width, 0);
  int n = 0;
  std::vector<const char*> texts = {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                                    "Smile \U0001F600",
                                    "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"};
  if (!KoreanTypefaceInstalled()) texts.push_back(kKorean);
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string out = (dir.path / ("i" + std::to_string(n) + ".pdf")).string();
    const std::string after = (dir.path / ("a" + std::to_string(n++))).string();
    const ProcessResult r = RunProcess({MiraPath(), "annotate", source, "--page", "1", "--freetext", "100,400,300,500",
                                        text, "--size", "20", "--color", "0,0,1", "-o", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(ReadFile(out).find("VXIm0"), std::string::npos);
    EXPECT_EQ(RunProcess({"qpdf", "--check", out}).exit_code, 0);
    ASSERT_EQ(RunProcess({"pdftoppm", "-r", "36", "-f", "1", "-l", "1", "-singlefile", out, after}).exit_code, 0);
    const Ppm drawn = ReadPpm(after + ".ppm");
    ASSERT_EQ(drawn.width, original.width);
    // Equal width and equal sample count also mean equal height, and keep the offsets below valid
    // in both renders.
    ASSERT_EQ(drawn.samples.size(), original.samples.size());
    // The box at 36 dpi: x 50..150, y (792 - 500) / 2 .. (792 - 400) / 2 from the top, a pixel of slack.
    int inside = 0, outside = 0;
    for (int y = 0; y < drawn.height; ++y)
      for (int x = 0; x < drawn.width; ++x) {
        // Three bytes per pixel, rows from the top: in a page 306 pixels wide, x 49 and y 145 give
        // (145 * 306 + 49) * 3 = 133257.
        const size_t at = (static_cast<size_t>(y) * drawn.width + x) * 3;
        if (drawn.samples.compare(at, 3, original.samples, at, 3) == 0) continue;
        const bool in = x >= 49 && x <= 151 && y >= 145 && y <= 197;
        (in ? inside : outside)++;
      }
    EXPECT_GT(inside, 0);
    // Also fails if writing the annotation altered anything else on the page.
    EXPECT_EQ(outside, 0);
  }
}

TEST_F(FreeTextCorpusTest, BadArgumentsAreRefused) {
  const std::string out = (dir.path / "x.pdf").string();
  // One defect each: three coordinates, a box of zero width, size 0, a font name with a space, no
  // text, and --size given with --note.
  const std::vector<std::vector<std::string>> cases = {
      {"--freetext", "1,2,3", "T"},
      {"--freetext", "10,10,10,50", "T"},
      {"--freetext", "10,10,50,50", "T", "--size", "0"},
      {"--freetext", "10,10,50,50", "T", "--font", "Bad Name"},
      {"--freetext", "10,10,50,50"},
      {"--note", "10,10", "T", "--size", "12"},
  };
  for (const auto& extra : cases) {
    // The output option comes before the case's own arguments, so in the case without text nothing
    // follows the box that could be taken for it.
    std::vector<std::string> argv = {MiraPath(), "annotate", source, "--page", "1", "-o", out};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_NE(r.exit_code, 0) << extra[1];
    EXPECT_NE(r.err.find("annotate"), std::string::npos) << r.err;
  }
  // All cases share this path, so one check after the loop covers them all.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace mira::testkit
