// The blend mode of one painted element: builds, for the group it is composited into, the painter
// that blends the element's colour with what lies beneath (first input the backdrop, second the
// source). Normal has no blender.
#pragma once

#include <cstdint>

#include "velloria/color/ColorSpace.h"
#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

class Blender {
 public:
  explicit Blender(int32_t mode) : mode_(mode) {}

  // The mode code (1..15), also written into `paint` when one is given.
  int32_t GetBlendMode(gpu::gpuPaint* paint = nullptr) const;
  // The blend painter over `region` writing into `planes` (scratch walkers made by the group).
  // The space's subtractive answer and component count choose the operation (engine error 2 for
  // a non-separable mode on a space it cannot blend); without a space the colour plane's channel
  // count is taken, additive.
  RasterPainter* MakeBlendPainter(const DeviceRegion& region, const color::ColorSpace* color_space,
                                  const GraphicXWalker& planes, RasterPainter* backdrop, RasterPainter* source,
                                  TransientHeap& heap = velloria::CurrentTransientHeap()) const;

 private:
  int32_t mode_;
};

// The blender of a blend-mode code, made in `heap` (trivially destructible, no clean-up); none
// for 0 (Normal) and for codes outside 1..15.
Blender* MakeBlender(int32_t mode, TransientHeap& heap = velloria::CurrentTransientHeap());

}  // namespace velloria::imaging_model
