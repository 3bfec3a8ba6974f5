// The stroke record of the page renderer's graphics state, filled from the w, J, j, M and d
// operators and the ExtGState entries. The strokers only read it.
#pragma once

#include <cstdint>

namespace velloria::pdf::render {

struct StrokeParams {
  float width = 1.0f;         // user units; 0 is allowed (a hairline)
  float miter_limit = 10.0f;  // PDF miter limit
  int32_t join = 0;           // 0 miter, 1 round, 2 bevel
  int32_t cap = 0;            // 0 butt, 1 round, 2 projecting square
  float dash_phase = 0.0f;    // distance into the pattern at which every subpath starts
  uint32_t dash_count = 0;    // 0: solid
  uint32_t reserved = 0;
  const float* dash_values = nullptr;  // alternately on and off lengths in user units
};

}  // namespace velloria::pdf::render
