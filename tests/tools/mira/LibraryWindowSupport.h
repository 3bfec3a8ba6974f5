// What the window tests of the reader's library share: a library past its first launch holding a
// file, the window's frame as an image, once it shows what a test waits for, and the fixture that
// gives them to a test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics/Image.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"

namespace mira::testkit::library_window {

// A library past its first launch (the help shown then, its script in `dir`), holding a copy of
// `file`.
inline void Prepare(WindowSession& session, const std::filesystem::path& dir, const std::filesystem::path& file) {
  std::ofstream(dir / "settle.txt") << "settle\n";
  const auto r = session.runToEnd({"app", "--headless", "--device", "phone", "--script", (dir / "settle.txt").string(),
                                   "--screenshot", (session.home() / "launch").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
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

// A library window test: skipped where no window session can run, with a scratch folder of its own
// for the library; frames waited for up to kWaitMs unless the test says.
template <int kWaitMs>
class LibraryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
  }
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
  ScratchDir dir{"mira-library-window-"};
};

}  // namespace mira::testkit::library_window
