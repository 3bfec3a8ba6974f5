/*
 * Computes blended colour bytes from premultiplied 8-bit source and backdrop values.
 * SeparableBlendChannel turns a mode code and the kind of colour space into a channel function,
 * which combines the blend product with the source part that shows where the backdrop is
 * transparent. The non-separable Pixel functions un-premultiply to floats, blend there and return
 * to bytes through Assemble. No state is kept. Colours must not exceed their alpha, since unsigned
 * differences such as as - s would wrap.
 */
#include "velloria/imaging_model/BlendOperations.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace velloria::imaging_model {

namespace {

// Integer quotient rounded to nearest (v + floor(d/2)) div d; d > 0.
uint32_t RoundedQuotient(uint32_t v, uint32_t d) { return (v + d / 2) / d; }

// Adds both parts before a single rounding: a product of 60 with cs 100 and ab 128 gives (15300 +
// 12700) / 255, or 110. Over an opaque backdrop only x remains.
uint8_t AdditiveAssembly(uint32_t x, uint32_t cs, uint32_t ab) {
  return static_cast<uint8_t>(DivRound255(255 * (x & 255) + cs * (255 - ab)));
}

}  // namespace

// Backdrops above half take the screen branch, the rest multiply. With opaque alphas and s 100, d
// 200 gives 188 and d 50 gives 39.
uint32_t OverlaySubexpression::X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d) {
  if (ab < 2 * d) return DivRound255((as - s) * (2 * d - ab) + s * ab);
  return DivRound255(2 * d * s);
}

uint32_t HardLightSubexpression::X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d) {
  if (as < 2 * s) return DivRound255(as * d + (2 * s - as) * (ab - d));
  return DivRound255(2 * d * s);
}

// The header's as, ab, s and d arrive here as b, l, c and a. A source above half takes the
// lightening branch.
uint32_t SoftLightSubexpression::X(uint32_t b, uint32_t l, uint32_t c, uint32_t a) {
  if (2 * c > b) {
    const uint32_t e = l ? RoundedQuotient(255 * a, l) & 255 : 0;
    uint32_t f;
    // Above a quarter the backdrop curve is a square root, otherwise a polynomial; f carries an
    // extra factor of 255 that DivRound255 removes. Opaque white over 64 gives e 64 and a result
    // of 127.
    if (4 * a > l) {
      const float root = std::sqrt(static_cast<float>(e) / 255.0f);
      f = l * static_cast<uint32_t>(std::floor(255.0f * root));
    } else {
      f = ((4 * a) & 255) * ((DivRound255(((2 * e) & 255) * ((2 * e) & 255)) - 3 * e + 255) & 255);
    }
    const uint32_t product = DivRound255(((DivRound255(f) - a) & 255) * ((2 * c - b) & 255));
    const uint32_t p = product & 255;
    const uint32_t limit = (MulDiv255(b, l) - MulDiv255(a, b)) & 255;
    if (p <= limit) return (product + MulDiv255(a, b)) & 255;
    return MulDiv255(b, l) & 255;
  }
  // Here e is the complement of the backdrop: opaque black over 128 gives e 127 and a result of
  // 64.
  const uint32_t e = l ? 255 - (RoundedQuotient(255 * a, l) & 255) : 255;
  return MulDiv255(a, (b - MulDiv255(e, (b - 2 * c) & 255)) & 255) & 255;
}

uint32_t DifferenceSubexpression::X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d) {
  const uint32_t p = MulDiv255(ab, s), q = MulDiv255(as, d);
  return p > q ? p - q : q - p;
}

uint32_t ExclusionSubexpression::X(uint32_t as, uint32_t ab, uint32_t s, uint32_t d) {
  return (MulDiv255(d, (as - s) & 255) + MulDiv255(s, (ab - d) & 255)) & 255;
}

// The product cs x cb and the source part cs x (255 - ab) share the factor cs, so one
// multiplication does both.
uint8_t MultiplyBlendMode_additive::Channel(uint32_t, uint32_t ab, uint32_t cs, uint32_t cb) {
  return static_cast<uint8_t>(DivRound255(cs * ((255 - (ab - cb)) & 255)));
}

uint8_t MultiplyBlendMode_subtractive::Channel(uint32_t as, uint32_t, uint32_t cs, uint32_t cb) {
  return static_cast<uint8_t>(DivRound255(255 * cs + (as - cs) * cb));
}

// Both sides are scaled to as x ab before comparing, which avoids dividing by either alpha.
uint8_t LightenBlendMode_additive::Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb) {
  return AdditiveAssembly(std::max(MulDiv255(ab, cs), MulDiv255(as, cb)), cs, ab);
}

uint8_t DarkenBlendMode_additive::Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb) {
  return AdditiveAssembly(std::min(MulDiv255(ab, cs), MulDiv255(as, cb)), cs, ab);
}

// A black backdrop stays black under ColorDodge and a white one white under ColorBurn, whatever
// the source: those cases come before the source's own (a white source dodging, a black one
// burning), which would otherwise turn a backdrop of 0 into 1 and one of 1 into 0.
uint8_t ColorDodgeBlendMode_additive::Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb) {
  if (cb == 0) return AdditiveAssembly(0, cs, ab);
  // A full source gives as whatever the remaining backdrop, and leaving here keeps d above zero
  // for the division.
  if (cs == as) return static_cast<uint8_t>(DivRound255(255 * as));
  const uint32_t a = MulDiv255(as, cb) & 255, d = (as - cs) & 255;
  uint32_t c;
  if (a >= d) {
    c = ab;
  } else {
    c = RoundedQuotient(255 * a, d);
    if ((c & 255) > ab) c = ab;
  }
  const uint32_t x = MulDiv255(as, c & 255) & 255;
  return AdditiveAssembly(x, cs, ab);
}

uint8_t ColorBurnBlendMode_additive::Channel(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb) {
  if (cb == ab) return AdditiveAssembly(MulDiv255(as, ab), cs, ab);
  // Zero would be the divisor below, and both parts of the sum are zero here anyway.
  if (cs == 0) return 0;
  const uint32_t e = MulDiv255(as, (ab - cb) & 255) & 255;
  uint32_t x = 0;
  // A larger e would push the quotient past 255, so the product stays 0. For opaque alphas, cs 200
  // and cb 155 give e 100, g 128 and x 127.
  if (e <= cs) {
    const uint32_t g = RoundedQuotient(255 * e, cs);
    x = MulDiv255(as, (ab - std::min(g, ab)) & 255) & 255;
  }
  return AdditiveAssembly(x, cs, ab);
}

// Complementing inputs and result turns one twin into the other, so six modes just swap functions;
// the formula modes complement inside the subtractive helper. Callers must test for null before
// calling the result.
BlendChannelFn SeparableBlendChannel(int32_t mode, bool subtractive) {
  switch (mode) {
    case kBlendMultiply:
      return subtractive ? &MultiplyBlendMode_subtractive::Channel : &MultiplyBlendMode_additive::Channel;
    case kBlendScreen:
      return subtractive ? &MultiplyBlendMode_additive::Channel : &MultiplyBlendMode_subtractive::Channel;
    case kBlendDarken:
      return subtractive ? &LightenBlendMode_additive::Channel : &DarkenBlendMode_additive::Channel;
    case kBlendLighten:
      return subtractive ? &DarkenBlendMode_additive::Channel : &LightenBlendMode_additive::Channel;
    case kBlendColorDodge:
      return subtractive ? &ColorBurnBlendMode_additive::Channel : &ColorDodgeBlendMode_additive::Channel;
    case kBlendColorBurn:
      return subtractive ? &ColorDodgeBlendMode_additive::Channel : &ColorBurnBlendMode_additive::Channel;
#define VELLORIA_FORMULA(code, F)                                                      \
  case code:                                                                           \
    return subtractive ? &SubtractiveBlendModeOperationHelper<F>::Channel               \
                       : &AdditiveBlendModeOperationHelper<F>::Channel;
      VELLORIA_FORMULA(kBlendOverlay, OverlaySubexpression)
      VELLORIA_FORMULA(kBlendHardLight, HardLightSubexpression)
      VELLORIA_FORMULA(kBlendSoftLight, SoftLightSubexpression)
      VELLORIA_FORMULA(kBlendDifference, DifferenceSubexpression)
      VELLORIA_FORMULA(kBlendExclusion, ExclusionSubexpression)
#undef VELLORIA_FORMULA
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Non-separable modes, in single precision on un-premultiplied colours.

namespace {

struct Rgb {
  float c[3];
};

float Unpremultiply(uint8_t colour, uint8_t alpha) {
  const float a = static_cast<float>(alpha) / 255.0f;
  if (a == 0) return 0;
  return (static_cast<float>(colour) / 255.0f) / a;
}

float Lum(const Rgb& c) { return (c.c[0] * 0.3f + c.c[1] * 0.59f) + c.c[2] * 0.11f; }

float ClampLum(const Rgb& c) {
  const float l = Lum(c);
  return l < 0 ? 0.0f : std::min(1.0f, l);
}

float Sat(const Rgb& c) {
  return std::max({c.c[0], c.c[1], c.c[2]}) - std::min({c.c[0], c.c[1], c.c[2]});
}

// Pulls components toward the luminosity until they fit, which preserves it: (1.2, 0.6, 0.6) has l
// 0.78 and becomes about (1, 0.686, 0.686). As l stays within 0 and 1, neither divisor is zero
// when its branch runs.
Rgb ClipColor(Rgb c) {
  const float l = ClampLum(c);
  const float n = std::min({c.c[0], c.c[1], c.c[2]});
  const float x = std::max({c.c[0], c.c[1], c.c[2]});
  if (n < 0)
    for (float& v : c.c) v = l + (l * (v - l)) / (l - n);
  if (x > 1)
    for (float& v : c.c) v = l + ((1 - l) * (v - l)) / (x - l);
  for (float& v : c.c) v = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
  return c;
}

Rgb SetLum(const Rgb& c, float l) {
  const float d = l - ClampLum(c);
  return ClipColor(Rgb{{c.c[0] + d, c.c[1] + d, c.c[2] + d}});
}

// Stretches the spread to s with the minimum at 0: (0.2, 0.8, 0.5) with s 0.3 becomes (0, 0.3,
// 0.15). The middle is scaled first, while the old maximum and minimum are still in place.
Rgb SetSat(Rgb c, float s) {
  int mn = 0, mx = 0;
  for (int i = 1; i < 3; ++i) {
    if (c.c[i] < c.c[mn]) mn = i;
    if (c.c[i] >= c.c[mx]) mx = i;
  }
  if (mn == mx) mx = (mn + 1) % 3;  // all equal
  const int mid = 3 - mn - mx;
  if (c.c[mx] > c.c[mn]) {
    c.c[mid] = (s * (c.c[mid] - c.c[mn])) / (c.c[mx] - c.c[mn]);
    c.c[mx] = s;
  } else {
    c.c[mid] = c.c[mx] = 0;
  }
  c.c[mn] = 0;
  return c;
}

template <class Mode>
Rgb BlendRgb(const Rgb& cb, const Rgb& cs) {
  if constexpr (std::is_same_v<Mode, HueBlendMode>) return SetLum(SetSat(cs, Sat(cb)), ClampLum(cb));
  else if constexpr (std::is_same_v<Mode, SaturationBlendMode>) return SetLum(SetSat(cb, Sat(cs)), ClampLum(cb));
  else if constexpr (std::is_same_v<Mode, ColorBlendMode>) return SetLum(cs, ClampLum(cb));
  else return SetLum(cb, ClampLum(cs));
}

uint8_t Assemble(float b, uint8_t as, uint8_t ab, uint8_t cs) {
  const int32_t b8 = static_cast<int32_t>(std::floor(b * 255.0f));
  const int32_t t = static_cast<int32_t>(MulDiv255(static_cast<uint32_t>(b8), as) & 255);
  // Signed arithmetic is needed because t can be below cs. With b 0.5, opaque alphas and cs 200, t
  // is 127 and so is the result.
  const int32_t v = 255 * cs + (t - cs) * ab;
  return static_cast<uint8_t>(DivRound255(static_cast<uint32_t>(std::max(v, 0))));
}

float Clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

}  // namespace

template <class Mode>
void NonSeparableBlendGrayOperation<Mode>::Pixel(const uint8_t* as, const uint8_t* ab, const uint8_t* cs,
                                                 const uint8_t* cb, uint8_t* out) {
  const float b = Unpremultiply(cb[0], ab[0]), s = Unpremultiply(cs[0], as[0]);
  float v;
  // One component has no hue or saturation, so luminosity takes the source and the other modes
  // keep the backdrop.
  if constexpr (std::is_same_v<Mode, ColorBlendMode>) v = s + (b - s);
  else if constexpr (std::is_same_v<Mode, LuminosityBlendMode>) v = b + (s - b);
  else v = b + 0.0f;
  out[0] = Assemble(Clamp01(v), as[0], ab[0], cs[0]);
}

template <class Mode>
void NonSeparableBlendRGBOperation<Mode>::Pixel(const uint8_t* as, const uint8_t* ab, const uint8_t* cs,
                                                const uint8_t* cb, uint8_t* out) {
  Rgb b, s;
  for (int k = 0; k < 3; ++k) b.c[k] = Unpremultiply(cb[k], ab[k]), s.c[k] = Unpremultiply(cs[k], as[k]);
  const Rgb r = BlendRgb<Mode>(b, s);
  for (int k = 0; k < 3; ++k) out[k] = Assemble(r.c[k], as[k], ab[k], cs[k]);
}

template <class Mode>
void NonSeparableBlendCMYKOperation<Mode>::Pixel(const uint8_t* as, const uint8_t* ab, const uint8_t* cs,
                                                 const uint8_t* cb, uint8_t* out) {
  Rgb b, s;
  for (int k = 0; k < 3; ++k)
    b.c[k] = 1 - Unpremultiply(cb[k], ab[k]), s.c[k] = 1 - Unpremultiply(cs[k], as[k]);
  const Rgb r = BlendRgb<Mode>(b, s);
  for (int k = 0; k < 3; ++k) out[k] = Assemble(1 - r.c[k], as[k], ab[k], cs[k]);
  // The fourth channel is not mixed: it comes from the source for luminosity and from the backdrop
  // otherwise.
  const float k = std::is_same_v<Mode, LuminosityBlendMode> ? Unpremultiply(cs[3], as[3]) : Unpremultiply(cb[3], ab[3]);
  out[3] = Assemble(k, as[3], ab[3], cs[3]);
}

#define VELLORIA_NONSEPARABLE(Op)          \
  template struct Op<HueBlendMode>;        \
  template struct Op<SaturationBlendMode>; \
  template struct Op<ColorBlendMode>;      \
  template struct Op<LuminosityBlendMode>;
// The header declares these instantiations extern, so a new mode must join both lists.
VELLORIA_NONSEPARABLE(NonSeparableBlendGrayOperation)
VELLORIA_NONSEPARABLE(NonSeparableBlendRGBOperation)
VELLORIA_NONSEPARABLE(NonSeparableBlendCMYKOperation)
#undef VELLORIA_NONSEPARABLE

}  // namespace velloria::imaging_model
