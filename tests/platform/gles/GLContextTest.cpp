/*
 * Writes pixels into textures from the CPU or the GPU and checks that the other side sees them,
 * also across threads. A PixelBufferTexture is locked for CPU access and uploads on unlock;
 * ReadTexture fetches the result independently through a framebuffer. Each thread makes a context
 * current before touching a texture and clears it when done.
 */
#include "platform/gles/GLContext.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/gles/PixelBufferTexture.h"
#include "testkit/MesaSuppressions.h"

namespace mira::gles {
namespace {

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself.
#define REQUIRE_GPU()                                                            \
  if (!GLContext::gpuRenderingSupported()) GTEST_SKIP() << ::gles::Display::openFailure()

// Reads the texture's pixels through a framebuffer in the current context.
std::vector<uint8_t> ReadTexture(unsigned texture, int w, int h) {
  // An incomplete framebuffer yields an empty vector, so callers check the size before indexing.
  // Framebuffer 0 is bound on return, whatever was bound before.
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint8_t> out;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) out = ::gles::ReadPixelsRGBA(0, 0, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  return out;
}

TEST(GLContext, ATexturePaintedOnOneThreadIsReadOnAnotherInTheShareGroup) {
  REQUIRE_GPU();
  auto first = GLContext::create();
  ASSERT_TRUE(first);
  auto second = GLContext::create(first.get());
  ASSERT_TRUE(second);
  auto stranger = GLContext::create();
  EXPECT_EQ(first->shareGroup(), second->shareGroup());
  EXPECT_NE(first->shareGroup(), stranger->shareGroup());

  std::unique_ptr<PixelBufferTexture> t;
  // A failed ASSERT in here leaves only the lambda, so the test checks t again after join.
  std::thread painter([&] {
    ASSERT_TRUE(first->setCurrent());
    EXPECT_EQ(GLContext::currentContext(), first.get());
    t = PixelBufferTexture::create(8, 4);
    ASSERT_TRUE(t);
    uint8_t* p = t->lock(PixelBufferTexture::Access::ReadWrite);
    ASSERT_TRUE(p);
    // Green carries the pixel's index, 0 to 31, so shifted or swapped rows show up: x 1, y 2 holds
    // 2 * 8 + 1 = 17.
    for (int i = 0; i < 8 * 4; ++i) p[4 * i] = 200, p[4 * i + 1] = uint8_t(i), p[4 * i + 2] = 10, p[4 * i + 3] = 255;
    EXPECT_TRUE(t->unlock());
    // Completes the upload before the other context reads the texture.
    glFinish();
    GLContext::clearCurrent();
  });
  painter.join();
  ASSERT_TRUE(t);
  std::thread reader([&] {
    ASSERT_TRUE(second->setCurrent());
    auto pixels = ReadTexture(t->texture(), 8, 4);
    ASSERT_EQ(pixels.size(), 8u * 4 * 4);
    for (int i = 0; i < 8 * 4; ++i) {
      EXPECT_EQ(pixels[4 * i], 200);
      EXPECT_EQ(pixels[4 * i + 1], i);
    }
    // Any context of the group may free it.
    t.reset();
    GLContext::clearCurrent();
  });
  reader.join();
}

TEST(PixelBufferTexture, LockReadsBackGpuWritesAndUnlockUploadsCpuWrites) {
  REQUIRE_GPU();
  auto context = GLContext::create();
  ASSERT_TRUE(context && context->setCurrent());
  // A zero width and one of 1,048,576 pixels are both refused with null.
  EXPECT_FALSE(PixelBufferTexture::create(0, 4));
  EXPECT_FALSE(PixelBufferTexture::create(1 << 20, 4));
  auto t = PixelBufferTexture::create(3, 2);
  ASSERT_TRUE(t);
  // The GPU clears it to blue; the CPU copy follows on lock.
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture(), 0);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  // The clear went straight to GL, so the texture is told that its pixels changed before the lock
  // reads them.
  t->gpuDidWrite();
  uint8_t* p = t->lock(PixelBufferTexture::Access::ReadWrite);
  ASSERT_TRUE(p);
  EXPECT_EQ(t->lock(PixelBufferTexture::Access::ReadOnly), nullptr);  // already locked
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[0], 0);
  p[0] = 77;
  EXPECT_TRUE(t->unlock());
  auto back = ReadTexture(t->texture(), 3, 2);
  ASSERT_EQ(back.size(), 24u);
  // Byte 0 is the red written by the CPU; byte 6 is the second pixel's blue (4 + 2), kept from the
  // GPU's clear.
  EXPECT_EQ(back[0], 77);
  EXPECT_EQ(back[6], 255);
#ifdef NDEBUG
  // Without a context of its group current the texture refuses (debug builds stop instead).
  GLContext::clearCurrent();
  EXPECT_EQ(t->lock(PixelBufferTexture::Access::ReadOnly), nullptr);
  ASSERT_TRUE(context->setCurrent());
#endif
  // Freed while its context is still current, as deleting GL objects needs one.
  t.reset();
  GLContext::clearCurrent();
}

}  // namespace
}  // namespace mira::gles
