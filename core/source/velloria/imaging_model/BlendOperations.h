// The per-pixel operations behind the PDF blend modes. Each computes the blended source colour
// Cs x (1 - ab) + as x ab x B(cb, cs) from premultiplied 8-bit values: the separable modes in
// integer arithmetic channel by channel (one class per formula and form, so the pixel loop of
// an operation painter holds no mode dispatch), the non-separable modes in single precision per
// pixel. Shape and alpha of the output are the source's; copying them is the caller's.
#pragma once

#include <cstdint>

namespace velloria::imaging_model {

// Rounded division by 255 and the rounded product of two 8-bit signals.
constexpr uint32_t DivRound255(uint32_t v) { return ((v + 128) + ((v + 128) >> 8)) >> 8; }
constexpr uint32_t MulDiv255(uint32_t a, uint32_t b) { return DivRound255(a * b); }

// Blend-mode codes (0 is Normal, which has no blend operation).
enum : int32_t {
  kBlendNormal = 0,
  kBlendMultiply = 1,
  kBlendScreen = 2,
  kBlendOverlay = 3,
  kBlendDarken = 4,
  kBlendLighten = 5,
  kBlendColorDodge = 6,
  kBlendColorBurn = 7,
  kBlendHardLight = 8,
  kBlendSoftLight = 9,
  kBlendDifference = 10,
  kBlendExclusion = 11,
  kBlendHue = 12,
  kBlendSaturation = 13,
  kBlendColor = 14,
  kBlendLuminosity = 15,
};

// Blend products X(As, Ab, S, D): the byte standing for as x ab x B(d, s), d = D/Ab, s = S/As.
struct OverlaySubexpression {
  static uint32_t X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d);
};
struct HardLightSubexpression {
  static uint32_t X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d);
};
struct SoftLightSubexpression {
  static uint32_t X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d);
};
struct DifferenceSubexpression {
  static uint32_t X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d);
};
struct ExclusionSubexpression {
  static uint32_t X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d);
};

// Channel(As, Ab, Cs, Cb) -> output colour byte.
template <class Formula>
struct AdditiveBlendModeOperationHelper {
  static uint8_t Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb) {
    return static_cast<uint8_t>(DivRound255(255 * (Formula::X(as, ab, cs, cb) & 255) + cs * (255 - ab)));
  }
};
// The same formula on the premultiplied complements, as subtractive spaces require.
template <class Formula>
struct SubtractiveBlendModeOperationHelper {
  static uint8_t Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb) {
    const uint32_t x = Formula::X(as, ab, (as - cs) & 255, (ab - cb) & 255);
    return static_cast<uint8_t>(DivRound255(255 * ((MulDiv255(as, ab) - x) & 255) + cs * (255 - ab)));
  }
};

// Classes without a subtractive form: a subtractive space uses the twin (Multiply and Screen,
// Darken and Lighten, ColorDodge and ColorBurn trade places).
struct MultiplyBlendMode_additive {
  static uint8_t Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb);
};
struct MultiplyBlendMode_subtractive {
  static uint8_t Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb);
};
struct LightenBlendMode_additive {
  static uint8_t Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb);
};
struct DarkenBlendMode_additive {
  static uint8_t Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb);
};
struct ColorDodgeBlendMode_additive {
  static uint8_t Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb);
};
struct ColorBurnBlendMode_additive {
  static uint8_t Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb);
};

// The separable operation of a mode (1..11) in an additive or subtractive space, as a channel
// function; null for other modes.
using BlendChannelFn = uint8_t (*)(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb);
BlendChannelFn SeparableBlendChannel(int32_t mode, bool subtractive);

// Non-separable modes.
struct HueBlendMode {};
struct SaturationBlendMode {};
struct ColorBlendMode {};
struct LuminosityBlendMode {};

// Pixel(As, Ab, Cs, Cb, out): per-channel alphas and premultiplied colours of the operation's
// colour model (1, 3 or 4 channels); writes exactly that many output colour bytes.
template <class Mode>
struct NonSeparableBlendGrayOperation {
  static constexpr int kChannels = 1;
  static void Pixel(const uint8_t* as, const uint8_t* ab, const uint8_t* cs, const uint8_t* cb, uint8_t* out);
};
template <class Mode>
struct NonSeparableBlendRGBOperation {
  static constexpr int kChannels = 3;
  static void Pixel(const uint8_t* as, const uint8_t* ab, const uint8_t* cs, const uint8_t* cb, uint8_t* out);
};
template <class Mode>
struct NonSeparableBlendCMYKOperation {
  static constexpr int kChannels = 4;
  static void Pixel(const uint8_t* as, const uint8_t* ab, const uint8_t* cs, const uint8_t* cb, uint8_t* out);
};

#define VELLORIA_NONSEPARABLE_EXTERN(Op)          \
  extern template struct Op<HueBlendMode>;        \
  extern template struct Op<SaturationBlendMode>; \
  extern template struct Op<ColorBlendMode>;      \
  extern template struct Op<LuminosityBlendMode>;
VELLORIA_NONSEPARABLE_EXTERN(NonSeparableBlendGrayOperation)
VELLORIA_NONSEPARABLE_EXTERN(NonSeparableBlendRGBOperation)
VELLORIA_NONSEPARABLE_EXTERN(NonSeparableBlendCMYKOperation)
#undef VELLORIA_NONSEPARABLE_EXTERN

}  // namespace velloria::imaging_model
