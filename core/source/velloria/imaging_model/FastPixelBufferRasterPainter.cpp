/*
 * Wraps up to three existing planes in walkers so that operation painters can read them in place.
 * For blits, Attach hands over the walkers whose data changes by row. The GPU composite calls read
 * the same walkers but accept only planes constant in x and y, and pass everything else to
 * RefuseOnGpu.
 */
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"

#include <cmath>

#include "velloria/gpu/gpuElements.h"
#include "velloria/imaging_model/Blitter.h"

namespace velloria::imaging_model {

namespace {

// The one byte of channel `c` of a plane constant in x and y, or null when the plane varies.
const uint8_t* ConstantByte(const GenericRasterXWalker* w, int32_t c = 0) {
  if (!w || w->no_storage || !w->data || !w->geometry) return nullptr;
  if (w->geometry->x_step != 0 || w->geometry->row_stride != 0) return nullptr;
  return w->data + w->geometry->first_offset + static_cast<intptr_t>(c) * w->geometry->channel_step;
}

// A plane that varies is not full here, even if each of its bytes happens to be 255.
bool FullOrAbsent(const GenericRasterXWalker* w) {
  if (!w) return true;
  const uint8_t* b = ConstantByte(w);
  return b && *b == 255;
}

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
  // plane_sets points into this object, so a copied painter would still refer to the original's
  // entry.
  plane_sets = &entry;
  flags = kPainterSingleSet | kPainterNoAttach;
  // An absent plane leaves its flag at 0, whereas FullOrAbsent counts absence as full.
  full_shape = entry.shape && IsConstantOne(entry.shape->data) ? 1 : 0;
  full_alpha = entry.alpha && IsConstantOne(entry.alpha->data) ? 1 : 0;
  current_set = 0;
}

FastPixelBufferRasterPainter* FastPixelBufferRasterPainter::CreateConstantOpacity(const DeviceRegion&, float alpha,
                                                                                  TransientHeap& heap) {
  const float a = std::isnan(alpha) ? 0.0f : std::fmin(std::fmax(alpha, 0.0f), 1.0f);
  // Flooring means 0.5 gives floor(127.5) = 127, and only an alpha of 1 reaches 255, which shares
  // the constant-one plane instead of allocating a byte.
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

void FastPixelBufferRasterPainter::CompositeClip(gpu::gpuDrawState*, gpu::gpuPaint*) {
  if (!FullOrAbsent(entry.shape) || !FullOrAbsent(entry.alpha)) RefuseOnGpu("CompositeClip - coverage raster on the GPU");
}

void FastPixelBufferRasterPainter::CompositeMask(gpu::gpuDrawState*, gpu::gpuPaint* paint) {
  if (!FullOrAbsent(entry.shape)) RefuseOnGpu("CompositeMask - soft mask on the GPU");
  if (!entry.alpha) return;
  const uint8_t* a = ConstantByte(entry.alpha);
  // The dereference below relies on RefuseOnGpu not returning.
  if (!a) RefuseOnGpu("CompositeMask - soft mask on the GPU");
  if (paint) {
    // Rounded division by 255 without a divide: opacity 128 and mask 127 give x = 16384, then
    // (16384 + 64) >> 8 = 64, where 16256 / 255 is 63.75.
    const uint32_t x = uint32_t{paint->opacity} * *a + 128;
    paint->opacity = static_cast<uint8_t>((x + (x >> 8)) >> 8);
  }
}

void FastPixelBufferRasterPainter::CompositeColor(gpu::gpuDrawState*, gpu::gpuPaint* paint) {
  if (!FullOrAbsent(entry.shape) || !FullOrAbsent(entry.alpha) || !entry.color)
    RefuseOnGpu("CompositeColor - colour raster on the GPU");
  const int32_t n = entry.color->geometry ? entry.color->geometry->channel_count : 0;
  const uint8_t* c0 = ConstantByte(entry.color, 0);
  if (!c0 || (n != 1 && n != 3)) RefuseOnGpu("CompositeColor - colour raster on the GPU");
  // The checks come first, so a call without a paint still refuses an unsuitable colour.
  if (!paint) return;
  if (n == 1) {
    paint->SetColor(*c0, *c0, *c0);
  } else {
    // Constancy does not depend on the channel, so once c0 is non-null these two are as well.
    paint->SetColor(*c0, *ConstantByte(entry.color, 1), *ConstantByte(entry.color, 2));
  }
}

}  // namespace velloria::imaging_model
