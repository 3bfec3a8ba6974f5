// Edge clipping and edge chains: path segments are clipped against the drawn area in path space
// (region codes), mapped into sampler space (1/N pixel units, relative to the region's centre) and
// linked into y-monotone chains per contour for the super-sampling samplers.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"

namespace velloria::imaging_model {

inline constexpr double kSamplerMinX = -2147483520.0;  // the float just above -2^31

// Within the checked range the truncation, corrected by one where it rounded the wrong way, equals
// floor exactly and avoids the library call.
inline int32_t FloorSamplerX(double v) {
  if (!(v > -2147483000.0)) return INT32_MIN + 2;
  if (v >= 2147483000.0) return INT32_MAX - 2;
  const int32_t t = static_cast<int32_t>(v);
  return t - (v < static_cast<double>(t) ? 1 : 0);
}

struct SamplerEdge {
  SamplerEdge* next = nullptr;   // chain-head list
  SamplerEdge* chain = nullptr;  // the edge that continues this one downwards
  // Sampler coordinates are doubles so that a region's centre (which differs between a clipped and
  // an unclipped painting of one path) does not change how x values round.
  double top_x = 0, top_y = 0;
  double bottom_x = 0, bottom_y = 0;
  double span_min = 0, span_max = 0;
  double ref_x = 0, ref_y = 0;  // a point of the segment's line (a clipped piece keeps its whole line)
  uint8_t span_changed = 1;
  uint8_t hidden = 0;   // added while closing a contour
  uint8_t order = 0;
  uint8_t is_head = 0;
  uint8_t visited = 0;
  int8_t direction = 0;  // +1 runs towards smaller y, -1 towards larger y, 0 within one sampler row
  double slope = 0;      // x per unit of y
};

// Matrix classes: 1-4 scales (signs of a, d), 5-8 quarter turns (signs of b, c), 0 anything else.
int32_t MatrixClass(const Matrix& m);

// Region codes: x code (1 left, 2 inside, 4 right) + 8 x y code (1 below, 2 inside, 4 above).
enum : int32_t { kCodeInside = 18, kCodeLeft = 17, kCodeRight = 20, kCodeBelow = 10, kCodeAbove = 34 };

struct ClipBounds {
  double left = 0, top = 0, right = 0, bottom = 0;
  int32_t Code(double x, double y) const {
    const int32_t xc = x < left ? 1 : (x > right ? 4 : 2);
    const int32_t yc = y > bottom ? 1 : (y < top ? 4 : 2);
    return xc + 8 * yc;
  }
};

struct DPoint {
  double x = 0, y = 0;
  bool operator==(const DPoint& o) const { return x == o.x && y == o.y; }
};

// Receives clipped pieces with the code of the region they lie in.
class SplitEdgeReceiver {
 public:
  virtual void TakePiece(const DPoint& a, const DPoint& b, int32_t code) = 0;

 protected:
  ~SplitEdgeReceiver() = default;
};

// Cuts P-Q at every side of the bounds it crosses, in order from P, feeding each piece to `r`.
void SplitSegment(const ClipBounds& bounds, SplitEdgeReceiver& r, const DPoint& p, int32_t cp, const DPoint& q,
                  int32_t cq);

struct EdgeAdderParams {
  Matrix matrix;
  const Matrix* inverse = nullptr;
  float tolerance = 1.0f;  // flatness, in sampler units
  bool thin = false;
};

class FilteringBezierSamplerEdgeAdder {
 public:
  FilteringBezierSamplerEdgeAdder(TransientHeap& heap, const EdgeAdderParams& params, int32_t n,
                                  const IntRect& region);

  void AddPath(PathRange path);
  void MoveTo(const DPoint& p);
  void AddLine(const DPoint& end);
  void AddCurve(const DPoint& c1, const DPoint& c2, const DPoint& end);
  void FinishContour();
  // 1 (no clipping needed), 2 (box misses the clip box), 3 (box crosses it).
  int32_t ClipTestCurve(const DPoint& p0, const DPoint& c1, const DPoint& c2, const DPoint& p3) const;
  // Finishes the edge store: closes the last contour, breaks chain cycles; true when any edge
  // reaches the region's rows.
  bool Finish();

  // Sampler-space result.
  SamplerEdge* chain_heads() const { return heads_; }
  int32_t edge_count() const { return edge_count_; }
  int32_t edge_weight() const { return edge_weight_; }
  int32_t head_count() const { return head_count_; }
  // Device pixel x covers sampler columns [x N + origin_x, x N + origin_x + N); rows likewise.
  int32_t origin_x() const { return origin_x_; }
  int32_t origin_y() const { return origin_y_; }
  bool no_clip() const { return no_clip_; }
  int32_t matrix_class() const { return class_; }
  const ClipBounds& bounds() const { return bounds_; }

 private:
  friend class XSplitReceiver;
  void SetUp(const IntRect& region);
  void AddPiece(const DPoint& a, const DPoint& b, bool on_line = false);
  void AddSamplerPiece(const DPoint& sa, const DPoint& sb, bool on_line);
  void AddEdge(const DPoint& s, const DPoint& e, const DPoint* line = nullptr);
  SamplerEdge* MakeEdge(const DPoint& s, const DPoint& e, const DPoint* line);
  void PushHead(SamplerEdge* e);
  // `in_clip`: the curve's box lies within the clip box (ClipTestCurveBox gave 0).
  void FlattenCurve(const DPoint& p0, const DPoint& c1, const DPoint& c2, const DPoint& p3, bool clipped,
                    bool in_clip);
  // ClipTestCurve, with 0 where it gives 1 because the curve's box lies within the clip box.
  int32_t ClipTestCurveBox(const DPoint& p0, const DPoint& c1, const DPoint& c2, const DPoint& p3) const;
  // AddLine for a line of a curve whose box lies within the clip box; `mapped_end`: ToSampler(end).
  void AddLineInClip(const DPoint& end, const DPoint& mapped_end);
  DPoint ToSampler(const DPoint& p) const;
  void AddClippedLine(const DPoint& p, const DPoint& q);

  TransientHeap& heap_;
  EdgeAdderParams params_;
  int32_t n_;
  bool thin_;
  bool no_clip_ = false;
  int32_t class_ = 0;
  IntRect region_;
  IntRect ibox_{};
  ClipBounds bounds_;
  double cx_ = 0, cy_ = 0;
  double region_sx0_ = 0, region_sx1_ = 0, region_sy0_ = 0, region_sy1_ = 0;
  int32_t origin_x_ = 0, origin_y_ = 0;

  // Contour state.
  bool contour_open_ = false;
  bool closing_ = false;
  DPoint start_, current_;
  SamplerEdge* first_ = nullptr;
  SamplerEdge* last_ = nullptr;
  bool last_in_row_ = false;  // last_ lies within one sampler row (its ends' floors are equal)
  bool have_last_added_ = false;
  DPoint last_added_;
  bool have_first_added_ = false;
  DPoint first_added_;
  DPoint line_[2];  // sampler-space ends of the segment being split
  bool have_mapped_ = false;
  DPoint mapped_from_, mapped_to_;  // the last clipped line's end, in path and in sampler space
  bool gap_ = false;

  SamplerEdge* heads_ = nullptr;
  int32_t head_count_ = 0;
  int32_t edge_count_ = 0;
  int32_t edge_weight_ = 0;
  double min_y_ = 0, max_y_ = 0;
};

}  // namespace velloria::imaging_model
