// Path points gathered in a transient heap, in chunks that never move: highlight rectangles and
// text outlines are appended point by point and then filled as one path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velloria/runtime/Stack.h"

namespace velloria::pdf::content {

class PathPointList {
 public:
  enum Kind : int32_t { kMove = 0, kLine = 1, kClose = 3 };
  struct Point {
    float x = 0, y = 0;
    int32_t kind = kMove;
  };

  // Chunks of `perChunk` points come from `heap` and live as long as the heap keeps them.
  explicit PathPointList(TransientHeap& heap, uint32_t perChunk = 64) : points_(heap, perChunk) {}

  void Append(float x, float y, int32_t kind) { points_.push(Point{x, y, kind}); }
  // A closed rectangle: move to (x0, y0), lines to (x1, y0), (x1, y1) and (x0, y1), close.
  void AppendRectangle(float x0, float y0, float x1, float y1) {
    Append(x0, y0, kMove);
    Append(x1, y0, kLine);
    Append(x1, y1, kLine);
    Append(x0, y1, kLine);
    Append(x0, y0, kClose);
  }

  size_t size() const { return points_.size(); }
  bool empty() const { return points_.empty(); }
  auto begin() const { return points_.begin(); }
  auto end() const { return points_.end(); }

 private:
  Stack<Point> points_;
};

}  // namespace velloria::pdf::content
