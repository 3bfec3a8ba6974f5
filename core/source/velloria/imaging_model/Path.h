// Path points as the display list stores them, and the hook through which long scan conversions
// charge the engine's time-slice budget.
#pragma once

#include <cstdint>
#include <span>

namespace velloria::imaging_model {

enum : int32_t { kPathMove = 0, kPathLine = 1, kPathCubic = 2, kPathClose = 3 };

// 12-byte path element: a cubic is this point and the next two (the last one is its end point).
struct PathPoint {
  float x;
  float y;
  int32_t kind;
};
static_assert(sizeof(PathPoint) == 12);

using PathRange = std::span<const PathPoint>;

struct FloatPoint {
  float x = 0, y = 0;
};

// Charges `units` of the engine's time-slice budget.
void ChargeTimeSlice(int32_t units);

}  // namespace velloria::imaging_model
