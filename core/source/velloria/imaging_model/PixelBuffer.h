// A reusable interleaved pixel buffer (the painters' scratch rows): laid out over a rectangle,
// its storage kept when large enough and grown in a transient heap otherwise.
#pragma once

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"

namespace velloria::imaging_model {

class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(const PixelBuffer&) = delete;  // its planes point into the record itself
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // Lays the buffer out over `rect` by `layout` (interleaved; row bytes = width x pixel size
  // rounded up to 4, overflow-checked), growing the storage in `heap` when it is too small and
  // zeroing the laid-out bytes when `clear` is set.
  void Reset(TransientHeap& heap, const IntRect& rect, const PixelLayout& layout, bool clear);

  const PlaneTriple& planes() const { return raster_.stored; }
  const Raster& raster() const { return raster_; }

 private:
  Raster raster_;
  uint32_t used_ = 0;
};

}  // namespace velloria::imaging_model
