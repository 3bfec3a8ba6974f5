// Tests over font files of the system, one a parameter: a file that is not installed skips its test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

namespace mira::testkit {

// `Case` names its font file in a member `file`.
template <class Case>
class InstalledFontFileTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const char* file = this->GetParam().file;
    if (access(file, R_OK) != 0) GTEST_SKIP() << file << " not installed";
  }
};

}  // namespace mira::testkit
