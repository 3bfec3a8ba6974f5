/*
 * Converts Lab colours to RGB or gray by way of XYZ and the sRGB curve. Both sample types share
 * LabToRGB, which wants L in 0..100 and the other two components on a -128..127 scale, so Convert
 * rescales its input first. The byte version remembers recent results in a small table inside the
 * converter; Convert therefore changes state, and threads must not share a converter.
 */
#include "velloria/color/DeviceConverters.h"

#include <algorithm>

namespace velloria::color::color_detail {

using imaging_model::ByteSignalTraits;
using imaging_model::FloatSignalTraits;

namespace {

// Takes a value on the L scale: 100 gives 1. The straight and cubic parts meet at 8, where both
// give about 0.00886.
float LabF(float t) {
  if (t <= 8.0f) return t * 0.0011070565f;
  const float u = (t + 16.0f) / 116.0f;
  return u * u * u;
}

// Colours outside the sRGB gamut arrive below 0 or above 1 and are clamped after encoding, so
// callers can scale the result to a byte.
float SRGBEncode(float c) {
  const float e = c > 0.0031308f ? 1.055f * static_cast<float>(std::pow(static_cast<double>(c), 1.0 / 2.4)) - 0.055f
                                 : 12.92f * c;
  return Clamp01(e);
}

// L in 0..100, a' and b' rescaled to -128..127: sRGB components in 0..1.
void LabToRGB(float L, float a, float b, float rgb[3]) {
  // The factors are 116/500 and 116/200, which bring a and b to the scale of L so that LabF can
  // take the sums. The constants are the same products at the limits, as in 0.232 x -128 =
  // -29.696.
  const float p = a < -128.0f ? -29.696f : a > 127.0f ? 29.464f : 0.232f * a;
  const float q = b < -128.0f ? -74.24f : b > 127.0f ? 73.66f : 0.58f * b;
  const float X = 0.95047f * LabF(std::max(0.0f, L + p));
  const float Y = LabF(L);
  const float Z = 1.08883f * LabF(std::max(0.0f, L - q));
  rgb[0] = SRGBEncode(3.24071f * X - 1.53726f * Y - 0.498571f * Z);
  rgb[1] = SRGBEncode(-0.969258f * X + 1.87599f * Y + 0.0415557f * Z);
  rgb[2] = SRGBEncode(0.0556352f * X - 0.203996f * Y + 1.05707f * Z);
}

// Clamps v to lo..hi and rescales it to -128..127; an empty range gives the middle.
float Rescale(float v, float lo, float hi) {
  // Written as a negation so that a NaN bound also counts as an empty range. Otherwise 50 in
  // -100..100 becomes 150 / 200 x 255 - 128 = 63.25.
  if (!(hi > lo)) return 0.0f;
  v = v < lo ? lo : v > hi ? hi : v;
  return (v - lo) / (hi - lo) * 255.0f - 128.0f;
}

}  // namespace

template <class Traits>
LabConverter<Traits>::LabConverter(int32_t components, bool linear, std::span<const float> ranges)
    : UnmanagedColorConverter<Traits>(components, linear) {
  constexpr bool kByte = std::is_same_v<typename Traits::Sample, uint8_t>;
  if (ranges.size() >= 4) {
    amin_ = ranges[0], amax_ = ranges[1], bmin_ = ranges[2], bmax_ = ranges[3];
  } else if (kByte) {
    amin_ = 0, amax_ = 1, bmin_ = 0, bmax_ = 1;
  } else {
    // With these limits Rescale returns values inside the range unchanged, apart from rounding.
    amin_ = -128, amax_ = 127, bmin_ = -128, bmax_ = 127;
  }
  std::fill(std::begin(keys_), std::end(keys_), 0u);
  // Key 1 belongs to slot 1, so it can never match in slot 0. The zero keys elsewhere cannot match
  // either, because key 0 maps only to slot 0.
  keys_[0] = 1;  // so that the all-zero colour does not hit an empty slot
  std::fill(std::begin(values_), std::end(values_), uint8_t{0});
}

template <class Traits>
void LabConverter<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  using S = typename Traits::Sample;
  const int32_t n = this->components();
  float rgb[3];
  if constexpr (std::is_same_v<S, uint8_t>) {
    const uint32_t b0 = LoadSample<S>(src, ss, 0), b1 = LoadSample<S>(src, ss, 1), b2 = LoadSample<S>(src, ss, 2);
    const uint32_t key = b0 | b1 << 8 | b2 << 16;
    // The low three bits of the components choose one of 512 slots, so near neighbours rarely
    // collide: bytes 200, 130, 125 give 0 + 2 x 8 + 5 x 64 = 336. The full key then tells colours
    // in one slot apart.
    const uint32_t slot = (b0 & 7) | (b1 & 7) << 3 | (b2 & 7) << 6;
    uint8_t* out = values_ + slot * 3;
    if (keys_[slot] != key) {
      LabToRGB(b0 / 255.0f * 100.0f, static_cast<float>(b1) - 128.0f, static_cast<float>(b2) - 128.0f, rgb);
      uint8_t bytes[3];
      for (int c = 0; c < 3; ++c) {
        bytes[c] = static_cast<uint8_t>(std::floor(255.0f * rgb[c]));
        if (this->linear()) bytes[c] = LineariseByte(bytes[c]);
      }
      // The slot stores finished output, after linearising and gray blending. It has room for
      // three bytes, so the component count must be 1 or 3.
      if (n == 1) {
        out[0] = BlendGrayBytes(bytes[0], bytes[1], bytes[2]);
      } else {
        std::copy(bytes, bytes + 3, out);
      }
      keys_[slot] = key;
    }
    for (int32_t c = 0; c < n; ++c) StoreSample<S>(dst, ds, c, out[c]);
  } else {
    float L = LoadSample<S>(src, ss, 0);
    // The comparison order sends a NaN lightness to 0.
    L = L > 0.0f ? (L < 100.0f ? L : 100.0f) : 0.0f;
    LabToRGB(L, Rescale(LoadSample<S>(src, ss, 1), amin_, amax_), Rescale(LoadSample<S>(src, ss, 2), bmin_, bmax_),
             rgb);
    if (this->linear()) {
      for (float& c : rgb) c = Linearise(c);
    }
    if (n == 1) {
      StoreSample<S>(dst, ds, 0, BlendGray(rgb[0], rgb[1], rgb[2]));
    } else {
      for (int32_t c = 0; c < 3; ++c) StoreSample<S>(dst, ds, c, rgb[c]);
    }
  }
}

template class LabConverter<ByteSignalTraits>;
template class LabConverter<FloatSignalTraits>;

}  // namespace velloria::color::color_detail
