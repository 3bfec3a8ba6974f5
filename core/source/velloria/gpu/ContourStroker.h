// Strokes as filled outlines: a stroked path is cut into contours of line and cubic segments, a
// dash stroker cuts each contour into dashes, and the thick stroker widens every dash (or the
// whole contour) into one closed subpath whose non-zero fill is the stroke. In centre-line mode
// the thin stroker emits the dashed centre line itself.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/gpu/TessPath.h"

namespace gpu {

struct TessStrokeJob {
  enum : uint32_t { kButt = 0, kRound = 1, kSquare = 2, kTriangle = 256, kSameAsStart = 0x40000000 };
  enum : uint32_t { kMiter = 0, kRoundJoin = 1, kBevel = 2 };
  // Above this many dashes a path is stroked solid: a fine pattern over a long path would
  // otherwise build an outline without bound.
  static constexpr double kMaxDashes = 100000;

  uint32_t count = 0;
  const float* points = nullptr;
  const uint32_t* ops = nullptr;
  float width = 0;
  uint32_t startCap = 0, endCap = 0;
  uint32_t join = 0;
  float miterLimit = 10;
  float dashPhase = 0;
  uint32_t dashCount = 0;
  const float* dashes = nullptr;
  uint8_t clip = 0;
  float clipRect[4] = {0, 0, 0, 0};
  float tolerance = 0;
  uint32_t fitSamples = 6;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  float deviceTolerance = 0.25f;
  float dashStep = 0.0625f;
  uint8_t centreLine = 0;
  float strokeWidth = 0;

  static void Init(TessStrokeJob& job, uint32_t count, const float* points, const uint32_t* ops, float width,
                   uint32_t startCap, uint32_t join, float miterLimit, float dashPhase, uint32_t dashCount,
                   const float* dashes, const TessMatrix& measuring, bool centreLine, const float* clip,
                   uint32_t endCap);
  static float GetTolerance(TessStrokeJob& job);
  float LargerScale() const;
};

// An outline in the path encoding (ops 0 move, 1 line, 2 cubic taking three entries, 3 close).
class TessStrokeOutline {
 public:
  std::vector<float> points;
  std::vector<uint32_t> ops;
  bool writable = true;
  int32_t moveIndex = -1;
  // Centre-line mode without dashes: the result is the job's own path.
  bool useInput = false;
  uint32_t inputCount = 0;
  const float* inputPoints = nullptr;
  const uint32_t* inputOps = nullptr;

  void Reserve(uint32_t n, bool startsWithMove);
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void CubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
  void Close();
  uint32_t Count() const { return static_cast<uint32_t>(ops.size()); }
  bool Empty() const { return ops.empty(); }
  uint32_t LastOp() const { return ops.empty() ? 0xffffffffu : ops.back(); }
  float LastX() const { return points[points.size() - 2]; }
  float LastY() const { return points[points.size() - 1]; }
  void SetLast(float x, float y) {
    points[points.size() - 2] = x;
    points[points.size() - 1] = y;
  }
};

struct TessSegment {
  enum : uint32_t { kCubic = 1, kStartVertex = 2, kEndVertex = 4 };
  float p[4][2] = {};
  float t0 = 0, t1 = 1;
  uint32_t flags = 0;

  bool IsCubic() const { return (flags & kCubic) != 0; }
  void PointAt(double t, double& x, double& y) const;
  void DerivativeAt(double t, double& x, double& y) const;
  bool IsDegenerate() const;
  // Walks the length x from parameter t; returns the parameter reached, *left the length left.
  double Advance(double x, double step, double t, double* left) const;
  TessSegment Reversed() const;
};

struct TessContour {
  std::vector<TessSegment> segments;
  bool closed = false;
};

class ContourStroker {
 public:
  virtual ~ContourStroker() = default;
  virtual void StrokeContour(const TessContour& contour, TessStrokeOutline& outline) = 0;
};

class ThinContourStroker final : public ContourStroker {
 public:
  void StrokeContour(const TessContour& contour, TessStrokeOutline& outline) override;
};

class ThickContourStroker final : public ContourStroker {
 public:
  explicit ThickContourStroker(TessStrokeJob& job);
  void StrokeContour(const TessContour& contour, TessStrokeOutline& outline) override;
  static void StrokeSingleLine(const TessSegment& segment, float h, uint32_t cap, TessStrokeOutline& outline);

 private:
  struct Piece {
    double s[2], c1[2], c2[2], e[2];
    double vs[2], ve[2];  // the centre-curve points under the ends
    bool cubic = false;
    bool startsAtVertex = false, endsAtVertex = false;
  };
  void Offsets(const TessSegment& segment, std::vector<Piece>& pieces) const;
  bool FitOffsetCubic(const TessSegment& segment, double ta, double tb, Piece& piece) const;
  void Join(const Piece& previous, const Piece& next, TessStrokeOutline& out) const;
  void Cap(uint32_t cap, const double v[2], const double dir[2], TessStrokeOutline& out) const;
  void Dot(const TessSegment& segment, TessStrokeOutline& out) const;
  void EmitPiece(const Piece& piece, TessStrokeOutline& out) const;

  uint32_t startCap_, endCap_, join_;
  float miterLimit_;
  double h_, tolerance_, roundThreshold_;
  bool dashed_;
};

class DashContourStroker final : public ContourStroker {
 public:
  DashContourStroker(ContourStroker& inner, const TessStrokeJob& job, bool solid);
  void StrokeContour(const TessContour& contour, TessStrokeOutline& outline) override;

 private:
  bool GapsHidden(double minimum) const;
  TessContour Extract(const TessContour& c, size_t s0, double t0, size_t s1, double t1) const;

  ContourStroker& inner_;
  std::vector<float> dashes_;
  double phase_ = 0;
  double step_;
  double straightGap_ = 0, curvedGap_ = 0;
  bool centreLine_;
  bool solid_;
};

// Strokes the job into `outline`.
void StrokeToOutline(TessStrokeOutline& outline, TessStrokeJob& job);

// Circular arcs as cubics (control entries, three per cubic, after the start point).
struct TessArc {
  float points[12][2];
  uint32_t count = 0;
};
void CircularArc(TessArc& out, const double centre[2], const double start[2], const double end[2], double h);
void HalfCircleArc(TessArc& out, const double centre[2], const double radius[2]);

}  // namespace gpu
