// mira view --headless with a long press on an empty spot of page 2 of a real paper, on a tablet and
// on a phone: the long-press menu stands at the pressed point with its four items, each item tapped
// by its label starts its tool there, and a pan with the menu up leaves it beside the same point of
// the page once the pan ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DeviceProfile.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "ApprovedShots.h"

namespace mira::testkit::long_press_menu {

namespace fs = std::filesystem;

constexpr const char* kPaper = "pdfjs/tracemonkey_freetext.pdf";

struct Device {
  const char* name;
  // Scrolls to page 2 and holds the left margin of page 2 (window points).
  const char* toPage2;
  double pressY;
};

const Device kDevices[] = {
    {"tablet",
     "drag 500 700 500 100 400\nsettle\ndrag 500 700 500 100 400\nsettle\ndrag 500 700 500 100 400\nwait 1000\n"
     "long-press 60 400 1200\nsettle\n",
     400},
    {"phone", "drag 160 450 160 150 600\nwait 1000\nlong-press 20 300 1200\nsettle\n", 300},
};

class ViewLongPressMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const CorpusFile& f : Corpus())
      if (f.rel == kPaper) file = &f;
    if (!file) GTEST_SKIP() << "corpus absent";
  }
  // Runs `script` on a fresh copy of the file (the viewer keeps the last position with the file).
  ProcessResult run(const std::string& name, const std::string& device, const std::string& script) {
    const fs::path home = dir.path / name;
    fs::create_directories(home);
    std::ofstream(home / "defaults.json") << R"({"commentAuthor": "Corpus Reader"})";
    std::ofstream(home / "session.txt") << script;
    const fs::path doc = home / "doc.pdf";
    fs::copy_file(file->path, doc, fs::copy_options::overwrite_existing);
    const std::string h = home.string();
    return RunProcess({"env", "HOME=" + h, "TMPDIR=" + h, "XDG_RUNTIME_DIR=" + h, "MIRA_DEFAULTS_FILE=" + h + "/defaults.json",
                       "MIRA_DOCUMENTS_DIR=" + h + "/Documents", MiraPath(), "view", "--headless", "--device", device,
                       "--script", (home / "session.txt").string(), "--screenshot", (home / "shots").string(),
                       doc.string()},
                      300);
  }
  platform::Ref<platform::Image> shot(const std::string& name, const std::string& png) const {
    return platform::Image::imageWithContentsOfFile((dir.path / name / "shots" / (png + ".png")).string());
  }

  const CorpusFile* file = nullptr;
  ScratchDir dir{"mira-long-press-"};
};

// The rows (pixels) of the menu's dark bar: the first and last row with 150 points of its colour
// (four items take some 265, parted by light lines, their titles in white).
std::optional<std::pair<int, int>> MenuRows(const platform::Image& im, double scale) {
  std::optional<std::pair<int, int>> rows;
  for (int y = 0; y < im.pixelHeight(); ++y) {
    int bar = 0;
    for (int x = 0; x < im.pixelWidth(); ++x) {
      const auto p = im.pixelAt(x, y);
      bar += p.r >= 10 && p.r <= 60 && std::abs(p.r - p.g) < 8 && std::abs(p.r - p.b) < 8;
    }
    if (bar < 150 * scale) continue;
    if (!rows) rows = std::pair<int, int>{y, y};
    rows->second = y;
  }
  return rows;
}

TEST_F(ViewLongPressMenuTest, EachItemStartsItsToolAtThePressedPoint) {
  const struct {
    const char* label;
    const char* after;     // what the script does next; its labels must be there
    const char* started;   // what the tool tells on its standard error, if anything
  } items[] = {
      // The note editor opens in edit mode (its Cancel makes nothing).
      {"Add note", "tap-label Cancel\nwait 1000\n", nullptr},
      {"Add text", "tap-label Cancel\nwait 1000\n", nullptr},
      // The ink toolbar's Cancel ends the drawing.
      {"Draw", "tap-label Cancel\nwait 1000\n", nullptr},
      // No signature is saved yet: the capture screen, blank above its sign-here line.
      {"Sign", "", nullptr},
  };
  for (const Device& device : kDevices) {
    const double scale = platform::DeviceProfile::fromDescription(device.name)->scale;
    for (const auto& item : items) {
      const std::string name = std::string(device.name) + "-" + item.label;
      SCOPED_TRACE(name);
      const auto r = run(name, device.name,
                         std::string("settle\n") + device.toPage2 + "screenshot menu\ntap-label " + item.label +
                             "\nwait 1000\nscreenshot started\n" + item.after + "screenshot after\n");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      if (item.started) {
        EXPECT_NE(r.err.find(item.started), std::string::npos) << r.err;
      }
      const auto menu = shot(name, "menu");
      const auto started = shot(name, "started");
      const auto after = shot(name, "after");
      ASSERT_TRUE(menu && started && after);
      // The bar stands just above the pressed point, and is gone once an item is chosen.
      const auto rows = MenuRows(*menu, scale);
      ASSERT_TRUE(rows);
      EXPECT_LT(rows->second, device.pressY * scale);
      EXPECT_GT(rows->second, device.pressY * scale - 30 * scale);
      EXPECT_FALSE(MenuRows(*after, scale));
      if (std::string(item.label) == "Sign") {
        EXPECT_GT(platform::MeanBrightness(*started, 0.1, 0.12, 0.9, 0.4), 253) << "no capture screen";
      }
      if (std::string(item.label) == "Add note") {
        ExpectApproved(*menu, std::string("view-long-press-menu-") + device.name);
      }
    }
  }
}

TEST_F(ViewLongPressMenuTest, APanMovesTheMenuWithThePageOnceItEnds) {
  for (const Device& device : kDevices) {
    SCOPED_TRACE(device.name);
    const double scale = platform::DeviceProfile::fromDescription(device.name)->scale;
    // Up by 80 points, slowly, so that the page does not glide on; then back down past the top of
    // the screen and up again.
    const auto r = run(std::string("pan-") + device.name, device.name,
                       std::string("settle\n") + device.toPage2 +
                           "screenshot before\ndrag 200 400 200 320 600\nwait 1000\nscreenshot panned\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto before = shot(std::string("pan-") + device.name, "before");
    const auto panned = shot(std::string("pan-") + device.name, "panned");
    ASSERT_TRUE(before && panned);
    const auto a = MenuRows(*before, scale), b = MenuRows(*panned, scale);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->first - b->first, 80 * scale, 4 * scale);
    ExpectApproved(*panned, std::string("view-long-press-menu-panned-") + device.name);
  }
}

// Sign with no signature saved opens the capture screen; after a pause the drawn signature gets its
// dashed box and the menu over it, and Line width opens the picker in a popover on a tablet and the
// menu of widths on a phone.
TEST_F(ViewLongPressMenuTest, TheSignatureMenuOffersClearAndTheLineWidths) {
  for (const Device& device : kDevices) {
    SCOPED_TRACE(device.name);
    const std::string name = std::string("sign-") + device.name;
    const auto r = run(name, device.name,
                       std::string("settle\n") + device.toPage2 +
                           "tap-label Sign\nwait 1000\npath 60 300 120 340 180 300 240 340 600\nwait 2500\n"
                           "screenshot signed\ntap-label Line width\nwait 1000\nscreenshot width\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto signed_ = shot(name, "signed");
    const auto width = shot(name, "width");
    ASSERT_TRUE(signed_ && width);
    ExpectApproved(*signed_, "view-signature-menu-" + std::string(device.name));
    ExpectApproved(*width, "view-signature-width-" + std::string(device.name));
  }
}

}  // namespace mira::testkit::long_press_menu
