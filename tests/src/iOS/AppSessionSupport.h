// What the in-process application sessions of the cloud and conversion screens share: the
// application object of the built bundle on the screen's device profile, the process's own places
// set before anything reads them, and the main loop turned on real time with the virtual clock
// following it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"

namespace app_session_test {

// The application of the built bundle, a tablet or a phone as the main screen's profile says.
class ProfileApp : public talvoreader::MiraApp {
 public:
  ProfileApp()
      : MiraApp(mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir() + "/RODEduravResources.bundle")) {}
  bool isTablet() override {
    return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
  }
};

// Makes the one application of the program before the first test and destroys it after the last;
// `before` runs first (preferences the application reads as it starts).
class AppEnvironment : public ::testing::Environment {
 public:
  explicit AppEnvironment(std::function<void()> before = {}) : before_(std::move(before)) {}
  void SetUp() override {
    if (before_) before_();
    app_ = new ProfileApp;
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  std::function<void()> before_;
  ProfileApp* app_ = nullptr;
};

// The folder NAME-PID in the temporary folder, removed now and at exit, with the preferences,
// Documents, temporary files and the data, cache and configuration places of the process inside it,
// the built bundle's resources, and no proxy between the application and a server on 127.0.0.1.
// Once per process, before anything reads them; answers the folder.
inline std::string PrepareAppPlaces(const std::string& name) {
  namespace fs = std::filesystem;
  static const std::string dir = (fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir + "/tmp");
  fs::create_directories(dir + "/Documents");
  ::setenv("MIRA_RESOURCES_DIR", mira::testkit::AppBundleDir().c_str(), 1);
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/Documents").c_str(), 1);
  ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
  std::atexit([] { fs::remove_all(dir); });
  return dir;
}

// PrepareAppPlaces, and the one application of the program (AppEnvironment, `before` run first):
// the session of a program whose tests show the application's screens. Answers the folder.
inline std::string PrepareAppSession(const std::string& name, std::function<void()> before = {}) {
  const std::string dir = PrepareAppPlaces(name);
  ::testing::AddGlobalTestEnvironment(new AppEnvironment(std::move(before)));
  return dir;
}

// Turns the main loop until `done` (20 s of real time at most), the virtual clock moving on as real
// time passes, so that the network's answers and the screens' timers keep their order.
inline bool PumpUntil(const std::function<bool()>& done) {
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) return false;
    mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default,
                                            mira::platform::Clock::shared().now() + 0.005);
    ::usleep(2000);
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last).count();
    if (elapsed >= 1000.0 / 60) {
      mira::platform::Clock::shared().advance(elapsed);
      last = std::chrono::steady_clock::now();
    }
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }
  return true;
}

// Turns the main loop for `seconds` of real time.
inline void PumpFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
}

// Lets animations end (one second of the virtual clock) without waiting on the network.
inline void Settle(mira::ui::Window& window) {
  mira::platform::TestDriver(window).wait(1000);
  for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
}

// Compares the screen, once settled, with tests/src/iOS/FOLDER/approved/NAME-DEVICE.png, and names
// every accessibility fault of the window's views.
inline void ExpectShot(mira::ui::Window& window, const std::string& folder, const std::string& name,
                       const std::string& device) {
  Settle(window);
  mira::testkit::ExpectApprovedScreen(window, "tests/src/iOS/" + folder + "/approved", name, device);
}

// The middle of `view` in window coordinates.
inline mira::platform::Point Centre(mira::ui::View* view) {
  const mira::platform::Rect r = view->convertRectToView(view->bounds(), nullptr);
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

}  // namespace app_session_test
