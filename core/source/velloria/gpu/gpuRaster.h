// Offscreen rasters: an RGBA texture with a framebuffer at a device position, into which a
// transparency group (or another offscreen drawing) is drawn before it is composited into its
// parent; with the raster's clip mask, its backdrop copy for shader blending and the accumulated
// alpha of its non-isolated ancestors. The raster stack holds the current targets, the top one
// being where the draw state draws.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace gpu {

class gpuDrawState;
class gpuFramebuffer;
class gpuRenderContext;
class gpuTexture2D;
struct gpuPaint;

class gpuRaster {
 public:
  // Flushes the context's draw state first (pending elements belong to the previous target); an
  // empty raster (width or height 0) has no texture. A size the GL cannot hold is refused with
  // GLES2UnimplementedException, so the page is drawn on the CPU.
  gpuRaster(gpuRenderContext* renderContext, gpuRaster* parent, int32_t x, int32_t y, int32_t width, int32_t height,
            bool isolated);
  ~gpuRaster();
  gpuRaster(const gpuRaster&) = delete;
  gpuRaster& operator=(const gpuRaster&) = delete;

  bool IsValid() const { return width_ != 0 && height_ != 0; }
  void BindFramebuffer() const;
  int32_t TextureWidth() const { return textureWidth_; }
  int32_t TextureHeight() const { return textureHeight_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t X() const { return x_; }
  int32_t Y() const { return y_; }
  // x0, y0, x1, y1.
  const int32_t* DeviceBounds() const { return bounds_; }
  bool IsIsolated() const { return isolated_; }
  gpuRaster* Parent() const { return parent_; }
  gpuFramebuffer* Framebuffer() const { return framebuffer_.get(); }
  gpuTexture2D* Texture() const { return texture_.get(); }

  bool HasClipMask() const { return clipMask_ != nullptr; }
  gpuFramebuffer* ClipMaskFramebuffer() const { return clipMask_ ? clipMask_->framebuffer.get() : nullptr; }
  bool ClipMaskHoldsClip() const { return clipHoldsClip_; }
  void SetClipMaskHoldsClip(bool holds) { clipHoldsClip_ = holds; }

  // Called by the stack's Push: an isolated raster is cleared to transparent, a non-isolated one
  // takes its parent's colours under it with alpha 0.
  void InitializeContent(gpuRenderContext* renderContext);
  // Draws the raster as a group quad into the current target through the draw state.
  void Composite(gpuRenderContext* renderContext, gpuPaint& paint);
  void CompositeToFramebuffer(gpuRenderContext* renderContext, gpuFramebuffer& framebuffer, int32_t x, int32_t y,
                              bool blend, bool nightMode);
  void BlitToFramebuffer(gpuRenderContext* renderContext, gpuTexture2D& texture, int32_t x, int32_t y, bool nightMode);
  // A new linear-filtered RGBA texture of the raster's pixels; the caller owns it.
  std::unique_ptr<gpuTexture2D> CopyToTexture(gpuRenderContext* renderContext);
  // Takes back the backdrop colours a non-isolated raster started with:
  // colour −= parent colour × (1 − alpha).
  void RemoveBackdrop(gpuRenderContext* renderContext);
  // Paints the raster in one colour under its own alpha: colour = rgb × alpha, alpha kept (the
  // coverage of an uncoloured pattern cell taking the pattern's colour).
  void FillColorUnderAlpha(gpuRenderContext* renderContext, const uint8_t rgb[3]);
  gpuTexture2D* CopyBackdropTexture(gpuRenderContext* renderContext, bool clipEnabled, const int32_t clip[4]);
  gpuTexture2D* BuildBackdropAlphaTexture(gpuRenderContext* renderContext);
  gpuTexture2D* BackdropAlphaTexture() const { return backdropAlpha_.get(); }

  // Returns the current clip mask's alpha as a texture (or null when there was none, a fresh mask
  // then being started); SetClipFromTexture puts such a texture back, null retiring the mask.
  std::unique_ptr<gpuTexture2D> SaveClipMask(gpuRenderContext* renderContext);
  void SetClipFromTexture(gpuRenderContext* renderContext, gpuTexture2D* texture);

 private:
  struct Target {
    std::unique_ptr<gpuTexture2D> texture;
    std::unique_ptr<gpuFramebuffer> framebuffer;
    ~Target();
  };
  std::unique_ptr<Target> NewTarget() const;

  std::unique_ptr<gpuTexture2D> texture_;
  std::unique_ptr<gpuFramebuffer> framebuffer_;
  std::unique_ptr<Target> clipMask_;
  std::unique_ptr<Target> spareClipMask_;
  bool clipHoldsClip_ = false;
  std::unique_ptr<gpuTexture2D> backdropAlpha_;
  std::unique_ptr<gpuTexture2D> backdropCopy_;
  gpuRaster* parent_;
  int32_t textureWidth_, textureHeight_;
  int32_t width_, height_;
  int32_t x_, y_;
  int32_t bounds_[4];
  bool isolated_;
};

class gpuRasterStack {
 public:
  gpuRasterStack() = default;
  ~gpuRasterStack() = default;
  gpuRasterStack(const gpuRasterStack&) = delete;
  gpuRasterStack& operator=(const gpuRasterStack&) = delete;

  // Appends, binds the raster's framebuffer and initialises its content.
  void Push(gpuRenderContext* renderContext, gpuRaster* raster);
  // Removes the top; binds the new top's framebuffer when there is one.
  void Pop();
  gpuRaster* Top() const { return rasters_.empty() ? nullptr : rasters_.back(); }
  size_t Size() const { return rasters_.size(); }

 private:
  std::deque<gpuRaster*> rasters_;
};

// Renders into a separate render context sharing the current one's programs, resources and
// texture caches: the current context's draw state is flushed, and the handle points at the new
// context until the scope ends.
class gpuRenderContextScope {
 public:
  explicit gpuRenderContextScope(gpuRenderContext** handle);
  ~gpuRenderContextScope();
  gpuRenderContextScope(const gpuRenderContextScope&) = delete;
  gpuRenderContextScope& operator=(const gpuRenderContextScope&) = delete;

 private:
  gpuRenderContext** handle_;
  gpuRenderContext* previous_;
  std::unique_ptr<gpuRenderContext> current_;
  std::unique_ptr<gpuRasterStack> stack_;
  std::unique_ptr<gpuDrawState> drawState_;
};

}  // namespace gpu
