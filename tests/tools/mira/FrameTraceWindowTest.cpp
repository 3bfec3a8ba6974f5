// The window's frame trace (MIRA_TRACE_FRAMES=1), which the reader's benchmark times a person's
// waits with: `mira view` in its window on an X display says when the first page is sharp, says
// the screen is blurred when a key takes it to pages not painted yet and sharp again once they are,
// and the frame it shows then is the page drawn in full, as the headless viewer draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"
#include "testkit/WindowTest.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

constexpr double kTabletWidth = 1024;
constexpr const char* kPaper = "pdfjs/tracemonkey_freetext.pdf";

// The trace's state lines ("sharp", "blurred") in the order the program wrote them.
std::vector<std::string> States(const std::string& errors) {
  std::vector<std::string> states;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("trace: sharp ", 0) == 0) states.push_back("sharp");
    if (line.rfind("trace: blurred ", 0) == 0) states.push_back("blurred");
  }
  return states;
}

// Waits, in real time, until the trace holds `count` state lines, the last one "sharp".
bool WaitForSharp(const WindowSession& session, size_t count, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const auto states = States(session.errors());
    if (states.size() >= count && states.back() == "sharp") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct FrameTraceWindowTest : WindowTest {
  FrameTraceWindowTest() : WindowTest("mira-frame-trace-") {}
};

TEST_F(FrameTraceWindowTest, SaysWhenTheScreenIsSharpAfterOpeningAndAfterAJump) {
  const CorpusFile* file = CorpusFileNamed(kPaper);
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "home");
  session.setEnvironment("MIRA_TRACE_FRAMES=1");
  const fs::path copy = dir.path / "paper.pdf";
  fs::copy_file(file->path, copy);
  ASSERT_TRUE(session.start({"view", "--device", "tablet", copy.string()}, "mira view", kTabletWidth))
      << session.error();
  ASSERT_TRUE(WaitForSharp(session, 1)) << session.errors();
  EXPECT_NE(session.errors().find("trace: frame "), std::string::npos);

  // End goes to the last page, whose tiles nothing has painted yet.
  const size_t before = States(session.errors()).size();
  session.key("End");
  ASSERT_TRUE(WaitForSharp(session, before + 2)) << session.errors();
  const auto states = States(session.errors());
  EXPECT_EQ(states[before], "blurred") << session.errors();
  // The screen said sharp shows the last page drawn in full: its text rows, where a blurred screen
  // shows the page's grey stand-in or white, are as dark as the headless viewer draws them.
  const auto shown = session.frame();
  ASSERT_TRUE(shown);
  const auto image = platform::Image::fromRows({shown->bgrx.data(), shown->bgrx.size()}, shown->width, shown->height,
                                               size_t(shown->width) * 4, platform::PixelFormat::BGRX, 1);
  ASSERT_TRUE(image);
  std::ofstream(dir.path / "end.txt") << "key End\nsettle\nscreenshot end\n";
  // A copy of its own: the reader keeps a file's last viewed place with the file, so the corpus
  // original may carry one that a person left there.
  const fs::path fresh = dir.path / "headless.pdf";
  fs::copy_file(file->path, fresh);
  const auto headless = session.runToEnd({"view", "--headless", "--device", "tablet", "--script",
                                          (dir.path / "end.txt").string(), "--screenshot",
                                          (dir.path / "shots").string(), fresh.string()});
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  const auto expected = platform::Image::imageWithContentsOfFile((dir.path / "shots" / "end.png").string());
  ASSERT_TRUE(expected);
  // The page's text columns (the bars and the page indicator differ in time, not in the page). The
  // window runs on the real clock: on a loaded machine its bars may have hidden by then, which moves
  // the page up by their height, so the headless screen is read at the offset that matches best.
  const double shownColumns = platform::MeanBrightness(*image, 0.15, 0.15, 0.85, 0.75);
  double closest = 255;
  for (double dy = -0.08; dy <= 0.0801; dy += 0.0025)
    closest = std::min(closest,
                       std::abs(shownColumns - platform::MeanBrightness(*expected, 0.15, 0.15 + dy, 0.85, 0.75 + dy)));
  EXPECT_LT(closest, 4) << "window " << shownColumns << ", headless "
                        << platform::MeanBrightness(*expected, 0.15, 0.15, 0.85, 0.75);
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

}  // namespace
}  // namespace mira::testkit
