// The EGL and GL calls of a program linking the run-time entry points: they are this program's own
// functions, and through them a surfaceless context is made, cleared and read back as with the
// system libraries linked directly.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gles/EglContext.h"
#include "testkit/GlesTarget.h"
#include "testkit/GlesTest.h"
#include "testkit/LoadedObject.h"

namespace {

using mira::testkit::ObjectOf;

TEST(GlesEntryPoints, CallsGoThroughTheProgramsOwnEntryPointsToTheSystemLibraries) {
  for (const void* entry : {reinterpret_cast<const void*>(&glClear), reinterpret_cast<const void*>(&eglGetDisplay)})
    EXPECT_EQ(ObjectOf(entry).find("libGL"), std::string::npos) << ObjectOf(entry);
  EXPECT_EQ(ObjectOf(reinterpret_cast<const void*>(&glClear)), ObjectOf(reinterpret_cast<const void*>(&ObjectOf)));

  MIRA_REQUIRE_GLES_CONTEXT(context);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_NE(std::strstr(version, "OpenGL ES"), nullptr) << version;
  mira::testkit::GlesTarget target(2, 2);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glClearColor(0.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  uint8_t px[4] = {};
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[3], 255);
  target.remove();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
