// The page display's OpenGL ES 2 owner on Mesa: the two contexts share buffers and programs, the
// document thread adopts the background context, the animation yield follows the swipe and
// double-tap notifications on the virtual clock, and tile textures are given back.
#include "talvoreader/iOS/MiraGLES2Context.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gles/EglContext.h"
#include "platform/gles/GLContext.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorTileKey.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"
#include "testkit/MesaSuppressions.h"
#include "velloria/gpu/TextureRecycler.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace talvoreader::testing {
namespace {

using Constants = MiraSideSwipeScrollViewConstants;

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

}  // namespace
}  // namespace talvoreader::testing
