// Shared pieces of the toolkit's controller tests: a log of notifications by name, a tablet or
// phone pinned for the test, a window on the virtual clock with a root controller, and the main
// screen in a device profile with such a window for as long as a test runs.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace toolkit_test {

using Log = std::vector<std::string>;

// Writes the short name of every notification it watches into a log.
class NotificationLog {
 public:
  NotificationLog(Log& log, std::vector<std::pair<std::string, std::string>> watched) {
    for (auto& [name, shortName] : watched) {
      tokens_.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
          name, nullptr, [&log, s = shortName](const mira::platform::Notification&) { log.push_back(s); }));
    }
  }
  ~NotificationLog() {
    for (auto& t : tokens_) mira::platform::NotificationCenter::defaultCenter().removeObserver(t.get());
  }

 private:
  std::vector<mira::platform::Ref<mira::platform::Object>> tokens_;
};

// A key window on the virtual clock with a plain root controller, on the given idiom.
class Screen {
 public:
  explicit Screen(bool tablet) {
    UIApplication_QorUtils::setTabletForTesting(tablet);
    mira::platform::Clock::shared().useVirtualTime();
    const auto size = tablet ? mira::platform::Size{1024, 768} : mira::platform::Size{320, 568};
    window = mira::platform::make<mira::ui::Window>(mira::platform::Rect::make(0, 0, size.width, size.height));
    window->makeKeyAndVisible();
    root = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window, root.get());
  }
  ~Screen() {
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    mira::platform::Clock::shared().advance(10000);
    mira::platform::Clock::shared().useRealTime();
    UIApplication_QorUtils::setTabletForTesting(std::nullopt);
  }
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::ViewController> root;
};

// The main screen in a device profile ("tablet", "phone") for as long as this lives; the profile
// before is given back at the end.
class SavedProfile {
 public:
  explicit SavedProfile(const std::string& device) : saved_(mira::ui::Screen::mainScreen().profile()) {
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(device));
  }
  ~SavedProfile() { mira::ui::Screen::mainScreen().setProfile(saved_); }
  SavedProfile(const SavedProfile&) = delete;
  SavedProfile& operator=(const SavedProfile&) = delete;

 private:
  mira::platform::DeviceProfile saved_;
};

// A Screen of a device profile's idiom, made once the main screen has taken the profile; the
// screen goes before the profile is given back.
class ProfileScreen : private SavedProfile, public Screen {
 public:
  explicit ProfileScreen(const std::string& device) : SavedProfile(device), Screen(device == "tablet") {}
};

// A test run once in each device profile its parameter names ("tablet", "phone"): the test makes
// its ProfileScreen when its set-up wants it.
class DeviceProfileTest : public ::testing::TestWithParam<const char*> {
 public:
  static std::string DeviceName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

 protected:
  bool tablet() const { return std::string(GetParam()) == "tablet"; }
  std::optional<ProfileScreen> screen_;
};

}  // namespace toolkit_test
