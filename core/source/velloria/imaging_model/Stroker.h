// Stroking: a path and the graphics state's stroke parameters become either nothing (a hairline:
// paint the input path with the thin-stroke painter), dash centre lines (paint them as hairlines)
// or the closed outline of the stroke (fill it with the nonzero rule). Everything works in user
// space; the records live in a transient heap for the duration of one painter construction.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/StrokeParams.h"

namespace velloria::imaging_model {
// Stroker instantiation traits over the 8-bit signals; the only instance of the strokers.
struct DrawUtilsStrokerTraits {};
}  // namespace velloria::imaging_model

namespace velloria::imaging_model::stroker {

using velloria::pdf::render::StrokeParams;

inline constexpr float kEpsilon23 = 1.0f / 8388608.0f;  // 2^-23

// What StrokePath leaves in the output path.
enum : int32_t { kStrokeHairline = 0, kStrokeCentreLines = 1, kStrokeOutline = 2 };

// Everything the strokers derive from the stroke parameters and the user-to-device matrix.
class StrokeContext {
 public:
  // `device_clip` is {xmin, ymin, xmax, ymax} in device pixels.
  StrokeContext(const StrokeParams& params, const IntRect& device_clip, const Matrix& matrix);
  StrokeContext(const StrokeContext&) = delete;
  StrokeContext& operator=(const StrokeContext&) = delete;

  const float* dash_values() const { return dash_values_; }
  uint32_t dash_count() const { return dash_count_; }

  const StrokeParams* params;
  float dash_phase;
  float pixel_size;        // one device pixel in user units
  float clip[4];           // user clip rectangle xmin, ymin, xmax, ymax
  float tolerance;         // a quarter device pixel in user units
  float flattening_tolerance;  // 0: keep cubics as cubics
  int32_t offset_sample_count = 6;
  bool thin;
  float effective_width;
  float half_width;
  float half_width_squared;

  // Release of the dash copy's heap block (also done by the destructor).
  void ReleaseDash() { dash_block_.reset(); }

 private:
  uint32_t dash_count_ = 0;
  uint32_t dash_bytes_ = 0;
  const float* dash_values_ = nullptr;
  float dash_inline_[4] = {};
  std::unique_ptr<float[]> dash_block_;
};

// Larger and smaller singular value of the matrix's linear part.
void SingularValues(const Matrix& m, float& smax, float& smin);

// Region code of a point against a clip rectangle: 0 inside, 1..8 the outside regions clockwise
// from (x low, y low).
int32_t RegionCode(const float clip[4], FloatPoint p);

// One segment of a contour: a line (2 points) or a cubic (4 points), used over t0..t1.
struct ContourSegment {
  FloatPoint p[4];
  float t0 = 0, t1 = 1;
  uint8_t count = 2;
  uint8_t vertex_flags = 0;  // bit 0: start is a path vertex; bit 1: end is one

  bool IsCubic() const { return count == 4; }
  FloatPoint PointAt(float t) const;
  FloatPoint Start() const { return PointAt(t0); }
  FloatPoint End() const { return PointAt(t1); }
  FloatPoint Derivative(float t) const;
  // The sub-curve over ta..tb (a cubic also for lines, with control points on the chord).
  void SubCubic(float ta, float tb, FloatPoint out[4]) const;
  // Moves along the segment from `t` by `length`; returns the length left over (0 when the
  // segment's range end was not reached) and the new parameter in `t`.
  // The position is kept in double so that long walks do not drift.
  double AdvanceByLength(double& t, double length) const;
  float Length() const;  // over t0..t1
};

struct ContourPosition {
  uint32_t segment = 0;
  double t = 0;
};

// One subpath being stroked, reused for every subpath of a path.
class Contour {
 public:
  Contour(TransientHeap& heap, const StrokeContext& context);
  static Contour* Create(TransientHeap& heap, const StrokeContext& context);

  void AddLine(FloatPoint a, FloatPoint b);
  void AddCurve(FloatPoint a, FloatPoint c1, FloatPoint c2, FloatPoint b);
  void AddFlattenedCubic(FloatPoint a, FloatPoint c1, FloatPoint c2, FloatPoint b, uint8_t flags, int depth);
  void AddCubic(const FloatPoint p[4], uint8_t flags);
  void AddSegment(const ContourSegment& s) { segments_.PushBack(s); }
  void Close(FloatPoint current, FloatPoint start);
  void Bridge(FloatPoint p);
  void Clear();

  size_t size() const { return segments_.size(); }
  bool empty() const { return segments_.size() == 0; }
  ContourSegment& segment(size_t i) { return segments_[i]; }
  const ContourSegment& segment(size_t i) const { return segments_[i]; }
  ContourSegment& Last();
  const StrokeContext& context() const { return *context_; }

  // Dash walking. Advance moves `pos` by `length` along the contour and returns the length left
  // when the end was reached first (`end_reached` set).
  double Advance(double length, ContourPosition& pos, bool& end_reached) const;
  bool IsValidPosition(const ContourPosition& pos) const { return pos.segment < segments_.size(); }
  // Copies the part of `from_contour` between two positions into `scratch`.
  static void AppendPiece(Contour& scratch, const Contour& from_contour, ContourPosition from, ContourPosition to);

  bool closed = false;
  bool has_curve = false;

 private:

  const StrokeContext* context_;
  ArenaVector<ContourSegment> segments_;
  bool reject_;
};

// The two newest output operations stay editable so that joins and caps can trim or extend them.
struct OutlineOp {
  enum : uint32_t { kEmpty = 0, kMove = 1, kLine = 2, kCubic = 3, kClose = 4 };
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t type = kEmpty;
  FloatPoint End() const { return type == kCubic ? FloatPoint{x2, y2} : FloatPoint{x0, y0}; }
  void SetEnd(FloatPoint p) {
    if (type == kCubic) { x2 = p.x; y2 = p.y; } else { x0 = p.x; y0 = p.y; }
  }
};

class OutlineWriter {
 public:
  explicit OutlineWriter(ArenaVector<PathPoint>* out) : out_(out) {}
  void Move(FloatPoint p) { Append({p.x, p.y, 0, 0, 0, 0, OutlineOp::kMove}); }
  void Line(FloatPoint p) { Append({p.x, p.y, 0, 0, 0, 0, OutlineOp::kLine}); }
  void Cubic(FloatPoint c1, FloatPoint c2, FloatPoint p) {
    Append({c1.x, c1.y, c2.x, c2.y, p.x, p.y, OutlineOp::kCubic});
  }
  void Close() { Append({0, 0, 0, 0, 0, 0, OutlineOp::kClose}); }
  OutlineOp& newer() { return *newer_; }
  OutlineOp& older() { return *older_; }
  // Commits both pending operations to the path.
  void Commit();

 private:
  void Append(const OutlineOp& op);
  void CommitOp(OutlineOp& op);

  ArenaVector<PathPoint>* out_;
  OutlineOp buf_[2];
  OutlineOp* older_ = &buf_[0];
  OutlineOp* newer_ = &buf_[1];
};

namespace stroker_detail {

class ContourStrokerBase {
 public:
  virtual ~ContourStrokerBase() = default;
  // Strokes one contour; 4 when it appended a close operation, else 0.
  virtual int StrokeContour(Contour& contour, OutlineWriter& writer) = 0;
};

// Passes the centre line through unchanged (thin dashed strokes).
class ContourStrokerThin final : public ContourStrokerBase {
 public:
  int StrokeContour(Contour& contour, OutlineWriter& writer) override;
};

}  // namespace stroker_detail

// The record the stroke-painter factory makes in the transient heap (with TransientHeap::New, so
// that the dash copy is released with the heap) and passes to StrokePath.
struct StrokeState {
  StrokeState(TransientHeap& heap, const StrokeParams& params, const IntRect& device_clip, const Matrix& matrix,
              PathRange input);
  void ReleaseDash() { context.ReleaseDash(); }

  TransientHeap& heap;
  StrokeContext context;
  PathRange input;
  ArenaVector<PathPoint> output;
  OutlineWriter writer;
};

// Strokes the input path into the output path; kStrokeHairline, kStrokeCentreLines or
// kStrokeOutline.
int32_t StrokePath(StrokeState& state);

}  // namespace velloria::imaging_model::stroker
