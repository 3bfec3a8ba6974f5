// What the tessellator tests share: shapes as contours of points with the winding number of a
// point, the records of a chunk list read back as values, and a path of operations and points
// built up one operation at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "velloria/gpu/Tessellator.h"
#include "velloria/gpu/TessPath.h"

namespace tess_test {

using Contour = std::vector<std::pair<double, double>>;
using Shape = std::vector<Contour>;

// The records of the list as values of T.
template <typename T>
std::vector<T> Read(const gpu::TessChunkList& list) {
  std::vector<unsigned char> bytes(list.Size());
  list.CopyTo(bytes.data());
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// The winding number of the shape's contours around (px, py): +1 for each edge going up across the
// ray to its right, -1 for each going down.
inline int Winding(const Shape& shape, double px, double py) {
  int w = 0;
  for (const Contour& c : shape) {
    for (size_t i = 0; i < c.size(); ++i) {
      const auto& [x0, y0] = c[i];
      const auto& [x1, y1] = c[(i + 1) % c.size()];
      if ((y0 <= py) != (y1 <= py)) {
        const double x = x0 + (py - y0) * (x1 - x0) / (y1 - y0);
        if (x > px) w += y1 > y0 ? 1 : -1;
      }
    }
  }
  return w;
}

// Operations (TessPath::kOp…) and their points, two floats each.
struct Path {
  std::vector<uint32_t> ops;
  std::vector<float> points;
  void Add(uint32_t op, float x, float y) {
    ops.push_back(op);
    points.push_back(x);
    points.push_back(y);
  }
  // A closed square of side s from (x, y).
  void Square(float x, float y, float s) {
    Add(gpu::TessPath::kOpMove, x, y);
    Add(gpu::TessPath::kOpLine, x + s, y);
    Add(gpu::TessPath::kOpLine, x + s, y + s);
    Add(gpu::TessPath::kOpLine, x, y + s);
    Add(gpu::TessPath::kOpClose, x, y);
  }
};

}  // namespace tess_test
