// The page display's one OpenGL ES 2 owner: the document thread's and the UI thread's contexts in
// one share group, the shader programs, the GL buffers and helper textures every render context
// shares, the output framebuffer tiles are painted through, the scratch textures of pixel-buffer
// tiles, and the lock through which the document thread lets page swipes and double-tap zooms run
// first. It exists only when GPU rendering is supported; when a context cannot be made or made
// current, or a program does not build, there is none and GPU rendering is off for the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Locks.h"
#include "platform/foundation/Object.h"
#include "velloria/gpu/gpuGlobals.h"
#include "velloria/gpu/gpuRenderResources.h"

namespace mira::gles {
class GLContext;
}
namespace gpu {
class gpuFramebuffer;
class gpuRenderContext;
class gpuProgram;
class gpuRasterStack;
class gpuTexture2D;
}  // namespace gpu

namespace talvoreader {

struct QorTileKey;
class MiraGLES2RenderContext;

class MiraGLES2Context {
 public:
  // Running interface animations (uiStateFlags).
  static constexpr int kUIStatePageSwipe = 1;
  static constexpr int kUIStateDoubleTap = 2;

  // The one context, made on first use (on the UI thread at launch); null when GPU rendering is not
  // supported or the context could not be made.
  static MiraGLES2Context* sharedInstance();
  // A context of its own, initialised on the calling thread (which keeps the UI context current);
  // with `adoptOnDocumentThread` the document thread is asked to make the background context
  // current. Null when a context or a program cannot be made. sharedInstance makes one this way.
  static std::unique_ptr<MiraGLES2Context> create(bool adoptOnDocumentThread);
  ~MiraGLES2Context();
  MiraGLES2Context(const MiraGLES2Context&) = delete;
  MiraGLES2Context& operator=(const MiraGLES2Context&) = delete;

  mira::gles::GLContext& uiContext() { return *uiContext_; }
  mira::gles::GLContext& bgContext() { return *bgContext_; }
  gpu::gpuGlobals* gpuGlobals() { return &globals_; }
  gpu::gpuRenderResources* renderResources() { return &resources_; }
  gpu::gpuFramebuffer* outputFrameBuffer() { return outputFrameBuffer_.get(); }
  // The raster stack every render context of acquireRenderContext paints on.
  gpu::gpuRasterStack* transparencyStack() { return transparencyStack_.get(); }
  uint32_t quadIndexBufferId() const { return quadIndexBufferId_; }
  uint32_t limitedPassThroughVBO_UIContext() const { return limitedPassThroughVBOUIContext_; }
  bool bootstrapDone() const { return bootstrapDone_.load(std::memory_order_acquire); }

  // Render contexts for GPU paints on the document thread. A context from acquireRenderContext
  // paints through the shared resources and output framebuffer, in the application's night mode;
  // one from acquireTempRenderContext has buffers, rendering textures and a raster stack of its own
  // (sharing only the quad index buffer) and paints into `target`. The caller gives each back.
  MiraGLES2RenderContext* acquireRenderContext();
  void releaseRenderContext(gpu::gpuRenderContext* context);
  MiraGLES2RenderContext* acquireTempRenderContext(gpu::gpuFramebuffer* target);
  void releaseTempRenderContext(gpu::gpuRenderContext* context);
  // Whether the programs read the framebuffer themselves (framebuffer fetch).
  bool framebufferFetch() const { return framebufferFetch_; }

  // For the GL render views on the UI context. The UI thread draws with a display program of its
  // own: a program object keeps the uniforms it looked up and the attributes it enabled, and the
  // document thread's quads use the one in gpuGlobals.
  gpu::gpuProgram* displayProgram_UIContext() { return uiDisplayProgram_; }
  void activateQuadIndexBuffer();
  void activateLimitedPassThroughVBO_UIContext(uint32_t size, const float* data);

  // A texture for a tile of the key's size: the scratch texture of the key's tile type when
  // pixel-buffer tiles are on (replaced when another size is asked), else a texture of its own.
  gpu::gpuTexture2D* allocateTextureForTile(const QorTileKey& key, const void* owner);
  // Deletes a tile's own texture, at once when a context of this share group is current on the
  // calling thread, else on the document thread; scratch textures stay.
  void deallocateTextureForTile(const QorTileKey& key, gpu::gpuTexture2D* texture, const void* owner);

  // The animation yield: the notification handlers keep the running animations, and the document
  // thread waits (at most `seconds`) for them to end. Answers whether anything was running; on the
  // UI thread it is a consistency stop.
  void setUIState(const std::string& notificationName);
  void clearUIState(const std::string& notificationName);
  bool YieldToAnimationWithTimeOut(double seconds);
  int uiStateFlags() const { return uiStateFlags_.load(std::memory_order_acquire); }
  // The condition of the yield lock: 0 idle, 1 animating.
  int uiEventAnimationCondition() { return uiEventAnimationLock_.condition(); }

  // The shader programs, built with a context of the share group current. `loadShaders` fills the
  // eight programs the page display and the GPU renderer draw with (reading the backdrop through
  // framebuffer fetch when `framebufferFetch`; the one-argument form asks the GL); a shader that
  // does not compile or a program that does not link raises the GPU renderer's engine error, the
  // programs made before it staying in place. `unloadShaders` deletes every program and may be
  // called again.
  static bool loadShaders(gpu::gpuGlobals& globals);
  static bool loadShaders(gpu::gpuGlobals& globals, bool framebufferFetch);
  static bool unloadShaders(gpu::gpuGlobals& globals);
  // A new display program (position and texture position; "backdropTexture", "nightMode").
  static gpu::gpuProgram* makeDisplayProgram();
  // Deletes a program with its shader pair and shaders and clears the field; a null field is left.
  static bool deleteProgram(gpu::gpuProgram** program);
  // Appends to `str` the blend-mode blocks of a deferred-blend level: 1 the simple separable modes,
  // 2 the piecewise ones, 3 the non-separable ones, 0 or below all sixteen.
  static void prepareBlendStrForLevel(int level, std::string* str);

  // Draws throw-away elements into a 32 x 32 target through a temporary render context, so that the
  // driver has finished compiling before the first page: text and image quads in a group composited
  // with a blend mode (on the document thread when it adopts the background context). With
  // `prewarming` the draw state is told it is warming. Answers whether everything was drawn; what
  // the GPU path cannot draw is left to first use.
  bool prewarmShadersPart2(bool prewarming);
  // The first warming step, while the context sets itself up: a black triangle path with the
  // Overlay blend mode, through the path program with shader blending.
  bool prewarmShadersPart1(bool prewarming);

  // Quads of the shared quad index buffer.
  static constexpr int kQuadCount = 10240;

 private:
  MiraGLES2Context();
  bool initializeContext(bool adoptOnDocumentThread);
  void initLockAndAddObserevers();
  void createRenderingTextures(gpu::gpuRenderResources* resources);
  void createQuadIndexBuffer();
  void createDynamicIndexBuffer();
  void createVertexBufferObjects();
  void createOutputFrameBuffer();
  void releaseGLObjects();
  bool prewarm(bool prewarming, const std::function<void(MiraGLES2RenderContext&)>& draw);

  gpu::gpuGlobals globals_;
  gpu::gpuRenderResources resources_;
  std::atomic<bool> bootstrapDone_{false};
  bool adopted_ = false;
  bool framebufferFetch_ = false;
  std::unique_ptr<mira::gles::GLContext> uiContext_;
  std::unique_ptr<mira::gles::GLContext> bgContext_;
  mira::platform::ConditionLock uiEventAnimationLock_{0};
  uint32_t quadIndexBufferId_ = 0;
  uint32_t limitedPassThroughVBOUIContext_ = 0;
  gpu::gpuProgram* uiDisplayProgram_ = nullptr;
  std::unique_ptr<gpu::gpuFramebuffer> outputFrameBuffer_;
  std::unique_ptr<gpu::gpuRasterStack> transparencyStack_;
  std::atomic<int> uiStateFlags_{0};
  mira::platform::Ref<mira::platform::Object> observer_;
};

}  // namespace talvoreader
