#include "platform/window/SdlWindow.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Screen.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace mira::window {
namespace {

namespace fs = std::filesystem;
using platform::Clock;
using platform::make;
using platform::Ref;

// A page-like pattern: cells of four colours with a dark frame in each.
class Pattern : public ui::View {
 public:
  using View::View;
  void drawRect(const ui::Rect&) override {
    auto* ctx = platform::GraphicsContext::current();
    const platform::Color colours[] = {{0.9, 0.3, 0.2, 1}, {0.2, 0.6, 0.9, 1}, {0.95, 0.85, 0.3, 1}, {0.3, 0.8, 0.4, 1}};
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 8; ++x) {
        ctx->setFillColor({0.1, 0.1, 0.1, 1});
        ctx->fillRect(ui::Rect::make(x * 100, y * 100, 100, 100));
        ctx->setFillColor(colours[(x + 2 * y) % 4]);
        ctx->fillRect(ui::Rect::make(x * 100 + 4, y * 100 + 4, 92, 92));
      }
  }
};

struct Zoom : ui::ScrollViewDelegate {
  ui::View* content = nullptr;
  ui::View* viewForZoomingInScrollView(ui::ScrollView*) override { return content; }
};

struct Scene {
  Ref<ui::Window> window;
  Ref<ui::ScrollView> scroll;
  Ref<Pattern> pattern;
  Zoom zoom;
  Scene() {
    window = make<ui::Window>(ui::Rect::make(0, 0, 400, 300));
    window->setBackgroundColor(platform::Color::whiteColor());
    scroll = make<ui::ScrollView>(ui::Rect::make(0, 0, 400, 300));
    pattern = make<Pattern>(ui::Rect::make(0, 0, 800, 1200));
    scroll->addSubview(pattern.get());
    scroll->setContentSize({800, 1200});
    scroll->minimumZoomScale = 0.5;
    scroll->maximumZoomScale = 3;
    zoom.content = pattern.get();
    scroll->delegate = &zoom;
    window->addSubview(scroll.get());
    window->makeKeyAndVisible();
  }
  ~Scene() { scroll->delegate = nullptr; }
};

constexpr const char* kScript =
    "# the same strokes a person would make\n"
    "drag 200 250 200 100\n"
    "screenshot dragged\n"
    "flick 300 150 100 150\n"
    "wait 2000\n"
    "screenshot flicked\n"
    "pinch 200 150 2\n"
    "wait 500\n"
    "screenshot zoomed\n";

// Plays the script on a fresh scene, writing screenshots into `dir`: composited headless, or read
// back from the window's surface.
void PlayScript(const std::string& dir, bool windowed) {
  ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription("400x300@2"));
  Clock::shared().useVirtualTime();
  {
    Scene scene;
    std::unique_ptr<SdlWindow> sdl;
    if (windowed) {
      std::string error;
      sdl = SdlWindow::open(*scene.window, "mira", error);
      ASSERT_TRUE(sdl) << error;
      ASSERT_EQ(sdl->shownScale(), 1.0);
    }
    platform::TestDriver driver(*scene.window);
    platform::ScriptPlayer player(driver, [&](const std::string& name) {
      auto frame = sdl ? sdl->shownFrame() : scene.window->snapshot();
      return frame && frame->writePNG(dir + "/" + name + ".png");
    });
    std::optional<platform::ScriptError> error;
    auto commands = platform::ScriptPlayer::parse(kScript, scene.window->bounds().size, error);
    ASSERT_FALSE(error) << error->describe();
    auto failed = player.run(commands, [&] {
      if (sdl) {
        sdl->drain();
        sdl->present();
      }
    });
    EXPECT_FALSE(failed) << failed->describe();
  }
  Clock::shared().advance(5000);
  Clock::shared().useRealTime();
  ui::Screen::mainScreen().setProfile(platform::DeviceProfile::current());
}

// The windowed half, run by the test below in a child process under Xvfb.
TEST(WindowScript, PlaysInTheWindow) {
  const char* out = std::getenv("MIRA_WINDOW_SCRIPT_OUT");
  if (!out || !*out) GTEST_SKIP() << "run by HeadlessAndWindowedRunsWriteIdenticalScreenshots";
  PlayScript(out, true);
}

// A person's mouse drag, as SDL reports it, scrolls the content; closing the window ends the session.
TEST(WindowScript, PersonDragsInTheWindow) {
  if (!std::getenv("MIRA_WINDOW_SCRIPT_OUT")) GTEST_SKIP() << "run by HeadlessAndWindowedRunsWriteIdenticalScreenshots";
  ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription("400x300@2"));
  Clock::shared().useVirtualTime();
  {
    Scene scene;
    std::string error;
    auto sdl = SdlWindow::open(*scene.window, "mira", error);
    ASSERT_TRUE(sdl) << error;
    sdl->drain();
    auto push = [](Uint32 type, int x, int y) {
      SDL_Event e{};
      e.type = type;
      if (type == SDL_MOUSEMOTION) {
        e.motion.x = x, e.motion.y = y, e.motion.which = 0;
      } else {
        e.button.x = x, e.button.y = y, e.button.button = SDL_BUTTON_LEFT, e.button.which = 0;
      }
      SDL_PushEvent(&e);
    };
    push(SDL_MOUSEBUTTONDOWN, 400, 500);  // pixels: points × 2
    for (int y = 480; y >= 300; y -= 20) push(SDL_MOUSEMOTION, 400, y);
    push(SDL_MOUSEBUTTONUP, 400, 300);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    sdl->run(::testing::TempDir());
    EXPECT_EQ(scene.scroll->contentOffset().y, 100);
  }
  Clock::shared().advance(5000);
  Clock::shared().useRealTime();
  ui::Screen::mainScreen().setProfile(platform::DeviceProfile::current());
}

// Takes what is typed while it is the first responder.
class Typist : public ui::View {
 public:
  using View::View;
  bool canBecomeFirstResponder() const override { return true; }
  bool isTextInput() const override { return true; }
  void insertText(const std::string& text) override { typed += text; }
  bool keyDown(const ui::KeyPress& key) override {
    if (key.key != ui::Key::Return) return false;
    typed += "\n";
    return true;
  }
  std::string typed;
};

// The Return key a person presses in the window (also the keypad's Enter) reaches the text
// responder first, as the key a field answers (the go-to-page field goes to the typed page).
TEST(WindowScript, PersonPressesReturnInTheWindow) {
  if (!std::getenv("MIRA_WINDOW_SCRIPT_OUT")) GTEST_SKIP() << "run by HeadlessAndWindowedRunsWriteIdenticalScreenshots";
  ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription("400x300@2"));
  {
    Scene scene;
    auto typist = make<Typist>(ui::Rect::make(10, 10, 100, 30));
    scene.window->addSubview(typist.get());
    ASSERT_TRUE(typist->becomeFirstResponder());
    std::string error;
    auto sdl = SdlWindow::open(*scene.window, "mira", error);
    ASSERT_TRUE(sdl) << error;
    sdl->drain();
    // Once the window has started taking text: Return, then the window closes.
    auto keys = platform::Timer::scheduledTimerWithTimeInterval(0.1, false, [](platform::Timer&) {
      for (SDL_Keycode key : {SDLK_RETURN, SDLK_KP_ENTER}) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
      }
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    sdl->run(::testing::TempDir());
    EXPECT_EQ(typist->typed, "\n\n");
    typist->resignFirstResponder();
  }
  ui::Screen::mainScreen().setProfile(platform::DeviceProfile::current());
}

// Hides another window's view when it is laid out once armed: a change made while a frame is
// composited (the windows over the application are laid out as they are drawn, after the
// application's window).
class Hider : public ui::View {
 public:
  using View::View;
  void layoutSubviews() override {
    View::layoutSubviews();
    if (armed && target) target->setHidden(true);
  }
  ui::View* target = nullptr;
  bool armed = false;
};

// What a frame's compositing changes in a window already drawn reaches the window by itself, with
// no input and nothing animating after it: a person never looks at a screen that is no longer so.
TEST(WindowScript, AChangeMadeWhileCompositingIsShown) {
  if (!std::getenv("MIRA_WINDOW_SCRIPT_OUT")) GTEST_SKIP() << "run by HeadlessAndWindowedRunsWriteIdenticalScreenshots";
  ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription("400x300@2"));
  {
    auto window = make<ui::Window>(ui::Rect::make(0, 0, 400, 300));
    window->setBackgroundColor(platform::Color::whiteColor());
    auto mark = make<ui::View>(ui::Rect::make(20, 20, 60, 60));
    mark->setBackgroundColor({1, 0, 0, 1});
    window->addSubview(mark.get());
    window->makeKeyAndVisible();
    auto over = make<ui::Window>(ui::Rect::make(300, 200, 80, 80));
    over->windowLevel = ui::WindowLevelAlert;
    auto hider = make<Hider>(ui::Rect::make(0, 0, 80, 80));
    hider->target = mark.get();
    over->addSubview(hider.get());
    over->makeVisible();
    std::string error;
    auto sdl = SdlWindow::open(*window, "mira", error);
    ASSERT_TRUE(sdl) << error;
    sdl->drain();
    // A timer asks for the overlay's layout; a while later the window is looked at, then closed.
    auto relayout = platform::Timer::scheduledTimerWithTimeInterval(1.0, false, [&](platform::Timer&) {
      hider->armed = true;
      hider->setNeedsLayout();
    });
    platform::Ref<platform::Image> shown;
    auto look = platform::Timer::scheduledTimerWithTimeInterval(2.0, false, [&](platform::Timer&) {
      shown = sdl->shownFrame();
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    sdl->run(::testing::TempDir());
    EXPECT_TRUE(mark->isHidden());
    ASSERT_TRUE(shown);
    // The mark's middle, in pixels: the window's white, not the mark's red.
    const auto p = shown->pixelAt(100, 100);
    EXPECT_TRUE(p.r > 240 && p.g > 240 && p.b > 240) << "the window still shows the hidden view";
    over->setHidden(true);
    window->setHidden(true);
  }
  ui::Screen::mainScreen().setProfile(platform::DeviceProfile::current());
}

TEST(WindowScript, HeadlessAndWindowedRunsWriteIdenticalScreenshots) {
  if (std::getenv("MIRA_WINDOW_SCRIPT_OUT")) GTEST_SKIP();
  if (!testkit::HaveTool("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  testkit::ScratchDir scratch("mira-window-script-");
  const fs::path headless = scratch.path / "headless", windowed = scratch.path / "windowed";
  fs::create_directories(headless);
  fs::create_directories(windowed);
  PlayScript(headless.string(), false);

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The windowed half is not leak-checked: SDL's X and D-Bus libraries, loaded and unloaded at run
  // time, keep allocations the checker cannot trace. The headless half here stays checked. The
  // child runs the tests its filter names, whichever share of the tests this process runs.
  auto r = testkit::RunProcess({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "env", "-u", "GTEST_TOTAL_SHARDS",
                                "-u", "GTEST_SHARD_INDEX", "MIRA_WINDOW_SCRIPT_OUT=" + windowed.string(), "ASAN_OPTIONS=detect_leaks=0", self,
                                "--gtest_filter=WindowScript.PlaysInTheWindow:WindowScript.PersonDragsInTheWindow:"
                                "WindowScript.PersonPressesReturnInTheWindow:WindowScript.AChangeMadeWhileCompositingIsShown"},
                               180);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* name : {"dragged", "flicked", "zoomed"}) {
    SCOPED_TRACE(name);
    auto a = platform::Image::imageWithContentsOfFile((headless / (std::string(name) + ".png")).string());
    auto b = platform::Image::imageWithContentsOfFile((windowed / (std::string(name) + ".png")).string());
    ASSERT_TRUE(a && b);
    const auto d = platform::compareImages(*a, *b, 0, (scratch.path / (std::string(name) + ".diff.png")).string());
    EXPECT_TRUE(d.sameSize);
    EXPECT_EQ(d.shareOff, 0) << "mean difference " << d.meanAbsoluteDifference;
  }
  // The strokes moved the content: the three frames differ from one another.
  auto first = platform::Image::imageWithContentsOfFile((headless / "dragged.png").string());
  auto last = platform::Image::imageWithContentsOfFile((headless / "zoomed.png").string());
  EXPECT_GT(platform::compareImages(*first, *last, 8).shareOff, 0.1);
}

// A person's input becomes the same touches a script makes.
TEST(EventTranslator, MouseWheelFingersAndKeys) {
  ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription("400x300@2"));
  Clock::shared().useVirtualTime();
  {
    Scene scene;
    EventTranslator t(*scene.window);
    // Dragging with the mouse scrolls.
    t.mouseDown({200, 250}, false);
    for (int y = 240; y >= 150; y -= 10) t.mouseMove({200, double(y)});
    t.mouseUp({200, 150});
    Clock::shared().advance(3000);
    EXPECT_GT(scene.scroll->contentOffset().y, 80);
    // Two wheel notches towards the person scroll down three lines each, at once.
    const double before = scene.scroll->contentOffset().y;
    t.wheel({200, 150}, 0, -2, 0);
    EXPECT_NEAR(scene.scroll->contentOffset().y, before + 2 * ui::WheelInput::kPointsPerNotch, 1e-6);
    Clock::shared().advance(3000);
    EXPECT_NEAR(scene.scroll->contentOffset().y, before + 2 * ui::WheelInput::kPointsPerNotch, 1e-6);
    // Ctrl+wheel zooms about the pointer; Ctrl+drag pinches.
    t.wheel({200, 150}, 0, 3, ui::KeyModifierControl);
    Clock::shared().advance(1000);
    EXPECT_NEAR(scene.scroll->zoomScale(), std::pow(1.1, 3), 1e-6);
    t.mouseDown({200, 200}, true);
    t.mouseMove({200, 100});
    t.mouseUp({200, 100});
    Clock::shared().advance(1000);
    EXPECT_GT(scene.scroll->zoomScale(), 1.5);
    // Touch-screen fingers are further fingers: two of them pinch too.
    const double zoomed = scene.scroll->zoomScale();
    t.fingerDown(77, {150, 150});
    t.fingerDown(78, {250, 150});
    t.fingerMove(77, {175, 150});
    t.fingerMove(78, {225, 150});
    t.fingerUp(77, {175, 150});
    t.fingerUp(78, {225, 150});
    Clock::shared().advance(1000);
    EXPECT_LT(scene.scroll->zoomScale(), zoomed);
    // Keys.
    int warnings = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
        platform::Application::kDidReceiveMemoryWarningNotification, nullptr, [&](const platform::Notification&) { ++warnings; });
    EXPECT_TRUE(t.controlKey('m'));
    EXPECT_EQ(warnings, 1);
    int shots = 0;
    t.onScreenshot = [&] { ++shots; };
    EXPECT_TRUE(t.controlKey('s'));
    EXPECT_EQ(shots, 1);
    EXPECT_TRUE(t.controlKey('r'));
    EXPECT_EQ(ui::Screen::mainScreen().bounds().size, (ui::Size{300, 400}));
    EXPECT_EQ(scene.window->bounds().size, (ui::Size{300, 400}));
    EXPECT_TRUE(t.controlKey('r'));
    EXPECT_FALSE(t.controlKey('x'));
    platform::NotificationCenter::defaultCenter().removeObserver(token.get());
  }
  Clock::shared().advance(5000);
  Clock::shared().useRealTime();
  ui::Screen::mainScreen().setProfile(platform::DeviceProfile::current());
}

}  // namespace
}  // namespace mira::window
