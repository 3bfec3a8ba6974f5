/*
 * Owns the two GL contexts the reader draws with, a background one and a UI one made from it,
 * along with the buffers, textures and programs they use. Setup runs on the calling thread and,
 * for the shared instance, finishes on the document thread, which takes over the background
 * context. Painting borrows a render context over the common resources or a temporary one with its
 * own, and each goes back through its matching release call. The rest hands out tile textures and
 * lets background work pause while a swipe or double tap animates.
 */
#include "talvoreader/iOS/MiraGLES2Context.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gles/GLContext.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorTileKey.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraGLES2RenderContext.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"
#include "velloria/gpu/ShaderSource.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/gpu/gpuVertexBatch.h"

namespace talvoreader {

namespace {

void Log(const char* text) { std::fprintf(stderr, "mira: %s\n", text); }

// The scratch textures of pixel-buffer tiles: one for page tiles, one for every other tile type.
// Shared by every tile of a type for the life of the process.
std::mutex gScratchLock;
gpu::gpuCVTexture2D* gScratch[2] = {nullptr, nullptr};

}  // namespace

MiraGLES2Context* MiraGLES2Context::sharedInstance() {
  // Made once and kept for the life of the process.
  static MiraGLES2Context* instance = nullptr;
  static std::once_flag once;
  // A failed attempt uses up the flag as well: the instance stays null, later calls return null
  // without trying again, and callers must be ready for that.
  std::call_once(once, [] {
    if (!QorApp::Get().isGPURenderingSupported()) return;
    std::unique_ptr<MiraGLES2Context> made = create(true);
    if (!made) {
      MiraApp::gpuContextUnavailable();
      return;
    }
    instance = made.release();
  });
  return instance;
}

// On failure the half-built object is destroyed here, so the destructor has to cope with missing
// contexts. `adopted_` is set only past the last point of failure, so that path posts nothing to
// the document thread.
std::unique_ptr<MiraGLES2Context> MiraGLES2Context::create(bool adoptOnDocumentThread) {
  std::unique_ptr<MiraGLES2Context> context(new MiraGLES2Context());
  if (!context->initializeContext(adoptOnDocumentThread)) return nullptr;
  return context;
}

bool MiraGLES2Context::initializeContext(bool adoptOnDocumentThread) {
  bootstrapDone_.store(false, std::memory_order_release);
  // A context that cannot be made or made current leaves nothing half made: there is then no
  // context at all, and every tile is painted on the CPU.
  bgContext_ = mira::gles::GLContext::create();
  if (!bgContext_) {
    Log("Failed to create ES context");
    return false;
  }
  if (!bgContext_->setCurrent()) {
    Log("Failed to set ES context current");
    return false;
  }
  // Passing the background context puts both in one share group, so buffers, textures and programs
  // made in one can be used in the other.
  uiContext_ = mira::gles::GLContext::create(bgContext_.get());
  if (!uiContext_) {
    Log("Failed to create ES context");
    return false;
  }
  // Making the UI context current replaces the background one on this thread, which leaves that
  // one free for the document thread. The objects below are created with the UI context current.
  if (!uiContext_->setCurrent()) {
    Log("Failed to set ES context current");
    return false;
  }
  try {
    createRenderingTextures(&resources_);
    createQuadIndexBuffer();
    createDynamicIndexBuffer();
    createVertexBufferObjects();
    createOutputFrameBuffer();
    // Asked while a context is current and before `loadShaders`, which takes the answer; each
    // render context is later given the same value.
    framebufferFetch_ = gpu::SupportsFramebufferFetch();
    loadShaders(globals_, framebufferFetch_);
    uiDisplayProgram_ = makeDisplayProgram();
    prewarmShadersPart1(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mira: the GPU programs could not be built (%s); pages are painted on the CPU\n", e.what());
    releaseGLObjects();
    return false;
  }
  initLockAndAddObserevers();
  // Submits the creation commands before the document thread begins to use the shared objects
  // through the other context.
  glFlush();
  adopted_ = adoptOnDocumentThread;
  if (adoptOnDocumentThread) {
    // From here on the document thread keeps the background context current for its painting.
    QorThreadManager::postFunctionToBackgroundThread(nullptr, [this] {
      if (bgContext_->setCurrent()) {
        prewarmShadersPart2(false);
      } else {
        Log("Failed to set ES context current");
      }
      // Set on both paths: the flag says that setup has ended, not that the second prewarm
      // succeeded. The release order makes the work before it visible to a thread that reads the
      // flag with acquire.
      bootstrapDone_.store(true, std::memory_order_release);
    });
  } else {
    bootstrapDone_.store(true, std::memory_order_release);
  }
  return true;
}

MiraGLES2Context::~MiraGLES2Context() {
  // The handlers capture `this` as a raw pointer, so they are removed before anything they touch
  // is torn down.
  if (observer_) mira::platform::NotificationCenter::defaultCenter().removeObserver(observer_.get());
  if (adopted_) {
    // The document thread lets go of the background context before it goes.
    mira::gles::GLContext* background = bgContext_.get();
    // Waiting matters, because `bgContext_` is destroyed with this object and must no longer be
    // current on the other thread by then.
    QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [background] {
      if (mira::gles::GLContext::currentContext() == background) mira::gles::GLContext::clearCurrent();
    });
  }
  // GL names can be deleted only with a context of their share group current; if that fails, the
  // deletions are skipped.
  if (uiContext_ && uiContext_->setCurrent()) releaseGLObjects();
  mira::gles::GLContext::clearCurrent();
}

// Runs with the UI context current. After a failed setup it runs twice, once from the catch block
// and once from the destructor, so it empties the lists and zeroes the buffer names for the second
// pass to find nothing to delete.
void MiraGLES2Context::releaseGLObjects() {
  outputFrameBuffer_.reset();
  for (auto* list : {&resources_.mMultiColorTextures, &resources_.mMultiOpacityTextures}) {
    for (gpu::gpuTexture2D* t : *list) delete t;
    list->clear();
  }
  std::vector<GLuint> buffers = {quadIndexBufferId_, resources_.mDynamicIndexBufferId, resources_.mClipBoundsVBO,
                                 resources_.mLimitedPassThroughVBO, limitedPassThroughVBOUIContext_};
  buffers.insert(buffers.end(), resources_.mScreenBoundsVBOs.begin(), resources_.mScreenBoundsVBOs.end());
  // Names that setup never reached are still 0 and are dropped from the list.
  std::erase(buffers, 0u);
  if (!buffers.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  quadIndexBufferId_ = limitedPassThroughVBOUIContext_ = 0;
  // `resources_` also holds a copy of the quad index buffer name; the reset clears it with the
  // rest, so no deleted name stays behind.
  resources_ = gpu::gpuRenderResources{};
  unloadShaders(globals_);
  deleteProgram(&uiDisplayProgram_);
}

// The lists own these raw textures, and `assign` does not delete what it replaces, so both lists
// must be empty on entry.
void MiraGLES2Context::createRenderingTextures(gpu::gpuRenderResources* resources) {
  // Empty for now: the GPU renderer sizes and fills them.
  resources->mMultiColorTextures.assign(
      1, new gpu::gpuTexture2D(0, 0, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_RGB, GL_RGB, nullptr));
  resources->mMultiOpacityTextures.assign(1, new gpu::gpuTexture2D(0, 0, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
                                                                   GL_CLAMP_TO_EDGE, GL_ALPHA, GL_ALPHA, nullptr));
}

void MiraGLES2Context::createQuadIndexBuffer() {
  glGenBuffers(1, &quadIndexBufferId_);
  const std::vector<uint16_t> indices = gpu::MakeQuadIndices();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndexBufferId_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Render contexts find the buffer through their resources. `acquireTempRenderContext` copies the
  // same name, so this one buffer serves them all.
  resources_.mQuadIndexBufferId = quadIndexBufferId_;
}

void MiraGLES2Context::createDynamicIndexBuffer() { glGenBuffers(1, &resources_.mDynamicIndexBufferId); }

// Only names are reserved here; storage comes with the first upload. The UI context has a
// pass-through buffer of its own because buffers are shared: an upload into the common one would
// replace vertices used by the background painting.
void MiraGLES2Context::createVertexBufferObjects() {
  glGenBuffers(1, &resources_.mClipBoundsVBO);
  resources_.mScreenBoundsVBOs.assign(1, 0);
  glGenBuffers(1, resources_.mScreenBoundsVBOs.data());
  glGenBuffers(1, &resources_.mLimitedPassThroughVBO);
  glGenBuffers(1, &limitedPassThroughVBOUIContext_);
}

void MiraGLES2Context::createOutputFrameBuffer() { outputFrameBuffer_ = std::make_unique<gpu::gpuFramebuffer>(); }

MiraGLES2Context::MiraGLES2Context() : transparencyStack_(std::make_unique<gpu::gpuRasterStack>()) {}

void MiraGLES2Context::activateQuadIndexBuffer() { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndexBufferId_); }

// `size` counts bytes, not floats: eight floats are 32. The buffer stays bound, so attribute
// pointers set next refer to it.
void MiraGLES2Context::activateLimitedPassThroughVBO_UIContext(uint32_t size, const float* data) {
  glBindBuffer(GL_ARRAY_BUFFER, limitedPassThroughVBOUIContext_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, GL_DYNAMIC_DRAW);
}

// ---- Render contexts ----

MiraGLES2RenderContext* MiraGLES2Context::acquireRenderContext() {
  // The resources, transparency stack and output framebuffer are lent, not copied, so render
  // contexts from this call share their state. Only the context and its draw state are new, and
  // only those are deleted by `releaseRenderContext`. Night mode is read at this moment.
  auto* context = new MiraGLES2RenderContext(&globals_, &resources_, QorApp::Get().getNightMode(), this,
                                             framebufferFetch_);
  context->setTransparencyStack(transparencyStack_.get());
  context->setOutputFrameBuffer(outputFrameBuffer_.get());
  context->setDrawState(new gpu::gpuDrawState(context));
  return context;
}

void MiraGLES2Context::releaseRenderContext(gpu::gpuRenderContext* context) {
  if (!context) return;
  // The draw state was made with a pointer to the context and is reached through it, so it goes
  // first.
  delete context->getDrawState();
  delete context;
  glFlush();
}

// Needs a context of the share group current, as it creates GL buffers. The result owns its
// resources and transparency stack and must go to `releaseTempRenderContext`; the plain release
// would leave both behind. `target` still belongs to the caller.
MiraGLES2RenderContext* MiraGLES2Context::acquireTempRenderContext(gpu::gpuFramebuffer* target) {
  auto resources = std::make_unique<gpu::gpuRenderResources>();
  resources->mQuadIndexBufferId = quadIndexBufferId_;
  glGenBuffers(1, &resources->mDynamicIndexBufferId);
  glGenBuffers(1, &resources->mClipBoundsVBO);
  resources->mScreenBoundsVBOs.assign(1, 0);
  glGenBuffers(1, resources->mScreenBoundsVBOs.data());
  glGenBuffers(1, &resources->mLimitedPassThroughVBO);
  createRenderingTextures(resources.get());
  auto* context = new MiraGLES2RenderContext(&globals_, resources.release(), QorApp::Get().getNightMode(), this,
                                             framebufferFetch_);
  context->setTransparencyStack(new gpu::gpuRasterStack());
  context->setOutputFrameBuffer(target);
  context->setDrawState(new gpu::gpuDrawState(context));
  return context;
}

void MiraGLES2Context::releaseTempRenderContext(gpu::gpuRenderContext* context) {
  if (!context) return;
  gpu::gpuRenderResources* resources = context->getRenderResources();
  // `resources_` is a member of this object and not a separate allocation, so it is not freed
  // here.
  if (resources && resources != &resources_) {
    // Its own buffers and textures go; the shared quad index buffer stays.
    std::vector<GLuint> buffers = {resources->mDynamicIndexBufferId, resources->mClipBoundsVBO,
                                   resources->mLimitedPassThroughVBO};
    buffers.insert(buffers.end(), resources->mScreenBoundsVBOs.begin(), resources->mScreenBoundsVBOs.end());
    std::erase(buffers, 0u);
    if (!buffers.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    for (auto* list : {&resources->mMultiColorTextures, &resources->mMultiOpacityTextures})
      for (gpu::gpuTexture2D* t : *list) delete t;
    delete resources;
  }
  delete context->getDrawState();
  // Deleted here, unlike in `releaseRenderContext`, because each temporary context was given its
  // own stack. Only contexts from `acquireTempRenderContext` may be passed in.
  delete context->getTransparencyStack();
  delete context;
  glFlush();
}

// ---- Tile textures ----

gpu::gpuTexture2D* MiraGLES2Context::allocateTextureForTile(const QorTileKey& key, const void* /*owner*/) {
  const int32_t w = key.mTileSize.width, h = key.mTileSize.height;
  if (MiraApp::isCVTextureRenderingEnabled()) {
    std::lock_guard<std::mutex> g(gScratchLock);
    // Tile type 0 uses slot 0, and types 1 or 5 would both use slot 1. A request of the same size
    // gets the same texture back; after 256 × 256, a request for 512 × 256 deletes the old one and
    // makes a new one. A caller must therefore be done with a scratch texture before the next tile
    // of that slot is asked for.
    gpu::gpuCVTexture2D*& scratch = gScratch[key.mTileType == 0 ? 0 : 1];
    if (scratch && scratch->GetWidth() == w && scratch->GetHeight() == h) return scratch;
    delete scratch;
    scratch = new gpu::gpuCVTexture2D(w, h, GL_RGBA);
    return scratch;
  }
  return new gpu::gpuTexture2D(w, h, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_RGBA, GL_RGBA,
                               nullptr);
}

void MiraGLES2Context::deallocateTextureForTile(const QorTileKey& /*key*/, gpu::gpuTexture2D* texture,
                                                const void* /*owner*/) {
  if (!texture) return;
  {
    std::lock_guard<std::mutex> g(gScratchLock);
    // Scratch textures stay for the next tile; only textures made for a single tile are deleted.
    if (texture == gScratch[0] || texture == gScratch[1]) return;
  }
  // A texture name can only be deleted with a context of its share group current.
  if (mira::gles::ShareGroupIsCurrent(bgContext_->shareGroup())) {
    delete texture;
    return;
  }
  // With no suitable context current here, the deletion is queued for the document thread, which
  // keeps the background context current.
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [texture] { delete texture; });
}

// ---- The animation yield ----

void MiraGLES2Context::initLockAndAddObserevers() {
  // A bare object that serves as the token for all four registrations, so the destructor can
  // remove them with one call.
  observer_ = mira::platform::make<mira::platform::Object>();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  auto set = [this](const mira::platform::Notification& n) { setUIState(n.name); };
  auto clear = [this](const mira::platform::Notification& n) { clearUIState(n.name); };
  center.addObserver(observer_.get(), MiraSideSwipeScrollViewConstants::notificationPageSwipeBegin(), nullptr, set);
  center.addObserver(observer_.get(), MiraSideSwipeScrollViewConstants::notificationDoubleTapBegin(), nullptr, set);
  center.addObserver(observer_.get(), MiraSideSwipeScrollViewConstants::notificationPageSwipeEnd(), nullptr, clear);
  center.addObserver(observer_.get(), MiraSideSwipeScrollViewConstants::notificationDoubleTapEnd(), nullptr, clear);
}

void MiraGLES2Context::setUIState(const std::string& name) {
  const int bit = name == MiraSideSwipeScrollViewConstants::notificationPageSwipeBegin()   ? kUIStatePageSwipe
                  : name == MiraSideSwipeScrollViewConstants::notificationDoubleTapBegin() ? kUIStateDoubleTap
                                                                                            : 0;
  // The lock's condition is 1 during an animation and 0 when idle. It is raised before the flag,
  // so a thread that sees the flag set waits on 1 and does not slip through on a stale 0. A second
  // gesture that starts during the first only adds its bit.
  if (uiStateFlags_.load(std::memory_order_acquire) == 0) {
    uiEventAnimationLock_.lock();
    uiEventAnimationLock_.unlockWithCondition(1);
  }
  uiStateFlags_.fetch_or(bit, std::memory_order_acq_rel);
}

void MiraGLES2Context::clearUIState(const std::string& name) {
  const int mask = name == MiraSideSwipeScrollViewConstants::notificationPageSwipeEnd()   ? ~kUIStatePageSwipe
                   : name == MiraSideSwipeScrollViewConstants::notificationDoubleTapEnd() ? ~kUIStateDoubleTap
                                                                                          : 0;
  // `fetch_and` returns the old flags, so the mask is applied again to get the new ones. If a
  // swipe and a double tap overlap, the end of the swipe leaves the double tap's bit and waiters
  // stay blocked; the end of the double tap gives 0 and lets them go on.
  if ((uiStateFlags_.fetch_and(mask, std::memory_order_acq_rel) & mask) == 0) {
    uiEventAnimationLock_.lock();
    uiEventAnimationLock_.unlockWithCondition(0);
  }
}

// Returns false at once when nothing animates, and true after a wait, whether the animation ended
// or the time ran out. With the clock at 100.0 and 0.5 seconds given, the wait ends at 100.5 at
// the latest.
bool MiraGLES2Context::YieldToAnimationWithTimeOut(double seconds) {
  // The UI thread must never wait for its own animations.
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (uiStateFlags_.load(std::memory_order_acquire) == 0) return false;
  const double limit = mira::platform::Clock::shared().now() + seconds;
  // Success means the lock is now held, and since only the wait was wanted it is given straight
  // back. After a timeout it is not held and must not be unlocked.
  if (uiEventAnimationLock_.lockWhenConditionBeforeDate(0, limit)) uiEventAnimationLock_.unlock();
  return true;
}

}  // namespace talvoreader
