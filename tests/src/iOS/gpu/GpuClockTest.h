// A GPU test on the virtual clock: skipped where EGL has no display, the process's GL context made
// (a failure where it cannot be), the start-up work settled, and textures made without the
// texture cache until the test ends.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "../../ReaderTestSupport.h"
#include "GpuTestSupport.h"
#include "platform/gles/EglContext.h"
#include "talvoreader/iOS/MiraApp.h"

namespace talvoreader::testing {

class GpuClockTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    if (!::gles::Display::shared()) GTEST_SKIP() << ::gles::Display::openFailure();
    ASSERT_NE(SharedGLContext(), nullptr);
    settle();
    MiraApp::setCVTextureRenderingForTesting(false);
  }
  void TearDown() override {
    MiraApp::setCVTextureRenderingForTesting(std::nullopt);
    ReaderClockTest::TearDown();
  }
};

}  // namespace talvoreader::testing
