// A person's input played on a window as script lines (taps, drags, keys, typing, `shot NAME`) with
// a test driver of its own, as `mira app --script` plays them; and the screen a shot line asks for
// compared with the approved image beside the test, its views walked for missing accessibility
// labels.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "Corpus.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Window.h"

namespace mira::testkit {

// Plays `script` on `window`; each shot line calls `shot(name)`. A script that does not parse and a
// line that fails are failures of the test.
template <class Shot>
void PlayScript(mira::ui::Window& window, const std::string& script, Shot shot) {
  mira::platform::TestDriver driver(window);
  std::optional<mira::platform::ScriptError> error;
  const auto commands = mira::platform::ScriptPlayer::parse(script, window.bounds().size, error);
  ASSERT_FALSE(error) << error->describe();
  mira::platform::ScriptPlayer player(driver, [&](const std::string& name) {
    shot(name);
    return true;
  });
  const auto failed = player.run(commands);
  EXPECT_FALSE(failed) << failed->describe();
}

// The whole screen now (every window, alerts' too) against `folder`/NAME-DEVICE.png, `folder` below
// the source tree.
inline void ExpectScreenMatches(const std::string& folder, const std::string& name, const std::string& device) {
  const auto shot = mira::ui::Window::screenSnapshot();
  ASSERT_TRUE(shot);
  const std::string approved = (SourceDir() / folder / (name + "-" + device + ".png")).string();
  const auto r = mira::platform::CompareWithApproved(*shot, approved);
  EXPECT_TRUE(r.matches) << name << ": " << r.message;
}

// ExpectScreenMatches, and the accessibility walk of `window`'s views.
inline void ExpectApprovedScreen(mira::ui::Window& window, const std::string& folder, const std::string& name,
                                 const std::string& device) {
  ExpectScreenMatches(folder, name, device);
  for (const std::string& fault : toolkit_test::AccessibilityFaults(window)) ADD_FAILURE() << name << ": " << fault;
}

// PlayScript with every shot compared as ExpectApprovedScreen does.
inline void PlayScriptWithApprovedShots(mira::ui::Window& window, const std::string& script, const std::string& folder,
                                        const std::string& device) {
  PlayScript(window, script, [&](const std::string& name) { ExpectApprovedScreen(window, folder, name, device); });
}

}  // namespace mira::testkit
