// Quitting while an encrypted file's password prompt is open, as a person does it in the window:
// the document thread waits for that prompt's answer, and the end of the program must not wait for
// it in turn. `mira view` on the file, and `mira app` with the file opened from its library, are
// ended while the prompt shows; each ends at once with its ordinary status (the viewer's "a
// password is needed", the application's success), neither killed nor crashed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"
#include "LibraryWindowSupport.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// The tablet's screen in points, and on it the library's first document.
constexpr double kPromptScreenWidth = 1024, kPromptRowX = 468, kPromptRowY = 113;
// An encrypted file whose user password is not empty: opening it asks.
constexpr const char* kPromptLockedFile = "qpdf/c-r3.pdf";
// mira view's status for a document left unopened for want of its password.
constexpr int kPromptExitPassword = 3;

class PasswordPromptWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
    file = CorpusFileNamed(kPromptLockedFile);
    if (!file) GTEST_SKIP() << "corpus absent";
  }
  // Whether the prompt is on screen: its light title strip over the grey curtain of the loading
  // screen. mira view's prompt stands near the top; the application's dialog is centred on the
  // screen (a window's keyboard takes none of it), its strip's left end looked at, clear of the title.
  bool PromptShown(WindowSession& session) {
    const auto f = session.frame();
    if (!f) return false;
    const auto image = platform::Image::fromRows({f->bgrx.data(), f->bgrx.size()}, f->width, f->height,
                                                 size_t(f->width) * 4, platform::PixelFormat::BGRX, 1);
    if (!image) return false;
    // mira view's strip near the top; the dialog's, whose height follows its text, somewhere in the
    // upper middle: the brightest narrow band there.
    strip = std::max(platform::MeanBrightness(*image, 0.3, 0.11, 0.7, 0.125),
                     platform::MeanBrightness(*image, 0.3, 0.08, 0.7, 0.12));
    for (double y = 0.25; y < 0.45; y += 0.01)
      strip = std::max(strip, platform::MeanBrightness(*image, 0.27, y, 0.37, y + 0.015));
    curtain = platform::MeanBrightness(*image, 0.02, 0.3, 0.2, 0.6);
    return strip > 215 && curtain < 200;
  }
  bool AwaitPrompt(WindowSession& session) {
    for (int waited = 0; waited < 20000; waited += 250) {
      if (PromptShown(session)) return true;
      WindowSession::pause(250);
    }
    return false;
  }
  // The brightness of the prompt's title strip and of the curtain beside it, last looked at.
  double strip = 0, curtain = 0;
  ScratchDir dir{"mira-password-prompt-"};
  const CorpusFile* file = nullptr;
};

TEST_F(PasswordPromptWindowTest, TheViewerEndsWhileThePromptShows) {
  WindowSession session(dir.path / "view");
  const fs::path copy = session.home() / "Documents" / "locked.pdf";
  fs::copy_file(file->path, copy);
  ASSERT_TRUE(session.start({"view", "--device", "tablet", copy.string()}, "mira view", kPromptScreenWidth))
      << session.error();
  ASSERT_TRUE(AwaitPrompt(session)) << "the password prompt never showed (title strip " << strip << ", curtain " << curtain << ")";
  // Ended as closing the window ends it; a hang is killed after a minute and reads -1.
  EXPECT_EQ(session.finish(), kPromptExitPassword) << session.errors();
  EXPECT_NE(session.errors().find("a password is needed"), std::string::npos) << session.errors();
}

TEST_F(PasswordPromptWindowTest, TheApplicationEndsWhileThePromptOfALibraryFileShows) {
  WindowSession session(dir.path / "app");
  // A library past its first launch, holding the file.
  ASSERT_NO_FATAL_FAILURE(library_window::PastFirstLaunch(session, dir.path));
  fs::copy_file(file->path, session.home() / "Documents" / "locked.pdf");
  ASSERT_TRUE(session.start({"app", "--device", "tablet"}, "Mira", kPromptScreenWidth)) << session.error();
  WindowSession::pause(1000);
  session.click(kPromptRowX, kPromptRowY);
  ASSERT_TRUE(AwaitPrompt(session)) << "the password prompt never showed (title strip " << strip << ", curtain " << curtain << ")";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

}  // namespace
}  // namespace mira::testkit
