// mira view --headless over a page with a Screen annotation whose rendition plays an embedded PDF:
// the page shows the annotation's own area until a tap on it opens the nested document, whose first
// page then shows in the annotation's rectangle (on CPU tiles and on the path mira view picks
// itself); Tab shows the focused link and Shift+Tab clears it, and a long press on a word shows the
// selection, both as the renderer draws its highlights, multiplied into the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace mira::testkit::screen_annotation_view {

namespace fs = std::filesystem;

// A clip page of 200 x 100: red on the left half, blue on the right.
std::string Clip() {
  PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int content = b.AddStream("", "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f");
  const int page = b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(content) +
                         " 0 R >>");
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.Build(catalog);
}

// A white page of 300 x 300 with "Hello world" at the top, a green area under a Screen annotation
// (150, 150)-(250, 200) whose activation action plays the clip, and a link at (20, 20)-(120, 60).
std::string Host() {
  PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int page = b.Reserve();
  const int clip = b.AddStream("", Clip());
  const int screen = b.Add(
      "<< /Type /Annot /Subtype /Screen /Rect [150 150 250 200] /A << /S /Rendition /R << /S /MR /C << /S /MCD /CT "
      "(application/pdf) /D << /Type /Filespec /EF << /F " +
      std::to_string(clip) + " 0 R >> >> >> >> >> >>");
  const int link = b.Add("<< /Type /Annot /Subtype /Link /Rect [20 20 120 60] /Border [0 0 0] /A << /S /URI /URI "
                         "(http://127.0.0.1/) >> >>");
  const int content =
      b.AddStream("", "0 1 0 rg 150 150 100 50 re f BT 0 g /F1 24 Tf 20 240 Td (Hello world) Tj ET");
  b.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents " + std::to_string(content) +
                  " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> "
                  "/Annots [" +
                  std::to_string(screen) + " 0 R " + std::to_string(link) + " 0 R] >>");
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.Build(catalog);
}

struct Colour {
  int r, g, b;
};

class ViewScreenAnnotationTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  ProcessResult run(const std::string& script) {
    const fs::path h = dir.path;
    std::ofstream(h / "doc.pdf", std::ios::binary) << Host();
    std::ofstream(h / "session.txt") << script;
    std::vector<std::string> argv = {"env", "HOME=" + h.string(), "TMPDIR=" + h.string(), "XDG_RUNTIME_DIR=" + h.string(),
                                     "MIRA_DEFAULTS_FILE=" + (h / "defaults.json").string(),
                                     "MIRA_DOCUMENTS_DIR=" + (h / "Documents").string(), MiraPath(), "view", "--headless",
                                     "--device", "phone", "--mode", "single"};
    for (const std::string& o : GetParam()) argv.push_back(o);
    for (const std::string& a : {std::string("--script"), (h / "session.txt").string(), std::string("--screenshot"),
                                 (h / "shots").string(), (h / "doc.pdf").string()})
      argv.push_back(a);
    return RunProcess(argv, 300);
  }
  platform::Ref<platform::Image> shot(const std::string& name) const {
    return platform::Image::imageWithContentsOfFile((dir.path / "shots" / (name + ".png")).string());
  }
  // Pixels of the box (device pixels, inclusive-exclusive) within 40 levels of `c`.
  static int count(const platform::Image& image, int x0, int y0, int x1, int y1, Colour c) {
    int n = 0;
    for (int y = y0; y < y1 && y < image.pixelHeight(); ++y)
      for (int x = x0; x < x1 && x < image.pixelWidth(); ++x) {
        const auto p = image.pixelAt(x, y);
        n += std::abs(p.r - c.r) <= 40 && std::abs(p.g - c.g) <= 40 && std::abs(p.b - c.b) <= 40;
      }
    return n;
  }

  ScratchDir dir{"mira-view-screen-"};
};

TEST_P(ViewScreenAnnotationTest, ATapOpensTheNestedDocumentAndASelectionShowsOnThePage) {
  // The phone's screen is 320 x 568 points at scale 2: the page fills the width below the bars, the
  // annotation's halves lie about (186, 280) and (238, 280), the word "Hello" about (45, 203), the
  // link at (24, 400)-(128, 442).
  const auto r = run(
      "settle\nwait 500\nsettle\nscreenshot before\n"
      "tap 212 280\nsettle\nwait 500\nsettle\nscreenshot tapped\n"
      "key Tab\nwait 500\nsettle\nscreenshot focused\nkey shift+Tab\nwait 500\nsettle\nscreenshot unfocused\n"
      "long-press 45 203\nsettle\nwait 500\nsettle\nscreenshot selected\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto before = shot("before"), tapped = shot("tapped"), selected = shot("selected");
  const auto focused = shot("focused"), unfocused = shot("unfocused");
  ASSERT_TRUE(before && tapped && selected && focused && unfocused);
  constexpr Colour kGreen{0, 255, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255};
  // Before the tap: the page's own green, no nested page.
  EXPECT_GT(count(*before, 330, 520, 410, 600, kGreen), 5000);
  EXPECT_EQ(count(*before, 330, 520, 410, 600, kRed), 0);
  // After it: the clip's red and blue halves fill the rectangle, and the bars stayed (the tap was
  // the annotation's, not the page's).
  EXPECT_GT(count(*tapped, 330, 520, 410, 600, kRed), 5000);
  EXPECT_GT(count(*tapped, 440, 520, 520, 600, kBlue), 5000);
  EXPECT_EQ(count(*tapped, 330, 520, 520, 600, kGreen), 0);
  EXPECT_EQ(count(*tapped, 0, 0, 640, 80, Colour{192, 192, 192}), count(*before, 0, 0, 640, 80, Colour{192, 192, 192}));
  // The focused link: the renderer's focus grey over its rectangle, gone when the focus leaves.
  constexpr Colour kFocus{128, 128, 128}, kWhite{255, 255, 255};
  EXPECT_EQ(count(*tapped, 60, 810, 250, 875, kFocus), 0);
  EXPECT_GT(count(*focused, 60, 810, 250, 875, kFocus), 10000);
  EXPECT_EQ(count(*unfocused, 60, 810, 250, 875, kFocus), 0);
  EXPECT_GT(count(*unfocused, 60, 810, 250, 875, kWhite), 10000);
  // The selected word: the renderer's light selection tint multiplied into the white around the
  // letters; the nested page stays.
  const auto tinted = [](const platform::Image& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < image.pixelHeight(); ++y)
      for (int x = x0; x < x1 && x < image.pixelWidth(); ++x) {
        const auto p = image.pixelAt(x, y);
        n += std::abs(p.r - 0xB3) <= 12 && std::abs(p.g - 0xD7) <= 12 && p.b >= 240;
      }
    return n;
  };
  EXPECT_EQ(tinted(*before, 50, 385, 160, 435), 0);
  EXPECT_GT(tinted(*selected, 50, 385, 160, 435), 2000);
  EXPECT_GT(count(*selected, 330, 520, 410, 600, kRed), 5000);
}

INSTANTIATE_TEST_SUITE_P(Paths, ViewScreenAnnotationTest,
                         ::testing::Values(std::vector<std::string>{"--cpu"}, std::vector<std::string>{}));

}  // namespace mira::testkit::screen_annotation_view
