// Glyph keys of a bitmap cache: the glyph, its sub-pixel phase and, for private caches, the device
// clip relative to the glyph's integer origin.
#pragma once

#include <cstdint>

#include "velloria/fonts/Font.h"

namespace velloria::imaging_model {

// Fills `key` for `glyph` drawn at device (x, y) in a cache with nx x ny sub-pixel phases:
// phase = floor(frac(x) * nx + 0.5) mod nx + 256 * (the same for y), so a fraction that rounds up
// to a whole pixel folds back to phase 0. A clip, when given, is stored relative to
// (floor(x), floor(y)) and widened by 2 on every side.
void MakeBitmapCacheKey(fonts::BitmapCacheKey& key, std::pair<int32_t, int32_t> scale, uint32_t glyph, float x,
                        float y, const IntRect* clip);

// The integer device position at which a glyph's bitmap is placed: floor(v + 1/(2n)) per axis.
int32_t GlyphPixelOrigin(float v, int32_t n);

// Keys naming the same bitmap (glyph, phase and clip presence and value all equal).
bool SameGlyphKey(const fonts::BitmapCacheKey& a, const fonts::BitmapCacheKey& b);

}  // namespace velloria::imaging_model
