// Test helpers for code that needs OpenGL ES: a context made current for the test, and a skip
// (never a failure) on machines where no EGL display opens. Tests that use it link platform_gles.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/gles/EglContext.h"
#include "testkit/MesaSuppressions.h"

namespace mira::testing {

// Opens the shared display and a fresh context current on this thread, or skips the test.
#define MIRA_REQUIRE_GLES_CONTEXT(context_var)                                        \
  auto context_var##_display = ::gles::Display::shared();                             \
  if (!context_var##_display) GTEST_SKIP() << ::gles::Display::openFailure();         \
  auto context_var = ::gles::Context::create(context_var##_display);                  \
  if (!context_var) GTEST_SKIP() << "no OpenGL ES 2 context";                          \
  ::gles::ScopedCurrent context_var##_current(*context_var);                          \
  ASSERT_TRUE(context_var##_current.ok())

}  // namespace mira::testing
