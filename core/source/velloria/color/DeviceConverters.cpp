/*
 * Converts single colours between the unmanaged families, for byte and float samples, optionally
 * linearising them. MakeUnmanagedConverter picks the converter, and its Convert reads one source
 * pixel and writes one destination pixel, with ds and ss passed to the sample store and load. In
 * the converters below, channels are linearised before they are blended to gray, so the linear
 * flag changes the mix and not just the scale.
 */
#include "velloria/color/DeviceConverters.h"

#include "velloria/runtime/Error.h"

#include <algorithm>

namespace velloria::color::color_detail {

using imaging_model::ByteSignalTraits;
using imaging_model::FloatSignalTraits;

namespace {
// Chooses between the byte and float code at compile time, so each instantiation keeps just one of
// the two.
template <class Traits>
constexpr bool kByte = std::is_same_v<typename Traits::Sample, uint8_t>;

// 1 - 0.3 - 0.59 in single precision, so that the three weights sum to exactly 1.
const float kBlueWeight = 1.0f - 0.3f - 0.59f;
}  // namespace

template <class Traits>
std::unique_ptr<ColorConverter<Traits>> MakeUnmanagedConverter(int32_t source, int32_t destination, bool linear,
                                                               std::span<const float> lab_ranges) {
  // The switches have no default: a source without a case leaves its switch and reaches the
  // unsupported error at the end.
  if (destination == kFamilyGray) {
    switch (source) {
      case kFamilyGray:
        return std::make_unique<IdentityConverter<Traits>>(1, linear);
      case kFamilyRGB:
        return std::make_unique<DeviceGrayFromDeviceRGB<Traits>>(linear);
      case kFamilyCMYK:
        return std::make_unique<DeviceGrayFromDeviceCMYK<Traits>>(linear);
      case kFamilyLab:
        return std::make_unique<DeviceGrayFromLab<Traits>>(linear, lab_ranges);
    }
  } else if (destination == kFamilyRGB) {
    switch (source) {
      case kFamilyGray:
        return std::make_unique<DeviceRGBFromDeviceGray<Traits>>(linear);
      case kFamilyRGB:
        return std::make_unique<IdentityConverter<Traits>>(3, linear);
      case kFamilyCMYK:
        return std::make_unique<DeviceRGBFromDeviceCMYK<Traits>>(linear);
      case kFamilyLab:
        return std::make_unique<DeviceRGBFromLab<Traits>>(linear, lab_ranges);
    }
  } else if (destination == kFamilyCMYK && source == kFamilyCMYK) {
    return std::make_unique<IdentityConverter<Traits>>(4, linear);
  }
  ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
}

template <class Traits>
void IdentityConverter<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  using S = typename Traits::Sample;
  for (int32_t c = 0; c < this->components(); ++c) {
    S v = LoadSample<S>(src, ss, c);
    if constexpr (kByte<Traits>) {
      if (this->linear()) v = LineariseByte(v);
    } else {
      // Float samples can lie outside 0 to 1, so the plain copy clamps them; bytes need no such
      // step.
      v = this->linear() ? Linearise(v) : Clamp01(v);
    }
    StoreSample<S>(dst, ds, c, v);
  }
}

template <class Traits>
void DeviceRGBFromDeviceGray<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  using S = typename Traits::Sample;
  S v = LoadSample<S>(src, ss, 0);
  if constexpr (kByte<Traits>) {
    if (this->linear()) v = LineariseByte(v);
  } else {
    v = this->linear() ? Linearise(v) : Clamp01(v);
  }
  // Linearised once, then written to all three channels, so the result stays neutral.
  for (int32_t c = 0; c < 3; ++c) StoreSample<S>(dst, ds, c, v);
}

template <class Traits>
void DeviceGrayFromDeviceRGB<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  using S = typename Traits::Sample;
  S r = LoadSample<S>(src, ss, 0), g = LoadSample<S>(src, ss, 1), b = LoadSample<S>(src, ss, 2);
  if constexpr (kByte<Traits>) {
    if (this->linear()) r = LineariseByte(r), g = LineariseByte(g), b = LineariseByte(b);
    const float v = Clamp01(0.3f * (r / 255.0f) + 0.59f * (g / 255.0f) + kBlueWeight * (b / 255.0f));
    // floor cuts off the fraction: pure red gives 0.3 * 255 = 76.5 and is stored as 76. White
    // reaches 255 only because the weights sum to 1; a sum just below would give 254.
    StoreSample<S>(dst, ds, 0, static_cast<uint8_t>(std::floor(255.0f * v)));
  } else {
    if (this->linear()) {
      // The exponent is the float 2.2f widened to double, which is not the same number as the
      // double 2.2; changing the literal would shift results slightly.
      auto p = [](float x) { return static_cast<float>(std::pow(static_cast<double>(x), double{2.2f})); };
      r = p(r), g = p(g), b = p(b);
    }
    StoreSample<S>(dst, ds, 0, Clamp01(0.3f * r + 0.59f * g + kBlueWeight * b));
  }
}

template <class Traits>
void DeviceGrayFromDeviceCMYK<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  using S = typename Traits::Sample;
  if constexpr (kByte<Traits>) {
    const uint32_t c = LoadSample<S>(src, ss, 0), m = LoadSample<S>(src, ss, 1), y = LoadSample<S>(src, ss, 2),
                   k = LoadSample<S>(src, ss, 3);
    // The sum is tested first because the unsigned subtraction would wrap. With c 200 and k 100
    // red is 0; with c 50 and k 100 it is 105.
    uint32_t r = c + k > 255 ? 0 : 255 - (c + k);
    uint32_t g = m + k > 255 ? 0 : 255 - (m + k);
    uint32_t b = y + k > 255 ? 0 : 255 - (y + k);
    if (this->linear()) {
      r = LineariseByte(static_cast<uint8_t>(r));
      g = LineariseByte(static_cast<uint8_t>(g));
      b = LineariseByte(static_cast<uint8_t>(b));
    }
    // The rounding keeps the ends exact: 255 in all three channels gives 255.
    StoreSample<S>(dst, ds, 0, BlendGrayBytes(r, g, b));
  } else {
    // Clamped before the addition, so a negative k cannot cancel part of an ink.
    const float c = Clamp01(LoadSample<S>(src, ss, 0)), m = Clamp01(LoadSample<S>(src, ss, 1)),
                y = Clamp01(LoadSample<S>(src, ss, 2)), k = Clamp01(LoadSample<S>(src, ss, 3));
    float r = 1.0f - std::min(1.0f, c + k), g = 1.0f - std::min(1.0f, m + k), b = 1.0f - std::min(1.0f, y + k);
    if (this->linear()) {
      auto p = [](float x) { return static_cast<float>(std::pow(static_cast<double>(x), double{2.2f})); };
      r = p(r), g = p(g), b = p(b);
    }
    // Works out to 0.5 r + 0.3335 g + 0.1665 b, close to the byte blend but unlike the RGB
    // weights: full magenta and yellow give 0.5, while pure RGB red gives 0.3.
    StoreSample<S>(dst, ds, 0, BlendGray(r, g, b));
  }
}

// These member templates are defined in a source file, so other files can link only to the sample
// types instantiated here.
#define MIRA_INSTANTIATE(T)                                                                              \
  template std::unique_ptr<ColorConverter<T>> MakeUnmanagedConverter<T>(int32_t, int32_t, bool,          \
                                                                        std::span<const float>);         \
  template class IdentityConverter<T>;                                                                    \
  template class DeviceRGBFromDeviceGray<T>;                                                              \
  template class DeviceGrayFromDeviceRGB<T>;                                                              \
  template class DeviceGrayFromDeviceCMYK<T>;
MIRA_INSTANTIATE(ByteSignalTraits)
MIRA_INSTANTIATE(FloatSignalTraits)
#undef MIRA_INSTANTIATE

}  // namespace velloria::color::color_detail
