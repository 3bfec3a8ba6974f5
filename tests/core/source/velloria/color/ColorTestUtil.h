// Helpers shared by the colour tests.
#pragma once

#include "velloria/color/ColorSpace.h"
#include "velloria/runtime/Error.h"

#include <vector>
#include "testkit/EngineError.h"

namespace velloria::color::testing {

using mira::testkit::ErrorCode;

// Converts one colour, so both strides are a single value wide; the converter itself says how many
// components come out.
inline std::vector<float> ConvertFloat(FloatConverter& cv, std::vector<float> in) {
  std::vector<float> out(cv.components());
  cv.Convert(out.data(), sizeof(float), in.data(), sizeof(float));
  return out;
}

// Returns int values so that a failed comparison prints numbers instead of characters.
inline std::vector<int> ConvertByte(ByteConverter& cv, std::vector<uint8_t> in) {
  std::vector<uint8_t> out(cv.components());
  cv.Convert(out.data(), 1, in.data(), 1);
  return std::vector<int>(out.begin(), out.end());
}

}  // namespace velloria::color::testing
