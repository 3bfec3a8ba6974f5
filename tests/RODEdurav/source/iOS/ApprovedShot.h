// A window as it looks now compared with an approved picture of the comment screens' tests
// (tests/RODEdurav/source/iOS/approved/NAME.png), within the comparison's tolerance; a failure
// names the picture and says where it differs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {

inline void ExpectApprovedShot(mira::ui::Window& window, const std::string& name) {
  const mira::platform::Ref<mira::platform::Image> shot = window.snapshot();
  const std::string approved =
      (mira::testkit::SourceDir() / "tests/RODEdurav/source/iOS/approved" / (name + ".png")).string();
  const mira::platform::ScreenshotResult r = mira::platform::CompareWithApproved(*shot, approved);
  EXPECT_TRUE(r.matches) << name << ": " << r.message;
}

}  // namespace talvoreader::testing
