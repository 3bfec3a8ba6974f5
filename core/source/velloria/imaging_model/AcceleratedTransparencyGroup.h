// The transparency group of GPU page drawing: its contents live in an offscreen GPU raster pushed
// on the render context's raster stack; elements are drawn into it by the painters themselves
// through the draw state, and a finished child group is drawn into its parent as a textured quad.
// AcceleratedAlphaSave limits a composite to an element's shape through the raster's clip mask.
// What the GPU path cannot draw throws gpu::GLES2UnimplementedException.
#pragma once

#include <memory>

#include "velloria/gpu/gpuElements.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/imaging_model/TransparencyGroup.h"

namespace gpu {
class gpuDrawState;
class gpuRenderContext;
class gpuTexture2D;
}  // namespace gpu

namespace velloria::imaging_model {

class AcceleratedTransparencyGroup final : public TransparencyGroup {
 public:
  // Creates the raster over `bounds` inside the raster on top of the context's stack (flushing
  // what was pending), refuses knockout groups, and pushes a valid raster.
  AcceleratedTransparencyGroup(gpu::gpuRenderContext* render_context, color::ColorSpaceRef color_space,
                               const DeviceRegion& bounds, const PlaneTriple& planes, const PixelLayout& layout,
                               TransparencyBackdrop* backdrop, bool isolated, bool knockout);
  ~AcceleratedTransparencyGroup() override;

  bool IsAccelerated() const override { return true; }
  // Neither exists on the GPU path (soft masks and blending backdrops are drawn on the CPU): asking
  // for one refuses the GPU drawing.
  RasterPainter* MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* cs,
                                     bool isolated_view) override;
  RasterPainter* MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) override;
  TransparencyGroup* CreateChildGroup(TransientHeap& heap, const DeviceRegion& region, const PlaneTriple& planes,
                                      color::ColorSpaceRef color_space, const PixelLayout& layout,
                                      TransparencyBackdrop* backdrop, bool isolated, bool knockout) override;
  RasterPainter* MakeBlendingBackdropPainter(const DeviceRegion& region) override;
  RasterPainter* MakeIsolatedBlendingBackdropPainter(const DeviceRegion& region) override;
  void CompositeGroup(const DeviceRegion& region, ClipRegion* clip, RasterPainter* shape, RasterPainter* mask,
                      TransparencyGroup* child, const Blender* blender) override;
  void Composite(const DeviceRegion& region, ClipRegion* clip, RasterPainter* shape, RasterPainter* mask,
                 RasterPainter* colour, const Blender* blender) override;

  gpu::gpuRaster& raster() { return *raster_; }
  // Flushes, pops the group's raster and draws it into the raster beneath with Normal blending (the
  // end of a page group, which has no parent group).
  void CompositeIntoParent();
  gpu::gpuRenderContext* render_context() const { return render_context_; }

  // The element kind of a composite: the first of shape 0, colour 1, shape 2, colour 3, shape 4;
  // 7 when none matches.
  static int32_t ElementKind(const RasterPainter* shape, const RasterPainter* colour);

 private:
  void CompositeInternal(int32_t kind, ClipRegion* clip, RasterPainter* shape, RasterPainter* mask,
                         RasterPainter* colour, const Blender* blender, gpu::gpuPaint& paint);

  gpu::gpuRenderContext* render_context_;
  std::unique_ptr<gpu::gpuRaster> raster_;
};

// The scope that limits a composite to a shape drawn on the GPU: the shape goes into the target
// raster's clip mask, and the previous clip mask comes back at the end.
class AcceleratedAlphaSave {
 public:
  AcceleratedAlphaSave(gpu::gpuRenderContext* render_context, RasterPainter* shape);
  ~AcceleratedAlphaSave();
  AcceleratedAlphaSave(const AcceleratedAlphaSave&) = delete;
  AcceleratedAlphaSave& operator=(const AcceleratedAlphaSave&) = delete;
  bool active() const { return shape_ != nullptr; }

 private:
  gpu::gpuRenderContext* render_context_;
  gpu::gpuDrawState* draw_state_;
  std::unique_ptr<gpu::gpuTexture2D> saved_;
  RasterPainter* shape_ = nullptr;
};

}  // namespace velloria::imaging_model
