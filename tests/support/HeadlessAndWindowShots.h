// A script's screenshots taken twice, once by a headless run and once by a run in a window on a
// display of its own: the prefix that starts the second run, and the comparison of the two sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corpus.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"

namespace mira::testkit {

// The words that run a program in a window on a display of its own (xvfb-run). The X and D-Bus
// client modules the window loads are unloaded before a sanitizer build's leak check runs, so what
// they keep cannot be told from ours: there the leak check stays with the headless run of the same
// code.
inline std::vector<std::string> OnADisplayOfItsOwn() {
  std::vector<std::string> display = {"xvfb-run", "-a", "-s", "-screen 0 1280x1280x24"};
  if (SanitizerBuild()) display.insert(display.end(), {"env", "ASAN_OPTIONS=detect_leaks=0"});
  return display;
}

// Each shot NAME.png of `windowed` is the same shot of `headless`, pixel for pixel.
inline void ExpectSameShots(const std::string& headless, const std::string& windowed,
                            const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const auto a = mira::platform::Image::imageWithContentsOfFile(headless + "/" + name + ".png");
    const auto b = mira::platform::Image::imageWithContentsOfFile(windowed + "/" + name + ".png");
    ASSERT_TRUE(a && b) << name;
    const auto r = mira::platform::CompareImages(*b, *a, {0, 0});
    EXPECT_TRUE(r.matches) << name << ": " << r.message;
  }
}

}  // namespace mira::testkit
