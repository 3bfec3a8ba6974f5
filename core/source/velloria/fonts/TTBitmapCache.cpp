// TrueType glyph bitmaps: the outline path shared with the CFF family's renderer.
#include "velloria/fonts/TTBitmapCache.h"

#include <algorithm>
#include <cmath>

#include "velloria/fonts/CFFBitmapCache.h"

namespace velloria::fonts::parsers {

namespace {
// The double-to-int cast is undefined outside int32_t, so large values stop at plus or minus 1e9.
// The negated test also catches NaN, which becomes -1000000000.
int32_t Clamp(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int32_t>(v);
}
}  // namespace

TTBitmapCache::TTBitmapCache(const Font& program, const Matrix& matrix, bool cached)
    : BitmapCache(matrix, program.GetRasterScale(matrix)), cached_(cached) {
  const float* bb = program.GetFontBBox();
  // Under a rotating or skewing matrix the extremes can come from any corner, so the four box
  // corners are transformed in eighths of a unit before taking minimum and maximum.
  double xs[4], ys[4];
  const float cx[4] = {bb[0], bb[2], bb[0], bb[2]}, cy[4] = {bb[1], bb[1], bb[3], bb[3]};
  for (int i = 0; i < 4; ++i) {
    xs[i] = 8.0 * (double{matrix.a} * cx[i] + double{matrix.c} * cy[i] + matrix.e);
    ys[i] = 8.0 * (double{matrix.b} * cx[i] + double{matrix.d} * cy[i] + matrix.f);
  }
  // Floor for the minima and ceil for the maxima round outward: a left edge at -0.3 becomes -2.4,
  // then -3.
  default_bounds_ = IntRect{Clamp(std::floor(*std::min_element(xs, xs + 4))),
                            Clamp(std::floor(*std::min_element(ys, ys + 4))),
                            Clamp(std::ceil(*std::max_element(xs, xs + 4))),
                            Clamp(std::ceil(*std::max_element(ys, ys + 4)))};
}

Bitmap* TTBitmapCache::RenderGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program,
                                   BitmapStore& store) {
  return RenderOutlineGlyph(*program, matrix_, raster_scale_, default_bounds_, key, store);
}

}  // namespace velloria::fonts::parsers
