/*
 * Combines a span of painter colour with the host pixels in place, channel by channel, using
 * offsets and steps from the layouts given at construction.
 */
#include "velloria/imaging_model/SurfaceEncoder.h"

namespace velloria::imaging_model {

template <class Policy>
TovrinSurfaceEncoder<Policy>::TovrinSurfaceEncoder(const PlaneGeometry& source, const PixelLayout& host,
                                                   const PlaneGeometry& host_color)
    : source_layout(source), host_layout(host), host_color_layout(host_color) {}

template <class Policy>
void TovrinSurfaceEncoder<Policy>::Encode(int32_t x0, int32_t x1, int32_t, const uint8_t* source, int32_t origin_x,
                                          uint8_t* row) const {
  if (x0 >= x1) return;
  const intptr_t d = host_layout.pixel_size;
  // A negative colour count is handled as one channel.
  const int32_t c = host_layout.color_count < 0 ? 1 : host_layout.color_count;
  const intptr_t dstep = host_color_layout.channel_step;
  const intptr_t sstep = source_layout.channel_step;
  const intptr_t sx = source_layout.x_step;
  // The source pointer is the painter's colour at x0: its channel 0 sits at the layout's offset.
  const uint8_t* s = source + source_layout.first_offset;
  // row points at pixel origin_x: with x0 = 12, origin_x = 10 and 4-byte pixels, writing starts 8
  // bytes in, plus the channel offset.
  uint8_t* b = row + (static_cast<intptr_t>(x0) - origin_x) * d + host_color_layout.first_offset;
  // The old host value is an input, so encoding a span twice combines it twice.
  for (int32_t x = x0; x < x1; ++x, s += sx, b += d)
    for (int32_t k = 0; k < c; ++k) b[k * dstep] = Policy::Combine(s[k * sstep], b[k * dstep]);
}

template class TovrinSurfaceEncoder<EncoderMultiply>;

}  // namespace velloria::imaging_model
