#include "velloria/imaging_text/GlyphKey.h"

#include <cmath>

namespace velloria::imaging_model {

namespace {

// floor(v) for a float, without the library call: the truncation, less one where it rounded up.
// Floats of 2^24 or more are whole; the library answers beyond the 32-bit range.
float FloorOf(float v) {
  if (!(std::fabs(v) < 2147483648.0f)) return std::floor(v);
  const auto t = static_cast<float>(static_cast<int32_t>(v));
  return t > v ? t - 1.0f : t;
}

int32_t Phase(float v, int32_t n) {
  if (n <= 1 || !std::isfinite(v)) return 0;
  const float frac = v - FloorOf(v);
  const float scaled = frac * static_cast<float>(n);  // single precision, then floor in double
  // scaled + 0.5 is positive: truncation is its floor.
  const auto bin = static_cast<int32_t>(static_cast<double>(scaled) + 0.5);
  return ((bin % n) + n) % n;
}

int32_t ClampFloor(double v) {
  if (!(v > -2e9)) return -2000000000;
  if (v > 2e9) return 2000000000;
  const auto t = static_cast<int32_t>(v);
  return t - (v < static_cast<double>(t) ? 1 : 0);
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
