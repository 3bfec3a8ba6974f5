#include "velloria/imaging_text/GlyphKey.h"

#include <cmath>

namespace velloria::imaging_model {

namespace {

int32_t Phase(float v, int32_t n) {
  if (n <= 1 || !std::isfinite(v)) return 0;
  const float frac = v - std::floor(v);
  const float scaled = frac * static_cast<float>(n);  // single precision, then floor in double
  const auto bin = static_cast<int32_t>(std::floor(static_cast<double>(scaled) + 0.5));
  return ((bin % n) + n) % n;
}

int32_t ClampFloor(double v) {
  if (!(v > -2e9)) return -2000000000;
  if (v > 2e9) return 2000000000;
  return static_cast<int32_t>(std::floor(v));
}

int32_t ClampedOffset(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

void MakeBitmapCacheKey(fonts::BitmapCacheKey& key, std::pair<int32_t, int32_t> scale, uint32_t glyph, float x,
                        float y, const IntRect* clip) {
  key.glyph = glyph;
  key.phase = Phase(x, scale.first) + 256 * Phase(y, scale.second);
  if (clip) {
    const int64_t ix = ClampFloor(x), iy = ClampFloor(y);
    key.explicit_bounds = 1;
    key.bounds = IntRect{ClampedOffset(clip->x0 - ix - 2), ClampedOffset(clip->y0 - iy - 2),
                         ClampedOffset(clip->x1 - ix + 2), ClampedOffset(clip->y1 - iy + 2)};
  } else {
    key.explicit_bounds = 0;
    key.bounds = IntRect{};
  }
}

int32_t GlyphPixelOrigin(float v, int32_t n) {
  return ClampFloor(static_cast<double>(v) + 0.5 / static_cast<double>(n > 0 ? n : 1));
}

bool SameGlyphKey(const fonts::BitmapCacheKey& a, const fonts::BitmapCacheKey& b) {
  if (a.glyph != b.glyph || a.phase != b.phase || a.explicit_bounds != b.explicit_bounds) return false;
  if (!a.explicit_bounds) return true;
  return a.bounds.x0 == b.bounds.x0 && a.bounds.y0 == b.bounds.y0 && a.bounds.x1 == b.bounds.x1 &&
         a.bounds.y1 == b.bounds.y1;
}

}  // namespace velloria::imaging_model
