// A fixture for GPU tests: a context current on the test's thread (the test is skipped when no EGL
// display opens), an empty texture pool before and after, and no GL error left at the end.
#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/gles/EglContext.h"
#include "testkit/MesaSuppressions.h"
#include "velloria/gpu/TextureRecycler.h"

namespace gpu_test {

class GLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = gles::Display::shared();
    if (!display_) GTEST_SKIP() << gles::Display::openFailure();
    context_ = gles::Context::create(display_);
    if (!context_) GTEST_SKIP() << "no OpenGL ES 2 context";
    ASSERT_TRUE(context_->makeCurrent());
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    if (!context_) return;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was left behind";
    gpu::TextureRecycler::SetPoisonColor(std::nullopt);
    if (auto pool = gpu::TextureRecycler::ForCurrentContext()) pool->Purge();
    gles::Context::releaseCurrent();
    context_.reset();
  }
  std::shared_ptr<gles::Display> display_;
  std::unique_ptr<gles::Context> context_;
};

}  // namespace gpu_test
