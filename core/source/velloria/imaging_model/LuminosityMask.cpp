#include "velloria/imaging_model/LuminosityMask.h"

#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {
// Weights in hundredths: 30 + 59 + 11 = 100, so white stays 255.
uint8_t Weighted(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((30 * r + 59 * g + 11 * b + 50) / 100);
}
}  // namespace

uint8_t LuminosityOf(const uint8_t* colour, int32_t step, int32_t components, bool subtractive) {
  if (subtractive && components >= 4) {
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
  if (components < 1 || !colour.geometry || !alpha.geometry ||
      (colour.geometry->channel_count >= 0 && colour.geometry->channel_count < components))
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "luminosity mask: colour plane too narrow");
  const int32_t step = colour.geometry->channel_count < 0 ? 0 : colour.geometry->channel_step;
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x)
      *alpha.Address(x, y) = LuminosityOf(colour.Address(x, y), step, components, subtractive);
}

}  // namespace velloria::imaging_model
