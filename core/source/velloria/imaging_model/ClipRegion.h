// Pixel-exact clip regions: per-row runs of inside pixels, built from a rectangle or as the
// intersection of two regions, queried run by run while a row is blitted.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"

namespace velloria::imaging_model {

class ClipRegion {
 public:
  ClipRegion(TransientHeap& heap, const IntRect& rect);
  ClipRegion(TransientHeap& heap, ClipRegion& a, ClipRegion& b);

  // End of the run that starts at x (never beyond limit); sets inside() for it.
  int32_t RunEnd(int32_t x, int32_t limit);
  void SetRow(int32_t y);
  void NextRow();

  const IntRect& bounds() const { return bounds_; }
  bool is_rectangle() const { return rectangle_ != 0; }
  bool inside() const { return inside_ != 0; }
  bool empty() const { return bounds_.y1 == bounds_.y0; }

 private:
  static constexpr int32_t kCursorNewRow = -2;
  static constexpr int32_t kCursorInvalid = -1;
  static constexpr int32_t kCursorValid = 0;

  IntRect bounds_;
  uint8_t rectangle_ = 0;
  uint8_t in_range_ = 0;
  uint8_t inside_ = 0;
  int32_t last_x_ = INT32_MIN;
  int32_t row_ = 0;
  ArenaVector<uint32_t> row_start_;
  ArenaVector<int32_t> transitions_;
  uint32_t cursor_pos_ = 0;
  int32_t cursor_state_ = kCursorNewRow;
};

}  // namespace velloria::imaging_model
