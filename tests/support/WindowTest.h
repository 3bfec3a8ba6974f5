// The fixture of the tests that drive a program in its window on an X display: skipped where no
// window session can run, with a scratch folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ScratchDir.h"
#include "WindowSession.h"

namespace mira::testkit {

class WindowTest : public ::testing::Test {
 protected:
  explicit WindowTest(const std::string& scratchPrefix) : dir(scratchPrefix) {}
  void SetUp() override {
    if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
  }
  ScratchDir dir;
};

}  // namespace mira::testkit
