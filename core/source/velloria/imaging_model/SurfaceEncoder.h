// Surface encoders: write a painter's colour into one row of a host surface. The multiply encoder
// scales each host colour byte by the painter's colour byte.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Raster.h"

namespace velloria::imaging_model {

class Encoder {
 public:
  // Writes host pixels x0 <= x < x1 of `row` (whose first pixel is at `origin_x`) from the source
  // colour pixel at `source` (the painter's colour pixel at x0 on row y; the source layout's
  // channel offset is added here).
  virtual void Encode(int32_t x0, int32_t x1, int32_t y, const uint8_t* source, int32_t origin_x,
                      uint8_t* row) const = 0;

 protected:
  ~Encoder() = default;  // made in the transient arena, never deleted through the base
};

class NoOpSurfaceEncoder final : public Encoder {
 public:
  void Encode(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint8_t*) const override {}
};

struct EncoderMultiply {
  // s x b / 255 with 255 keeping b and 0 giving 0.
  static uint8_t Combine(uint8_t s, uint8_t b) {
    return static_cast<uint8_t>((static_cast<uint32_t>(s) * b * 129u) >> 15);
  }
};

template <class Policy>
class TovrinSurfaceEncoder final : public Encoder {
 public:
  // `source`: the layout of the painter entry's colour plane. `host`: the surface's pixel-layout
  // record and `host_color` its colour plane layout, whose first offset and step place the colour
  // in every host format (colour first, last, or between filler and alpha bytes).
  TovrinSurfaceEncoder(const PlaneGeometry& source, const PixelLayout& host, const PlaneGeometry& host_color);

  void Encode(int32_t x0, int32_t x1, int32_t y, const uint8_t* source, int32_t origin_x,
              uint8_t* row) const override;

  PlaneGeometry source_layout;
  PixelLayout host_layout;
  PlaneGeometry host_color_layout;
};

extern template class TovrinSurfaceEncoder<EncoderMultiply>;

// The encoder that multiplies host colour bytes by the painter's (highlights over a memory surface).
using MultiplySurfaceEncoder = TovrinSurfaceEncoder<EncoderMultiply>;

}  // namespace velloria::imaging_model
