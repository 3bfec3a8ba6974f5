// The screen of the device profile (MIRA_DEVICE): bounds in points and scale.
#pragma once

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Geometry.h"

namespace mira::ui {

class Screen {
 public:
  static Screen& mainScreen();
  platform::Rect bounds() const { return platform::Rect{{0, 0}, profile_.screenPoints}; }
  double scale() const { return profile_.scale; }
  const platform::DeviceProfile& profile() const { return profile_; }
  // Tests switch device profiles with this.
  void setProfile(const platform::DeviceProfile& p) { profile_ = p; }

 private:
  Screen() : profile_(platform::DeviceProfile::current()) {}
  platform::DeviceProfile profile_;
};

}  // namespace mira::ui
