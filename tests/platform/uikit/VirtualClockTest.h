// The bases of the toolkit's tests on the virtual clock: time moves only as a test advances it, and
// at the end the timers due within ten seconds run and the real clock is back. Over it, a key
// window filling the screen, or the main screen's device profile given back at the end (a test
// sets the profile it wants).
#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace mira::ui_test {

template <class Base = ::testing::Test>
class VirtualClockTest : public Base {
 protected:
  void SetUp() override { platform::Clock::shared().useVirtualTime(); }
  void TearDown() override {
    platform::Clock::shared().advance(10000);
    platform::Clock::shared().useRealTime();
  }
  // Moves the clock on by `ms`, running what falls due.
  static void advance(double ms) { platform::Clock::shared().advance(ms); }
};

template <class Base = ::testing::Test>
class KeyWindowTest : public VirtualClockTest<Base> {
 protected:
  void SetUp() override {
    VirtualClockTest<Base>::SetUp();
    window_ = platform::make<ui::Window>();
    window_->makeKeyAndVisible();
  }
  platform::Ref<ui::Window> window_;
};

template <class Base = ::testing::Test>
class SavedProfileTest : public VirtualClockTest<Base> {
 protected:
  void SetUp() override {
    saved_ = ui::Screen::mainScreen().profile();
    VirtualClockTest<Base>::SetUp();
  }
  void TearDown() override {
    VirtualClockTest<Base>::TearDown();
    ui::Screen::mainScreen().setProfile(saved_);
  }
  platform::DeviceProfile saved_;
};

}  // namespace mira::ui_test
