// mira view --headless in the reflow view mode over real papers: the page's text laid out again to
// the width of a phone's screen, a Control+wheel turn and a pinch stepping the text scale, a wheel
// turn moving to the next screen, a turn to landscape laying the column out anew; the document
// reopened in reflow at the scale it was left at; Tab and Return stepping to and following a link
// and a drag selecting reflowed text, and on the pages of the single-page view; a search typed in
// the find bar marking its hit on the reflowed line. The screens match their approved images.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace mira::testkit::reflow_view {

namespace fs = std::filesystem;

// Four pages of running text; and a contents page whose nine links go to the text pages; a paper
// whose first line is a red running head.
constexpr const char* kText = "pysample/pdflatex-4-pages.pdf";
constexpr const char* kContents = "pysample/pdflatex-outline.pdf";
constexpr const char* kRunningHead = "pdfjs/TAMReview.pdf";

class ViewReflowTest : public ::testing::Test {
 protected:
  // Plays `script` in `home` over its copy of `file` (kept between runs of one home: the viewer
  // keeps the last position with the file).
  ProcessResult run(const std::string& home, const CorpusFile& file, const std::string& script,
                    const std::vector<std::string>& options) {
    const fs::path h = dir.path / home;
    fs::create_directories(h);
    const fs::path doc = h / "doc.pdf";
    if (!fs::exists(doc)) fs::copy_file(file.path, doc);
    std::ofstream(h / "session.txt") << script;
    std::vector<std::string> argv = {"env", "HOME=" + h.string(), "TMPDIR=" + h.string(), "XDG_RUNTIME_DIR=" + h.string(),
                                     "MIRA_DEFAULTS_FILE=" + (h / "defaults.json").string(),
                                     "MIRA_DOCUMENTS_DIR=" + (h / "Documents").string(), MiraPath(), "view", "--headless",
                                     "--device", "phone"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& a : {std::string("--script"), (h / "session.txt").string(), std::string("--screenshot"),
                                 (h / "shots").string(), doc.string()})
      argv.push_back(a);
    return RunProcess(argv, 300);
  }
  platform::Ref<platform::Image> shot(const std::string& home, const std::string& name) const {
    return platform::Image::imageWithContentsOfFile((dir.path / home / "shots" / (name + ".png")).string());
  }
  void expectApproved(const platform::Image& image, const std::string& name) {
    const auto r = platform::CompareWithApproved(
        image, (SourceDir() / "tests/tools/mira/approved" / ("view-reflow-" + name + ".png")).string());
    EXPECT_TRUE(r.matches) << name << ": " << r.message;
  }
  static bool same(const platform::Image& a, const platform::Image& b) { return platform::CompareImages(a, b).matches; }
  // The pixels of two images of one size that differ by more than 64 levels in a channel.
  static int changed(const platform::Image& a, const platform::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    int n = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
      for (int x = 0; x < a.pixelWidth(); ++x) {
        const auto p = a.pixelAt(x, y), q = b.pixelAt(x, y);
        n += std::abs(p.r - q.r) > 64 || std::abs(p.g - q.g) > 64 || std::abs(p.b - q.b) > 64;
      }
    return n;
  }

  ScratchDir dir{"mira-view-reflow-"};
};

TEST_F(ViewReflowTest, TheColumnWrapsToTheScreenAtTheTextScaleAPersonChooses) {
  const CorpusFile* file = CorpusFileNamed(kText);
  if (!file) GTEST_SKIP() << "corpus absent";
  const auto r = run("scale", *file,
                     "settle\nscreenshot open\n"
                     "ctrl+wheel 160 300 -1\nsettle\nscreenshot larger\n"
                     "pinch 160 300 0.8 400\nsettle\nscreenshot pinched\n"
                     "wheel 160 300 1\nsettle\nscreenshot next\n"
                     "wheel 160 300 -1\nsettle\nscreenshot back\n"
                     "rotate landscape\nwait 500\nsettle\nscreenshot landscape\n",
                     {"--mode", "reflow"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto open = shot("scale", "open"), larger = shot("scale", "larger"), pinched = shot("scale", "pinched");
  const auto next = shot("scale", "next"), back = shot("scale", "back"), landscape = shot("scale", "landscape");
  ASSERT_TRUE(open && larger && pinched && next && back && landscape);
  expectApproved(*open, "open");
  expectApproved(*larger, "larger");
  expectApproved(*landscape, "landscape");
  // The pinch takes the text one step smaller again: the first screen at the scale it opened at.
  EXPECT_FALSE(same(*open, *larger));
  EXPECT_TRUE(same(*open, *pinched));
  // A wheel turn shows the next screen of the column, and a turn back the first again.
  EXPECT_FALSE(same(*next, *pinched));
  EXPECT_TRUE(same(*back, *pinched));
}

TEST_F(ViewReflowTest, ADocumentLeftInReflowReopensInReflowAtItsTextScale) {
  const CorpusFile* file = CorpusFileNamed(kText);
  if (!file) GTEST_SKIP() << "corpus absent";
  auto r = run("reopen", *file, "settle\nctrl+wheel 160 300 -2\nsettle\nscreenshot left\n", {"--mode", "reflow"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Opened again with no mode asked for: the stored view mode 3 and its scale.
  r = run("reopen", *file, "settle\nscreenshot reopened\n", {});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto left = shot("reopen", "left"), reopened = shot("reopen", "reopened");
  ASSERT_TRUE(left && reopened);
  EXPECT_TRUE(same(*left, *reopened));
}

TEST_F(ViewReflowTest, TabAndReturnFollowALinkAndADragSelectsReflowedText) {
  const CorpusFile* file = CorpusFileNamed(kContents);
  if (!file) GTEST_SKIP() << "corpus absent";
  const auto r = run("links", *file,
                     "settle\nscreenshot open\nkey Tab\nsettle\nkey Tab\nsettle\nscreenshot focused\n"
                     "key Return\nsettle\nscreenshot followed\n"
                     "drag 30 200 250 260 600\nsettle\nscreenshot selected\n",
                     {"--mode", "reflow"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto open = shot("links", "open"), focused = shot("links", "focused");
  const auto followed = shot("links", "followed"), selected = shot("links", "selected");
  ASSERT_TRUE(open && focused && followed && selected);
  // The focused link is marked over its text.
  EXPECT_GT(changed(*open, *focused), 200);
  expectApproved(*focused, "link-focus");
  // The second link goes to the second page's text; the drag selects lines of it.
  expectApproved(*followed, "followed");
  expectApproved(*selected, "selected");
}

TEST_F(ViewReflowTest, TabAndReturnFollowALinkOnThePagesToo) {
  const CorpusFile* file = CorpusFileNamed(kContents);
  if (!file) GTEST_SKIP() << "corpus absent";
  // The second link of the contents page goes to page 2: the screen shows it as opening there does.
  auto r = run("paged", *file, "settle\nwait 500\nkey Tab\nkey Tab\nkey Return\nwait 1500\nsettle\nscreenshot followed\n",
               {"--mode", "single"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run("paged-2", *file, "settle\nwait 1500\nsettle\nscreenshot shown\n", {"--mode", "single", "--page", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto followed = shot("paged", "followed"), shown = shot("paged-2", "shown");
  ASSERT_TRUE(followed && shown);
  // The page itself (the bars and the page indicator fade in their own time).
  const auto middle = platform::Rect::make(0, 200, 640, 700);
  const auto a = followed->croppedToRect(middle), b = shown->croppedToRect(middle);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(same(*a, *b));
}

TEST_F(ViewReflowTest, AFindTypedInTheBarMarksItsHitOnTheReflowedLine) {
  const CorpusFile* file = CorpusFileNamed(kText);
  if (!file) GTEST_SKIP() << "corpus absent";
  const auto r = run("find", *file,
                     "settle\nscreenshot open\nkey ctrl+f\nsettle\ntype Kjift\nkey Return\nsettle\nscreenshot found\n",
                     {"--mode", "reflow"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto open = shot("find", "open"), found = shot("find", "found");
  ASSERT_TRUE(open && found);
  // The search hit's mark: pixels of the hit colour over the word, on the column's first screen
  // (the word is on its seventh line); none before the search.
  const auto marked = [](const platform::Image& image, int& top, int& bottom) {
    int n = 0;
    top = image.pixelHeight(), bottom = -1;
    for (int y = 0; y < image.pixelHeight(); ++y)
      for (int x = 0; x < image.pixelWidth(); ++x) {
        const auto p = image.pixelAt(x, y);
        if (p.g > 200 && p.r < 100 && p.b < 100) ++n, top = std::min(top, y), bottom = std::max(bottom, y);
      }
    return n;
  };
  int top = 0, bottom = 0;
  EXPECT_EQ(marked(*open, top, bottom), 0);
  EXPECT_GT(marked(*found, top, bottom), 400);
  // One line's height (in pixels, at the phone's scale of 2), below the bar: the column did not move.
  EXPECT_GT(top, 2 * 44 + 6 * 2 * 15);
  EXPECT_LT(bottom - top, 2 * 24);
}

TEST_F(ViewReflowTest, TheFirstReflowedLineStartsBelowTheBar) {
  const CorpusFile* file = CorpusFileNamed(kRunningHead);
  if (!file) GTEST_SKIP() << "corpus absent";
  const auto r = run("head", *file, "wait 1000\nsettle\nscreenshot open\n", {"--mode", "reflow"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto open = shot("head", "open");
  ASSERT_TRUE(open);
  // The running head's red ink (the bar is 44 points, 88 pixels at the phone's scale of 2).
  int above = 0, below = 0;
  for (int y = 0; y < open->pixelHeight() / 3; ++y)
    for (int x = 0; x < open->pixelWidth(); ++x) {
      const auto p = open->pixelAt(x, y);
      if (p.r > 80 && p.g < 40 && p.b < 40) ++(y < 88 ? above : below);
    }
  EXPECT_EQ(above, 0);
  EXPECT_GT(below, 20);  // the first-open hint may lie over part of it
}

}  // namespace mira::testkit::reflow_view
