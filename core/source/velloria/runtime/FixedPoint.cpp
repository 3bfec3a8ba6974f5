#include "velloria/runtime/FixedPoint.h"

#include <cstdlib>

namespace velloria {

int32_t FixedDivide(int32_t a, int32_t b) {
  if (a == 0) return 0;
  if (b == 0) return 0x7FFFFFFF;
  const bool negative = (a < 0) != (b < 0);
  const uint64_t num = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a))) << 16;
  const uint64_t den = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(b)));
  uint64_t q = num / den;
  if (q > 0x7FFFFFFF) q = 0x7FFFFFFF;
  const auto m = static_cast<int32_t>(q);
  return negative ? -m : m;
}

}  // namespace velloria

namespace velloria::fonts::truetype {

void NormalizeMatrixScale(int32_t* values, int count, int32_t largest) {
  if (largest <= 0 || !values || count <= 0) return;
  if (largest > 0x400000) {
    for (;;) {
      const int32_t before = largest;
      for (int i = 0; i < count; ++i) values[i] /= 2;
      largest /= 2;
      if (before <= 0x800001) break;
    }
  } else if (largest < 0x200000) {
    do {
      for (int i = 0; i < count; ++i) values[i] = static_cast<int32_t>(static_cast<uint32_t>(values[i]) << 1);
      largest <<= 1;
    } while (largest < 0x1FFFFF);
  }
}

}  // namespace velloria::fonts::truetype

namespace velloria::imaging_model {

int SegmentsIntersect(float* out_x, float* out_y, float x0, float y0, float x1, float y1, float x2, float y2,
                      float x3, float y3, bool strict) {
  if (strict) {
    // Sides of Q0 and Q1 relative to the line P0P1.
    auto side_p = [&](float x, float y) { return (y1 - y0) * x + (x0 - x1) * y - ((y1 - y0) * x0 + (x0 - x1) * y0); };
    const float s2 = side_p(x2, y2);
    const float s3 = side_p(x3, y3);
    if ((s2 < 0) == (s3 < 0)) return 0;
  }
  auto side_q = [&](float x, float y) { return (y3 - y2) * x + (x2 - x3) * y - ((y3 - y2) * x2 + (x2 - x3) * y2); };
  const float m0 = side_q(x0, y0);
  const float m1 = side_q(x1, y1);
  if (m0 == m1) return 0;
  if (strict && (m0 < 0) == (m1 < 0)) return 0;
  const float t = m0 / (m0 - m1);
  *out_x = (1 - t) * x0 + t * x1;
  *out_y = (1 - t) * y0 + t * y1;
  return 1;
}

}  // namespace velloria::imaging_model
