/*
 * Computes one brightness byte per pixel from gray, RGB or CMYK channels and writes it into a mask
 * plane. WriteLuminosityMask checks the planes once, then walks the rectangle row by row, using
 * the weights directly for additive colour of three or more channels and LuminosityOf for the
 * rest.
 */
#include "velloria/imaging_model/LuminosityMask.h"

#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {
// Weights in hundredths: 30 + 59 + 11 = 100, so white stays 255.
uint8_t Weighted(uint32_t r, uint32_t g, uint32_t b) {
  // The 50 rounds to nearest: pure red gives (7650 + 50) / 100 = 77.
  return static_cast<uint8_t>((30 * r + 59 * g + 11 * b + 50) / 100);
}
}  // namespace

uint8_t LuminosityOf(const uint8_t* colour, int32_t step, int32_t components, bool subtractive) {
  if (subtractive && components >= 4) {
    // This is the light that black lets through. At full black it is 0, so the result is 0
    // whatever the other inks.
    const uint32_t k = 255u - colour[3 * step];
    return Weighted(MulDiv255(255u - colour[0], k), MulDiv255(255u - colour[step], k),
                    MulDiv255(255u - colour[2 * step], k));
  }
  if (!subtractive && components >= 3) return Weighted(colour[0], colour[step], colour[2 * step]);
  if (subtractive) return static_cast<uint8_t>(255u - colour[0]);
  return colour[0];
}

void WriteLuminosityMask(const PlaneRef& colour, int32_t components, bool subtractive, const PlaneRef& alpha,
                         const IntRect& rect) {
  if (rect.Empty()) return;
  // A negative channel count is a broadcast plane: it passes for any number of components, and its
  // step of 0 makes each channel read the same byte.
  if (components < 1 || !colour.geometry || !alpha.geometry ||
      (colour.geometry->channel_count >= 0 && colour.geometry->channel_count < components))
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "luminosity mask: colour plane too narrow");
  const int32_t step = colour.geometry->channel_count < 0 ? 0 : colour.geometry->channel_step;
  // Each row's first pixels are addressed once; the rest follow by the planes' x steps.
  const intptr_t alpha_step = alpha.geometry->x_step, colour_step = colour.geometry->x_step;
  const int32_t n = rect.x1 - rect.x0;
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    uint8_t* a = alpha.Address(rect.x0, y);
    const uint8_t* c = colour.Address(rect.x0, y);
    if (!subtractive && components >= 3) {
      for (int32_t i = 0; i < n; ++i, a += alpha_step, c += colour_step) *a = Weighted(c[0], c[step], c[2 * step]);
    } else {
      for (int32_t i = 0; i < n; ++i, a += alpha_step, c += colour_step)
        *a = LuminosityOf(c, step, components, subtractive);
    }
  }
}

}  // namespace velloria::imaging_model
