// The page display's OpenGL ES 2 owner on Mesa: the two contexts share buffers and programs, the
// document thread adopts the background context, the animation yield follows the swipe and
// double-tap notifications on the virtual clock, and tile textures are given back. The document
// layer paints pages through a render context into a tile as the CPU paints them.
#include "talvoreader/iOS/MiraGLES2Context.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../../vellodoc/NavigationFixture.h"
#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gles/EglContext.h"
#include "platform/gles/GLContext.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorTileKey.h"
#include "talvoreader/iOS/MiraGLES2RenderContext.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"
#include "testkit/MesaSuppressions.h"
#include "testkit/Process.h"
#include "velloria/gpu/TextureRecycler.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuElements.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "vellodoc/PDFRenderer.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {
namespace {

using Constants = MiraSideSwipeScrollViewConstants;

// A w x h RGBA texture sampled at its nearest texel and clamped at its edges, holding `pixels`
// (none: left undefined, for a target).
struct NearestTexture : gpu::gpuTexture2D {
  NearestTexture(int w, int h, const void* pixels = nullptr)
      : gpu::gpuTexture2D(w, h, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_RGBA, GL_RGBA, pixels) {}
};

class MiraGLES2ContextTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    if (!::gles::Display::shared()) GTEST_SKIP() << ::gles::Display::openFailure();
    context_ = MiraGLES2Context::create(true);
    ASSERT_NE(context_, nullptr);
    settle();  // the document thread adopts the background context
  }
  void TearDown() override {
    if (context_) {
      if (auto pool = gpu::TextureRecycler::ForCurrentContext()) pool->Purge();
      context_.reset();
    }
    ReaderClockTest::TearDown();
  }
  static void post(const std::string& name) {
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(name);
  }
  std::unique_ptr<MiraGLES2Context> context_;
};

TEST_F(MiraGLES2ContextTest, BothThreadsShareTheBuffersProgramsAndTextures) {
  EXPECT_TRUE(context_->bootstrapDone());
  const gpu::gpuGlobals& g = *context_->gpuGlobals();
  for (const gpu::gpuProgram* p : {g.mBackdropDisplayProgram, g.mTextProgram, g.mImageProgram, g.mPathProgram,
                                   g.mNightModeProgram, g.mDeferredBlendLevel1Program, g.mDeferredBlendLevel2Program,
                                   g.mDeferredBlendLevel3Program})
    EXPECT_NE(p, nullptr);
  const gpu::gpuRenderResources& r = *context_->renderResources();
  ASSERT_EQ(r.mMultiColorTextures.size(), 1u);
  ASSERT_EQ(r.mMultiOpacityTextures.size(), 1u);
  EXPECT_EQ(r.mMultiColorTextures[0]->GetInternalFormat(), GL_RGB);
  EXPECT_EQ(r.mMultiOpacityTextures[0]->GetInternalFormat(), GL_ALPHA);
  EXPECT_EQ(r.mScreenBoundsVBOs.size(), 1u);
  EXPECT_EQ(r.mQuadIndexBufferId, context_->quadIndexBufferId());
  ASSERT_NE(context_->outputFrameBuffer(), nullptr);
  // 10,240 quads of six 16-bit indices.
  context_->activateQuadIndexBuffer();
  GLint size = 0;
  glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  EXPECT_EQ(size, 10240 * 6 * 2);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // The document thread paints with the background context, in the same share group.
  bool sameGroup = false, bufferThere = false, programThere = false;
  const GLuint buffer = context_->quadIndexBufferId(), program = g.mPathProgram->GetName();
  OnDocumentThread([&] {
    mira::gles::GLContext* current = mira::gles::GLContext::currentContext();
    sameGroup = current == &context_->bgContext() && current->shareGroup() == context_->uiContext().shareGroup();
    bufferThere = glIsBuffer(buffer) == GL_TRUE;
    programThere = glIsProgram(program) == GL_TRUE;
  });
  EXPECT_TRUE(sameGroup);
  EXPECT_TRUE(bufferThere);
  EXPECT_TRUE(programThere);
}

// Both warming steps, with and without the warming flag (shader blending in one pass, or the
// two-pass blend), draw everything they ask for and leave no GL error behind: the first with the
// path program, the second with the text, image and group programs on the document thread.
TEST_F(MiraGLES2ContextTest, ShaderWarmUpDrawsEveryProgramVariant) {
  for (bool prewarming : {true, false}) {
    for (int part : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "part " << part << (prewarming ? " warming" : " two-pass"));
      bool drawn = false;
      GLenum error = GL_NO_ERROR;
      OnDocumentThread([&] {
        drawn = part == 1 ? context_->prewarmShadersPart1(prewarming) : context_->prewarmShadersPart2(prewarming);
        error = glGetError();
      });
      EXPECT_TRUE(drawn);
      EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
    }
  }
}

TEST_F(MiraGLES2ContextTest, AnimationYieldFollowsTheSwipeAndDoubleTapNotifications) {
  EXPECT_EQ(context_->uiStateFlags(), 0);
  post(Constants::notificationPageSwipeBegin());
  post(Constants::notificationDoubleTapBegin());
  post(Constants::notificationPageSwipeEnd());
  EXPECT_EQ(context_->uiStateFlags(), MiraGLES2Context::kUIStateDoubleTap);
  EXPECT_EQ(context_->uiEventAnimationCondition(), 1);
  // The UI thread never waits for its own animations.
  EXPECT_THROW(context_->YieldToAnimationWithTimeOut(0.5), ConsistencyStop);

  // A wait with an animation running ends at the time-out.
  std::atomic<int> answer{-1};
  std::atomic<double> endedAt{0};
  auto& clock = mira::platform::Clock::shared();
  const double start = clock.now();
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [&] {
    answer = context_->YieldToAnimationWithTimeOut(0.5) ? 1 : 0;
    endedAt = clock.now();
  });
  advance(200);
  EXPECT_EQ(answer.load(), -1) << "still waiting";
  advance(400);
  OnDocumentThread([] {});  // queued behind the wait
  EXPECT_EQ(answer.load(), 1);
  EXPECT_GE(endedAt.load() - start, 0.5);

  // The last end returns the lock to idle and lets a waiting paint go on at once.
  answer = -1;
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [&] { answer = context_->YieldToAnimationWithTimeOut(5) ? 1 : 0; });
  advance(10);
  EXPECT_EQ(answer.load(), -1);
  post(Constants::notificationDoubleTapEnd());
  EXPECT_EQ(context_->uiStateFlags(), 0);
  EXPECT_EQ(context_->uiEventAnimationCondition(), 0);
  OnDocumentThread([] {});
  EXPECT_EQ(answer.load(), 1);
  // With nothing running the paint does not wait.
  OnDocumentThread([&] { answer = context_->YieldToAnimationWithTimeOut(5) ? 1 : 0; });
  EXPECT_EQ(answer.load(), 0);
}

// Live texture names of the share group, counted by asking GL about every name handed out so far.
int LiveTextures(GLuint upTo) {
  int n = 0;
  for (GLuint name = 1; name <= upTo; ++name) n += glIsTexture(name) == GL_TRUE;
  return n;
}

TEST_F(MiraGLES2ContextTest, TileTexturesAreGivenBack) {
  QorTileKey key;
  key.mTileSize = {256, 256};
  GLuint probe = 0;
  glGenTextures(1, &probe);
  glDeleteTextures(1, &probe);
  const GLuint highest = probe + 20000;
  // The shader warm-up leaves recycled names in the document thread's pool.
  OnDocumentThread([] {
    if (auto pool = gpu::TextureRecycler::ForCurrentContext()) pool->Purge();
  });
  const int before = LiveTextures(highest);
  int owner = 0;
  for (int round = 0; round < 100; ++round) {
    std::vector<gpu::gpuTexture2D*> textures;
    for (int i = 0; i < 100; ++i) textures.push_back(context_->allocateTextureForTile(key, &owner));
    EXPECT_EQ(textures.back()->GetWidth(), 256);
    for (gpu::gpuTexture2D* t : textures) context_->deallocateTextureForTile(key, t, &owner);
  }
  // A tile that dies on a thread without a context of the group has its texture deleted on the
  // document thread.
  gpu::gpuTexture2D* elsewhere = context_->allocateTextureForTile(key, &owner);
  const GLuint name = elsewhere->GetTextureName();
  std::thread([&] { context_->deallocateTextureForTile(key, elsewhere, &owner); }).join();
  settle();
  if (auto pool = gpu::TextureRecycler::ForCurrentContext()) pool->Purge();
  OnDocumentThread([] {
    if (auto pool = gpu::TextureRecycler::ForCurrentContext()) pool->Purge();
  });
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(LiveTextures(highest), before);
}

TEST_F(MiraGLES2ContextTest, RenderContextsShareTheResourcesAndTemporaryOnesHaveTheirOwn) {
  const bool night = QorApp::Get().getNightMode();
  QorApp::Get().setNightMode(true);
  std::unique_ptr<gpu::gpuFramebuffer> target;
  GLuint own[4] = {0, 0, 0, 0};
  bool ownAlive = true, ownGone = false, quadsStay = false;
  OnDocumentThread([&] {
    MiraGLES2RenderContext* shared = context_->acquireRenderContext();
    EXPECT_EQ(shared->getGlobals(), context_->gpuGlobals());
    EXPECT_EQ(shared->getRenderResources(), context_->renderResources());
    EXPECT_EQ(shared->getOutputFrameBuffer(), context_->outputFrameBuffer());
    EXPECT_TRUE(shared->isNightMode());
    EXPECT_EQ(shared->getBounds().width(), 0);
    EXPECT_EQ(shared->getScaleX(), 1.0f);
    EXPECT_FALSE(shared->isInitializedTarget());
    EXPECT_EQ(shared->getSelf(nullptr), shared);
    // A scoped context draws with the same programs and resources, within the same bounds.
    shared->setBounds({0, 0, 40, 30});
    std::unique_ptr<gpu::gpuRenderContext> scoped(shared->newScopedContext());
    EXPECT_EQ(scoped->getRenderResources(), shared->getRenderResources());
    EXPECT_EQ(scoped->getBounds().x1, 40);
    EXPECT_EQ(scoped->getOutputFrameBuffer(), nullptr);
    scoped.reset();
    context_->releaseRenderContext(shared);

    target = std::make_unique<gpu::gpuFramebuffer>();
    MiraGLES2RenderContext* temp = context_->acquireTempRenderContext(target.get());
    const gpu::gpuRenderResources& r = *temp->getRenderResources();
    EXPECT_NE(&r, context_->renderResources());
    EXPECT_EQ(r.mQuadIndexBufferId, context_->quadIndexBufferId());
    EXPECT_EQ(temp->getOutputFrameBuffer(), target.get());
    ASSERT_EQ(r.mScreenBoundsVBOs.size(), 1u);
    EXPECT_EQ(r.mMultiColorTextures.size(), 1u);
    EXPECT_EQ(r.mMultiOpacityTextures.size(), 1u);
    own[0] = r.mDynamicIndexBufferId, own[1] = r.mClipBoundsVBO, own[2] = r.mScreenBoundsVBOs[0];
    own[3] = r.mLimitedPassThroughVBO;
    for (GLuint b : own) {
      EXPECT_NE(b, context_->renderResources()->mLimitedPassThroughVBO);
      // A generated name becomes a buffer when first bound.
      glBindBuffer(GL_ARRAY_BUFFER, b);
      ownAlive = ownAlive && glIsBuffer(b) == GL_TRUE;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    context_->releaseTempRenderContext(temp);
    ownGone = true;
    for (GLuint b : own) ownGone = ownGone && glIsBuffer(b) == GL_FALSE;
    quadsStay = glIsBuffer(context_->quadIndexBufferId()) == GL_TRUE;
    target.reset();
  });
  QorApp::Get().setNightMode(night);
  EXPECT_TRUE(ownAlive);
  EXPECT_TRUE(ownGone);
  EXPECT_TRUE(quadsStay);
}

// Each quad of the shared index buffer is two triangles over its own four vertices: drawn with
// only that quad's vertices spanning the target, quad 0 and quad 10,239 each cover all of it.
TEST_F(MiraGLES2ContextTest, QuadIndexBufferDrawsTheFirstAndTheLastQuad) {
  const std::vector<uint8_t> white = {255, 255, 255, 255};
  NearestTexture texture(1, 1, white.data());
  NearestTexture color(16, 16);
  gpu::gpuFramebuffer target(&color, nullptr, nullptr);
  gpu::gpuProgram& program = *context_->displayProgram_UIContext();
  for (int quad : {0, MiraGLES2Context::kQuadCount - 1}) {
    SCOPED_TRACE(quad);
    // Every vertex at one corner, but the quad's four at the corners of clip space.
    std::vector<float> vertices(static_cast<size_t>(MiraGLES2Context::kQuadCount) * 16, -1.0f);
    const float corners[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    std::copy(corners, corners + 16, vertices.begin() + quad * 16);
    target.Bind();
    glViewport(0, 0, 16, 16);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    texture.Bind(0);
    program.Use();
    program.SetUniform1i("backdropTexture", 0);
    program.SetUniform1i("nightMode", 0);
    context_->activateLimitedPassThroughVBO_UIContext(static_cast<uint32_t>(vertices.size() * sizeof(float)),
                                                      vertices.data());
    program.SetVertexAttribute("position", 2, GL_FLOAT, 0, 16);
    program.SetVertexAttribute("texturePosition", 2, GL_FLOAT, 8, 16);
    context_->activateQuadIndexBuffer();
    program.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(size_t(quad) * 12));
    program.Unuse();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    std::vector<uint8_t> pixels(16 * 16 * 4);
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), uint8_t{255}), 16 * 16 * 4);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An old phone's paint waits for a running swipe at most half a second on the virtual clock;
// other devices, and the UI thread, never wait.
TEST_F(MiraGLES2ContextTest, OldPhonesLetAnimationsGoFirst) {
  mira::ui::Screen& screen = mira::ui::Screen::mainScreen();
  const mira::platform::DeviceProfile saved = screen.profile();
  MiraGLES2RenderContext* render = context_->acquireRenderContext();
  post(Constants::notificationPageSwipeBegin());

  auto& clock = mira::platform::Clock::shared();
  struct Row {
    mira::platform::DeviceProfile device;
    const char* model;
    bool waits;
  } rows[] = {{mira::platform::DeviceProfile::phone(), "iPhone3,1", true},
              {mira::platform::DeviceProfile::phone(), "iPod4,1", true},
              {mira::platform::DeviceProfile::phone(), "iPhone5,2", false},
              {mira::platform::DeviceProfile::tablet(), "iPhone3,1", false}};
  for (Row& r : rows) {
    SCOPED_TRACE(r.model);
    r.device.model = r.model;
    screen.setProfile(r.device);
    EXPECT_FALSE(render->yieldToAnimation()) << "the UI thread never waits";
    std::atomic<int> answer{-1};
    std::atomic<double> endedAt{0};
    const double start = clock.now();
    QorThreadManager::postFunctionToBackgroundThread(nullptr, [&] {
      answer = render->yieldToAnimation() ? 1 : 0;
      endedAt = clock.now();
    });
    if (r.waits) {
      advance(400);
      EXPECT_EQ(answer.load(), -1) << "still waiting";
      advance(200);
    }
    OnDocumentThread([] {});
    EXPECT_EQ(answer.load(), r.waits ? 1 : 0);
    if (r.waits) {
      EXPECT_NEAR(endedAt.load() - start, 0.5, 0.15);
    }
  }
  post(Constants::notificationPageSwipeEnd());
  screen.setProfile(saved);
  OnDocumentThread([&] { context_->releaseRenderContext(render); });
}

// The UI thread puts textures on screen with its own display program while the document thread
// draws quads through render contexts (run under ThreadSanitizer).
TEST_F(MiraGLES2ContextTest, UIThreadDrawsWhileTheDocumentThreadPaints) {
  constexpr int kRounds = 50;
  std::atomic<bool> painted{false};
  std::vector<uint8_t> documentPixel(4, 0);
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [&] {
    const std::vector<uint8_t> red = {255, 0, 0, 255};
    NearestTexture source(1, 1, red.data());
    NearestTexture color(32, 32);
    gpu::gpuFramebuffer target(&color, nullptr, nullptr);
    for (int i = 0; i < kRounds; ++i) {
      MiraGLES2RenderContext* render = context_->acquireRenderContext();
      render->setBounds({0, 0, 32, 32});
      glViewport(0, 0, 32, 32);
      render->drawTexture(source, target, 0, 0, 32, 32);
      context_->releaseRenderContext(render);
    }
    target.Bind();
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, documentPixel.data());
    painted = true;
  });
  const std::vector<uint8_t> blue = {0, 0, 255, 255};
  NearestTexture source(1, 1, blue.data());
  NearestTexture color(32, 32);
  gpu::gpuFramebuffer target(&color, nullptr, nullptr);
  gpu::gpuProgram& program = *context_->displayProgram_UIContext();
  const float strip[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
  for (int i = 0; i < kRounds || !painted; ++i) {
    target.Bind();
    glViewport(0, 0, 32, 32);
    source.Bind(0);
    program.Use();
    program.SetUniform1i("backdropTexture", 0);
    program.SetUniform1i("nightMode", 0);
    context_->activateLimitedPassThroughVBO_UIContext(sizeof(strip), strip);
    program.SetVertexAttribute("position", 2, GL_FLOAT, 0, 16);
    program.SetVertexAttribute("texturePosition", 2, GL_FLOAT, 8, 16);
    program.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program.Unuse();
    glFlush();
  }
  OnDocumentThread([] {});
  std::vector<uint8_t> uiPixel(4, 0);
  target.Bind();
  glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, uiPixel.data());
  EXPECT_EQ(uiPixel, blue);
  EXPECT_EQ(documentPixel, (std::vector<uint8_t>{255, 0, 0, 255}));
}

// A GPU paint on the UI context: a render context of the shared resources, a tile texture attached
// to the output framebuffer and a page raster on the stack.
class RenderPageTest : public MiraGLES2ContextTest {
 protected:
  using Rgba = std::array<uint8_t, 4>;
  void SetUp() override {
    MiraGLES2ContextTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    render_ = context_->acquireRenderContext();
  }
  void TearDown() override {
    if (render_) {
      while (context_->transparencyStack()->Top()) context_->transparencyStack()->Pop();
      rasters_.clear();
      context_->outputFrameBuffer()->AttachTexture(nullptr);
      tile_.reset();
      context_->releaseRenderContext(render_);
    }
    MiraGLES2ContextTest::TearDown();
  }
  // A w x h tile texture of `pixels` on the output framebuffer, and bounds over it.
  void Tile(int w, int h, const std::vector<Rgba>& pixels) {
    tile_ = std::make_unique<NearestTexture>(w, h, pixels.data());
    context_->outputFrameBuffer()->AttachTexture(tile_.get());
    render_->setBounds({0, 0, w, h});
    glViewport(0, 0, w, h);
  }
  gpu::gpuRaster& Push(int x, int y, int w, int h) {
    rasters_.push_back(std::make_unique<gpu::gpuRaster>(render_, nullptr, x, y, w, h, true));
    context_->transparencyStack()->Push(render_, rasters_.back().get());
    return *rasters_.back();
  }
  static std::vector<Rgba> Read(const gpu::gpuFramebuffer& framebuffer, int w, int h) {
    std::vector<Rgba> out(static_cast<size_t>(w * h));
    framebuffer.Bind();
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  static GLint Bound() {
    GLint name = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    return name;
  }
  static std::vector<Rgba> Pattern(int w, int h) {
    std::vector<Rgba> p;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.push_back({uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y), 255});
    return p;
  }

  MiraGLES2RenderContext* render_ = nullptr;
  std::unique_ptr<gpu::gpuTexture2D> tile_;
  std::vector<std::unique_ptr<gpu::gpuRaster>> rasters_;
};

// A 100 x 100 target in a group of 128 x 128: the flush draws over the group's whole texture (a
// 128 x 128 group composited into it fills all of it, not the target's 100 x 100) and gives the
// viewport back.
TEST_F(RenderPageTest, FlushDrawsOverTheGroupTextureAndRestoresTheViewport) {
  // Painted where pages are painted: on the document thread.
  OnDocumentThread([&] {
    Tile(100, 100, std::vector<Rgba>(100 * 100, Rgba{0, 0, 0, 0}));
    gpu::gpuRaster& group = Push(0, 0, 128, 128);
    render_->updateTarget({0, 0, 100, 100});
    // A red group composited into it draws one quad through the flush.
    gpu::gpuRaster inner(render_, &group, 0, 0, 128, 128, true);
    context_->transparencyStack()->Push(render_, &inner);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    context_->transparencyStack()->Pop();
    glViewport(0, 0, 100, 100);
    gpu::gpuPaint paint;
    inner.Composite(render_, paint);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 100);
    EXPECT_EQ(viewport[3], 100);
    const std::vector<Rgba> got = Read(*group.Framebuffer(), 128, 128);
    EXPECT_EQ(std::count(got.begin(), got.end(), Rgba{255, 0, 0, 255}), 128 * 128);
    // The document thread's textures go back before the context does.
    context_->transparencyStack()->Pop();
    rasters_.clear();
    context_->outputFrameBuffer()->AttachTexture(nullptr);
    tile_.reset();
    if (auto pool = gpu::TextureRecycler::ForCurrentContext()) pool->Purge();
  });
}

// With an initialised target the group starts with the tile's pixels under its area.
TEST_F(RenderPageTest, InitialisedTargetStartsFromTheTilesPixels) {
  const std::vector<Rgba> tile = Pattern(64, 64);
  Tile(64, 64, tile);
  render_->setInitializedTarget(true);
  gpu::gpuRaster& group = Push(16, 8, 32, 32);
  render_->updateTarget({16, 8, 48, 40});
  EXPECT_EQ(render_->getDrawState()->GetTargetRaster(), &group);
  const std::vector<Rgba> got = Read(*group.Framebuffer(), 32, 32);
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) wrong += got[static_cast<size_t>(y * 32 + x)] != tile[static_cast<size_t>((y + 8) * 64 + x + 16)];
  EXPECT_EQ(wrong, 0);
}

// The page's end: over white, blended or replacing, in night mode or not. The group's left half is
// opaque red, its right half empty.
TEST_F(RenderPageTest, FinishPageCompositesOverWhiteWithAndWithoutBlendingAndNightMode) {
  struct Case {
    bool blend;
    bool night;
    Rgba left;
    Rgba right;  // checked when blending
  } cases[] = {
      {false, false, {255, 0, 0, 255}, {}},
      {false, true, {170, 170, 170, 255}, {}},
      {true, false, {255, 0, 0, 255}, {255, 255, 255, 255}},
      {true, true, {170, 170, 170, 255}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.blend ? "blend" : "replace") + (c.night ? " night" : ""));
    context_->releaseRenderContext(render_);
    QorApp::Get().setNightMode(c.night);
    render_ = context_->acquireRenderContext();
    QorApp::Get().setNightMode(false);
    Tile(64, 64, std::vector<Rgba>(64 * 64, Rgba{0, 0, 255, 255}));
    gpu::gpuRaster& group = Push(0, 0, 64, 64);
    render_->updateTarget({0, 0, 64, 64});
    group.BindFramebuffer();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 32, 64);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    render_->finishPage(c.blend);
    EXPECT_EQ(Bound(), static_cast<GLint>(group.Framebuffer()->GetName())) << "the group is bound again";
    const std::vector<Rgba> got = Read(*context_->outputFrameBuffer(), 64, 64);
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const Rgba& p = got[static_cast<size_t>(y * 64 + x)];
        if (x < 32) {
          for (int i = 0; i < 4; ++i) wrong += std::abs(p[i] - c.left[i]) > 1;
        } else if (c.blend) {
          wrong += p != c.right;
        }
      }
    EXPECT_EQ(wrong, 0);
    context_->transparencyStack()->Pop();
    rasters_.clear();
  }
}

// A tile of the page display as a host surface: a GPU surface whose render context draws into
// the tile texture, and memory surfaces for the CPU repaint.
class TileSurface final : public vellodoc::HeadlessSurface {
 public:
  TileSurface(gpu::gpuRenderContext* context, int32_t w, int32_t h) : HeadlessSurface(514, w, h), context_(context) {}
  int getSurfaceKind() override { return zqdoc::kGpuSurface; }
  gpu::gpuRenderContext* acquireGpuRenderContext() override { return context_; }
  zqdoc::Surface* createCompatibleSurface(zqdoc::SurfaceKind, bool) override {
    return new vellodoc::HeadlessSurface(514, width(), height());
  }

 private:
  gpu::gpuRenderContext* context_;
};

// A 100 x 50 page of `content` with the image XObjects /I (a 1 x 1 RGB image), /Wide (3000 x 1,
// one colour, with a 1000 x 1 soft mask opaque over its first 690 samples) and /Stencil (a 16 x 1
// image mask marking its first 8 samples), an axial shading /Sh, a graphics state /Masked with a
// luminosity soft mask and the font /F.
std::string ImagePage(const std::string& content) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const std::string rgb("\x20\x60\xC0", 3);
  const int image = b.AddStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8",
                                rgb);
  const int smask = b.AddStream("/Type /XObject /Subtype /Image /Width 1000 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8",
                                std::string(690, '\xFF') + std::string(310, '\0'));
  std::string wideSamples;
  for (int i = 0; i < 3000; ++i) wideSamples += rgb;
  const int wide = b.AddStream("/Type /XObject /Subtype /Image /Width 3000 /Height 1 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8 /SMask " + std::to_string(smask) + " 0 R",
                               wideSamples);
  const int stencil = b.AddStream("/Type /XObject /Subtype /Image /Width 16 /Height 1 /ImageMask true", std::string("\0\xFF", 2));
  const int shading = b.Add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << "
                            "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
  const int maskForm = b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Group << /S /Transparency "
                                   "/CS /DeviceGray >> /Resources << /XObject << /I " + std::to_string(image) +
                                       " 0 R >> >>",
                                   "q 100 0 0 50 0 0 cm /I Do Q");
  const int contents = b.AddStream("", content);
  const int page = b.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Resources << /XObject << /I " + std::to_string(image) +
      " 0 R /Wide " + std::to_string(wide) + " 0 R /Stencil " + std::to_string(stencil) +
      " 0 R >> /Shading << /Sh " + std::to_string(shading) + " 0 R >> /ExtGState << /Masked << /SMask << /S "
      "/Luminosity /G " + std::to_string(maskForm) + " 0 R >> >> >> /Font << /F << /Type /Font /Subtype /Type1 "
      "/BaseFont /Helvetica >> >> >> /Contents " + std::to_string(contents) + " 0 R >>");
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.Build(catalog);
}

// The document layer paints a page area through the render context (recycled textures poisoned):
// what stays on the GPU lands in the tile where the CPU paints it (away from the CPU render's edges,
// where sampling may differ by a pixel), outside the area the tile keeps its pixels; a page the GPU
// cannot draw is reported and painted on the CPU into the same tile. Masked images are walked in cells along both tile grids:
// the soft mask's edge lies in the second of the image's tiles.
TEST_F(RenderPageTest, DocumentLayerPaintsThroughTheRenderContext) {
  const Rgba kOld{0, 0, 0, 255};
  // Recycled textures come back poisoned: a raster or mask used before it is cleared shows.
  gpu::TextureRecycler::SetPoisonColor(0xff00ffffu);
  struct Unpoison {
    ~Unpoison() { gpu::TextureRecycler::SetPoisonColor(std::nullopt); }
  } unpoison;
  constexpr const char* kImage = "q 30 0 0 30 10 10 cm /I Do Q";
  struct Case {
    const char* name;
    std::string content;
    std::array<int, 4> area;
    const char* fallback;  // the reason in the report, or none
    std::array<int, 2> probe;
    Rgba colour;  // at the probe
  } cases[] = {
      {"whole tile", kImage, {0, 0, 100, 50}, nullptr, {25, 25}, {0x20, 0x60, 0xC0, 255}},
      {"area of the tile", kImage, {20, 15, 70, 45}, nullptr, {25, 25}, {0x20, 0x60, 0xC0, 255}},
      {"path on the page", std::string(kImage) + " 1 0 0 rg 60 10 30 20 re f", {0, 0, 100, 50}, nullptr, {75, 25},
       {255, 0, 0, 255}},
      {"image with a soft mask of another size", "q 3000 0 0 30 -2000 10 cm /Wide Do Q", {0, 0, 100, 50}, nullptr,
       {80, 25}, {255, 255, 255, 255}},
      // What the GPU path leaves to the CPU says what it was.
      {"smooth shading", "/Sh sh", {0, 0, 100, 50}, "CreateSmoothShadeRasterPainter CreateAxialShadeRP", {0, 25},
       {255, 0, 0, 255}},
      {"soft mask", "/Masked gs q 30 0 0 30 10 10 cm /I Do Q", {0, 0, 100, 50}, "MakeRasterPainter - Soft Mask",
       {5, 5}, {255, 255, 255, 255}},
      {"text clip", "BT /F 40 Tf 7 Tr 10 10 Td (H) Tj ET q 30 0 0 30 10 10 cm /I Do Q", {0, 0, 100, 50},
       "DoTextBegin_AfterConsumeTextContext - Text being used as clip", {5, 5}, {255, 255, 255, 255}},
      // One sample per pixel across, where the GPU's filtering of magnified samples and the CPU's
      // sharp stencils agree.
      {"stencil mask", "0 0.5 0 rg q 16 0 0 30 10 10 cm /Stencil Do Q", {0, 0, 100, 50}, nullptr, {14, 25},
       {0, 128, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vellodoc::testing::OpenedNavigation opened(ImagePage(c.content));
    vellodoc::HeadlessRendererClient client;
    auto* renderer = static_cast<vellodoc::PDFRenderer*>(opened.doc->createRenderer(&client));
    // The CPU's page, from the view's corner.
    vellodoc::HeadlessSurface cpu(514, 100, 50);
    renderer->paint(0, 0, 100, 50, &cpu, zqdoc::kPaintPage);
    auto cpuAt = [&](int x, int y) {
      const uint8_t* q = cpu.pixels().data() + static_cast<size_t>(y) * cpu.rowBytes() + static_cast<size_t>(x) * 4;
      return Rgba{q[2], q[1], q[0], 255};
    };
    auto near = [](const Rgba& a, const Rgba& b) {
      for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > 2) return false;
      return true;
    };
    // A render context of its own for each paint, as the page display hands them out.
    context_->releaseRenderContext(render_);
    render_ = context_->acquireRenderContext();
    Tile(100, 50, std::vector<Rgba>(100 * 50, kOld));
    TileSurface tile(render_, 100, 50);
    renderer->paint(c.area[0], c.area[1], c.area[2], c.area[3], &tile, zqdoc::kPaintPage);
    if (c.fallback) {
      ASSERT_EQ(client.gpuFallbacks().size(), 1u);
      EXPECT_NE(client.gpuFallbacks()[0].second.find(c.fallback), std::string::npos) << client.gpuFallbacks()[0].second;
    } else {
      EXPECT_TRUE(client.gpuFallbacks().empty()) << client.gpuFallbacks()[0].second;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<Rgba> got = Read(*context_->outputFrameBuffer(), 100, 50);
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) {
        const Rgba& p = got[static_cast<size_t>(y * 100 + x)];
        const bool inside = x >= c.area[0] && x < c.area[2] && y >= c.area[1] && y < c.area[3];
        // A CPU repaint fills the whole tile.
        if (!inside && !c.fallback) {
          wrong += p != kOld;
          continue;
        }
        bool edge = false;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && nx < 100 && ny >= 0 && ny < 50 && !near(cpuAt(nx, ny), cpuAt(x, y))) edge = true;
        }
        if (!edge) wrong += !near(p, cpuAt(x, y));
      }
    EXPECT_EQ(wrong, 0);
    // What the page shows at the probe, on the CPU and in the tile.
    EXPECT_TRUE(near(cpuAt(c.probe[0], c.probe[1]), c.colour));
    EXPECT_TRUE(near(got[static_cast<size_t>(c.probe[1] * 100 + c.probe[0])], c.colour));
    renderer->release();
    context_->outputFrameBuffer()->AttachTexture(nullptr);
    tile_.reset();
  }
}

// An application that asks for GPU rendering where EGL cannot open a display: no context, now or
// later, and GPU rendering off for the run, so every tile is painted on the CPU.
TEST(MiraGLES2ContextUnavailable, WithoutEglThereIsNoContextAndGpuRenderingIsOff) {
  const mira::testkit::ProcessResult r = mira::testkit::RunProcess(
      {"/usr/bin/env", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl-vendor.json",
       (mira::testkit::BinaryDir() / MIRA_GLES_UNAVAILABLE_CHILD).string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "context 0 0 gpu 0 cv 0\n");
  EXPECT_NE(r.err.find("Failed to create ES context"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace talvoreader::testing
