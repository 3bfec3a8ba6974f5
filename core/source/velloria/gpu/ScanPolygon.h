// The fill route that takes any flattened path: contours of any number and shape (crossing,
// touching, holes) under the even-odd or non-zero rule. Points are snapped to a 1/32 grid; the
// plane is cut into scanbeams at every vertex and every crossing, and each beam's inside spans
// become trapezoids written to the `Tessellator` as two triangles each. Trapezoids of one fill
// never overlap and cover exactly the inside.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/gpu/Tessellator.h"

namespace gpu {

class ScanPolygon {
 public:
  enum Winding : int32_t { kNonZero = 1, kEvenOdd = 2 };
  static constexpr double kGrid = 0.03125;
  // Work bounds: larger inputs are refused (0) rather than left to run without end.
  static constexpr size_t kMaxEdges = 1u << 20;
  static constexpr uint64_t kMaxPairTests = 200000000;

  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Close();
  void Clear();
  size_t EdgeCount() const { return edges_.size(); }

  // 1 when the fill was written; 0 when refused (non-finite points, too much work), with the
  // output left as it was. A failure to get memory rolls the output back and is passed on.
  int Fill(Tessellator& output, int32_t winding);

 private:
  struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
    int32_t dir;
    double XAt(double y) const {
      if (y <= y0) return x0;
      if (y >= y1) return x1;
      return x0 + (y - y0) * (x1 - x0) / (y1 - y0);
    }
  };
  int Decompose(Tessellator& output, int32_t winding);
  void AddEdge(double x0, double y0, double x1, double y1);

  std::vector<Edge> edges_;
  double startX_ = 0, startY_ = 0, lastX_ = 0, lastY_ = 0;
  bool open_ = false;
  bool bad_ = false;
};

}  // namespace gpu
