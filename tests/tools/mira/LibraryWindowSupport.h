// What the window tests of the reader's library share: a library past its first launch holding a
// file, the window's frame as an image, once it shows what a test waits for, and the fixture that
// gives them to a test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"
#include "testkit/WindowTest.h"

namespace mira::testkit::library_window {

// A library past its first launch (the help shown then, its script in `dir`).
inline void PastFirstLaunch(WindowSession& session, const std::filesystem::path& dir) {
  std::ofstream(dir / "settle.txt") << "settle\n";
  const auto r = session.runToEnd({"app", "--headless", "--device", "phone", "--script", (dir / "settle.txt").string(),
                                   "--screenshot", (session.home() / "launch").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// That library holding a copy of `file`.
inline void Prepare(WindowSession& session, const std::filesystem::path& dir, const std::filesystem::path& file) {
  ASSERT_NO_FATAL_FAILURE(PastFirstLaunch(session, dir));
  std::filesystem::copy_file(file, session.home() / "Documents" / file.filename());
}

// The window's frame as an image; none when it cannot be read.
inline platform::Ref<platform::Image> Shown(WindowSession& session) {
  const auto f = session.frame();
  if (!f) return nullptr;
  return platform::Image::fromRows({f->bgrx.data(), f->bgrx.size()}, f->width, f->height, size_t(f->width) * 4,
                                   platform::PixelFormat::BGRX, 1);
}

// The frame once `shows` holds of it, looked at every half second for up to `ms` (a loaded machine
// is slower to answer); the last frame when it never does.
template <class Test>
platform::Ref<platform::Image> ShownOnce(WindowSession& session, Test shows, int ms) {
  platform::Ref<platform::Image> image;
  for (int waited = 0;; waited += 500) {
    image = Shown(session);
    if ((image && shows(*image)) || waited >= ms) return image;
    WindowSession::pause(500);
  }
}

// How many pixels of the band where the tablet's document bar shows its Back ("‹ Documents",
// "‹ On this device") at rest are the bar's blue text.
inline int BackShown(const platform::Image& image) {
  constexpr double kWidth = 1024, kHeight = 768;
  int n = 0;
  for (int y = int(14 / kHeight * image.pixelHeight()); y < int(30 / kHeight * image.pixelHeight()); ++y)
    for (int x = int(6 / kWidth * image.pixelWidth()); x < int(100 / kWidth * image.pixelWidth()); ++x) {
      const auto p = image.pixelAt(x, y);
      if (p.b > 200 && p.r + 80 < p.b) ++n;
    }
  return n;
}

// How the page reads from top to bottom: the brightness of twelve bands across the middle of the
// frame, clear of the bars, the indicator and the scrubber. It does not depend on the frame's size.
inline std::vector<double> PageProfile(const platform::Image& image) {
  std::vector<double> bands;
  for (int i = 0; i < 12; ++i) bands.push_back(platform::MeanBrightness(image, 0.15, 0.2 + 0.05 * i, 0.9, 0.25 + 0.05 * i));
  return bands;
}
inline bool SameProfile(const std::vector<double>& a, const std::vector<double>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (std::abs(a[i] - b[i]) > 6) return false;
  return a.size() == b.size();
}

// A page as the tablet's viewer shows it when a document is opened at it: how it reads with the
// bars and once they have slid away.
struct PageOpenedAt {
  std::vector<double> withBars, bare;
  // Whether `image` shows that page, with the bars or without.
  bool shownIn(const platform::Image& image) const {
    const auto profile = PageProfile(image);
    return SameProfile(profile, withBars) || SameProfile(profile, bare);
  }
};
// `mira view --headless` on the tablet of a copy of `file` in `dir` opened at `page`: its screen a
// second in and again eight seconds later, once the bars have gone.
inline void ViewOpenedAt(WindowSession& session, const std::filesystem::path& dir, const std::filesystem::path& file,
                         int page, PageOpenedAt& shown) {
  const std::string name = "page" + std::to_string(page);
  std::ofstream(dir / (name + ".txt")) << "settle\nwait 1000\nscreenshot " << name << "\nwait 8000\nscreenshot bare\n";
  std::filesystem::copy_file(file, dir / (name + ".pdf"));
  const auto headless = session.runToEnd({"view", "--headless", "--device", "tablet", "--page", std::to_string(page),
                                          "--script", (dir / (name + ".txt")).string(), "--screenshot",
                                          (dir / "shots").string(), (dir / (name + ".pdf")).string()});
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  const auto withBars = platform::Image::imageWithContentsOfFile((dir / "shots" / (name + ".png")).string());
  const auto bare = platform::Image::imageWithContentsOfFile((dir / "shots" / "bare.png").string());
  ASSERT_TRUE(withBars && bare);
  shown = {PageProfile(*withBars), PageProfile(*bare)};
}

// A library window test: skipped where no window session can run, with a scratch folder of its own
// for the library; frames waited for up to kWaitMs unless the test says.
template <int kWaitMs>
class LibraryWindowTest : public WindowTest {
 protected:
  LibraryWindowTest() : WindowTest("mira-library-window-") {}
  // A library past its first launch (the help shown then), holding a copy of `file`.
  void prepare(WindowSession& session, const std::filesystem::path& file) { Prepare(session, dir.path, file); }
  // That library shown in `mira app` on the device ("tablet" or "phone"), its window as wide as the
  // device's screen.
  void startLibrary(WindowSession& session, const std::filesystem::path& file, const std::string& device = "tablet") {
    ASSERT_NO_FATAL_FAILURE(prepare(session, file));
    ASSERT_TRUE(session.start({"app", "--device", device}, "Mira", device == "phone" ? 320 : 1024)) << session.error();
  }
  static platform::Ref<platform::Image> Shown(WindowSession& session) { return library_window::Shown(session); }
  template <class Test>
  static platform::Ref<platform::Image> ShownOnce(WindowSession& session, Test shows, int ms = kWaitMs) {
    return library_window::ShownOnce(session, shows, ms);
  }
};

}  // namespace mira::testkit::library_window
