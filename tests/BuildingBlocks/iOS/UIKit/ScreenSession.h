// Scripted screen sessions of the toolkit, run in each device profile (tablet 1024 × 768 and phone
// 320 × 568, both at scale 2): a key window on the virtual clock, a script played through the
// platform's script player, and every "screenshot NAME" compared with
// approved/NAME-DEVICE.png beside these tests and walked for accessibility labels and missing
// strings; the shot is the whole screen, so alerts and sheets in windows of their own show.
// `scripts/approve-screens SUITE` rewrites the approved images for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "AccessibilityWalk.h"
#include "ModalTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"

namespace toolkit_test {

// The application's string tables, so the screens show texts rather than keys.
inline const bool kSessionResources = [] {
  ::setenv("MIRA_RESOURCES_DIR", (mira::testkit::SourceDir() / "resources/app").c_str(), 0);
  return true;
}();

class ScreenSession : public DeviceProfileTest {
 protected:
  void SetUp() override {
    screen_.emplace(GetParam());
  }
  void TearDown() override {
    screen_.reset();
  }
  mira::ui::Window& window() { return *screen_->window; }
  mira::ui::ViewController& root() { return *screen_->root; }

  static mira::platform::Point CentreInWindow(mira::ui::View* view) {
    const mira::platform::Rect r = view->convertRectToView(view->bounds(), nullptr);
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  }
  static std::string At(mira::platform::Point p) {
    std::ostringstream s;
    s << p.x << ' ' << p.y;
    return s.str();
  }

  void play(const std::string& script) {
    mira::testkit::PlayScriptWithApprovedShots(window(), script, "tests/BuildingBlocks/iOS/UIKit/approved", GetParam());
  }

};

}  // namespace toolkit_test
