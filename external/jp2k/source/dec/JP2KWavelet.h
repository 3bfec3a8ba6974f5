// Inverse discrete wavelet transform of one resolution step: the reversible 5/3 filter on integers
// and the irreversible 9/7 filter on floats, both by lifting over symmetrically extended lines.
// Lines are synthesised several at a time (a group of rows, or a strip of neighbouring columns
// gathered into a small buffer so the column pass stays in cache), with the lanes of a group in
// SSE2 registers. Every sample goes through the same arithmetic as a one-line-at-a-time synthesis,
// so the results do not depend on how lines are grouped.
#pragma once

#include <cstdint>

#include "jp2k/source/common/JP2KGeometry.h"
#include "jp2k/source/common/JP2KMemFuncDefs.h"

// Working lines of one thread; sized by Reserve before use so synthesis itself never allocates.
class JP2KWaveletScratch {
 public:
  // Room for lines of up to `length` samples, integers or floats.
  void Reserve(int32_t length, bool isFloat);
  int32_t* ints() { return ints_.data(); }
  float* floats() { return floats_.data(); }

 private:
  JP2KVector<int32_t> ints_;
  JP2KVector<float> floats_;
};

// Synthesises resolution `rr` in place: buf holds its rr.width() × rr.height() samples at row
// pitch `stride`, low-pass halves first in each direction. Rows [y0, y1) of the horizontal pass
// and columns [x0, x1) of the vertical pass are the share of one caller; the whole step is
// Rows(0, h) on every row, then Columns(0, w) on every column.
void JP2KSynthRows(int32_t* buf, int32_t stride, const JP2KRect& rr, int32_t y0, int32_t y1, JP2KWaveletScratch& s);
void JP2KSynthRows(float* buf, int32_t stride, const JP2KRect& rr, int32_t y0, int32_t y1, JP2KWaveletScratch& s);
void JP2KSynthColumns(int32_t* buf, int32_t stride, const JP2KRect& rr, int32_t x0, int32_t x1,
                      JP2KWaveletScratch& s);
void JP2KSynthColumns(float* buf, int32_t stride, const JP2KRect& rr, int32_t x0, int32_t x1, JP2KWaveletScratch& s);

// Columns per strip of the vertical pass (callers splitting columns use multiples of it).
constexpr int32_t kJP2KWaveletLanes = 8;
