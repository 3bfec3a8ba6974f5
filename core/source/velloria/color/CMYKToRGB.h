// CMYK to RGB through a sampled 9 x 9 x 9 x 9 press table (linear in each ink between the corner
// colours) read with simplex interpolation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloria::color {

// Returned, with nothing written, for a null pointer or a zero count ("parm").
inline constexpr int32_t kCMYKToRGBParamErr = 0x7061726D;

// Input words: cyan in bits 0-7, magenta 8-15, yellow 16-23, black 24-31. Output words: red in bits
// 8-15, green 16-23, blue 24-31, bits 0-7 zero. A word equal to its predecessor reuses its result.
int32_t ConvertCMYKPixelsToRGB(const uint32_t* in, uint32_t* out, size_t count);

// Grid point (c, m, y, k) is entry ((c * 9 + m) * 9 + y) * 9 + k: red, green, blue, 0.
extern const uint8_t kCMYKToRGBTable[6561 * 4];

}  // namespace velloria::color
