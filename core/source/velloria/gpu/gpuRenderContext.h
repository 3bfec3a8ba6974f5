// The render context a host's GPU surface hands to painting: the record through which one GPU paint
// (a tile, or a warm-up target) reaches GL. It carries the target bounds, the output framebuffer the
// page is finished into, the draw state that batches the page's elements, the raster stack whose top
// is the current target, the programs and the shared GL buffers. The engine reads and changes it
// through the accessors below and calls the drawing helpers; the page display implements the
// helpers over its GL context and hands the context out.
#pragma once

#include <cstdint>

namespace gpu {

class gpuDrawState;
class gpuFramebuffer;
class gpuProgram;
class gpuRasterStack;
class gpuTexture2D;
struct gpuGlobals;
struct gpuRenderResources;

// An integral rectangle in framebuffer pixels: x0, y0 inclusive, x1, y1 exclusive.
struct gpuIntRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t width() const { return x1 - x0; }
  int32_t height() const { return y1 - y0; }
};

class gpuRenderContext {
 public:
  // Bounds empty, no output framebuffer, draw state or raster stack, scales 1, target not
  // initialised.
  gpuRenderContext(gpuGlobals* globals, gpuRenderResources* resources, bool nightMode)
      : globals_(globals), resources_(resources), nightMode_(nightMode) {}
  virtual ~gpuRenderContext() = default;
  gpuRenderContext(const gpuRenderContext&) = delete;
  gpuRenderContext& operator=(const gpuRenderContext&) = delete;

  // --- Accessors (plain reads and writes) ---
  bool isNightMode() const { return nightMode_; }
  gpuGlobals* getGlobals() const { return globals_; }
  gpuRenderResources* getRenderResources() const { return resources_; }
  gpuRasterStack* getTransparencyStack() const { return transparencyStack_; }
  void setTransparencyStack(gpuRasterStack* stack) { transparencyStack_ = stack; }
  // The framebuffer the page is finished into; its colour texture gives the target's size.
  gpuFramebuffer* getOutputFrameBuffer() const { return outputFrameBuffer_; }
  void setOutputFrameBuffer(gpuFramebuffer* framebuffer) { outputFrameBuffer_ = framebuffer; }
  // The draw state is made by whoever acquires the context, and owned by them.
  gpuDrawState* getDrawState() const { return drawState_; }
  void setDrawState(gpuDrawState* drawState) { drawState_ = drawState; }
  const gpuIntRect& getBounds() const { return bounds_; }
  void setBounds(const gpuIntRect& bounds) { bounds_ = bounds; }
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  void setScale(float x, float y) { scaleX_ = x, scaleY_ = y; }
  // The target already holds pixels that painting must start from.
  bool isInitializedTarget() const { return initializedTarget_; }
  void setInitializedTarget(bool initialized) { initializedTarget_ = initialized; }
  gpuRenderContext* getSelf(void* /*ignored*/) { return this; }

  // --- Drawing helpers; all draw on the GL context current on the calling thread ---

  // Makes the top raster the draw state's target with `area`; when the target is initialised, the
  // raster starts with the output texture's pixels at (area.x0, area.y0).
  virtual void updateTarget(const gpuIntRect& area) = 0;
  // Draws the draw state's batched vertices into the top raster with `program`.
  virtual void setupViewportAndMatrices(gpuProgram* program) = 0;
  // Copies the source framebuffer's region at (sourceX, sourceY) into `destination` at (x, y).
  virtual void copyTextureRegion(gpuFramebuffer& source, gpuTexture2D& destination, int32_t x, int32_t y,
                                 int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) = 0;
  // Draws the region of `texture` at (sourceX, sourceY), of the destination's size, into `target`
  // at (x, y) with the display program. Positions are framebuffer pixels normalised by the bounds'
  // size; texture coordinates are texels divided by (textureWidth, textureHeight).
  virtual void drawTextureQuad(gpuTexture2D& texture, gpuFramebuffer& target, float sourceX, float sourceY,
                               float textureWidth, float textureHeight, float x, float y, float width, float height,
                               bool nightMode) = 0;
  // The whole texture into the rectangle, night mode off.
  virtual void drawTexture(gpuTexture2D& texture, gpuFramebuffer& target, float x, float y, float width,
                           float height) = 0;
  // In night mode, turns the output's region into night-mode gray; then binds the top raster's
  // framebuffer.
  virtual void resolveToOutput(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // Composites the draw state's target raster into the output framebuffer over white (with `blend`
  // blending it over, else replacing), in night mode when the context is.
  virtual void finishPage(bool blend) = 0;
  // Called at the start of every flush with something to draw: lets running interface animations
  // go first on slow devices (at most half a second). Answers whether it waited.
  virtual bool yieldToAnimation() = 0;
  // A context for painting apart from this one: the same programs, resources, night mode and
  // bounds, no output framebuffer, raster stack or draw state (the caller gives it its own).
  // Owned by the caller, who deletes it.
  virtual gpuRenderContext* newScopedContext() = 0;

 protected:
  gpuIntRect bounds_;
  gpuFramebuffer* outputFrameBuffer_ = nullptr;
  gpuDrawState* drawState_ = nullptr;
  gpuRasterStack* transparencyStack_ = nullptr;
  float scaleX_ = 1.0f;
  float scaleY_ = 1.0f;
  gpuGlobals* globals_ = nullptr;
  gpuRenderResources* resources_ = nullptr;
  bool nightMode_ = false;
  bool initializedTarget_ = false;
};

}  // namespace gpu
