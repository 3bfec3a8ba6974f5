/*
 * Exercises EGL contexts with no window: drawing and reading back, sharing textures across
 * threads, and answering questions about extensions and renderers. The GL calls act on whichever
 * context is current on the calling thread, so the tests keep checking which one that is.
 * MIRA_REQUIRE_GLES_CONTEXT also supplies the display, under the context's name with _display
 * added.
 */
#include "platform/gles/EglContext.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <thread>

#include "testkit/GlesTarget.h"
#include "testkit/GlesTest.h"

namespace {

TEST(EglContext, ClearsAnOffscreenFramebufferAndReadsItBack) {
  MIRA_REQUIRE_GLES_CONTEXT(context);
  EXPECT_EQ(gles::Context::current(), context.get());
  mira::testkit::GlesTarget target(3, 2);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  auto pixels = gles::ReadPixelsRGBA(0, 0, 3, 2);
  // 3 × 2 pixels at 4 bytes each; asserted first because the loop indexes by it.
  ASSERT_EQ(pixels.size(), 24u);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    EXPECT_EQ(pixels[i], 255);
    EXPECT_EQ(pixels[i + 1], 0);
    EXPECT_EQ(pixels[i + 2], 255);
    EXPECT_EQ(pixels[i + 3], 255);
  }
  // An empty area or a negative origin gives no pixels.
  EXPECT_TRUE(gles::ReadPixelsRGBA(0, 0, 0, 2).empty());
  EXPECT_TRUE(gles::ReadPixelsRGBA(-1, 0, 1, 1).empty());
  target.remove();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(EglContext, SharedContextsSeeOneAnothersTexturesOnAnotherThread) {
  MIRA_REQUIRE_GLES_CONTEXT(first);
  // Passing first puts the new context in its share group; alone, made without it, gets a group of
  // its own. The texture below must be created in first, so neither creation may leave another
  // context current.
  auto second = gles::Context::create(first_display, first.get());
  ASSERT_TRUE(second);
  auto alone = gles::Context::create(first_display);
  ASSERT_TRUE(alone);
  EXPECT_EQ(second->shareGroup(), first->shareGroup());
  EXPECT_NE(alone->shareGroup()->id(), first->shareGroup()->id());

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Another context can count on seeing the texture only once the commands that made it have
  // completed.
  glFinish();

  bool sharedSeen = false;
  gles::Context* currentThere = nullptr;
  std::thread worker([&] {
    // A current context belongs to one thread, so this leaves first current on the main thread.
    // The results are plain variables, read only after join.
    gles::ScopedCurrent current(*second);
    if (!current.ok()) return;
    currentThere = gles::Context::current();
    sharedSeen = glIsTexture(texture) == GL_TRUE;
  });
  worker.join();
  EXPECT_EQ(currentThere, second.get());
  EXPECT_TRUE(sharedSeen);
  EXPECT_EQ(gles::Context::current(), first.get());
  glDeleteTextures(1, &texture);
}

TEST(EglContext, ExtensionNamesMatchWholeWordsOnly) {
  MIRA_REQUIRE_GLES_CONTEXT(context);
  // A mere prefix of the real name GL_EXT_texture_format_BGRA8888, which a substring search would
  // wrongly find.
  EXPECT_FALSE(gles::Display::hasGLExtension("GL_EXT_texture_format_BGRA"));
  EXPECT_FALSE(gles::Display::hasGLExtension(""));
}

// The renderers that draw on the processor, as Mesa names them, against hardware drivers' names.
TEST(EglContext, TellsSoftwareRasterisersFromGpus) {
  // Case must not matter, and neither "LLVM" nor "Mesa" alone may decide: both also occur in names
  // of hardware drivers.
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"LLVMPIPE", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
      {"virgl (Apple M1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gles::IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// The renderer's name is asked of a context of its own, which is gone afterwards: a context that
// was current on the thread is current no more, as the call says.
TEST(EglContext, NamesItsRendererThroughAContextOfItsOwn) {
  MIRA_REQUIRE_GLES_CONTEXT(context);
  // Read while the context is still current, since glGetString needs one.
  const std::string expected = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  gles::Context::releaseCurrent();
  EXPECT_EQ(context_display->rendererName(), expected);
  EXPECT_EQ(gles::Context::current(), nullptr);
  // EGL is asked directly as well, so the wrapper's own answer is not the only evidence.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  ASSERT_TRUE(context->makeCurrent());
  EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), expected);
}

}  // namespace
