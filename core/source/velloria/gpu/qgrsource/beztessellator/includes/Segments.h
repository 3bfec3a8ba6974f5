// Monotone pieces of a contour as the sweep sees them (lines and quadratic curves, with a cubic
// placeholder), their per-scanline queries and their pairwise intersections.
#pragma once

#include <cstdint>

namespace BTESS {

template <class T>
struct sIntersection_T {
  T pts[2][2] = {{0, 0}, {0, 0}};
  double tFirst[2] = {0, 0};
  double tSecond[2] = {0, 0};
  int32_t count = 0;
  uint8_t overlap = 0;
  // Records one crossing (at most two are kept); parameters in the caller's order.
  void Record(T x, T y, double tThis, double tOther, bool swap);
};
using sIntersection = sIntersection_T<float>;

template <class T>
class CSegment_T;
template <class T>
class CSegmentLine_T;
template <class T>
class CSegmentQuad_T;
template <class T>
class CSegmentCubic_T;

template <>
class CSegment_T<float> {
 public:
  enum : uint8_t {
    kEndsAtLocalMin = 0x01,
    kStartsAtLocalMin = 0x02,
    kEndsAtLocalMax = 0x04,
    kStartsAtLocalMax = 0x08,
    kHorizontal = 0x10,
    kVertical = 0x20,
  };

  float (*points)[2] = nullptr;
  CSegment_T* next = nullptr;
  CSegment_T* prev = nullptr;
  uint8_t flags = 0;
  uint8_t xminIdx = 0, yminIdx = 0, xmaxIdx = 0, ymaxIdx = 0;
  int32_t degree = 1;
  int32_t id = 0;

  virtual ~CSegment_T() = default;
  virtual bool Intersect(CSegment_T& other, sIntersection& r) = 0;
  virtual bool IntersectLine(CSegmentLine_T<float>& line, sIntersection& r, bool swap) = 0;
  virtual bool IntersectQuad(CSegmentQuad_T<float>& quad, sIntersection& r, bool swap) = 0;
  virtual bool IntersectCubic(CSegmentCubic_T<float>& cubic, sIntersection& r, bool swap) = 0;
  virtual double ParamAtPoint(float x, float y) const = 0;
  virtual double ParamAtY(float y) const = 0;
  virtual float XAtY(float y) const = 0;
  virtual float MidBulge() const = 0;
  virtual float SlopeAt(double t) const = 0;
  virtual void TangentAtY(float y, double& dx, double& dy) const = 0;
  virtual int32_t SubSegment(double t0, double t1, float (*out)[2]) const = 0;
  virtual void TangentAt(double t, double& dx, double& dy) const = 0;

  const float* P(int i) const { return points[i]; }
  float YMin() const { return points[yminIdx][1]; }
  float YMax() const { return points[ymaxIdx][1]; }
  float XMin() const { return points[xminIdx][0]; }
  float XMax() const { return points[xmaxIdx][0]; }

 protected:
  CSegment_T(float (*pts)[2], int32_t deg, int32_t ident);
};

template <>
class CSegmentLine_T<float> final : public CSegment_T<float> {
 public:
  float a = 0, b = 0;
  double c = 0;

  CSegmentLine_T(float (*pts)[2], int32_t ident);
  bool Intersect(CSegment_T& other, sIntersection& r) override;
  bool IntersectLine(CSegmentLine_T& line, sIntersection& r, bool swap) override;
  bool IntersectQuad(CSegmentQuad_T<float>& quad, sIntersection& r, bool swap) override;
  bool IntersectCubic(CSegmentCubic_T<float>&, sIntersection&, bool) override { return false; }
  double ParamAtPoint(float x, float y) const override;
  double ParamAtY(float y) const override;
  float XAtY(float y) const override;
  float MidBulge() const override { return 0; }
  float SlopeAt(double t) const override;
  void TangentAtY(float y, double& dx, double& dy) const override { TangentAt(ParamAtY(y), dx, dy); }
  int32_t SubSegment(double t0, double t1, float (*out)[2]) const override;
  void TangentAt(double t, double& dx, double& dy) const override;
  // The line's parameter of a point on it, or false when the point is off a horizontal line.
  bool LineParamOf(double x, double y, double& t) const;
};

template <>
class CSegmentQuad_T<float> final : public CSegment_T<float> {
 public:
  uint8_t sweepState = 0;

  CSegmentQuad_T(float (*pts)[2], int32_t ident);
  bool Intersect(CSegment_T& other, sIntersection& r) override;
  bool IntersectLine(CSegmentLine_T<float>& line, sIntersection& r, bool swap) override;
  bool IntersectQuad(CSegmentQuad_T& quad, sIntersection& r, bool swap) override;
  bool IntersectCubic(CSegmentCubic_T<float>&, sIntersection&, bool) override { return false; }
  double ParamAtPoint(float, float y) const override { return ParamAtY(y); }
  double ParamAtY(float y) const override;
  float XAtY(float y) const override;
  float MidBulge() const override;
  float SlopeAt(double t) const override;
  void TangentAtY(float y, double& dx, double& dy) const override { TangentAt(ParamAtY(y), dx, dy); }
  int32_t SubSegment(double t0, double t1, float (*out)[2]) const override;
  void TangentAt(double t, double& dx, double& dy) const override;
  void PointAt(double t, double& x, double& y) const;

 private:
  // The unclamped parameter where the curve reaches y (the first root in range).
  double RootAtY(float y) const;
};

// Never produced in this system (cubics reach the sweep as quadratic pieces): a placeholder.
template <>
class CSegmentCubic_T<float> final : public CSegment_T<float> {
 public:
  CSegmentCubic_T(float (*pts)[2], int32_t ident) : CSegment_T(pts, 3, ident) {}
  bool Intersect(CSegment_T& other, sIntersection& r) override;
  bool IntersectLine(CSegmentLine_T<float>&, sIntersection&, bool) override { return false; }
  bool IntersectQuad(CSegmentQuad_T<float>&, sIntersection&, bool) override { return false; }
  bool IntersectCubic(CSegmentCubic_T&, sIntersection&, bool) override { return false; }
  double ParamAtPoint(float, float) const override { return 0; }
  double ParamAtY(float) const override { return 0; }
  float XAtY(float) const override { return 0; }
  float MidBulge() const override { return 0; }
  float SlopeAt(double t) const override;
  void TangentAtY(float y, double& dx, double& dy) const override { TangentAt(ParamAtY(y), dx, dy); }
  int32_t SubSegment(double, double, float (*)[2]) const override { return 0; }
  void TangentAt(double t, double& dx, double& dy) const override;
};

bool IntersectLineQuad(CSegmentLine_T<float>& line, CSegmentQuad_T<float>& quad, sIntersection& r, bool swap);
bool IntersectQuadQuad(CSegmentQuad_T<float>& a, CSegmentQuad_T<float>& b, sIntersection& r, bool swap);

// The crossing of two segments inside the band [y0, y1] by false position on their x at y.
bool IntersectSegmentsInBand(const CSegment_T<float>& a, const CSegment_T<float>& b, float y0, float y1, float tol,
                             sIntersection& r, bool swap);

// A chord for IntersectRays: unit direction, length and end points.
struct sRay {
  double dx = 0, dy = 0, len = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  static sRay From(double x0, double y0, double x1, double y1);
};
// 0 parallel, 1 collinear, 2 crossing outside the chords, 3 crossing inside both.
int32_t IntersectRays(const sRay& a, const sRay& b, double& x, double& y);

}  // namespace BTESS
