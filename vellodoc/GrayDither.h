// Ordered dithering of one-byte gray pixels to 2, 4 or 8 levels, for displays with few grays. The
// pattern's phase comes from view coordinates, so neighbouring tiles continue one pattern.
#pragma once

#include <cstdint>

namespace vellodoc {

// Works in place on `rows` rows of `width` pixels, `stride` bytes apart, whose first pixel is the
// view pixel (x, y). Each value v becomes table[v] (the identity without a table) combined with the
// threshold of its position: mode 1 two levels, 2 four, 3 eight; any other mode only applies the
// table.
void ditherGrayRows(uint8_t* pixels, int x, int y, int width, int rows, int stride, const uint8_t* table, int mode);

}  // namespace vellodoc
