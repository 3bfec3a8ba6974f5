// A test of page views and their containers on the virtual clock, run once in each device profile
// its parameter names ("phone", "tablet"): the main screen takes the profile for the test, the page
// views paint their tiles from memory, and the notifications the test names are heard for its
// trace until it ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../ReaderTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"

namespace talvoreader::testing {

class PageViewProfileTest : public ReaderClockTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(false);
  }
  // Stops hearing, lets closeAll take the views and the document down, and gives the profile back.
  void TearDown() override {
    for (const auto& o : observers) mira::platform::NotificationCenter::defaultCenter().removeObserver(o.get());
    closeAll();
    MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(std::nullopt);
    mira::ui::Screen::mainScreen().setProfile(saved_);
    ReaderClockTest::TearDown();
  }
  virtual void closeAll() = 0;

  // Each notification of `names` (its name, and the short name it goes by in the trace) calls
  // `heard` with the short name and the notification, until the test ends.
  using Heard = std::function<void(const std::string& shortName, const mira::platform::Notification& note)>;
  void hear(const std::vector<std::pair<std::string, std::string>>& names, const Heard& heard) {
    for (const auto& [name, shortName] : names) {
      const std::string n = shortName;
      observers.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
          name, nullptr, [heard, n](const mira::platform::Notification& note) { heard(n, note); }));
    }
  }

  mira::platform::DeviceProfile saved_;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers;
};

}  // namespace talvoreader::testing
