// The two signal types that pixel code and colour converters are written for.
#pragma once

#include <cstdint>

namespace velloria::imaging_model {

// 8-bit components: a byte b stands for b / 255.
struct ByteSignalTraits {
  using Sample = uint8_t;
};

// 32-bit float components, nominally 0..1.
struct FloatSignalTraits {
  using Sample = float;
};

}  // namespace velloria::imaging_model
