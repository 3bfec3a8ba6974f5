// Turns the colour of a luminosity soft mask's group into mask values: the luminosity of each
// pixel's colour, so that an RGB or CMYK group masks by brightness rather than by one channel.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Raster.h"

namespace velloria::imaging_model {

// Mask byte of one pixel whose colour has `components` channels of the group's blending space:
// gray as is; RGB as 0.30 R + 0.59 G + 0.11 B rounded; CMYK through R = (1 - C)(1 - K) and its
// kin; other counts take the first channel.
uint8_t LuminosityOf(const uint8_t* colour, int32_t channel_step, int32_t components, bool subtractive);

// Writes into `alpha` (a single stored plane) the luminosity of every pixel of `rect` read from
// `colour` (a stored plane of `components` channels). Both planes must cover `rect`.
void WriteLuminosityMask(const PlaneRef& colour, int32_t components, bool subtractive, const PlaneRef& alpha,
                         const IntRect& rect);

}  // namespace velloria::imaging_model
