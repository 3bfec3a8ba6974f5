/*
 * Lays out a scratch pixel buffer over a rectangle and clears it on request.
 */
#include "velloria/imaging_model/PixelBuffer.h"

#include <cstring>

namespace velloria::imaging_model {

void PixelBuffer::Reset(TransientHeap& heap, const IntRect& rect, const PixelLayout& layout, bool clear) {
  PixelLayout l = layout;
  l.kind = 0;
  raster_.rect = rect;
  raster_.storage_heap = &heap;
  raster_.constant_one = ConstantOnePlane();
  used_ = Raster::AllocateInterleaved(raster_, heap, l);
  // Only the laid-out bytes are cleared; any capacity beyond them keeps older contents.
  if (clear && raster_.storage && used_) std::memset(raster_.storage, 0, used_);
}

}  // namespace velloria::imaging_model
