// The screenshots the driver's tests approve: PNG files in tests/tools/mira/approved, which a
// test's image must match.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"

namespace mira::testkit {

// `image` matches the approved screenshot `name`.png; a failure names it and says how they differ.
inline void ExpectApproved(const platform::Image& image, const std::string& name) {
  const auto r =
      platform::CompareWithApproved(image, (SourceDir() / "tests/tools/mira/approved" / (name + ".png")).string());
  EXPECT_TRUE(r.matches) << name << ": " << r.message;
}

}  // namespace mira::testkit
