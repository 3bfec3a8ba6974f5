// The application's split root view in a test session, as the library, preview and help tests
// drive it: an application object of the built bundle whose attachments lie in the process's own
// folder, the Documents, temporary, data, cache and defaults places of the process set before
// anything reads them (on UTC, with no proxy between the application and a server on 127.0.0.1),
// and a session on the device its parameter names: an emptied Documents folder, the root items
// without screens, a person who answered the usage-figures question (refused), and the delegate's
// root view controller in a window on the virtual clock, compared with the test's approved/ shots.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate_SplitView.h"
#include "app/MiraRootViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraBaseSourceRootFileInfo.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"

namespace split_root_session {

// The process's own folder (set by PrepareSplitRootPlaces).
inline std::string gDir;

class SplitRootApp : public talvoreader::MiraApp {
 public:
  SplitRootApp() : MiraApp((app::UseBuiltBundleUnlessSet(), app::ViewerResourceBundle())) {}
  bool isTablet() override {
    return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
  }
  std::string getAttachmentsDirectory() override { return gDir + "/attachments"; }
};

class SplitRootAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = new SplitRootApp; }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  SplitRootApp* app_ = nullptr;
};

// Makes the folder NAME-PID in the temporary folder (removed now and at exit) the process's places
// and registers the application for the program's tests; once per process, before anything reads
// the places.
inline bool PrepareSplitRootPlaces(const std::string& name) {
  namespace fs = std::filesystem;
  gDir = (fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
  fs::remove_all(gDir);
  fs::create_directories(gDir + "/Documents");
  fs::create_directories(gDir + "/tmp");
  ::setenv("MIRA_DEFAULTS_FILE", (gDir + "/defaults.json").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (gDir + "/Documents").c_str(), 1);
  ::setenv("TMPDIR", (gDir + "/tmp").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (gDir + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (gDir + "/cache").c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
  std::atexit([] { std::filesystem::remove_all(gDir); });
  ::testing::AddGlobalTestEnvironment(new SplitRootAppEnvironment);
  return true;
}

// Moves the virtual clock on by `ms` a frame at a time, turning the main loop at each, then lets
// what is due run and lays out every window.
inline void Settle(double ms = 0) {
  const double step = 1000.0 / 60;
  for (double t = 0; t < ms; t += step) {
    mira::platform::Clock::shared().advance(std::min(step, ms - t));
    for (int i = 0; i < 10 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
    }
  }
  mira::platform::Clock::shared().settle();
  for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
}

// A session of the split root view on the device the parameter names ("tablet", "phone"); shots
// are compared with tests/src/iOS/FOLDER/approved/NAME-DEVICE.png.
class SplitRootSession : public ::testing::TestWithParam<const char*> {
 public:
  static std::string DeviceName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

 protected:
  explicit SplitRootSession(std::string folder) : folder_(std::move(folder)) {}

  void SetUp() override {
    // A person who answered the usage-figures question before (refused): no consent screen.
    mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", mira::platform::Value(0));
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    const std::filesystem::path docs = gDir + "/Documents";
    for (const auto& e : std::filesystem::directory_iterator(docs)) std::filesystem::remove_all(e.path());
    // The root items keep their screens for the process: each session starts with none.
    MiraDocumentsRootFileInfo::shared()->setController(nullptr);
    MiraCobaltfenRootFileInfo::shared()->setController(nullptr);
    MiraHelpRootFileInfo::shared()->setController(nullptr);
    prepare();
    screen_.emplace(tablet());
    mira::platform::Application::shared().setDelegate(&delegate);
    root = delegate.createRootViewController();
    mira::ui::SetRootViewController(*screen_->window, root);
    Settle(1000);
  }
  // What the test's sessions have in the emptied Documents folder and the preferences before the
  // root view comes.
  virtual void prepare() {}
  void TearDown() override {
    delegate.goFileBrowserAnimated(false);
    Settle(2000);
    mira::ui::SetRootViewController(*screen_->window, screen_->root.get());
    mira::platform::Application::shared().setDelegate(nullptr);
    screen_.reset();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  bool tablet() const { return std::string(GetParam()) == "tablet"; }
  mira::ui::Window& window() { return *screen_->window; }

  // Compares the settled screen with the approved shot NAME and names every accessibility fault.
  void shot(const std::string& name) {
    Settle(1000);
    mira::testkit::ExpectApprovedScreen(window(), "tests/src/iOS/" + folder_ + "/approved", name, GetParam());
  }
  // The documents list on screen now.
  MiraFileListViewController* documentsList() {
    auto* nav = dynamic_cast<mira::ui::NavigationController*>(root->fileBrowserRight());
    return nav ? dynamic_cast<MiraFileListViewController*>(nav->topViewController()) : nullptr;
  }

  MiraAppDelegate_SplitView delegate;
  MiraRootViewController* root = nullptr;
  std::optional<toolkit_test::Screen> screen_;

 private:
  std::string folder_;
  mira::platform::DeviceProfile saved_;
};

}  // namespace split_root_session
