#include "velloria/imaging_model/ClipRegion.h"

#include <algorithm>

#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

ClipRegion::ClipRegion(TransientHeap& heap, const IntRect& rect) : bounds_(rect), rectangle_(1) {
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) bounds_.y1 = bounds_.y0;
  transitions_.Init(&heap, 3);
  if (!empty()) {
    transitions_.PushBack(bounds_.x0);
    transitions_.PushBack(bounds_.x1);
  }
}

ClipRegion::ClipRegion(TransientHeap& heap, ClipRegion& a, ClipRegion& b) {
  bounds_.x0 = std::max(a.bounds_.x0, b.bounds_.x0);
  bounds_.y0 = std::max(a.bounds_.y0, b.bounds_.y0);
  bounds_.x1 = std::max(std::min(a.bounds_.x1, b.bounds_.x1), bounds_.x0);
  bounds_.y1 = std::max(std::min(a.bounds_.y1, b.bounds_.y1), bounds_.y0);
  if (bounds_.x0 >= bounds_.x1 || bounds_.y0 >= bounds_.y1) bounds_.y1 = bounds_.y0;
  rectangle_ = a.rectangle_ && b.rectangle_;
  const uint64_t rows = static_cast<uint64_t>(static_cast<int64_t>(bounds_.y1) - bounds_.y0);
  const uint64_t per_chunk = rectangle_ ? 3 : rows * 4 + 4;
  if (per_chunk * 4 > UINT32_MAX) ThrowOverflowError();
  RollbackMark mark(heap);
  {
    transitions_.Init(&heap, static_cast<size_t>(per_chunk));
    if (empty()) {
      mark.Keep();
      return;
    }
    if (rectangle_) {
      transitions_.PushBack(bounds_.x0);
      transitions_.PushBack(bounds_.x1);
      mark.Keep();
      return;
    }
    row_start_.Init(&heap, static_cast<size_t>(rows + 1));
    a.SetRow(bounds_.y0);
    b.SetRow(bounds_.y0);
    for (int32_t y = bounds_.y0; y < bounds_.y1; ++y) {
      row_start_.PushBack(static_cast<uint32_t>(transitions_.size()));
      int32_t x = bounds_.x0;
      bool state = false;
      for (;;) {
        const int32_t e = b.RunEnd(x, a.RunEnd(x, bounds_.x1));
        const bool in = a.inside() && b.inside();
        if (in != state) {
          transitions_.PushBack(x);
          state = in;
        }
        if (e >= bounds_.x1) break;
        x = e;
      }
      if (state) transitions_.PushBack(bounds_.x1);
      a.NextRow();
      b.NextRow();
    }
    row_start_.PushBack(static_cast<uint32_t>(transitions_.size()));
    mark.Keep();
  }
}

void ClipRegion::SetRow(int32_t y) {
  row_ = y;
  cursor_state_ = kCursorNewRow;
  in_range_ = bounds_.y0 <= y && y < bounds_.y1;
  last_x_ = INT32_MIN;
}

void ClipRegion::NextRow() {
  const bool was = in_range_;
  ++row_;
  in_range_ = was ? row_ < bounds_.y1 : (bounds_.y0 <= row_ && row_ < bounds_.y1);
  cursor_state_ = kCursorNewRow;
  last_x_ = INT32_MIN;
}

int32_t ClipRegion::RunEnd(int32_t x, int32_t limit) {
  if (!in_range_) {
    inside_ = 0;
    cursor_state_ = kCursorInvalid;
    return limit;
  }
  if (x < last_x_) cursor_state_ = kCursorInvalid;
  last_x_ = x;
  if (x >= bounds_.x1) {
    inside_ = 0;
    cursor_state_ = kCursorInvalid;
    return limit;
  }
  if (rectangle_) {
    inside_ = x >= bounds_.x0;
    return inside_ ? std::min(limit, bounds_.x1) : std::min(limit, bounds_.x0);
  }
  const uint32_t row_index = static_cast<uint32_t>(row_ - bounds_.y0);
  const uint32_t end = row_start_[row_index + 1];
  uint32_t pos;
  if (cursor_state_ == kCursorValid) {
    pos = cursor_pos_;
  } else {
    pos = row_start_[row_index];
    inside_ = 0;
  }
  while (pos < end) {
    const int32_t t = transitions_[pos];
    if (t > x) {
      cursor_pos_ = pos;
      cursor_state_ = kCursorValid;
      return std::min(limit, t);
    }
    inside_ = !inside_;
    ++pos;
  }
  cursor_state_ = kCursorInvalid;
  return limit;
}

}  // namespace velloria::imaging_model
