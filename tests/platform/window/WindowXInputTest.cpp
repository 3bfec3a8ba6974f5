// Real X input in the window: xdotool moves the pointer, turns the wheel and presses keys on the
// SDL window under a virtual X server, as a person's mouse and keyboard do, and the content answers
// as scripts and tests see it answer (one notch three lines and no more, Ctrl+wheel a zoom step,
// Page Down a screen, Home the top). Skipped without xdotool and an X server (or xvfb-run).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Screen.h"
#include "platform/window/SdlWindow.h"
#include "testkit/Process.h"

namespace mira::window {
namespace {

using platform::make;
using platform::Ref;

constexpr const char* kTitle = "mira-xinput";

struct Zooming : ui::ScrollViewDelegate {
  ui::View* content = nullptr;
  ui::View* viewForZoomingInScrollView(ui::ScrollView*) override { return content; }
};

// Runs the window's session while `steps` (a shell script of xdotool lines, with $w the window)
// runs beside it; the session ends when the script does.
void Drive(SdlWindow& sdl, const std::string& steps) {
  // On a loaded machine the window may be found before it takes input, and X events still on their
  // way when the session is told to end would be lost: the script waits a moment on both sides.
  const std::string script = "w=$(xdotool search --sync --name '^" + std::string(kTitle) +
                             "$' | head -n 1); xdotool windowfocus --sync $w 2>/dev/null; sleep 1; " + steps +
                             "; sleep 1";
  std::thread driver([script] {
    (void)testkit::RunProcess({"sh", "-c", script}, 60);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  sdl.run(::testing::TempDir());
  driver.join();
}

// The windowed half, run by the test below in a child process with a display.
TEST(WindowXInput, WheelAndKeysFromTheXServer) {
  if (!std::getenv("MIRA_WINDOW_XINPUT")) GTEST_SKIP() << "run by TheWindowAnswersRealXInput";
  ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription("400x300@2"));
  {
    auto window = make<ui::Window>(ui::Rect::make(0, 0, 400, 300));
    window->setBackgroundColor(platform::Color::whiteColor());
    auto scroll = make<ui::ScrollView>(ui::Rect::make(0, 0, 400, 300));
    auto content = make<ui::View>(ui::Rect::make(0, 0, 400, 2000));
    content->setBackgroundColor(platform::Color::rgba(0.9, 0.9, 0.8, 1));
    scroll->addSubview(content.get());
    scroll->setContentSize({400, 2000});
    scroll->minimumZoomScale = 0.5;
    scroll->maximumZoomScale = 3;
    Zooming zooming;
    zooming.content = content.get();
    scroll->delegate = &zooming;
    window->addSubview(scroll.get());
    window->makeKeyAndVisible();
    std::string error;
    auto sdl = SdlWindow::open(*window, kTitle, error);
    ASSERT_TRUE(sdl) << error;
    ASSERT_EQ(sdl->shownScale(), 1.0);
    // Window pixels are points × 2.
    const std::string middle = "xdotool mousemove --window $w 400 300; sleep 0.2; ";

    Drive(*sdl, middle + "xdotool click 5; sleep 0.2");
    const double once = scroll->contentOffset().y;
    EXPECT_GE(once, 40);
    EXPECT_LE(once, 60);
    Drive(*sdl, "sleep 0.5");
    EXPECT_EQ(scroll->contentOffset().y, once) << "no motion after one notch";

    // Ctrl held a moment before the notch, as a hand holds it: a key press may reach the window's
    // modifier state after a pointer event sent right behind it (it goes through the input method).
    Drive(*sdl, middle + "xdotool keydown ctrl; sleep 0.3; xdotool click 4; sleep 0.3; xdotool keyup ctrl; sleep 0.5");
    EXPECT_NEAR(scroll->zoomScale(), ui::WheelInput::kZoomPerNotch, 1e-9);
    EXPECT_FALSE(scroll->isZooming()) << "the zoom ends once the wheel rests";

    const double before = scroll->contentOffset().y;
    Drive(*sdl, middle + "xdotool key Next; sleep 0.2");
    EXPECT_NEAR(scroll->contentOffset().y - before, 300 - ui::WheelInput::kPointsPerNotch, 1);
    Drive(*sdl, middle + "xdotool key Home; sleep 0.2");
    EXPECT_EQ(scroll->contentOffset().y, scroll->minimumContentOffset().y);
    scroll->delegate = nullptr;
  }
  ui::Screen::mainScreen().setProfile(platform::DeviceProfile::current());
}

TEST(WindowXInput, TheWindowAnswersRealXInput) {
  if (std::getenv("MIRA_WINDOW_XINPUT")) GTEST_SKIP();
  if (!testkit::HaveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  // A virtual X server of the test's own where one can be started: window tests running at the
  // same time on one display would share its pointer and keyboard focus.
  const bool privateServer = testkit::HaveTool("xvfb-run");
  const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
  if (!display && !privateServer) GTEST_SKIP() << "no X display and no xvfb-run";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> argv;
  if (privateServer) argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"};
  // SDL's X libraries keep allocations the leak checker cannot trace (see WindowTest). The child
  // runs the one test its filter names, whichever share of the tests this process runs.
  for (const std::string& a : {std::string("env"), std::string("-u"), std::string("GTEST_TOTAL_SHARDS"),
                               std::string("-u"), std::string("GTEST_SHARD_INDEX"), std::string("MIRA_WINDOW_XINPUT=1"),
                               std::string("ASAN_OPTIONS=detect_leaks=0"), self,
                               std::string("--gtest_filter=WindowXInput.WheelAndKeysFromTheXServer")})
    argv.push_back(a);
  const auto r = testkit::RunProcess(argv, 180);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace mira::window
