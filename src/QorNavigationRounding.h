// The navigation state's integer geometry: rounding half away from zero and truncation toward zero,
// both clamped into the 32-bit range, with NaN taken as 0.
#pragma once

#include <cmath>
#include <cstdint>

namespace talvoreader::nav {

inline int32_t roundToInt(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

inline int32_t truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A 64-bit value into the 32-bit range.
inline int32_t clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace talvoreader::nav
