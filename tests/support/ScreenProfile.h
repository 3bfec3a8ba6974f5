// The main screen in a device profile for the length of a test, for tests run once in each profile
// their parameter names: a fixture holds `mira::testkit::ScreenProfile profile_{GetParam()};` as its
// first member.
#pragma once

#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"

namespace mira::testkit {

// The main screen takes the profile `description` names ("tablet", "phone") while this lives; the
// profile it had before comes back after.
class ScreenProfile {
 public:
  explicit ScreenProfile(const char* description) : saved_(ui::Screen::mainScreen().profile()) {
    ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription(description));
  }
  ~ScreenProfile() { ui::Screen::mainScreen().setProfile(saved_); }
  ScreenProfile(const ScreenProfile&) = delete;
  ScreenProfile& operator=(const ScreenProfile&) = delete;

 private:
  platform::DeviceProfile saved_;
};

}  // namespace mira::testkit
