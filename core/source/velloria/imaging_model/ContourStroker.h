// The thick contour stroker: both sides of a contour's centre line offset by half the effective
// width, connected by joins at the path's vertices and by caps at the ends of open contours, as
// one closed subpath filled with the nonzero rule. Lines are offset exactly; monotonic cubic
// pieces are offset by fitted cubics.
#pragma once

#include <array>
#include <cstdint>

#include "velloria/imaging_model/Stroker.h"

namespace velloria::imaging_model::stroker {

// Entry i = 4/3 tan(acos(i/128)/4): the cubic control-point factor of a circular arc whose chord
// subtends an angle with cosine i/128.
extern const std::array<float, 129> kArcFactorTable;

// Appends a circular arc about `centre` from `from` to `to` as at most three cubics of at most
// 90 degrees each. It turns the short way when the two radii make an angle below 90 degrees,
// else clockwise (towards negative cross products), the outer side of a join of left offsets.
void MakeArc(OutlineWriter& writer, FloatPoint centre, FloatPoint from, FloatPoint to, float radius);

// One offset piece of a segment on one side.
struct OffsetPiece {
  FloatPoint start, c1, c2, end;   // offset curve (c1, c2 used for cubics)
  FloatPoint centre_start, centre_end;
  bool cubic = false;
  bool valid = false;
  bool start_at_vertex = false;
  bool end_at_vertex = false;
};

// Offsets one segment (reversed for side 1) by the half width, one piece per call of Next.
class SegmentOffsetter {
 public:
  SegmentOffsetter(const StrokeContext& context, const ContourSegment& segment, int side);
  // False when the segment is done (or after 16,383 pieces).
  bool Next(OffsetPiece& piece);

 private:
  bool FitOffsetCubic(double ta, double tb, OffsetPiece& piece) const;
  bool Tangent(double t, double& tx, double& ty) const;
  void Eval(double t, double& x, double& y) const;

  const StrokeContext& ctx_;
  double p_[4][2];           // points relative to the origin below, in this side's direction
  double ox_ = 0, oy_ = 0;   // midpoint of the end points
  double t_ = 0, tb_ = 1;    // current parameter and range end
  double allowance_ = 0;     // rounding allowance (user units)
  int count_ = 2;
  uint8_t vertex_flags_ = 0;
  int calls_ = 0;
  bool done_ = false;
};

namespace stroker_detail {

class ContourStrokerThick final : public ContourStrokerBase {
 public:
  explicit ContourStrokerThick(const StrokeContext& context);
  int StrokeContour(Contour& contour, OutlineWriter& writer) override;

  float round_join_threshold() const { return round_join_threshold_; }

 private:
  enum FirstMode { kNone, kMoveFirst, kLineFirst };
  bool StrokeSide(Contour& contour, OutlineWriter& writer, int side, FirstMode mode, bool closing);
  void EmitPiece(OutlineWriter& writer, const OffsetPiece& piece);
  void Join(OutlineWriter& writer, const OffsetPiece& piece, bool closing);
  void InnerJoin(OutlineWriter& writer, const OffsetPiece& piece, FloatPoint w, bool closing);
  void MiterJoin(OutlineWriter& writer, const OffsetPiece& piece, FloatPoint w, bool closing);
  void RoundJoin(OutlineWriter& writer, FloatPoint n0, FloatPoint w);
  void Cap(OutlineWriter& writer);
  void StrokeSingleLine(const ContourSegment& segment, OutlineWriter& writer);
  void StrokeDot(FloatPoint p, OutlineWriter& writer);
  void ResetState();

  const StrokeContext& ctx_;
  int32_t count_ = 0;
  FloatPoint last_;
  FloatPoint vertex_;
  bool end_at_vertex_ = false;
  bool prev_degenerate_ = false;
  bool last_piece_line_ = false;
  float round_join_threshold_;
};

}  // namespace stroker_detail
}  // namespace velloria::imaging_model::stroker
