/*
 * Holds the shared parts of colour spaces and converters: gamma conversion of single samples, and
 * the loops that apply a conversion to runs, rows, rectangles and packed pixels. The loops find
 * each pixel's address and leave the colour arithmetic to the virtual Convert or to the gamma run
 * functions. Float samples are computed directly, while byte samples are looked up in two tables
 * built on first use.
 */
#include "velloria/color/ColorSpace.h"

#include <array>

namespace velloria::color {

using imaging_model::ByteSignalTraits;
using imaging_model::FloatSignalTraits;

ColorSpace::~ColorSpace() = default;

uint32_t ColorSpace::MemorySize() const {
  return static_cast<uint32_t>(sizeof(ColorSpace) + extra_.size() * sizeof(float));
}

namespace {

constexpr float kGamma = 2.2f;
constexpr float kInverseGamma = 0.45454547f;

// A negative base makes pow return NaN for these fractional exponents, which Clamp01 turns into 0.
float Power(float v, float e) { return Clamp01(static_cast<float>(std::pow(static_cast<double>(v), double{e}))); }

std::array<uint8_t, 256> ByteTable(float e) {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    // Rounding down in both tables means that they are not exact inverses: 128 decodes to 55, and
    // 55 encodes to 126.
    const double v = std::floor(255.0 * std::pow(b / 255.0, double{e}));
    t[b] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}

// Initialisation of a local static is thread-safe, so converters on several threads may make the
// first call together.
const std::array<uint8_t, 256>& LinearTable() {
  static const std::array<uint8_t, 256> t = ByteTable(kGamma);
  return t;
}
const std::array<uint8_t, 256>& EncodeTable() {
  static const std::array<uint8_t, 256> t = ByteTable(kInverseGamma);
  return t;
}

}  // namespace

float Linearise(float v) { return Power(v, kGamma); }
float GammaEncode(float v) { return Power(v, kInverseGamma); }
uint8_t LineariseByte(uint8_t b) { return LinearTable()[b]; }
uint8_t GammaEncodeByte(uint8_t b) { return EncodeTable()[b]; }

// Each sample is loaded before its result is stored, so a run may be encoded in place when both
// steps are equal.
template <class Traits>
void ColorConverter<Traits>::GammaEncodeRun(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  for (int32_t c = 0; c < components_; ++c) {
    const Sample v = LoadSample<Sample>(src, ss, c);
    if constexpr (std::is_same_v<Sample, uint8_t>) {
      StoreSample<Sample>(dst, ds, c, GammaEncodeByte(v));
    } else {
      StoreSample<Sample>(dst, ds, c, GammaEncode(v));
    }
  }
}

template <class Traits>
void ColorConverter<Traits>::GammaDecodeRun(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  for (int32_t c = 0; c < components_; ++c) {
    const Sample v = LoadSample<Sample>(src, ss, c);
    if constexpr (std::is_same_v<Sample, uint8_t>) {
      StoreSample<Sample>(dst, ds, c, LineariseByte(v));
    } else {
      StoreSample<Sample>(dst, ds, c, Linearise(v));
    }
  }
}

template <class Traits>
void ColorConverter<Traits>::ConvertRegion(const ColorPlaneView& dst, const ColorPlaneView& src, int32_t x0,
                                           int32_t y0, int32_t x1, int32_t y1) {
  for (int32_t y = y0; y < y1; ++y) {
    // Both views are asked for the same (x, y), and each subtracts its own origin, so their
    // buffers may start at different pixels.
    uint8_t* d = dst.At(x0, y);
    const uint8_t* s = src.At(x0, y);
    for (int32_t x = x0; x < x1; ++x, d += dst.x_step, s += src.x_step)
      Convert(d, dst.component_step, s, src.component_step);
  }
}

template <class Traits>
void ColorConverter<Traits>::GammaEncodeRegion(const ColorPlaneView& dst, const ColorPlaneView& src, int32_t x0,
                                               int32_t x1) {
  uint8_t* d = dst.At(x0, dst.y0);
  const uint8_t* s = src.At(x0, src.y0);
  for (int32_t x = x0; x < x1; ++x, d += dst.x_step, s += src.x_step)
    GammaEncodeRun(d, dst.component_step, s, src.component_step);
}

template <class Traits>
void ColorConverter<Traits>::GammaDecodeRegion(const ColorPlaneView& dst, const ColorPlaneView& src, int32_t x0,
                                               int32_t x1) {
  uint8_t* d = dst.At(x0, dst.y0);
  const uint8_t* s = src.At(x0, src.y0);
  for (int32_t x = x0; x < x1; ++x, d += dst.x_step, s += src.x_step)
    GammaDecodeRun(d, dst.component_step, s, src.component_step);
}

template <class Traits>
void ColorConverter<Traits>::ConvertPixels(Sample* dst, const Sample* src, size_t count, int32_t source_components) {
  for (size_t i = 0; i < count; ++i) {
    // The step within a pixel is one sample, but the two pointers then advance by their own
    // component counts: from four floats to three, the source moves 16 bytes and the destination
    // 12.
    Convert(dst, sizeof(Sample), src, sizeof(Sample));
    dst += components_;
    src += source_components;
  }
}

// These match the extern template declarations in the header, which stop other sources from
// instantiating the members themselves; without them the program would not link.
template class ColorConverter<ByteSignalTraits>;
template class ColorConverter<FloatSignalTraits>;

}  // namespace velloria::color
