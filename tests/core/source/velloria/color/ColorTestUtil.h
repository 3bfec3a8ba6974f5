// Helpers shared by the colour tests.
#pragma once

#include "velloria/color/ColorSpace.h"
#include "velloria/runtime/Error.h"

#include <vector>

namespace velloria::color::testing {

template <typename F>
int32_t ErrorCode(F&& f) {
  try {
    f();
  } catch (const velloria::error& e) {
    return e.code;
  }
  return -1;
}

inline std::vector<float> ConvertFloat(FloatConverter& cv, std::vector<float> in) {
  std::vector<float> out(cv.components());
  cv.Convert(out.data(), sizeof(float), in.data(), sizeof(float));
  return out;
}

inline std::vector<int> ConvertByte(ByteConverter& cv, std::vector<uint8_t> in) {
  std::vector<uint8_t> out(cv.components());
  cv.Convert(out.data(), 1, in.data(), 1);
  return std::vector<int>(out.begin(), out.end());
}

}  // namespace velloria::color::testing
