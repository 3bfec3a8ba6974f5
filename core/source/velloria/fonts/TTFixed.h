// Fixed-point helpers of the TrueType scaler and interpreter: 16.16, 26.6 and 2.14 arithmetic.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace velloria::fonts::parsers {

// 16.16 multiply: 64-bit product shifted right by 16.
inline int32_t TTMulFix(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 16); }

// 16.16 multiply rounded to nearest, halves away from zero (component transforms).
inline int32_t TTMulFixRound(int32_t a, int32_t b) {
  int64_t p = int64_t(a) * b;
  int64_t m = p < 0 ? -p : p;
  m = (m + 0x8000) >> 16;
  return int32_t(p < 0 ? -m : m);
}

// a * b / c rounded to nearest (half of |c| added to the magnitude), saturating to 32 bits.
inline int32_t TTMulDiv(int32_t a, int32_t b, int32_t c) {
  int64_t p = int64_t(a) * b;
  int sign = 1;
  if (p < 0) { p = -p; sign = -sign; }
  int64_t d = c;
  if (d < 0) { d = -d; sign = -sign; }
  if (d == 0) return sign > 0 ? 0x7FFFFFFF : int32_t(-0x7FFFFFFF - 1);
  int64_t q = (p + d / 2) / d;
  if (q > 0x7FFFFFFF) return sign > 0 ? 0x7FFFFFFF : int32_t(-0x7FFFFFFF - 1);
  return int32_t(sign * q);
}

// a * v for v in 2.14, on magnitudes, rounded at bit 14.
inline int32_t TTMul14(int32_t a, int32_t v) {
  int64_t p = int64_t(a) * v;
  int64_t m = p < 0 ? -p : p;
  m = (m + 0x2000) >> 14;
  return int32_t(p < 0 ? -m : m);
}

// 16.16 divide: a / b in 16.16, truncated; saturates.
inline int32_t TTDivFix(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? 0x7FFFFFFF : int32_t(-0x7FFFFFFF - 1);
  int64_t q = (int64_t(a) * 65536) / b;
  if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (q < -0x7FFFFFFFll - 1) return int32_t(-0x7FFFFFFF - 1);
  return int32_t(q);
}

// 26.6 multiply of the MUL instruction, rounded on the magnitude (halves away from zero) whatever
// the operands' size, so that -a * b is exactly -(a * b).
inline int32_t TTMul26(int32_t a, int32_t b) {
  int64_t p = int64_t(a) * b;
  int64_t m = p < 0 ? -p : p;
  m = (m + 32) >> 6;
  return int32_t(uint32_t(p < 0 ? -m : m));
}

inline int32_t TTRound(int32_t v) { return int32_t((uint32_t(v) + 32u) & ~63u); }

// Font units to 26.6 pixels for one axis: a 16.16 factor (ppem * 64 / unitsPerEm, rounded) and a
// 16.16 multiply rounded on the magnitude, so that -x scales to exactly minus the scaled x.
struct TTScale {
  int32_t f = 0;  // 16.16 factor

  static TTScale Make(int32_t ppem16, uint32_t units_per_em) {
    TTScale s;
    // ppem16 * 64 / 65536 pixels per unit, in 16.16: ppem16 * 64 / units_per_em.
    const int64_t n = int64_t(ppem16) * 64, d = units_per_em ? units_per_em : 1;
    const int64_t q = (n + d / 2) / d;
    s.f = q > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(q);
    return s;
  }
  int32_t operator()(int32_t x) const {
    const int64_t m = (std::abs(int64_t(x)) * f + 0x8000) >> 16;
    return int32_t(x < 0 ? -m : m);
  }
};

}  // namespace velloria::fonts::parsers
