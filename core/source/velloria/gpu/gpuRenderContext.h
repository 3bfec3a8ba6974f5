// The render context a host's GPU surface hands to painting: what painting asks of it. The page
// display implements it over its texture tiles; painting only calls these accessors.
#pragma once

#include <cstdint>

namespace gpu {

// The draw state is the GPU renderer's: painting gives it the document's texture caches.
class gpuDrawState;
class gpuFramebuffer;
class gpuTexture2D;

class gpuRenderContext {
 public:
  // Draws the texture region (sx0, sy0)-(sx1, sy1) into the framebuffer region (dx0, dy0)-(dx1, dy1)
  // with the display program.
  virtual void drawTextureQuad(gpuTexture2D& texture, float sx0, float sy0, float sx1, float sy1, gpuFramebuffer& target,
                               float dx0, float dy0, float dx1, float dy1, bool nightMode) = 0;
  // Composites the draw state's result into the output framebuffer; `pageContent` tells whether the
  // paint drew page content.
  virtual void finishPage(bool pageContent) = 0;
  virtual gpuDrawState& getDrawState() = 0;
  // The framebuffer the context renders into (its texture gives the target's size).
  virtual gpuFramebuffer* getOutputFrameBuffer() = 0;
  virtual bool isNightMode() const = 0;
  // The target rectangle of the drawing in progress, in view pixels.
  virtual void updateTarget(int32_t xMin, int32_t yMin, int32_t xMax, int32_t yMax) = 0;

 protected:
  ~gpuRenderContext() = default;
};

}  // namespace gpu
