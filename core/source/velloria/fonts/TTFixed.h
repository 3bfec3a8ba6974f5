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

// 26.6 multiply of the MUL instruction.
inline int32_t TTMul26(int32_t a, int32_t b) {
  if (std::abs(int64_t(a)) <= 46340 && std::abs(int64_t(b)) <= 46340) return (a * b + 32) >> 6;
  int64_t p = int64_t(a) * b;
  int64_t m = p < 0 ? -p : p;
  m = (m + 32) >> 6;
  return int32_t(uint32_t(p < 0 ? -m : m));
}

inline int32_t TTRound(int32_t v) { return int32_t((uint32_t(v) + 32u) & ~63u); }

// Font units to 26.6 pixels for one axis (see TTScale::Make).
struct TTScale {
  int method = 0;  // 0: 16.16 multiply, 1: shift, 2: division
  int64_t n = 0, d = 1;
  int shift = 0;
  int32_t f = 0;  // 16.16 quotient n / d

  static TTScale Make(int32_t ppem16, uint32_t units_per_em) {
    TTScale s;
    if (ppem16 >= (1 << 25)) {
      s.n = ppem16;
      s.d = int64_t(units_per_em) * 1024;
    } else {
      s.n = int64_t(ppem16) * 64;
      s.d = int64_t(units_per_em) * 65536;
    }
    while (s.n && ((s.n | s.d) & 1) == 0) { s.n >>= 1; s.d >>= 1; }
    s.f = int32_t((s.n << 16) / s.d);
    if (s.n > 0x7FFF) {
      s.method = 0;
    } else if ((s.d & (s.d - 1)) == 0) {
      s.method = 1;
      while ((int64_t(1) << s.shift) < s.d) ++s.shift;
    } else {
      s.method = 2;
    }
    return s;
  }
  int32_t operator()(int32_t x) const {
    switch (method) {
      case 0: return int32_t((int64_t(x) * f) >> 16);
      case 1: {
        // Rounded on the magnitude so that scaling commutes with negation (-x scales to exactly
        // minus the scaled x), as glyph programs and the reference rasterizers expect.
        int64_t m = (std::abs(int64_t(x)) * n + d / 2) >> shift;
        return int32_t(x < 0 ? -m : m);
      }
      default: {
        int64_t m = (std::abs(int64_t(x)) * n + d / 2) / d;
        return int32_t(x < 0 ? -m : m);
      }
    }
  }
};

}  // namespace velloria::fonts::parsers
