// mira view --headless over corpus files with a script a reader's session is made of: scrolling,
// a flick, a pinch, a double tap, landscape and back, the background and back. Every run ends with
// status 0 and writes its screenshots, each showing page content (not only the grey between pages).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace mira::testkit {
namespace {

constexpr const char* kSession =
    "settle\nscreenshot open\n"
    "drag 160 450 160 150\nwait 300\nscreenshot scrolled\n"
    "flick 160 450 160 100\nwait 1500\n"
    "pinch 160 280 2\nwait 500\nscreenshot pinched\n"
    "double-tap 160 280\nwait 800\n"
    "rotate landscape\nwait 500\nscreenshot landscape\nrotate portrait\nwait 500\n"
    "background\nwait 200\nforeground\nwait 500\nscreenshot back\n";
const char* const kShots[] = {"open", "scrolled", "pinched", "landscape", "back"};

// The share of the image's pixels that are not the grey around pages (a wide strip of a page fills a
// tenth of a phone screen).
double PageShare(const platform::Image& image) {
  size_t page = 0, all = 0;
  for (int y = 0; y < image.pixelHeight(); y += 4)
    for (int x = 0; x < image.pixelWidth(); x += 4) {
      const auto p = image.pixelAt(x, y);
      const bool grey = std::abs(p.r - 192) < 8 && std::abs(p.g - 192) < 8 && std::abs(p.b - 192) < 8;
      page += !grey;
      ++all;
    }
  return all ? double(page) / double(all) : 0;
}

TEST(ViewCorpusTest, ReadersSessionsOverCorpusFilesEndWellWithPagesOnScreen) {
  std::vector<const CorpusFile*> files;
  for (const auto& f : Corpus()) {
    const auto& j = f.facts;
    const auto flag = [&j](const char* key) { return j.contains(key) && j[key].is_boolean() && j[key].get<bool>(); };
    const bool paged = j.contains("pages") && j["pages"].is_number_integer() && j["pages"].get<int>() >= 1;
    if (flag("encrypted") || flag("broken") || !flag("mutool_ok") || flag("portfolio") || !paged) continue;
    files.push_back(&f);
  }
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  // A spread of sizes: every k-th file by size.
  std::sort(files.begin(), files.end(), [](auto* a, auto* b) {
    return a->facts.value("size", int64_t{0}) < b->facts.value("size", int64_t{0});
  });
  const size_t want = SanitizerBuild() ? 5 : 20;
  std::vector<const CorpusFile*> chosen;
  for (size_t i = 0; i < want && i < files.size(); ++i) chosen.push_back(files[i * files.size() / want]);

  ScratchDir dir("mira-view-corpus-");
  const std::string script = (dir.path / "session.txt").string();
  std::ofstream(script) << kSession;
  const std::string home = dir.path.string();
  int n = 0;
  for (const CorpusFile* f : chosen) {
    SCOPED_TRACE(f->rel);
    const auto copy = dir.path / ("doc-" + std::to_string(n) + ".pdf");
    const auto shots = dir.path / ("shots-" + std::to_string(n++));
    std::filesystem::copy_file(f->path, copy);
    const auto r = RunProcess({"env", "HOME=" + home, "TMPDIR=" + home, "XDG_RUNTIME_DIR=" + home,
                               "MIRA_DEFAULTS_FILE=" + home + "/defaults.json", "MIRA_DOCUMENTS_DIR=" + home + "/Documents",
                               MiraPath(), "view", "--headless", "--device", "phone", "--script", script,
                               "--screenshot", shots.string(), copy.string()},
                              600);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* name : kShots) {
      const auto image = platform::Image::imageWithContentsOfFile((shots / (std::string(name) + ".png")).string());
      ASSERT_TRUE(image) << name;
      EXPECT_GT(PageShare(*image), 0.05) << name << " " << f->rel;
    }
  }
}

}  // namespace
}  // namespace mira::testkit
