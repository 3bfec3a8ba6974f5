// The page display's render context: one GPU paint of a tile (or a warm-up target) reaching GL
// through the page display's programs and buffers. Made and deleted by MiraGLES2Context; the engine
// draws through it. All helpers draw on the GL context current on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "velloria/gpu/gpuRenderContext.h"

namespace mira::platform {
struct DeviceProfile;
}

namespace gpu {
class gpuRaster;
}

namespace talvoreader {

class MiraGLES2Context;

class MiraGLES2RenderContext : public gpu::gpuRenderContext {
 public:
  // `owner` is the context whose animation lock the yield waits on (null: never waits);
  // `framebufferFetch` tells whether the night-mode program reads the framebuffer itself.
  MiraGLES2RenderContext(gpu::gpuGlobals* globals, gpu::gpuRenderResources* resources, bool nightMode,
                         MiraGLES2Context* owner, bool framebufferFetch);

  void updateTarget(const gpu::gpuIntRect& area) override;
  void setupViewportAndMatrices(gpu::gpuProgram* program) override;
  void copyTextureRegion(gpu::gpuFramebuffer& source, gpu::gpuTexture2D& destination, int32_t x, int32_t y,
                         int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) override;
  void drawTextureQuad(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float sourceX, float sourceY,
                       float textureWidth, float textureHeight, float x, float y, float width, float height,
                       bool nightMode) override;
  void drawTexture(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float x, float y, float width,
                   float height) override;
  void resolveToOutput(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void finishPage(bool blend) override;
  bool yieldToAnimation() override;
  gpu::gpuRenderContext* newScopedContext() override;

  // Draws the rectangle into the bound framebuffer with the night-mode program: from `texture`
  // (u, v from 0 to 1) when the program samples one, else from the framebuffer itself.
  void drawNightModeQuad(gpu::gpuTexture2D* texture, float x, float y, float width, float height);

  bool framebufferFetch() const { return framebufferFetch_; }
  // Whether painting on this device lets interface animations go first: phones of the old models
  // (iPhones numbered below 4, iPods below 5).
  static bool yieldsOnDevice(const mira::platform::DeviceProfile& device);
  static bool isOldModel(std::string_view model);

 protected:
  // The temporary framebuffer copyTextureRegion draws through; raises engine error 1 when it is
  // incomplete.
  virtual std::unique_ptr<gpu::gpuFramebuffer> makeCopyFramebuffer(gpu::gpuTexture2D& destination);

 private:
  // Uploads the quad's vertices into the pass-through buffer and draws the strip with `program`.
  void drawStrip(gpu::gpuProgram& program, const float* vertices, int floatsPerVertex);
  void bindTopRaster();
  gpu::gpuRaster& topRaster() const;

  MiraGLES2Context* owner_ = nullptr;
  bool framebufferFetch_ = false;
};

}  // namespace talvoreader
