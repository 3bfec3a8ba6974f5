// The spread outline of a small convex fill (triangle, quadrilateral or axis-aligned rectangle):
// the shape grown outwards by a fraction of a pixel so that its anti-aliased edge is not eaten,
// at most eight points, written by the caller as one triangle fan.
#pragma once

#include <cstdint>

#include "velloria/gpu/TessPath.h"

namespace gpu {

class ConvexOutset {
 public:
  struct Point {
    float x = 0, y = 0;
  };
  struct Edge {
    float dx = 0, dy = 0;  // unit direction; zero for a zero-length edge
    float length = 0;
    uint32_t start = 0, end = 0, next = 0;
  };

  // Set by the caller before every use.
  float cornerDistance = 0.318195f;
  float edgeDistance = 0.45f;

  // Copies the first four points through the matrix and links the quadrilateral's edges.
  void LoadQuad(const float* points, const TessMatrix& matrix);
  // Copies three points (already in device space) and links the triangle's edges.
  void LoadTriangle(const float* points);
  // The outline as x, y pairs, or null when the shape is not convex or fewer than 3 points result.
  const float* SpreadQuad(uint32_t& count);
  const float* SpreadTriangle(uint32_t& count);
  // An axis-aligned rectangle (four points through a matrix that keeps axes); always 4 points.
  const float* SpreadRectangle(const float* points, const TessMatrix& matrix, uint32_t& count);

  Point corners[4];
  Edge edges[4];

 private:
  enum Turn : int { kRight = 0, kLeft = 1, kStraight = 2 };
  void PrepareEdges(uint32_t n);
  int CornerTurn(uint32_t edge) const;
  void EmitCorner(uint32_t edge, int turn);
  const float* ThinBox(const Point& s, const Point& p, uint32_t& count);
  const float* Result(uint32_t& count);
  void Put(double x, double y);

  float out_[16] = {};
  uint32_t outCount_ = 0;  // floats
};

}  // namespace gpu
