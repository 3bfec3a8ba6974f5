// `mira view --headless` over corpus files with a reader's session (scrolling, a flick, a pinch, a
// double tap, a turn to portrait and back, the background and back): the first screen and the last equal
// the expected compositions of their pages. The state each screen shows is the one the controller
// comes to in this process: the first screen as a fresh copy of the file opens, the last as the
// copy the viewer closed (with the position it stored) opens again. Both are taken once the
// document toolbar's bars have faded, so that only pages are on screen.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../PageCompositionSupport.h"
#include "DocViewTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Screen.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Image;
using mira::platform::Ref;

constexpr const char* kSession =
    "wait 5000\nsettle\nscreenshot open\n"
    "drag 512 600 512 200\nwait 300\n"
    "flick 512 650 512 150\nwait 1500\n"
    "pinch 512 380 2\nwait 500\n"
    "double-tap 512 380\nwait 800\n"
    "rotate portrait\nwait 500\nrotate landscape\nwait 500\n"
    "background\nwait 200\nforeground\nwait 5000\nsettle\nscreenshot back\n";

class ViewSessionCorpusTest : public DocViewTest {
 protected:
  void SetUp() override {
    mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::tablet());
    DocViewTest::SetUp();
    parent->insets = {0, 0, 0, 0};
  }

  // Opens `path` in this process, as the viewer does, and compares its screen's composition with
  // the viewer's screenshot.
  void compare(const mira::testkit::CorpusFile& f, const std::string& path, const std::string& shotPath,
               const char* step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(open(path, {f.password()}));
    QorDocViewManager* manager = controller->docViewManager();
    const double s = mira::ui::Screen::mainScreen().scale();
    const auto size = mira::ui::Screen::mainScreen().bounds().size;
    const QorPoint o = manager->getScrollOffset();
    const QorRect area{o.x, o.y, o.x + static_cast<int32_t>(size.width * s), o.y + static_cast<int32_t>(size.height * s)};
    const Ref<Image> want = composer.compose(*manager, f, area);
    close();
    const Ref<Image> shot = Image::imageWithContentsOfFile(shotPath);
    ASSERT_TRUE(shot) << shotPath;
    if (!want) {
      ++beyond;
      return;
    }
    Ref<Image> diff;
    const auto result = mira::platform::CompareImages(*shot, *want, {}, &diff);
    EXPECT_TRUE(result.matches) << f.rel << ": " << result.message << " (" << result.differingPixels << " pixels, "
                                << result.maxDifference << " at most)";
    if (!result.matches && std::getenv("MIRA_SCREENSHOT_OUT")) {
      const std::string base = std::string(std::getenv("MIRA_SCREENSHOT_OUT")) + "/view-" +
                               std::to_string(std::hash<std::string>()(f.rel + step));
      shot->writePNG(base + "-actual.png");
      want->writePNG(base + "-expected.png");
      if (diff) diff->writePNG(base + "-diff.png");
    }
    ++compared;
  }

  PageComposer composer{dir.path};
  int compared = 0, beyond = 0;
};

TEST_F(ViewSessionCorpusTest, TheViewersFirstAndLastScreensEqualTheCompositionsOfTheirPages) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const std::filesystem::path mira = mira::testkit::MiraPath();
  if (!std::filesystem::exists(mira) || !std::filesystem::exists(mira.parent_path() / "mira-view"))
    GTEST_SKIP() << "mira view not built";
  const size_t kFiles = mira::testkit::SanitizerBuild() ? 3 : 20;
  const std::string script = (dir.path / "session.txt").string();
  std::ofstream(script) << kSession;
  const std::string home = dir.path.string();
  size_t files = 0;
  for (const mira::testkit::CorpusFile* f : mira::testkit::ReferenceSample()) {
    if (files >= kFiles) break;
    // Forms are left out: the viewer highlights their fields, which page renders do not draw.
    if (f->expected_pages() < 1 || !f->facts.value("size", nlohmann::json(0)).is_number() ||
        f->facts["size"].get<double>() > 1500000 || f->facts.value("broken", false) ||
        f->facts.value("portfolio", false) || f->facts.value("has_acroform", false))
      continue;
    SCOPED_TRACE(f->rel);
    const std::string n = std::to_string(files++);
    const auto viewed = dir.path / ("viewed-" + n + ".pdf"), fresh = dir.path / ("fresh-" + n + ".pdf");
    const auto shots = dir.path / ("shots-" + n);
    std::filesystem::copy_file(f->path, viewed);
    std::filesystem::copy_file(f->path, fresh);
    std::vector<std::string> argv{"env", "HOME=" + home, "TMPDIR=" + home, "XDG_RUNTIME_DIR=" + home,
                                  "MIRA_DEFAULTS_FILE=" + home + "/defaults.json",
                                  "MIRA_DOCUMENTS_DIR=" + home + "/Documents", mira.string(), "view", "--headless",
                                  "--device", "tablet", "--script", script, "--screenshot", shots.string()};
    if (!f->password().empty()) argv.insert(argv.end(), {"--password", f->password()});
    argv.push_back(viewed.string());
    const auto run = mira::testkit::RunProcess(argv, 600);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    compare(*f, fresh.string(), (shots / "open.png").string(), "open");
    compare(*f, viewed.string(), (shots / "back.png").string(), "back");
  }
  EXPECT_EQ(files, kFiles);
  std::printf("mira view sessions: %zu files, %d screens equal to their compositions, %d beyond mira render's "
              "resolution\n",
              files, compared, beyond);
}

}  // namespace
}  // namespace talvoreader::testing
