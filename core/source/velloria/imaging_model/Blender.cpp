#include "velloria/imaging_model/Blender.h"

#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/imaging_model/OperationRasterPainter.h"
#include "velloria/gpu/gpuElements.h"

namespace velloria::imaging_model {

int32_t Blender::GetBlendMode(gpu::gpuPaint* paint) const {
  if (paint) paint->blendMode = mode_;
  return mode_;
}

RasterPainter* Blender::MakeBlendPainter(const DeviceRegion& region, const color::ColorSpace* cs,
                                         const GraphicXWalker& planes, RasterPainter* backdrop, RasterPainter* source,
                                         TransientHeap& heap) const {
  bool subtractive = false;
  int32_t components = 0;
  if (cs) {
    subtractive = cs->IsSubtractive();
    components = cs->components();
  } else if (planes.color) {
    const int32_t n = planes.color->geometry->channel_count;
    components = n < 0 ? 1 : n;
  }
  return imaging_model::MakeBlendPainter(heap, mode_, subtractive, components, region, planes, backdrop, source);
}

Blender* MakeBlender(int32_t mode, TransientHeap& heap) {
  if (mode < kBlendMultiply || mode > kBlendLuminosity) return nullptr;
  return NewRecord<Blender>(heap, mode);
}

}  // namespace velloria::imaging_model
