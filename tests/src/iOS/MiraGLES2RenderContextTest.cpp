// The render context's drawing helpers on Mesa, read back pixel by pixel: texture quads land one to
// one, region copies give the same pixels through the drawn path and the GL's copy, and the night
// pass turns exactly the asked region gray. The animation yield's device rule is a table.
#include "talvoreader/iOS/MiraGLES2RenderContext.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/foundation/DeviceProfile.h"
#include "platform/gles/EglContext.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "velloria/gpu/ShaderSource.h"
#include "velloria/gpu/TextureRecycler.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuGlobals.h"
#include "velloria/gpu/gpuRenderResources.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/runtime/Error.h"

namespace talvoreader::testing {
namespace {

using Rgba = std::array<uint8_t, 4>;

// A pattern no two nearby pixels share: a shifted copy cannot pass for the original.
Rgba PatternAt(int x, int y) {
  // Red and green hold the coordinates themselves, so a wrong pixel in a failure shows which texel
  // it came from. The casts wrap past 255, so patterns stay unique only up to 256 x 256, the
  // largest size used here. At (10, 20) blue is 70 + 260 = 330, which masks to 74.
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * 7 + y * 13) & 0xFF), 255};
}

// Rows follow one another with x fastest, the order glReadPixels returns, so a read-back can be
// compared with this vector directly and indexed as y * width + x.
std::vector<Rgba> Pattern(int width, int height) {
  std::vector<Rgba> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(PatternAt(x, y));
  return pixels;
}

// The sum is taken as int, so it cannot overflow a byte, and the division truncates. For {10, 20,
// 74} the sum is 104, the average 34 and the result 221. Alpha plays no part.
uint8_t Gray(const Rgba& c) { return static_cast<uint8_t>(255 - (c[0] + c[1] + c[2]) / 3); }

// A render context whose copy framebuffer can be made to fail as an incomplete one would.
class TestRenderContext : public MiraGLES2RenderContext {
 public:
  using MiraGLES2RenderContext::MiraGLES2RenderContext;
  int32_t failWithCode = -1;  // -1: make the framebuffer
  // Counts the calls that got past the forced failure, which tells the drawn path from the GL's
  // copy.
  int framebuffersMade = 0;

 protected:
  std::unique_ptr<gpu::gpuFramebuffer> makeCopyFramebuffer(gpu::gpuTexture2D& destination) override {
    // Thrown before the count goes up, so a forced failure leaves framebuffersMade at 0.
    if (failWithCode >= 0) velloria::ThrowRuntimeError(failWithCode, "test");
    ++framebuffersMade;
    return MiraGLES2RenderContext::makeCopyFramebuffer(destination);
  }
};

// The parameter chooses whether the shaders and the render context use framebuffer fetch. Each
// test body must hold for both values.
class MiraGLES2RenderContextTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    display_ = ::gles::Display::shared();
    if (!display_) GTEST_SKIP() << ::gles::Display::openFailure();
    gl_ = ::gles::Context::create(display_);
    if (!gl_) GTEST_SKIP() << "no OpenGL ES 2 context";
    ASSERT_TRUE(gl_->makeCurrent());
    // The extension is asked of the current context.
    if (GetParam() && !gpu::SupportsFramebufferFetch()) {
      ::gles::Context::releaseCurrent();
      // TearDown runs even after a skip. Dropping the context here makes it return early, before
      // it unloads shaders that were never loaded.
      gl_.reset();
      GTEST_SKIP() << "no framebuffer fetch here";
    }
    // Compiling shaders and making buffers need a current GL context, so both come after
    // makeCurrent and the skip checks.
    MiraGLES2Context::loadShaders(globals_, GetParam());
    glGenBuffers(1, &resources_.mLimitedPassThroughVBO);
  }
  void TearDown() override {
    if (!gl_) return;
    // The framebuffers were built on raw pointers to the textures, so they go first. Everything
    // down to the pool's purge frees GL objects and must run while the context is still current.
    targets_.clear();
    textures_.clear();
    MiraGLES2Context::unloadShaders(globals_);
    glDeleteBuffers(1, &resources_.mLimitedPassThroughVBO);
    if (auto pool = gpu::TextureRecycler::ForCurrentContext()) pool->Purge();
    // GL keeps an error until it is asked for, so this also catches one raised earlier in the test
    // and not yet read.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ::gles::Context::releaseCurrent();
  }

  std::unique_ptr<TestRenderContext> Context(int width, int height, bool nightMode) {
    auto context =
        std::make_unique<TestRenderContext>(&globals_, &resources_, nightMode, nullptr, GetParam());
    context->setBounds({0, 0, width, height});
    // The viewport belongs to the GL context, not to the render context, so the latest call to
    // this helper sets it for all of them.
    glViewport(0, 0, width, height);
    return context;
  }
  gpu::gpuTexture2D* Texture(int width, int height, const std::vector<Rgba>* pixels, int32_t format = GL_RGBA) {
    // Nearest filtering keeps neighbouring texels from blending, which the exact comparisons rely
    // on. The fixture owns the texture, and the returned pointer stays good until TearDown even
    // when the vector grows, because only the unique_ptr moves.
    textures_.push_back(std::make_unique<gpu::gpuTexture2D>(width, height, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
                                                            GL_CLAMP_TO_EDGE, format, format,
                                                            pixels ? pixels->data() : nullptr));
    return textures_.back().get();
  }
  // A framebuffer on a new texture holding `pixels` (or transparent black).
  gpu::gpuFramebuffer* Target(int width, int height, const std::vector<Rgba>* pixels = nullptr) {
    // Real zeros are uploaded because GL leaves a texture made without data undefined, and the
    // tests compare untouched pixels with zero.
    std::vector<Rgba> clear(static_cast<size_t>(width * height), Rgba{0, 0, 0, 0});
    targets_.push_back(std::make_unique<gpu::gpuFramebuffer>(Texture(width, height, pixels ? pixels : &clear),
                                                             nullptr, nullptr));
    return targets_.back().get();
  }
  static std::vector<Rgba> Read(const gpu::gpuFramebuffer& framebuffer) {
    const gpu::gpuTexture2D& t = *framebuffer.GetTexture();
    std::vector<Rgba> out(static_cast<size_t>(t.GetWidth() * t.GetHeight()));
    // The framebuffer stays bound afterwards, so a check of Bound() has to come before any Read.
    // Four-byte pixels fit the default pack alignment, so the rows carry no padding.
    framebuffer.Bind();
    glReadPixels(0, 0, t.GetWidth(), t.GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  static GLint Bound() {
    GLint name = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    return name;
  }

  // Render contexts take the addresses of these two, so they must outlive every context a test
  // makes.
  gpu::gpuGlobals globals_;
  gpu::gpuRenderResources resources_;
  std::shared_ptr<::gles::Display> display_;
  std::unique_ptr<::gles::Context> gl_;
  std::vector<std::unique_ptr<gpu::gpuTexture2D>> textures_;
  std::vector<std::unique_ptr<gpu::gpuFramebuffer>> targets_;
};

TEST_P(MiraGLES2RenderContextTest, TextureQuadCoversTheTargetExactlyAndCopiesRegionsOneToOne) {
  const std::vector<Rgba> pattern = Pattern(256, 256);
  gpu::gpuTexture2D& source = *Texture(256, 256, &pattern);
  auto context = Context(256, 256, false);

  // The whole texture over the whole 256 x 256 target: every pixel from its own texel.
  gpu::gpuFramebuffer& whole = *Target(256, 256);
  context->drawTextureQuad(source, whole, 0, 0, 256, 256, 0, 0, 256, 256, false);
  EXPECT_EQ(Read(whole), pattern);
  gpu::gpuFramebuffer& drawn = *Target(256, 256);
  context->drawTexture(source, drawn, 0, 0, 256, 256);
  EXPECT_EQ(Read(drawn), pattern);

  // A region moves one to one; nothing outside it is touched.
  gpu::gpuFramebuffer& part = *Target(256, 256);
  // The offsets and sizes differ between x and y, so swapped axes cannot pass.
  context->drawTextureQuad(source, part, 10, 20, 256, 256, 100, 150, 50, 40, false);
  const std::vector<Rgba> got = Read(part);
  int wrong = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const bool inside = x >= 100 && x < 150 && y >= 150 && y < 190;
      // The shift is source minus destination: 10 - 100 = -90 and 20 - 150 = -130. Pixel (100,
      // 150) must therefore hold texel (10, 20), and the last one inside, (149, 189), texel (59,
      // 59).
      const Rgba want = inside ? PatternAt(x - 90, y - 130) : Rgba{0, 0, 0, 0};
      wrong += got[static_cast<size_t>(y * 256 + x)] != want;
    }
  EXPECT_EQ(wrong, 0);

  // Night mode: 255 minus the average, within a level.
  gpu::gpuFramebuffer& night = *Target(256, 256);
  context->drawTextureQuad(source, night, 0, 0, 256, 256, 0, 0, 256, 256, true);
  const std::vector<Rgba> gray = Read(night);
  int off = 0;
  for (size_t i = 0; i < gray.size(); ++i) {
    const int want = Gray(pattern[i]);
    // Gray truncates the average while a shader works in fractions: for {10, 20, 74} the exact
    // value is 220.33 against 221 here, hence the one level allowed. The three channels must still
    // equal each other exactly.
    off += std::abs(gray[i][0] - want) > 1 || gray[i][0] != gray[i][1] || gray[i][1] != gray[i][2];
  }
  EXPECT_EQ(off, 0);
}

TEST_P(MiraGLES2RenderContextTest, RegionCopiesAgreeThroughTheDrawAndTheGlCopy) {
  const std::vector<Rgba> pattern = Pattern(64, 64);
  gpu::gpuFramebuffer& source = *Target(64, 64, &pattern);
  // The copy lands at (4, 6) of a 32 x 32 texture from (20, 10) of the source, 16 x 12.
  auto expected = [](const std::vector<Rgba>& got) {
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool inside = x >= 4 && x < 20 && y >= 6 && y < 18;
        // Here the source lies further in than the destination, so the shift is positive: 20 - 4 =
        // 16 and 10 - 6 = 4. Pixel (4, 6) must hold the source's (20, 10).
        const Rgba want = inside ? PatternAt(x + 16, y + 4) : Rgba{0, 0, 0, 0};
        wrong += got[static_cast<size_t>(y * 32 + x)] != want;
      }
    return wrong;
  };
  struct Case {
    const char* name;
    int32_t failWithCode;  // -1: the temporary framebuffer is made
    bool drawn;
  };
  // Both rows must give the same pixels. The operation error sends the copy to the GL's own path
  // instead of reaching the caller.
  for (const Case& c : {Case{"drawn", -1, true}, Case{"incomplete framebuffer", velloria::kVellorRuntimeOperationErr, false}}) {
    SCOPED_TRACE(c.name);
    auto context = Context(64, 64, true);  // the copy never applies night mode
    context->failWithCode = c.failWithCode;
    gpu::gpuFramebuffer& destination = *Target(32, 32);
    context->copyTextureRegion(source, *destination.GetTexture(), 4, 6, 16, 12, 20, 10);
    EXPECT_EQ(context->framebuffersMade, c.drawn ? 1 : 0);
    // Checked before Read, which would bind the destination.
    EXPECT_EQ(Bound(), static_cast<GLint>(source.GetName())) << "the source is bound afterwards";
    EXPECT_EQ(expected(Read(destination)), 0);
  }
  // Other engine errors are not the fallback's.
  auto context = Context(64, 64, false);
  context->failWithCode = velloria::kVellorRuntimeOutOfMemoryErr;
  gpu::gpuFramebuffer& destination = *Target(32, 32);
  EXPECT_THROW(context->copyTextureRegion(source, *destination.GetTexture(), 0, 0, 8, 8, 0, 0), velloria::error);

  // Another format is copied by the GL at once.
  context->failWithCode = -1;
  // Alpha is a subset of the source's RGBA, so the GL accepts this copy without an error. The
  // pixels themselves are not compared.
  gpu::gpuTexture2D& alpha = *Texture(32, 32, nullptr, GL_ALPHA);
  context->copyTextureRegion(source, alpha, 0, 0, 8, 8, 0, 0);
  // The same context threw just above, but that failure was never counted, so 0 shows that no
  // framebuffer was tried for this format either.
  EXPECT_EQ(context->framebuffersMade, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(MiraGLES2RenderContextTest, NightPassTurnsOnlyItsRegionGray) {
  const std::vector<Rgba> pattern = Pattern(64, 64);
  // Off: nothing is drawn and the bindings stay.
  {
    auto context = Context(64, 64, false);
    gpu::gpuFramebuffer& output = *Target(64, 64, &pattern);
    gpu::gpuFramebuffer& other = *Target(8, 8);
    context->setOutputFrameBuffer(&output);
    // Binding something other than the output makes a stray bind by the pass visible.
    other.Bind();
    context->resolveToOutput(0, 0, 64, 64);
    EXPECT_EQ(Bound(), static_cast<GLint>(other.GetName()));
    EXPECT_EQ(Read(output), pattern);
  }
  auto context = Context(64, 64, true);
  gpu::gpuFramebuffer& output = *Target(64, 64, &pattern);
  context->setOutputFrameBuffer(&output);
  // Position, then size: the gray region covers x from 8 to 31 and y from 16 to 35.
  context->resolveToOutput(8, 16, 24, 20);
  const std::vector<Rgba> got = Read(output);
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const Rgba& c = got[static_cast<size_t>(y * 64 + x)];
      const Rgba& was = pattern[static_cast<size_t>(y * 64 + x)];
      // Pixel (8, 16) is {8, 16, 8} in the pattern, sum 32 and average 10, so it must turn to
      // about 245 in all three channels and stay opaque. Outside the region no tolerance is given.
      if (x >= 8 && x < 32 && y >= 16 && y < 36)
        wrong += std::abs(c[0] - Gray(was)) > 1 || c[0] != c[1] || c[1] != c[2] || c[3] != 255;
      else
        wrong += c != was;
    }
  EXPECT_EQ(wrong, 0);
}

// The flag becomes a readable suffix of the test name. The fetch run is skipped where the
// extension is absent.
INSTANTIATE_TEST_SUITE_P(Backdrop, MiraGLES2RenderContextTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "FramebufferFetch" : "BackdropTexture";
                         });

// A plain TEST, since the rule depends on the device profile alone and needs no GL context.
TEST(MiraGLES2RenderContextYield, OnlyOldPhonesYield) {
  struct Case {
    mira::platform::UserInterfaceIdiom idiom;
    const char* model;
    bool yields;
  };
  using mira::platform::UserInterfaceIdiom;
  // The rows sit on both sides of each limit: iPhone3 yields and iPhone4 does not, iPod4 yields
  // and iPod5 does not. iPhone10 and iPod12 catch a comparison made as text or on the first digit.
  // Models without a usable number do not yield, and the Pad idiom wins over a phone's model name.
  const Case cases[] = {
      {UserInterfaceIdiom::Phone, "iPhone1,2", true},  {UserInterfaceIdiom::Phone, "iPhone3,1", true},
      {UserInterfaceIdiom::Phone, "iPhone4,1", false}, {UserInterfaceIdiom::Phone, "iPhone10,3", false},
      {UserInterfaceIdiom::Phone, "iPod4,1", true},    {UserInterfaceIdiom::Phone, "iPod5,1", false},
      {UserInterfaceIdiom::Phone, "iPod12,1", false},  {UserInterfaceIdiom::Phone, "x86_64", false},
      {UserInterfaceIdiom::Phone, "", false},          {UserInterfaceIdiom::Pad, "iPhone3,1", false},
      {UserInterfaceIdiom::Pad, "iPad1,1", false},
  };
  for (const Case& c : cases) {
    mira::platform::DeviceProfile device;
    device.idiom = c.idiom;
    device.model = c.model;
    EXPECT_EQ(MiraGLES2RenderContext::yieldsOnDevice(device), c.yields) << c.model;
  }
}

}  // namespace
}  // namespace talvoreader::testing
