#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"

#include <cmath>

#include "velloria/imaging_model/Blitter.h"

namespace velloria::imaging_model {

namespace {

GenericRasterXWalker* MakeWalker(TransientHeap& heap, const PlaneRef* p) {
  return p ? NewRecord<GenericRasterXWalker>(heap, GenericRasterXWalker::FromPlane(*p)) : nullptr;
}

}  // namespace

FastPixelBufferRasterPainter::FastPixelBufferRasterPainter(const PlaneRef* shape, const PlaneRef* alpha,
                                                           const PlaneRef* color, TransientHeap& heap) {
  RollbackMark mark(heap);
  entry.shape = MakeWalker(heap, shape);
  entry.alpha = MakeWalker(heap, alpha);
  entry.color = MakeWalker(heap, color);
  mark.Keep();
  plane_set_count = 1;
  plane_sets = &entry;
  flags = kPainterSingleSet | kPainterNoAttach;
  full_shape = entry.shape && IsConstantOne(entry.shape->data) ? 1 : 0;
  full_alpha = entry.alpha && IsConstantOne(entry.alpha->data) ? 1 : 0;
  current_set = 0;
}

FastPixelBufferRasterPainter* FastPixelBufferRasterPainter::CreateConstantOpacity(const DeviceRegion&, float alpha,
                                                                                  TransientHeap& heap) {
  const float a = std::isnan(alpha) ? 0.0f : std::fmin(std::fmax(alpha, 0.0f), 1.0f);
  const auto v = static_cast<uint8_t>(std::floor(a * 255.0f));
  RollbackMark mark(heap);
  const PlaneRef* alpha_plane = &ConstantOnePlane();
  if (v != 255) {
    auto* byte = static_cast<uint8_t*>(heap.Allocate(1, 32));
    *byte = v;
    alpha_plane = NewRecord<PlaneRef>(heap, PlaneRef{&UnboundedOrigin(), &ConstantPlaneGeometry(), byte, 0});
  }
  auto* painter = new (heap.Allocate(sizeof(FastPixelBufferRasterPainter), alignof(FastPixelBufferRasterPainter)))
      FastPixelBufferRasterPainter(&ConstantOnePlane(), alpha_plane, nullptr, heap);
  mark.Keep();
  return painter;
}

void FastPixelBufferRasterPainter::Attach(BlitContext& context) {
  for (GenericRasterXWalker* w : {entry.shape, entry.alpha, entry.color})
    if (w && w->geometry->row_stride != 0) context.raster_walkers.PushBackGrowBy(w, 11);
}

}  // namespace velloria::imaging_model
