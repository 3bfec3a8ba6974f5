// Shared by the tests of toasts, alerts, progress views and mail: the process's application object
// (the viewer's string table of the source tree), a key window on the virtual clock in either
// device profile, and the comparison of the screen with approved images kept beside the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../../../../src/ReaderTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace messages_test {

// The device profile of the main screen and the toolkit's idiom for the life of the object, with a
// key window filling the screen and a plain root controller, on the virtual clock.
class DeviceScreen {
 public:
  explicit DeviceScreen(bool tablet);
  ~DeviceScreen();
  bool tablet() const { return tablet_; }
  const char* profileName() const { return tablet_ ? "tablet" : "phone"; }
  // Compares the key window (or the given window) with approved/<name>-<profile>.png.
  void expectScreen(const std::string& name, mira::ui::Window* window = nullptr) const;
  static void advance(double ms) { mira::platform::Clock::shared().advance(ms); }

  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::ViewController> root;

 private:
  bool tablet_;
  mira::platform::DeviceProfile saved_;
};

}  // namespace messages_test
