#include "zq/Geometry.h"

#include <cmath>
#include <limits>
#include <utility>

namespace zq {

namespace {

int32_t roundHalfAway(double v) noexcept { return clampToInt32(v >= 0 ? v + 0.5 : v - 0.5); }

}  // namespace

int32_t clampToInt32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

IntegralPoint::IntegralPoint(const RealPoint& p) : x(roundHalfAway(p.x)), y(roundHalfAway(p.y)) {}

IntegralSize::IntegralSize(const RealSize& s) : width(roundHalfAway(s.width)), height(roundHalfAway(s.height)) {}

IntegralRect::IntegralRect(const RealRect& r)
    : left(clampToInt32(std::floor(r.x1))), top(clampToInt32(std::floor(r.y1))),
      right(clampToInt32(std::ceil(r.x2))), bottom(clampToInt32(std::ceil(r.y2))) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
}

}  // namespace zq
