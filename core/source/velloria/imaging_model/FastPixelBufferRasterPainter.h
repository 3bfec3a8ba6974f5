// A painter over planes that already exist (a raster, a one-pixel colour, a constant opacity): its
// single entry is the planes themselves, so operation painters read them in place. It is static:
// only planes that vary by row are stepped, by the blit context.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

class FastPixelBufferRasterPainter final : public RasterPainter {
 public:
  // Any plane may be null (absent). The walkers are made in `heap`; the planes are not owned.
  FastPixelBufferRasterPainter(const PlaneRef* shape, const PlaneRef* alpha, const PlaneRef* color,
                               TransientHeap& heap = velloria::CurrentTransientHeap());

  // Full coverage with a constant opacity of floor(alpha x 255) (alpha clamped to 0..1); no colour.
  static FastPixelBufferRasterPainter* CreateConstantOpacity(const DeviceRegion& region, float alpha,
                                                             TransientHeap& heap = velloria::CurrentTransientHeap());

  void SetYImpl(int32_t) override {}
  void IncrementYImpl() override {}
  int32_t SetXImpl(int32_t, int32_t x1) override { return x1; }
  // Joins the walkers that move by row (shape, alpha, colour order); never the painter itself.
  void Attach(BlitContext& context) override;
  // On the GPU only constant planes draw: full coverage as the shape, a constant opacity as the
  // mask (multiplied into the paint's opacity), a constant gray or RGB colour as the colour.
  void CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;
  void CompositeMask(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;
  void CompositeColor(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;

  GraphicXWalker entry;
};

}  // namespace velloria::imaging_model
