// The general fill of the Bezier tessellator: any path (several contours, self-intersections,
// quadratic and cubic curves) under either fill rule, swept from top to bottom over the monotone
// segments of its shape. Between two consecutive event heights (segment ends and crossings) no
// two segments cross, so the active segments have one order by x; the filled spans between them
// grow y-monotone regions, which the region output triangulates with curve triangles and fringes.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <vector>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/RegionOutput.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/Shape.h"

namespace BTESS {

// The sweep state of one path: edges (maximal runs of segments going one way in y), the event
// heights, the active edges of the current band and the open regions.
class CActiveSegmentTable {
 public:
  // Work bounds, as multiples of the path's segment count n (plus a floor for small paths): past
  // one of them the path is given up with BTessBaseException (limit passed).
  static constexpr int64_t kCrossingsPerSegment = 32, kCrossingFloor = 4096;
  static constexpr int64_t kPairTestsPerSegment = 512, kPairTestFloor = int64_t{1} << 21;
  static constexpr int64_t kStepsPerSegment = 64, kStepFloor = int64_t{1} << 20;
  static constexpr int64_t kVisitsPerSegment = 2048, kVisitFloor = int64_t{1} << 24;
  static constexpr int64_t kSplitsPerSegment = 64, kSplitFloor = 4096;

  // Builds the edges of the shape's contours and the event heights; false when there is nothing.
  bool Init(const CShape_T<float, 2>& shape, int32_t fillRule, const sTessParams& params, IBTessSink& sink);
  // Sweeps every band.
  void Run();

 private:
  struct sEdge {
    int32_t first = 0, count = 0;  // range of segs_, from top to bottom
    int32_t cursor = 0;            // segment holding the current band
    float top = 0, bottom = 0;
    int32_t winding = 1;  // +1 when the path runs downward along the edge
    int32_t id = 0;
    float xMid = 0, xBottom = 0;  // order keys of the current band
  };

  void FindCrossings();
  void Advance(float y0, float y1);
  void InsertNewEdges(float y0);
  void AdvanceEdges(float y0);
  void UpdateBoundsAtY(float y0, float y1);
  void CloseRegions(float y);
  void EmitHorizontalBoundaries(float y);
  sChainPiece Piece(const sEdge& e, float y0, float y1) const;
  sRegion* NewRegion();
  void Spend(int64_t& budget, int64_t amount, const char* what);

  int32_t fillRule_ = 0;
  sTessParams params_;
  IBTessSink* sink_ = nullptr;
  CRegionOutput output_;
  std::vector<CSegment_T<float>*> segs_;
  std::vector<sEdge> edges_;
  std::vector<float> ys_;
  size_t nextEdge_ = 0;
  std::vector<int32_t> active_;
  // Open regions keyed by their (left edge, right edge), and the filled spans of the band above
  // and of the current band at their shared height (for the fringes of horizontal boundaries).
  std::map<uint64_t, sRegion*> open_, stillOpen_;
  std::vector<std::unique_ptr<sRegion>> regions_;
  std::vector<sRegion*> freeRegions_;
  std::vector<std::pair<double, double>> spansAbove_, spansBelow_;
  int64_t crossingBudget_ = 0, pairBudget_ = 0, stepBudget_ = 0, visitBudget_ = 0;
};

class CBezierShapesEngine {
 public:
  CBezierShapesEngine();
  ~CBezierShapesEngine();

  // Plays the source into a shape (flatness from the parameters) and sweeps it; fill rule 1 is
  // even-odd, anything else non-zero. Raises BTessBaseException when it gives the path up; what
  // was written to the sink before then stays there.
  void Tessellate(IBTessSource_T& source, IBTessSink& sink, int32_t fillRule, const sTessParams& params);

 private:
  CShape_T<float, 2> shape_;
  CActiveSegmentTable table_;
};

}  // namespace BTESS
