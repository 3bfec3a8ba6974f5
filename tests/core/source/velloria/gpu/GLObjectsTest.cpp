/*
 * Exercises the GL wrapper objects on a live context: pooled textures, renderbuffers,
 * framebuffers, shader programs and the turning of GL errors into exceptions. Destroying a texture
 * puts its name into the pool of the context's share group, and a later texture of equal size and
 * format takes it out again, so scopes and temporaries here decide what the pool holds. Pixel
 * results are read back through a framebuffer. The fixture empties the pool after each test, which
 * the exact counts rely on.
 */
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "GLTestSupport.h"
#include "platform/gles/EglContext.h"
#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/TexturePool.h"
#include "velloria/gpu/TextureRecycler.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/runtime/Error.h"

namespace {

using gpu_test::GLTest;

// Null pixels allocate storage without writing content, which lets a test see what a recycled
// texture still holds.
std::unique_ptr<gpu::gpuTexture2D> rgbaTexture(int w, int h, const void* pixels = nullptr) {
  return std::make_unique<gpu::gpuTexture2D>(w, h, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                                             GL_RGBA, GL_RGBA, pixels);
}

// The read relies on the framebuffer's constructor leaving it bound. Binding 0 afterwards keeps
// later GL calls off the texture. The result has four bytes per pixel, without row padding.
std::vector<uint8_t> readTexture(gpu::gpuTexture2D& texture) {
  gpu::gpuFramebuffer framebuffer(&texture, nullptr, nullptr);
  auto pixels = gles::ReadPixelsRGBA(0, 0, texture.GetWidth(), texture.GetHeight());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

TEST_F(GLTest, ReleasedTextureNameIsRecycledWithItsPixelsRewritten) {
  std::vector<uint8_t> red(4 * 4 * 4), blue(4 * 4 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i] = 255, red[i + 3] = 255;
    blue[i + 2] = 255, blue[i + 3] = 255;
  }
  unsigned int first = 0;
  {
    auto texture = rgbaTexture(4, 4, red.data());
    EXPECT_FALSE(texture->IsRecycled());
    first = texture->GetTextureName();
  }
  EXPECT_EQ(gpu::TexturePool::instance().count(), 1u);
  EXPECT_EQ(gpu::TexturePool::instance().bytes(), 64u);
  auto again = rgbaTexture(4, 4, blue.data());
  EXPECT_TRUE(again->IsRecycled());
  EXPECT_EQ(again->GetTextureName(), first);
  EXPECT_EQ(readTexture(*again), blue);
  // Taking an entry removes it from the pool, so no second texture can get this name while again
  // is alive.
  EXPECT_EQ(gpu::TexturePool::instance().count(), 0u);

  // Another size or format never takes it.
  auto other = std::make_unique<gpu::gpuTexture2D>(4, 4, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
                                                   GL_CLAMP_TO_EDGE, GL_ALPHA, GL_ALPHA, nullptr);
  EXPECT_FALSE(other->IsRecycled());
}

TEST_F(GLTest, PoisonedPoolMarksRecycledStorageThatWasNeverWritten) {
  // The temporary dies at the end of this statement and leaves a 2 x 2 entry for the next texture
  // to take.
  rgbaTexture(2, 2);
  // The bytes run red, green, blue, alpha from the top: 0xff, 0x00, 0xff, 0x80. TearDown clears
  // the colour, so later tests are not affected.
  gpu::TextureRecycler::SetPoisonColor(0xff00ff80u);
  auto texture = rgbaTexture(2, 2);
  ASSERT_TRUE(texture->IsRecycled());
  auto pixels = readTexture(*texture);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    EXPECT_EQ(pixels[i], 0xff);
    EXPECT_EQ(pixels[i + 1], 0x00);
    EXPECT_EQ(pixels[i + 2], 0xff);
    EXPECT_EQ(pixels[i + 3], 0x80);
  }
}

TEST_F(GLTest, PoolKeepsTwelveEntriesAndThirtyTwoMebibytes) {
  auto pool = gpu::TextureRecycler::ForCurrentContext();
  ASSERT_TRUE(pool);
  std::vector<GLuint> names(13);
  glGenTextures(13, names.data());
  // Heights 1 to 13 make every key different, so a Take below can ask for one particular entry.
  for (int i = 0; i < 13; ++i) EXPECT_TRUE(pool->Give(names[i], {1, i + 1, GL_RGBA, GL_RGBA}));
  EXPECT_EQ(pool->count(), 12u);
  EXPECT_EQ(pool->Take({1, 1, GL_RGBA, GL_RGBA}).name, 0u) << "the oldest entry was evicted first";
  EXPECT_EQ(glIsTexture(names[0]), GL_FALSE);
  EXPECT_EQ(pool->Take({1, 2, GL_RGBA, GL_RGBA}).name, names[1]);
  pool->Purge();
  EXPECT_EQ(pool->count(), 0u);
  EXPECT_EQ(pool->bytes(), 0u);

  // 12 MiB entries: the third evicts the first.
  std::vector<GLuint> big(3);
  glGenTextures(3, big.data());
  // 2048 x 1536 x 4 bytes is 12 MiB: two entries make 24 MiB, a third would make 36 and pass the
  // limit of 32.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool->Give(big[i], {2048, 1536, GL_RGBA, GL_RGBA}));
  EXPECT_EQ(pool->count(), 2u);
  EXPECT_LE(pool->bytes(), gpu::TextureRecycler::kMaxBytes);
  EXPECT_EQ(pool->Take({2048, 1536, GL_RGBA, GL_RGBA}).name, big[1]);
  // Take hands the name over to the caller, so purging the pool no longer deletes it.
  glDeleteTextures(1, &big[1]);

  // Refusals: empty sizes and entries above 16 MiB.
  EXPECT_FALSE(pool->Give(names[0], {0, 4, GL_RGBA, GL_RGBA}));
  // 4096 x 1025 x 4 is 16793600 bytes, exactly one row of 16384 bytes more than 16 MiB.
  EXPECT_FALSE(pool->Give(names[0], {4096, 1025, GL_RGBA, GL_RGBA}));
  EXPECT_EQ(pool->Take({0, 0, GL_RGBA, GL_RGBA}).name, 0u);
}

TEST_F(GLTest, LargeTextureIsDeletedNotPooled) {
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  // A side above the limit makes the constructor throw, so there would be no texture to release.
  if (limit < 4096) GTEST_SKIP() << "GL limit " << limit;
  unsigned int name = 0;
  {
    auto texture = rgbaTexture(4096, 4096);
    name = texture->GetTextureName();
  }
  // At 4096 x 4096 x 4 = 64 MiB the texture is four times the largest entry the pool accepts, so
  // its name has to be deleted on release.
  EXPECT_EQ(gpu::TexturePool::instance().count(), 0u);
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

TEST_F(GLTest, SizesAboveTheGLLimitAreRefusedBeforeCreation) {
  GLint textureLimit = 0, renderbufferLimit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureLimit);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferLimit);
  // The other side is only 1, so the refusal has to come from the side length and not from lack of
  // memory. A GL error left by an attempted allocation would also fail TearDown.
  EXPECT_THROW(rgbaTexture(textureLimit + 1, 1), gpu::GLES2UnimplementedException);
  EXPECT_THROW(rgbaTexture(1, textureLimit + 1), gpu::GLES2UnimplementedException);
  EXPECT_THROW(gpu::gpuRenderbuffer(renderbufferLimit + 1, 4), gpu::GLES2UnimplementedException);
  EXPECT_THROW(gpu::gpuCVTexture2D(textureLimit + 1, 1, GL_RGBA), gpu::GLES2UnimplementedException);
  // A bit-packed texture is measured in bytes per row.
  gpu::gpuTexture2D packed(33, 2, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_ALPHA, GL_ALPHA,
                           nullptr, true);
  // 33 one-bit pixels need (33 + 7) / 8 = 5 bytes, and that is the width reported.
  EXPECT_EQ(packed.GetWidth(), 5);
  EXPECT_TRUE(packed.IsBitPacked());
}

TEST_F(GLTest, GLErrorsBecomeEngineErrors) {
  struct Case {
    const char* what;
    void (*inject)();
    int32_t code;
  };
  // Each inject function leaves one GL error pending. The glUniform1i case works because the fresh
  // context has no program in use.
  const Case cases[] = {
      {"invalid enum", [] { glEnable(0x7fff); }, velloria::kVellorRuntimeLimitErr},
      {"invalid value", [] { glLineWidth(-1.0f); }, velloria::kVellorRuntimeLimitErr},
      {"invalid operation", [] { glUniform1i(1000, 0); }, velloria::kVellorRuntimeLimitErr},
      {"invalid framebuffer operation",
       [] {
         GLuint fb = 0;
         glGenFramebuffers(1, &fb);
         glBindFramebuffer(GL_FRAMEBUFFER, fb);
         // Clearing a framebuffer without attachments raises the error. The clean-up calls that
         // follow do not reset the flag, which stays set until glGetError reads it.
         glClear(GL_COLOR_BUFFER_BIT);
         glBindFramebuffer(GL_FRAMEBUFFER, 0);
         glDeleteFramebuffers(1, &fb);
       },
       velloria::kVellorRuntimeLimitErr},
  };
  for (const Case& c : cases) {
    c.inject();
    try {
      gpu::CheckGLError();
      ADD_FAILURE() << c.what << ": no error raised";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, c.code) << c.what;
    }
    // CheckGLError must have consumed the flag when it threw; a leftover would be blamed on the
    // next case or on TearDown.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.what;
  }
  EXPECT_NO_THROW(gpu::CheckGLError());
  // Has no attachments and is left bound by its constructor, so the completeness check below looks
  // at it.
  gpu::gpuFramebuffer empty;
  try {
    gpu::CheckFramebufferComplete();
    ADD_FAILURE() << "an empty framebuffer is incomplete";
  } catch (const velloria::error& e) {
    EXPECT_EQ(e.code, velloria::kVellorRuntimeOperationErr);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

const char* kVertex =
    "attribute vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
const char* kFragment =
    "precision mediump float;\n"
    "uniform vec4 color;\n"
    "void main() { gl_FragColor = color; }\n";

TEST_F(GLTest, ProgramsCacheLocationsAndIgnoreUnknownNames) {
  EXPECT_THROW(gpu::gpuShader(GL_FRAGMENT_SHADER, "void main() { nonsense }"), velloria::error);
  gpu::gpuShader vertex(GL_VERTEX_SHADER, kVertex);
  gpu::gpuShader fragment(GL_FRAGMENT_SHADER, kFragment);
  // The pair takes the addresses of the shaders, and the program that of the pair. Locals are
  // destroyed in reverse order, so each one outlives its user.
  gpu::gpuShaderPair pair(&vertex, &fragment);
  gpu::gpuProgram program(&pair, {"position"});
  EXPECT_EQ(program.GetShaderPair(), &pair);
  program.Use();
  EXPECT_NE(program.GetUniformLocation("color"), -1);
  program.SetUniform1i("absent", 3);
  program.SetUniform1i("absent", 4);
  // The names color and absent make two lookups. The second call for absent adds none, so a name
  // that GL does not know is remembered too.
  EXPECT_EQ(program.UniformLookups(), 2u) << "each name is asked of GL once";
  program.SetVertexAttribute("unknown", 2, GL_FLOAT, 0, 8);
  GLint enabled = 0;
  glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 0);

  // Draw a full-screen triangle pair into a renderbuffer and read it back.
  gpu::gpuRenderbuffer color(8, 8);
  EXPECT_EQ(color.GetWidth(), 8);
  gpu::gpuFramebuffer framebuffer(&color, nullptr, nullptr);
  framebuffer.SetViewport(0, 0, 8, 8);
  gpu::ClearColorBuffer(0, 0, 0, 0);
  const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  // The stride of 8 is two 4-byte floats. The attribute reads from the buffer bound to
  // GL_ARRAY_BUFFER at this call, so the bind has to come first.
  program.SetVertexAttribute("position", 2, GL_FLOAT, 0, 8);
  program.SetUniform4f("color", 0.0f, 1.0f, 0.0f, 1.0f);
  program.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Runs after the draw, so red replaces green in the 2 x 2 corner.
  framebuffer.ClearRect(0, 0, 2, 2, 1, 0, 0, 1);
  auto pixels = framebuffer.DisplayOnScreen();
  ASSERT_EQ(pixels.size(), 8u * 8u * 4u);
  EXPECT_EQ(pixels[0], 255);                       // cleared corner
  EXPECT_EQ(pixels[(7 * 8 + 7) * 4 + 1], 255);    // drawn elsewhere
  program.Unuse();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GLTest, PixelBufferTextureUploadsItsCopyOnUnlock) {
  gpu::gpuCVTexture2D texture(3, 2, GL_RGBA);
  EXPECT_EQ(texture.GetBytesPerRow(), 12);
  auto* bytes = static_cast<uint8_t*>(texture.LockPixels());
  ASSERT_NE(bytes, nullptr);
  // The values reach 23 x 10 = 230 and so fit a byte. All differ, so a wrong row stride or channel
  // order would show.
  for (int i = 0; i < 24; ++i) bytes[i] = static_cast<uint8_t>(i * 10);
  texture.UnlockPixels();
  auto pixels = readTexture(texture);
  ASSERT_EQ(pixels.size(), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(pixels[i], i * 10);
}

TEST_F(GLTest, BGRAPixelsUploadWithMatchingFormats) {
  if (!gles::Display::hasGLExtension("GL_EXT_texture_format_BGRA8888")) GTEST_SKIP() << "no BGRA textures";
  const uint8_t bgra[] = {10, 20, 30, 255, 40, 50, 60, 128};
  gpu::gpuTexture2D texture(2, 1, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_RGBA, GL_BGRA_EXT,
                            bgra);
  // GL_RGBA was asked for as the internal format, but the BGRA extension requires it to equal the
  // pixel format, so the texture reports the changed one.
  EXPECT_EQ(texture.GetInternalFormat(), GL_BGRA_EXT);
  EXPECT_EQ(readTexture(texture), (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 128}));
}

TEST(GLChecks, AtlasSlotForFormat) {
  // Codes 1 to 3 give slots 0 to 2, and 5 and 6 give 3 and 4. Code 4 shares slot 5 with the codes
  // outside the range, such as 0, 7 and -1.
  const int expected[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 5}, {5, 3}, {6, 4}, {0, 5}, {7, 5}, {-1, 5}};
  for (auto [code, slot] : expected) EXPECT_EQ(gpu::AtlasSlotForFormat(code), slot) << code;
  EXPECT_FALSE(gpu::IsTablet());
}

// Two threads, each with its own context of one share group, create and release textures
// through the group's one pool at the same time.
TEST_F(GLTest, SharedContextsOnTwoThreadsUseOnePool) {
  auto second = gles::Context::create(display_, context_.get());
  auto third = gles::Context::create(display_, context_.get());
  ASSERT_TRUE(second && third);
  auto pool = gpu::TextureRecycler::ForCurrentContext();
  auto work = [](gles::Context* context, bool* ok) {
    gles::ScopedCurrent current(*context);
    if (!current.ok()) return;
    // Each temporary returns to the pool at once, and the widths are 8, 9 and 10. Two threads
    // holding one texture each need at most two of any width, hence the upper bound of 6 below.
    for (int i = 0; i < 200; ++i) rgbaTexture(8 + i % 3, 8);
    *ok = glGetError() == GL_NO_ERROR;
  };
  bool ok1 = false, ok2 = false;
  std::thread a(work, second.get(), &ok1), b(work, third.get(), &ok2);
  // Both joins must come before the flags are read and before the contexts, which the threads use
  // through raw pointers, are destroyed.
  a.join();
  b.join();
  EXPECT_TRUE(ok1 && ok2);
  EXPECT_EQ(gpu::TextureRecycler::ForCurrentContext(), pool);
  EXPECT_GE(pool->count(), 1u);
  EXPECT_LE(pool->count(), 6u);
  // A purge from a thread without the group's context defers the deletion to the group.
  std::thread purger([] { gpu::TexturePool::instance().purge(); });
  purger.join();
  // The entries leave the count at once, although the purging thread has no context in which to
  // delete names. The next texture must not receive one of them.
  EXPECT_EQ(pool->count(), 0u);
  auto next = rgbaTexture(8, 8);
  EXPECT_FALSE(next->IsRecycled());
}

}  // namespace
