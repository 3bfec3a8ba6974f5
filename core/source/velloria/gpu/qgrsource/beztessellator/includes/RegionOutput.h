// Output of one y-monotone region of the shapes engine: a left and a right chain of line and
// quadratic pieces, one piece per chain in every band of the sweep (so the pieces of the two chains
// pair up band by band). The interior is cut into triangles by the monotone-polygon sweep, every
// curved piece adds a curve triangle, and with anti-aliasing every side piece gets its fringe.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"

namespace BTESS {

struct sChainPiece {
  enum : uint8_t { kQuad = 0x01, kConvex = 0x02, kConcave = 0x04, kSplit = 0x20 };
  // Start, control (quadratic pieces only) and end, from top to bottom.
  double p[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  uint8_t flags = 0;
  bool quad() const { return (flags & kQuad) != 0; }
  const double* end() const { return quad() ? p[2] : p[1]; }
};

struct sRegion {
  std::vector<sChainPiece> left, right;
  int32_t leftEdge = -1, rightEdge = -1;
};

class CRegionOutput {
 public:
  // Pieces that splitting may add before the path is given up (BTessBaseException, limit passed).
  void Begin(IBTessSink& sink, const sTessParams& params, int64_t splitBudget);
  // Splits facing curves that would overlap, triangulates the region and writes it with its curve
  // triangles and fringes. The region's chains are left empty.
  void CloseRegion(sRegion& region);
  // The fringe of a horizontal stretch of the outline at y, the fill lying above (fillAbove) or below.
  void EmitHorizontalFringe(double x0, double x1, double y, bool fillAbove);

  // Splits a quadratic piece where its y is `y` (strictly inside it); lines split likewise.
  static void SplitChainPiece(const sChainPiece& piece, double y, sChainPiece& top, sChainPiece& bottom);

 private:
  struct sChainVertex {
    double x = 0, y = 0;
    int32_t side = 0;  // 0 left, 1 right, 2 both (shared top or bottom)
    int32_t index = -1;
  };

  void ResolveChainOverlaps(sRegion& region);
  void ResolvePair(const sChainPiece& l, const sChainPiece& r, int depth);
  void EmitRegion(sRegion& region);
  void Triangulate(const sRegion& region);
  void EmitPiece(const sChainPiece& piece, bool leftSide);
  int32_t AddPathVertex(double x, double y);
  void Triangle(const sChainVertex& a, const sChainVertex& b, const sChainVertex& c);
  void Ear(sChainVertex a, sChainVertex b, sChainVertex c);
  void Check(int32_t result);

  IBTessSink* sink_ = nullptr;
  sTessParams params_;
  int64_t splitBudget_ = 0;
  std::vector<sChainPiece> left_, right_;
  std::vector<sChainVertex> chainL_, chainR_, merged_, stack_;
};

}  // namespace BTESS
