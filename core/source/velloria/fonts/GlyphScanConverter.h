// Glyph coverage straight into a bitmap: a glyph outline sampled on a 16 x 16 grid per pixel with
// the overscan rule of the text painter (every sub-pixel column an edge touches within its sub-row
// is covered; nonzero winding), written row by row as coverage bytes. It gives the bytes the
// general 16 x 16 super-sampling painter gives for the same outline, without its per-run plane
// interface: the sub-rows of a pixel row add their runs into one difference array as they are
// found, and rows no edge reaches cost nothing.
#pragma once

#include <cstdint>

#include "velloria/fonts/Font.h"

namespace velloria::fonts {

// Fills the (rect.x1 - rect.x0) x (rect.y1 - rect.y0) coverage bytes at `out` (rows packed, top
// first) with the glyph `path` under `matrix` (to device pixels), sampled over `rect` only.
// Temporaries live in `heap` until the call returns.
void ScanConvertGlyph(TransientHeap& heap, const IntRect& rect, const Matrix& matrix, const GlyphPath& path,
                      uint8_t* out);

}  // namespace velloria::fonts
