// 16.16 fixed-point helpers and geometry shared by the font scaler and the path strokers.
#pragma once

#include <cstdint>

namespace velloria {

// a / b in 16.16, truncated; 0 when a is 0, 0x7FFFFFFF when b is 0; magnitudes that do not fit in
// 31 bits saturate to +-0x7FFFFFFF.
int32_t FixedDivide(int32_t a, int32_t b);

}  // namespace velloria

namespace velloria::fonts::truetype {

// Scales `count` 16.16 values by a power of two so that `largest` (their largest magnitude) ends in
// [0x1FFFFF, 0x400000]; largest 0 leaves everything unchanged.
void NormalizeMatrixScale(int32_t* values, int count, int32_t largest);

}  // namespace velloria::fonts::truetype

namespace velloria::imaging_model {

// Crossing of segment P0P1 with the line through Q0Q1. Returns 1 and the point, or 0 when they are
// parallel or, when strict, when the segments do not cross.
int SegmentsIntersect(float* out_x, float* out_y, float x0, float y0, float x1, float y1, float x2, float y2,
                      float x3, float y3, bool strict);

}  // namespace velloria::imaging_model
