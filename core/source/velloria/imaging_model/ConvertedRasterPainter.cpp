/*
 * Wraps a source painter and forwards each span request to it, then converts the colour pixels of
 * the span it returns. The converted sets borrow the source's shape and alpha pointers but share
 * one colour walker, so a span's colour holds only until the next SetXImpl call. The source must
 * outlive this painter, which keeps a plain pointer to it.
 */
#include "velloria/imaging_model/ConvertedRasterPainter.h"

#include <algorithm>

#include "velloria/imaging_model/Blitter.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

ConvertedRasterPainter::ConvertedRasterPainter(TransientHeap& heap, const DeviceRegion& region, RasterPainter* source,
                                               const color::ColorSpace& from, const color::ColorSpace& to)
    : source_(source), extent_(region.rect) {
  if (!source || source->plane_set_count <= 0)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "converted painter: source without planes");
  converter_ = from.MakeByteConverter(to, 1, 1, false);
  if (!converter_) ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "converted painter: no converter");
  to_components_ = to.components();
  if (to_components_ <= 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "converted painter: empty space");
  // One row, channel 0 in the last colour byte (three components give B, G, R of a 4-byte pixel).
  PixelLayout layout;
  layout.color_count = to_components_;
  // Four components, for example, take bytes 0 to 3 with channel 0 in byte 3, while three leave
  // byte 0 unused.
  layout.pixel_size = to_components_ == 3 ? 4 : to_components_;
  layout.first_color_offset = to_components_ == 3 ? 1 : 0;
  layout.reversed = 1;
  layout.constant_y = 1;
  layout.color_present = 1;
  buffer_ = Raster::Create(heap, heap, extent_, layout);
  colour_ = NewRecord<GenericRasterXWalker>(heap, GenericRasterXWalker::FromPlane(*buffer_->stored.color));
  const int32_t n = source->plane_set_count;
  plane_sets = NewArray<GraphicXWalker>(heap, static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    plane_sets[i] = GraphicXWalker{source->plane_sets[i].shape, source->plane_sets[i].alpha, colour_};
  plane_set_count = n;
  bounds = source->bounds;
  flags = kPainterNoAttach;
  if (n == 1) {
    full_shape = source->full_shape;
    full_alpha = source->full_alpha;
  }
}

int32_t ConvertedRasterPainter::SetXImpl(int32_t x0, int32_t x1) {
  // The buffer has pixels only for the extent, so a start outside it is an error, while a far end
  // is merely clamped: with extent 10 to 20, a request for 15 to 30 asks the source for 15 to 20.
  if (x0 < extent_.x0 || x0 >= extent_.x1)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "converted painter: span outside its region");
  const int32_t end = source_->SetXImpl(x0, std::min(x1, extent_.x1));
  // Read after the source's call, which may switch the set for this span.
  const int32_t k = source_->current_set;
  if (k < 0 || k >= source_->plane_set_count)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "converted painter: unknown plane set");
  current_set = k;
  const GenericRasterXWalker* src = source_->plane_sets[k].color;
  if (!src) return end;
  const ptrdiff_t src_step = src->geometry->channel_step;
  const ptrdiff_t dst_step = colour_->geometry->channel_step;
  for (int32_t x = x0; x < end; ++x) converter_->Convert(colour_->Pixel(x), dst_step, src->Pixel(x), src_step);
  return end;
}

void ConvertedRasterPainter::Attach(BlitContext& context) {
  // The source's own context pointer serves as the guard, so a repeated Attach does nothing until
  // Detach clears it.
  if (!source_->attached_context) {
    source_->attached_context = &context;
    source_->Attach(context);
  }
}

void ConvertedRasterPainter::Detach() {
  if (source_->attached_context) {
    source_->Detach();
    source_->attached_context = nullptr;
  }
}

}  // namespace velloria::imaging_model
