// Real and integral points, sizes and rectangles of the engine's interfaces. Conversions to the
// integral forms clamp to the 32-bit range and take NaN as 0.
#pragma once

#include <cstdint>

namespace zq {

struct RealPoint {
  double x = 0, y = 0;
};
struct RealSize {
  double width = 0, height = 0;
};
// Two corners.
struct RealRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Each coordinate rounded half away from zero.
struct IntegralPoint {
  int32_t x = 0, y = 0;
  IntegralPoint() = default;
  IntegralPoint(int32_t x_, int32_t y_) : x(x_), y(y_) {}
  explicit IntegralPoint(const RealPoint& p);
};
struct IntegralSize {
  int32_t width = 0, height = 0;
  IntegralSize() = default;
  IntegralSize(int32_t w, int32_t h) : width(w), height(h) {}
  explicit IntegralSize(const RealSize& s);
};
// The floor of the first corner and the ceiling of the second, ordered on each axis.
struct IntegralRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  IntegralRect() = default;
  IntegralRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  explicit IntegralRect(const RealRect& r);
};

// Truncation toward zero into the 32-bit range; NaN gives 0.
int32_t clampToInt32(double v) noexcept;

}  // namespace zq
