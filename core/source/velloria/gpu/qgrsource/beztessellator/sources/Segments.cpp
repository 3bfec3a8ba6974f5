/*
 * Finds where lines and quadratic curves meet and answers the queries needed around that: the
 * parameter or x at a given y, tangents, slopes and cut-out pieces. A pair is resolved by double
 * dispatch: Intersect hands the call to the other segment's typed method, which ends in a
 * line-line, line-quad or quad-quad routine. Results gather in one sIntersection holding up to two
 * points with parameters, or an overlap described by two points. The banded search at the end
 * narrows a y range with XAtY instead of solving equations. The y and x queries take each curve to
 * be monotone between its end points.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/Segments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velloria/gpu/qgrsource/beztessellator/includes/RootSolvers.h"

namespace BTESS {

namespace {

constexpr float kEps = 1.1920929e-07f;           // 2^-23
constexpr float kParallel = 1.9073486e-06f;      // 2^-19
constexpr double kLineSnap = 7.6293945e-06;      // 2^-17
constexpr double kSameX = 4.7683716e-07;         // 2^-21
// Roots up to 2^-17 outside 0..1 still count as hits on the parametric quad; they are clamped to
// the end before use.
constexpr double kQuadRootLow = -7.62939453125e-06;
constexpr double kQuadRootHigh = 1.0000076293945312;
// Two quad crossings closer than this in both x and y are kept as one point.
constexpr double kQuadNearEnd = 0.0076293945;
// Stands in for the slope of a vertical direction; it is positive whether the segment runs up or
// down.
constexpr float kMaxFloat = 3.4028235e38f;

// Exact comparison on purpose: a shared vertex is recognised only when both segments hold equal
// coordinates, and then its parameter is exactly 0 or 1.
bool Same(const float* p, const float* q) { return p[0] == q[0] && p[1] == q[1]; }

// Boxes that only touch along an edge or at a corner still meet, so segments joined at an end
// point pass this test.
bool BoxesMeet(const CSegment_T<float>& a, const CSegment_T<float>& b) {
  return !(a.XMax() < b.XMin() || b.XMax() < a.XMin() || a.YMax() < b.YMin() || b.YMax() < a.YMin());
}

double Cheb(double x0, double y0, double x1, double y1) { return std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)); }

// Looks only at the counted points, so the two points of an overlap, stored with count 0, are not
// considered.
bool NearRecorded(const sIntersection& r, double x, double y, double d) {
  for (int i = 0; i < r.count; ++i)
    if (Cheb(r.pts[i][0], r.pts[i][1], x, y) <= d) return true;
  return false;
}

}  // namespace

// Stores one point, with tFirst belonging to the segment on which the caller invoked Intersect.
// Dispatch reverses the roles, so swap puts them back: with tThis 0.2, tOther 0.7 and swap set,
// tFirst becomes 0.7. A third point is dropped silently, so the order of recording decides which
// ones survive.
template <>
void sIntersection_T<float>::Record(float x, float y, double tThis, double tOther, bool swap) {
  if (count >= 2) return;
  pts[count][0] = x;
  pts[count][1] = y;
  tFirst[count] = swap ? tOther : tThis;
  tSecond[count] = swap ? tThis : tOther;
  ++count;
}

// Keeps the pointer, not a copy, so the point array must outlive the segment. Only the first and
// last points are compared; inner control points have no influence on the min and max indices.
CSegment_T<float>::CSegment_T(float (*pts)[2], int32_t deg, int32_t ident) : points(pts), degree(deg), id(ident) {
  const float* p = pts[0];
  const float* q = pts[deg];
  // Ties in y are broken by x, so the two indices differ even on a level segment. For (3,5) to
  // (1,5), pYmin is false and the last point becomes the ymin end.
  const bool pYmin = p[1] < q[1] || (p[1] == q[1] && p[0] <= q[0]);
  yminIdx = pYmin ? 0 : static_cast<uint8_t>(deg);
  ymaxIdx = pYmin ? static_cast<uint8_t>(deg) : 0;
  const bool pXmin = p[0] < q[0] || (p[0] == q[0] && p[1] <= q[1]);
  xminIdx = pXmin ? 0 : static_cast<uint8_t>(deg);
  xmaxIdx = pXmin ? static_cast<uint8_t>(deg) : 0;
  // Both flags come from exact equality of the end points, and both are set when the ends
  // coincide.
  if (pts[yminIdx][1] == pts[ymaxIdx][1]) flags |= kHorizontal;
  if (pts[xminIdx][0] == pts[xmaxIdx][0]) flags |= kVertical;
}

// ---- lines ----

CSegmentLine_T<float>::CSegmentLine_T(float (*pts)[2], int32_t ident) : CSegment_T(pts, 1, ident) {
  // Builds a·x + b·y + c = 0 with direction (b, -a). For (1,1) to (5,3) that is a = -2, b = 4, c =
  // -2, and both ends give zero. Other methods rely on these signs, as in y(t) = y0 - t·a.
  const double x0 = pts[0][0], y0 = pts[0][1], x1 = pts[1][0], y1 = pts[1][1];
  a = pts[0][1] - pts[1][1];
  b = pts[1][0] - pts[0][0];
  c = x0 * (y1 - y0) - y0 * (x1 - x0);
}

// The receiver becomes the argument of the second call, so swap is true to keep this segment's
// parameter first.
bool CSegmentLine_T<float>::Intersect(CSegment_T& other, sIntersection& r) { return other.IntersectLine(*this, r, true); }
bool CSegmentLine_T<float>::IntersectQuad(CSegmentQuad_T<float>& quad, sIntersection& r, bool swap) {
  return IntersectLineQuad(*this, quad, r, swap);
}

// A level line has no single answer and yields 0, which also keeps the division by a away from
// zero. Near the ends the result snaps to exactly 0 or 1. For (0,2) to (4,6) at y = 3 it is (2 -
// 3) / -4 = 0.25.
double CSegmentLine_T<float>::ParamAtY(float y) const {
  if (flags & kHorizontal) return 0;
  if (y <= YMin() + kEps) return yminIdx < ymaxIdx ? 0.0 : 1.0;
  if (y >= YMax() - kEps) return yminIdx < ymaxIdx ? 1.0 : 0.0;
  return std::clamp((static_cast<double>(points[0][1]) - y) / a, 0.0, 1.0);
}

// Snaps to the ends along y, or along x for a level line, then divides by the larger extent to
// limit rounding error. The unsnapped result is not clamped, so a caller must check the range
// itself. A line of zero length always snaps and never reaches a division.
double CSegmentLine_T<float>::ParamAtPoint(float x, float y) const {
  if (flags & kHorizontal) {
    if (x <= XMin() + kEps) return xminIdx < xmaxIdx ? 0.0 : 1.0;
    if (x >= XMax() - kEps) return xminIdx < xmaxIdx ? 1.0 : 0.0;
    return (static_cast<double>(x) - points[0][0]) / b;
  }
  if (y <= YMin() + kEps) return yminIdx < ymaxIdx ? 0.0 : 1.0;
  if (y >= YMax() - kEps) return yminIdx < ymaxIdx ? 1.0 : 0.0;
  if (std::fabs(b) > std::fabs(a)) return (static_cast<double>(x) - points[0][0]) / b;
  return (static_cast<double>(points[0][1]) - y) / a;
}

// At or beyond an end this returns the stored x, so segments sharing a vertex agree there exactly.
// The ratio b / a is the same for both directions of travel: (0,2) to (4,6) at y = 3 gives 0 + (2
// - 3)·4 / -4 = 1. A level line gives its left end until y has passed it, then its right end.
float CSegmentLine_T<float>::XAtY(float y) const {
  if (flags & kHorizontal) return points[0][1] < y ? XMax() : XMin();
  if (flags & kVertical) return XMin();
  if (y <= YMin()) return points[yminIdx][0];
  if (y >= YMax()) return points[ymaxIdx][0];
  const float x = points[yminIdx][0] + (points[yminIdx][1] - y) * b / a;
  return std::clamp(x, XMin(), XMax());
}

float CSegmentLine_T<float>::SlopeAt(double) const {
  if (b == 0) return kMaxFloat;
  return -a / b;
}

void CSegmentLine_T<float>::TangentAt(double, double& dx, double& dy) const {
  dx = b;
  dy = -a;
}

// Writes two points, keeping the direction of travel. Ends within kEps of 0 or 1 are copied rather
// than computed, so a piece still matches its neighbours' vertices exactly.
int32_t CSegmentLine_T<float>::SubSegment(double t0, double t1, float (*out)[2]) const {
  if (t0 <= kEps) {
    out[0][0] = points[0][0];
    out[0][1] = points[0][1];
  } else {
    out[0][0] = static_cast<float>(points[0][0] + t0 * b);
    out[0][1] = static_cast<float>(points[0][1] - t0 * a);
  }
  if (t1 >= 1 - kEps) {
    out[1][0] = points[1][0];
    out[1][1] = points[1][1];
  } else {
    out[1][0] = static_cast<float>(points[0][0] + t1 * b);
    out[1][1] = static_cast<float>(points[0][1] - t1 * a);
  }
  return 2;
}

// Unlike ParamAtPoint, this neither snaps nor clamps, so t outside 0..1 tells the caller that the
// point lies past an end. Only a level line can refuse a point, when y is off by more than 2^-17,
// scaled by |y| above 1; for other lines the point is taken to be on the line already.
bool CSegmentLine_T<float>::LineParamOf(double x, double y, double& t) const {
  if (flags & kHorizontal) {
    const double ly = points[0][1];
    const double tol = std::fabs(y) > 1 ? std::fabs(y) * kLineSnap : kLineSnap;
    if (std::fabs(y - ly) > tol) return false;
    t = (x - points[0][0]) / b;
    return true;
  }
  if (std::fabs(b) <= std::fabs(a)) t = (points[0][1] - y) / a;
  else t = (x - points[0][0]) / b;
  return true;
}

bool CSegmentLine_T<float>::IntersectLine(CSegmentLine_T& B, sIntersection& r, bool swap) {
  CSegmentLine_T& A = *this;
  if (!BoxesMeet(A, B)) return false;
  // Cross product of the two directions, so it grows with both lengths as well as with the angle
  // between them.
  const double det = static_cast<double>(A.a) * B.b - static_cast<double>(A.b) * B.a;
  if (std::fabs(det) > kParallel) {
    bool shared = false;
    // Lines that are not parallel meet once, so a shared vertex is the whole answer and is
    // recorded without arithmetic.
    if (Same(A.P(0), B.P(0))) r.Record(A.P(0)[0], A.P(0)[1], 0, 0, swap), shared = true;
    else if (Same(A.P(0), B.P(1))) r.Record(A.P(0)[0], A.P(0)[1], 0, 1, swap), shared = true;
    if (Same(A.P(1), B.P(0))) r.Record(A.P(1)[0], A.P(1)[1], 1, 0, swap), shared = true;
    else if (Same(A.P(1), B.P(1))) r.Record(A.P(1)[0], A.P(1)[1], 1, 1, swap), shared = true;
    if (shared) return true;
    // Cramer's rule on the two line equations. The diagonals (0,0)-(2,2) and (0,2)-(2,0) have det
    // = -8 and c values 0 and -4, giving x = -8 / -8 = 1 and y = 1.
    const double x = (B.c * A.b - A.c * B.b) / det;
    const double y = (B.a * A.c - A.a * B.c) / det;
    // The parameters snap points beyond a line's ends onto its ends, so the crossing must first
    // lie within both lines' boxes (up to rounding).
    const double slack = 1e-5 * (1 + std::fabs(x) + std::fabs(y));
    if (x < std::max(A.XMin(), B.XMin()) - slack || x > std::min(A.XMax(), B.XMax()) + slack ||
        y < std::max(A.YMin(), B.YMin()) - slack || y > std::min(A.YMax(), B.YMax()) + slack)
      return false;
    const double tA = A.ParamAtPoint(static_cast<float>(x), static_cast<float>(y));
    const double tB = B.ParamAtPoint(static_cast<float>(x), static_cast<float>(y));
    // Written as a negated range test so that a NaN parameter is rejected too.
    if (!(tA >= 0 && tA <= 1 && tB >= 0 && tB <= 1)) return false;
    const float ylo = std::max(A.YMin(), B.YMin()), yhi = std::min(A.YMax(), B.YMax());
    float fy = static_cast<float>(y);
    // Rounding can leave y just outside the range the two lines share; the stored point must be
    // within both.
    if (ylo <= yhi) fy = std::clamp(fy, ylo, yhi);
    r.Record(static_cast<float>(x), fy, tA, tB, swap);
    return true;
  }
  // Parallel: collinear overlap along the reference line.
  const bool argIsRef = std::fabs(B.a) + std::fabs(B.b) >= std::fabs(A.a) + std::fabs(A.b);
  // The longer line, measured by |a| + |b|, gives the steadier direction to test against.
  const CSegmentLine_T& ref = argIsRef ? B : A;
  const CSegmentLine_T& other = argIsRef ? A : B;
  for (int i = 0; i < 2; ++i) {
    // Zero when the point is on the reference line; otherwise its distance from that line times
    // the line's length. Both ends have to pass, or the lines are parallel but apart.
    const double cross = (static_cast<double>(ref.P(1)[0]) - ref.P(0)[0]) * (other.P(i)[1] - ref.P(0)[1]) -
                         (static_cast<double>(ref.P(1)[1]) - ref.P(0)[1]) * (other.P(i)[0] - ref.P(0)[0]);
    if (!(std::fabs(cross) < kParallel)) return false;
  }
  // Positions are compared along y when the reference is exactly vertical and along x otherwise,
  // since x cannot order the points of a vertical line.
  const bool alongY = (ref.flags & kVertical) != 0;
  const int axis = alongY ? 1 : 0;
  auto lo = [&](const CSegmentLine_T& s) { return alongY ? s.P(s.yminIdx) : s.P(s.xminIdx); };
  auto hi = [&](const CSegmentLine_T& s) { return alongY ? s.P(s.ymaxIdx) : s.P(s.xmaxIdx); };
  // The overlap runs from the larger low end to the smaller high end: spans 0..4 and 2..6 give
  // 2..4. Spans that only touch, such as 0..2 and 2..4, give an overlap whose two points are
  // equal.
  const float* start = lo(A)[axis] >= lo(B)[axis] ? lo(A) : lo(B);
  const float* end = hi(A)[axis] <= hi(B)[axis] ? hi(A) : hi(B);
  if (start[axis] > end[axis]) return false;
  // An overlap is signalled by the overlap flag with count 0. No parameters are written for it, so
  // a reader must test overlap before using tFirst or tSecond.
  r.count = 0;
  r.overlap = 1;
  r.pts[0][0] = start[0];
  r.pts[0][1] = start[1];
  r.pts[1][0] = end[0];
  r.pts[1][1] = end[1];
  return true;
}

// ---- quads ----

CSegmentQuad_T<float>::CSegmentQuad_T(float (*pts)[2], int32_t ident) : CSegment_T(pts, 2, ident) {}

bool CSegmentQuad_T<float>::Intersect(CSegment_T& other, sIntersection& r) { return other.IntersectQuad(*this, r, true); }
bool CSegmentQuad_T<float>::IntersectLine(CSegmentLine_T<float>& line, sIntersection& r, bool swap) {
  // IntersectLineQuad counts the line as its first segment, while here the quad is the receiver,
  // so the flag is inverted.
  return IntersectLineQuad(line, *this, r, !swap);
}
bool CSegmentQuad_T<float>::IntersectQuad(CSegmentQuad_T& quad, sIntersection& r, bool swap) {
  return IntersectQuadQuad(*this, quad, r, swap);
}

void CSegmentQuad_T<float>::PointAt(double t, double& x, double& y) const {
  const double u = 1 - t;
  x = u * u * points[0][0] + 2 * u * t * points[1][0] + t * t * points[2][0];
  y = u * u * points[0][1] + 2 * u * t * points[1][1] + t * t * points[2][1];
}

// Solves y(t) = y. The result can lie slightly outside 0..1, so the callers clamp either it or the
// x computed from it.
double CSegmentQuad_T<float>::RootAtY(float y) const {
  const double y0 = points[0][1], y1 = points[1][1], y2 = points[2][1];
  double roots[2];
  const int n = SolveQuadratic(y0 - 2 * y1 + y2, 2 * (y1 - y0), y0 - y, roots);
  if (n == 0) return y - y0 <= (y2 - y) ? 0.0 : 1.0;
  double t = roots[0];
  // The roots come unordered, and the first may belong to the parabola beyond the segment. With
  // control heights 0, 1, 3 and y = 1.25 the roots are -2.5 and then 0.5, so the second is taken.
  if (n == 2 && (t < -kEps || t > 1 + kEps)) t = roots[1];
  return t;
}

// The end checks come before the solver so that end heights give exactly 0 or 1, whatever rounding
// the square root would add.
double CSegmentQuad_T<float>::ParamAtY(float y) const {
  if (y <= YMin() + kEps) return yminIdx == 0 ? 0.0 : 1.0;
  if (y >= YMax() - kEps) return ymaxIdx == 0 ? 0.0 : 1.0;
  if (y == points[0][1]) return 0;
  if (y == points[2][1]) return 1;
  return std::clamp(RootAtY(y), 0.0, 1.0);
}

// End heights return the stored vertex, and the final clamp keeps a slightly outlying root from
// placing x beyond the end points.
float CSegmentQuad_T<float>::XAtY(float y) const {
  if (y >= YMax() - kEps) return points[ymaxIdx][0];
  if (y <= YMin() + kEps) return points[yminIdx][0];
  const double t = RootAtY(y);
  const double x0 = points[0][0], x1 = points[1][0], x2 = points[2][0];
  const double x = x0 + 2 * (x1 - x0) * t + (x0 - 2 * x1 + x2) * t * t;
  return std::clamp(static_cast<float>(x), XMin(), XMax());
}

// Signed x distance from the chord to the curve's point at t = 1/2, positive when the curve lies
// towards larger x. For (0,0), (4,2), (0,4) the midpoint is (2,2), the chord is at x = 0 there,
// and the result is 2. A curve of zero height returns 0, as its chord has no x for a given y.
float CSegmentQuad_T<float>::MidBulge() const {
  const double h = static_cast<double>(YMax()) - YMin();
  if (h == 0) return 0;
  const double mx = points[0][0] / 4.0 + points[1][0] / 2.0 + points[2][0] / 4.0;
  const double my = points[0][1] / 4.0 + points[1][1] / 2.0 + points[2][1] / 4.0;
  const float* T = points[yminIdx];
  const float* B = points[ymaxIdx];
  return static_cast<float>(mx - (T[0] + (static_cast<double>(B[0]) - T[0]) * (my - T[1]) / h));
}

// Gives half the true derivative, so only direction and ratio are meaningful. The ends use plain
// point differences, which avoids the rounding of the general formula at t = 1.
void CSegmentQuad_T<float>::TangentAt(double t, double& dx, double& dy) const {
  const double ax = points[1][0] - static_cast<double>(points[0][0]);
  const double ay = points[1][1] - static_cast<double>(points[0][1]);
  if (t == 0) {
    dx = ax, dy = ay;
  } else if (t == 1) {
    dx = points[2][0] - static_cast<double>(points[1][0]);
    dy = points[2][1] - static_cast<double>(points[1][1]);
  } else {
    dx = ax + (points[0][0] - 2.0 * points[1][0] + points[2][0]) * t;
    dy = ay + (points[0][1] - 2.0 * points[1][1] + points[2][1]) * t;
  }
}

float CSegmentQuad_T<float>::SlopeAt(double t) const {
  double dx, dy;
  TangentAt(t, dx, dy);
  if (dx == 0) return kMaxFloat;
  return static_cast<float>(dy / dx);
}

// Cuts by de Casteljau's scheme: the front is trimmed first, then the back of what remains. An end
// that is not trimmed keeps its stored coordinates.
int32_t CSegmentQuad_T<float>::SubSegment(double t0, double t1, float (*out)[2]) const {
  double q[3][2];
  for (int i = 0; i < 3; ++i) q[i][0] = points[i][0], q[i][1] = points[i][1];
  auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
  if (t0 != 0) {
    double sx, sy;
    PointAt(t0, sx, sy);
    const double cx = lerp(q[1][0], q[2][0], t0), cy = lerp(q[1][1], q[2][1], t0);
    q[0][0] = sx, q[0][1] = sy, q[1][0] = cx, q[1][1] = cy;
  }
  if (t1 < 1) {
    // t1 has to be re-expressed on the piece left after the first cut. For t0 = 0.25 and t1 =
    // 0.75, u is 0.5 / 0.75 = 2/3. With t0 = 1 nothing remains, and u = 0 avoids dividing by zero.
    const double u = (1 - t0) == 0 ? 0.0 : (t1 - t0) / (1 - t0);
    const double m = 1 - u;
    // The new end point needs the old control point, so it is computed before q[1] is overwritten.
    const double ex = m * m * q[0][0] + 2 * m * u * q[1][0] + u * u * q[2][0];
    const double ey = m * m * q[0][1] + 2 * m * u * q[1][1] + u * u * q[2][1];
    q[1][0] = lerp(q[0][0], q[1][0], u), q[1][1] = lerp(q[0][1], q[1][1], u);
    q[2][0] = ex, q[2][1] = ey;
  }
  for (int i = 0; i < 3; ++i) out[i][0] = static_cast<float>(q[i][0]), out[i][1] = static_cast<float>(q[i][1]);
  return 3;
}

// ---- cubic placeholder ----

bool CSegmentCubic_T<float>::Intersect(CSegment_T& other, sIntersection& r) { return other.IntersectCubic(*this, r, true); }

void CSegmentCubic_T<float>::TangentAt(double, double& dx, double& dy) const {
  // The derivative at t = 1/2 (up to a factor): -P0 - P1 + P2 + P3.
  dx = -static_cast<double>(points[0][0]) - points[1][0] + points[2][0] + points[3][0];
  dy = -static_cast<double>(points[0][1]) - points[1][1] + points[2][1] + points[3][1];
}

float CSegmentCubic_T<float>::SlopeAt(double t) const {
  double dx, dy;
  TangentAt(t, dx, dy);
  if (dx == 0) return kMaxFloat;
  return static_cast<float>(dy / dx);
}

// ---- intersections ----

namespace {

// Shared end points of a line and a quad: the line's ymin then ymax point against the quad's first
// and last points. Returns the number of line ends found shared.
int SharedLineQuadEnds(const CSegmentLine_T<float>& L, const CSegmentQuad_T<float>& Q, sIntersection& r, bool swap) {
  int shared = 0;
  for (uint8_t idx : {L.yminIdx, L.ymaxIdx}) {
    const float* p = L.P(idx);
    const double tl = idx == 0 ? 0.0 : 1.0;
    // The else keeps a line end from counting twice when the quad's first and last points
    // coincide.
    if (Same(p, Q.P(0))) r.Record(p[0], p[1], tl, 0, swap), ++shared;
    else if (Same(p, Q.P(2))) r.Record(p[0], p[1], tl, 1, swap), ++shared;
  }
  return shared;
}

}  // namespace

bool IntersectLineQuad(CSegmentLine_T<float>& L, CSegmentQuad_T<float>& Q, sIntersection& r, bool swap) {
  if (!BoxesMeet(L, Q)) return false;
  const int shared = SharedLineQuadEnds(L, Q, r, swap);
  // A line meets a quad at no more than two points, so two shared vertices leave nothing to solve.
  if (shared == 2) return true;
  if (shared == 1) {
    // If the common y range is a single height, the two only meet end to end and no further
    // crossing is possible.
    const float ylo = std::max(L.YMin(), Q.YMin()), yhi = std::min(L.YMax(), Q.YMax());
    if (ylo == yhi) return true;
  }
  const double x0 = Q.P(0)[0], y0 = Q.P(0)[1], x1 = Q.P(1)[0], y1 = Q.P(1)[1], x2 = Q.P(2)[0], y2 = Q.P(2)[1];
  const double a = L.a, b = L.b, c = L.c;
  // Puts the quad into the line equation, giving A·t² + B·t + C = 0. The line (0,1)-(4,1) has a =
  // 0, b = 4, c = -4; with the quad (0,0), (2,0), (4,4) this is 16t² - 4 = 0, so t = 0.5 and the
  // point is (2,1).
  const double A = a * (x0 - 2 * x1 + x2) + b * (y0 - 2 * y1 + y2);
  const double B = 2 * (a * (x1 - x0) + b * (y1 - y0));
  const double C = a * x0 + b * y0 + c;
  double roots[2];
  const int n = SolveQuadratic(A, B, C, roots);
  if (n == 0) return r.count > 0;
  // A discriminant of exactly zero means the line is tangent to the curve.
  const bool touch = std::fabs(A) > 1e-10 && B * B - 4 * A * C == 0;
  if (touch) {
    double px, py;
    Q.PointAt(std::clamp(roots[0], 0.0, 1.0), px, py);
    double tl;
    if (L.LineParamOf(px, py, tl) && tl >= -kEps && tl <= 1 + kEps) {
      // A tangent contact is reported as an overlap of zero length, with both points equal, not as
      // a crossing. This replaces a shared end point recorded earlier.
      r.count = 0;
      r.overlap = 1;
      const float fy = std::clamp(static_cast<float>(py), L.YMin(), L.YMax());
      r.pts[0][0] = r.pts[1][0] = static_cast<float>(px);
      r.pts[0][1] = r.pts[1][1] = fy;
      return true;
    }
    return r.count > 0;
  }
  for (int i = 0; i < n && r.count < 2; ++i) {
    const double t = roots[i];
    // Roots a rounding error outside the curve are let in here and clamped on the next line.
    if (!(t > -kEps && t < 1 + kEps)) continue;
    const double tq = std::clamp(t, 0.0, 1.0);
    double px, py;
    Q.PointAt(tq, px, py);
    // The line's parameter comes from the curve's own point, so that a crossing beyond the line's
    // ends is not pulled onto it by the clamping below.
    double tl;
    if (!L.LineParamOf(px, py, tl)) continue;
    // The line's y range is applied last, so the stored y lies within the line even where the quad
    // extends further.
    px = std::clamp(px, static_cast<double>(Q.XMin()), static_cast<double>(Q.XMax()));
    py = std::clamp(py, static_cast<double>(Q.YMin()), static_cast<double>(Q.YMax()));
    py = std::clamp(py, static_cast<double>(L.YMin()), static_cast<double>(L.YMax()));
    if (tl < 0 || tl > 1) {
      if (tl >= -kEps && tl < 0) tl = 0;
      else if (tl <= 1 + kEps && tl > 1) tl = 1;
      else continue;
    }
    // A shared vertex recorded above comes back as a root near t = 0 or 1; without this check it
    // would use up the second slot.
    if (NearRecorded(r, px, py, kLineSnap)) continue;
    // The line is the caller's first segment unless swapped.
    r.Record(static_cast<float>(px), static_cast<float>(py), tl, tq, swap);
  }
  return r.count > 0 || r.overlap;
}

// Turns one quad into an implicit equation and inserts the other's parametric form, which leaves a
// quartic in the latter's t. Each root is then mapped back to a parameter on the implicit quad and
// accepted only if both curves give nearly the same point.
bool IntersectQuadQuad(CSegmentQuad_T<float>& A, CSegmentQuad_T<float>& B, sIntersection& r, bool swap) {
  if (!BoxesMeet(A, B)) return false;
  // Shared end points, in (A, B) terms.
  int shared = 0;
  for (int ia : {0, 2}) {
    for (int ib : {0, 2}) {
      if (Same(A.P(ia), B.P(ib))) {
        // Point indices 0 and 2 become parameters 0 and 1.
        r.Record(A.P(ia)[0], A.P(ia)[1], ia / 2.0, ib / 2.0, swap);
        ++shared;
        break;
      }
    }
  }
  // Quads with both ends in common may be the same curve. Their x is compared at the bottom, top
  // and middle of the common y range, and agreement at all three counts as coincidence.
  if (shared == 2) {
    const float ylo = std::max(A.YMin(), B.YMin()), yhi = std::min(A.YMax(), B.YMax());
    bool coincide = true;
    for (float y : {ylo, yhi, (ylo + yhi) / 2}) {
      const double tol = std::fabs(y) > 1 ? std::fabs(y) * kSameX : kSameX;
      if (std::fabs(static_cast<double>(A.XAtY(y)) - B.XAtY(y)) > tol) coincide = false;
    }
    if (coincide) {
      r.count = 0;
      r.overlap = 1;
      r.pts[0][0] = A.P(0)[0], r.pts[0][1] = A.P(0)[1];
      r.pts[1][0] = A.P(2)[0], r.pts[1][1] = A.P(2)[1];
      return true;
    }
  }
  // Distance of the control point from the chord, used as a measure of curvature; 0 when the ends
  // coincide.
  auto bend = [](const CSegmentQuad_T<float>& q) {
    const double ux = q.P(1)[0] - static_cast<double>(q.P(0)[0]), uy = q.P(1)[1] - static_cast<double>(q.P(0)[1]);
    const double vx = q.P(2)[0] - static_cast<double>(q.P(0)[0]), vy = q.P(2)[1] - static_cast<double>(q.P(0)[1]);
    const double len = std::hypot(vx, vy);
    return len == 0 ? 0.0 : std::fabs(ux * vy - uy * vx) / len;
  };
  // The more curved quad becomes the implicit one; the other is put into it.
  const bool argImplicit = bend(B) >= bend(A);
  // The implicit form rests on the triangle of control points. A straight quad has a triangle
  // without area and yields no usable equation, so the flatter quad is the one kept in parametric
  // form.
  CSegmentQuad_T<float>& imp = argImplicit ? B : A;
  CSegmentQuad_T<float>& par = argImplicit ? A : B;
  // Moving the origin to the mean of the six control points keeps the products below small and
  // reduces cancellation. Parameters do not change under a shift, so the roots fit the unshifted
  // quads.
  double mx = 0, my = 0;
  for (int i = 0; i < 3; ++i) mx += A.P(i)[0] + static_cast<double>(B.P(i)[0]), my += A.P(i)[1] + static_cast<double>(B.P(i)[1]);
  mx /= 6, my /= 6;
  double I[3][2], Pq[3][2];
  for (int i = 0; i < 3; ++i) {
    I[i][0] = imp.P(i)[0] - mx, I[i][1] = imp.P(i)[1] - my;
    Pq[i][0] = par.P(i)[0] - mx, Pq[i][1] = par.P(i)[1] - my;
  }
  // Barycentric forms over the implicit quad's triangle: L_i(x, y) proportional to λ_i; the curve
  // is λ1² = 4·λ0·λ2.
  auto linear = [&](int j, int k, double (&f)[3]) {  // area of (P_j, P_k, (x, y)): f0·x + f1·y + f2
    f[0] = I[j][1] - I[k][1];
    f[1] = I[k][0] - I[j][0];
    f[2] = I[j][0] * I[k][1] - I[k][0] * I[j][1];
  };
  double L0[3], L1[3], L2[3];
  // The cyclic order 1-2, 2-0, 0-1 gives all three areas the same orientation. On the curve the
  // weights are (1-t)², 2t(1-t) and t²; at t = 1/2 they are 1/4, 1/2, 1/4, and 1/4 = 4·1/16 holds.
  linear(1, 2, L0);
  linear(2, 0, L1);
  linear(0, 1, L2);
  // Conic coefficients of L1² - 4·L0·L2: x², xy, y², x, y, 1.
  double k[6] = {L1[0] * L1[0] - 4 * L0[0] * L2[0],
                 2 * L1[0] * L1[1] - 4 * (L0[0] * L2[1] + L0[1] * L2[0]),
                 L1[1] * L1[1] - 4 * L0[1] * L2[1],
                 2 * L1[0] * L1[2] - 4 * (L0[0] * L2[2] + L0[2] * L2[0]),
                 2 * L1[1] * L1[2] - 4 * (L0[1] * L2[2] + L0[2] * L2[1]),
                 L1[2] * L1[2] - 4 * L0[2] * L2[2]};
  // Dividing all six coefficients by one factor leaves the roots in place but tames their size.
  // With a largest value of 1e8 and a smallest of 0.01 the factor is sqrt(1e8·1) = 1e4; it never
  // falls below 1.
  double big = 0, small = std::numeric_limits<double>::infinity();
  for (double v : k) {
    big = std::max(big, std::fabs(v));
    if (v != 0) small = std::min(small, std::fabs(v));
  }
  // When all coefficients are zero, small was never set and is still infinite.
  if (!std::isfinite(small)) small = 1;
  const double scale = std::sqrt(std::max(1.0, big) * std::max(1.0, small));
  if (scale != 1 && std::isfinite(scale)) for (double& v : k) v /= scale;
  // The parametric quad: x(t) = ax·t² + bx·t + cx.
  const double ax = Pq[0][0] - 2 * Pq[1][0] + Pq[2][0], bx = 2 * (Pq[1][0] - Pq[0][0]), cx = Pq[0][0];
  const double ay = Pq[0][1] - 2 * Pq[1][1] + Pq[2][1], by = 2 * (Pq[1][1] - Pq[0][1]), cy = Pq[0][1];
  // Multiplies two quadratics by summing the products whose powers add up to the same index.
  auto mul = [](const double (&p)[3], const double (&q)[3], double (&o)[5]) {
    for (double& v : o) v = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) o[i + j] += p[i] * q[j];
  };
  const double X[3] = {cx, bx, ax}, Y[3] = {cy, by, ay};  // ascending powers
  double XX[5], XY[5], YY[5];
  mul(X, X, XX);
  mul(X, Y, XY);
  mul(Y, Y, YY);
  double poly[5];  // ascending powers
  for (int i = 0; i < 5; ++i) poly[i] = k[0] * XX[i] + k[1] * XY[i] + k[2] * YY[i];
  for (int i = 0; i < 3; ++i) poly[i] += k[3] * X[i] + k[4] * Y[i];
  poly[0] += k[5];
  double roots[4];
  // poly is stored from the lowest power up, while the solver takes the highest first, hence the
  // reversed arguments.
  const int n = std::min(SolveQuartic(poly[4], poly[3], poly[2], poly[1], poly[0], roots), 4);
  // Sorting makes the result independent of the solver's order: when more crossings exist than
  // free slots, those with the smallest t on the parametric quad are kept.
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && roots[j] < roots[j - 1]; --j) std::swap(roots[j], roots[j - 1]);
  const float xlo = std::max(A.XMin(), B.XMin()), xhi = std::min(A.XMax(), B.XMax());
  const float ylo = std::max(A.YMin(), B.YMin()), yhi = std::min(A.YMax(), B.YMax());
  for (int i = 0; i < n && r.count < 2; ++i) {
    const double t = roots[i];
    if (!(t >= kQuadRootLow && t < kQuadRootHigh)) continue;
    const double tp = std::clamp(t, 0.0, 1.0);
    double px, py;
    par.PointAt(tp, px, py);
    const float fpx = static_cast<float>(px), fpy = static_cast<float>(py);
    // Twice the signed area of the triangle formed by the point and two control points. Up to a
    // common factor, ca, -cb and cc are the point's weights for control points 0, 1 and 2.
    auto crossAt = [&](int j, int m) {
      return (imp.P(j)[0] - fpx) * (imp.P(m)[1] - fpy) - (imp.P(j)[1] - fpy) * (imp.P(m)[0] - fpx);
    };
    const float ca = crossAt(1, 2), cb = crossAt(0, 2), cc = crossAt(0, 1);
    double s;
    // Both formulas give the same s; the one with the larger denominator is used, which is the
    // first for s up to 1/2. At s = 1/4 the weights are in the ratio 9 : 6 : 1, so s = 6 / (6 +
    // 18), with a denominator of 24 against 8 for the other form.
    if (std::fabs(2 * cc - cb) <= std::fabs(cb - 2 * ca)) {
      if (cb - 2 * ca == 0) continue;
      s = cb / (static_cast<double>(cb) - 2.0 * ca);
    } else {
      if (2 * cc - cb == 0) continue;
      s = 2.0 * cc / (2.0 * cc - cb);
    }
    if (!(s >= -kLineSnap && s <= 1 + kLineSnap)) continue;
    double qx, qy;
    imp.PointAt(std::clamp(s, 0.0, 1.0), qx, qy);
    // Allows 0.1 percent of the coordinate plus 1e-6; at x = 100 the two points may differ by
    // about 0.1. Larger gaps mean the root does not correspond to a real meeting of the curves.
    if (std::fabs(qx - px) > std::fabs(px) * 0.001 + 1e-6 || std::fabs(qy - py) > std::fabs(py) * 0.001 + 1e-6)
      continue;
    // Neither curve's point is preferred: the average is taken and then pulled into the box common
    // to both.
    double x = (px + qx) / 2, y = (py + qy) / 2;
    if (xlo <= xhi) x = std::clamp(x, static_cast<double>(xlo), static_cast<double>(xhi));
    if (ylo <= yhi) y = std::clamp(y, static_cast<double>(ylo), static_cast<double>(yhi));
    if (NearRecorded(r, x, y, kQuadNearEnd)) continue;
    const double tPar = tp, tImp = std::clamp(s, 0.0, 1.0);
    // (A, B) order: A is the one this operation runs on.
    const double tA = argImplicit ? tPar : tImp, tB = argImplicit ? tImp : tPar;
    r.Record(static_cast<float>(x), static_cast<float>(y), tA, tB, swap);
  }
  return r.count > 0 || r.overlap;
}

// Keeps both chord ends for the range tests and adds a unit direction, so distances along the ray
// are in coordinate units. With coincident ends the direction is not assigned here.
sRay sRay::From(double x0, double y0, double x1, double y1) {
  sRay r;
  r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
  const double dx = x1 - x0, dy = y1 - y0;
  r.len = std::hypot(dx, dy);
  if (r.len > 0) r.dx = dx / r.len, r.dy = dy / r.len;
  return r;
}

// Returns 0 for parallel chords that lie apart, 1 for collinear ones, 2 when the crossing is
// outside a chord and 3 when it is within both. x and y are written only for 2 and 3.
int32_t IntersectRays(const sRay& A, const sRay& B, double& x, double& y) {
  const double den = A.dx * B.dy - A.dy * B.dx;
  if (den == 0) {
    const double cross = (A.x1 - A.x0) * (B.y1 - A.y1) - (A.y1 - A.y0) * (B.x1 - A.x1);
    return std::fabs(cross) <= kEps ? 1 : 0;
  }
  // Distance from A's start along its unit direction, which is why it can be compared with A.len
  // below.
  const double h = (B.dx * (A.y0 - B.y0) - B.dy * (A.x0 - B.x0)) / den;
  x = A.x0 + h * A.dx;
  y = A.y0 + h * A.dy;
  // Rounding of a crossing at a chord's end must not put it outside.
  const double slack = 1e-9 * (1 + A.len + B.len);
  const bool inB = x >= std::min(B.x0, B.x1) - slack && x <= std::max(B.x0, B.x1) + slack &&
                   y >= std::min(B.y0, B.y1) - slack && y <= std::max(B.y0, B.y1) + slack;
  return (h < -slack || h > A.len + slack || !inB) ? 2 : 3;
}

namespace {

// Narrows the band y0..y1 around a crossing by repeatedly intersecting the chords of the two
// curves. It expects a to be left of b at y0 and right of it at y1; the xa and xb values must be
// the curves' x at those heights.
void InBand(const CSegment_T<float>& a, const CSegment_T<float>& b, double y0, double y1, double xa0, double xa1,
            double xb0, double xb1, double tol, int depth, sIntersection& r, bool swap) {
  // Bounded: every level either halves the band or jumps to the last level.
  while (true) {
    // Stops once the curves are within tol at either edge of a band still at least tol high, or
    // when depth reaches 16.
    if ((y1 - y0 >= tol && (std::fabs(xa0 - xb0) <= tol || std::fabs(xa1 - xb1) <= tol)) || depth >= 16) break;
    const double den = (xb0 - xa0) + (xa1 - xb1);
    // Equal gaps at both edges mean parallel chords and no height to divide for. The y1 edge is
    // taken if the curves meet there, otherwise b's point at y0.
    if (den == 0) {
      const double px = xa1 == xb1 ? xb1 : xb0, py = xa1 == xb1 ? y1 : y0;
      r.Record(static_cast<float>(px), static_cast<float>(py),
               static_cast<float>(a.ParamAtPoint(static_cast<float>(px), static_cast<float>(py))),
               static_cast<float>(b.ParamAtPoint(static_cast<float>(px), static_cast<float>(py))), swap);
      return;
    }
    // Height at which the chords cross, weighted by the gaps at the edges. With y from 0 to 10, a
    // going 0 to 6 and b going 2 to 4, both gaps are 2 and ym = 20 / 4 = 5.
    const double ym = std::clamp(((xb0 - xa0) * y1 + (xa1 - xb1) * y0) / den, y0, y1);
    const double xam = a.XAtY(static_cast<float>(ym)), xbm = b.XAtY(static_cast<float>(ym));
    if (xam > xbm) {
      // If a is already right of b at ym, the crossing lies before it and the far edge moves in;
      // otherwise the near edge does. When ym equals the edge being moved, the band cannot shrink
      // further, so depth jumps to 16 to end the loop.
      depth = ym == y1 ? 16 : depth + 1;
      y1 = ym, xa1 = xam, xb1 = xbm;
    } else {
      depth = ym == y0 ? 16 : depth + 1;
      y0 = ym, xa0 = xam, xb0 = xbm;
    }
  }
  const sRay A = sRay::From(xa0, y0, xa1, y1), B = sRay::From(xb0, y0, xb1, y1);
  // Fallback for parallel or collinear chords: b's point at the y1 edge.
  double px = xb1, py = y1;
  double cx = 0, cy = 0;
  const int32_t kind = IntersectRays(A, B, cx, cy);
  if (kind == 3) {
    px = cx;
    py = std::clamp(cy, y0, y1);
  } else if (kind == 2) {
    // The chords cross outside the band, so the result goes to an edge: y1 if the crossing is past
    // it, y0 otherwise. The x there is the average of the two chords.
    py = cy > y1 ? y1 : y0;
    const double fa = y1 == y0 ? 0 : (py - y0) / (y1 - y0);
    px = ((xa0 + (xa1 - xa0) * fa) + (xb0 + (xb1 - xb0) * fa)) / 2;
  }
  // Rounded before the parameters are computed, so they describe the point that is actually
  // stored.
  const float fx = static_cast<float>(px), fy = static_cast<float>(py);
  r.Record(fx, fy, static_cast<float>(a.ParamAtPoint(fx, fy)), static_cast<float>(b.ParamAtPoint(fx, fy)), swap);
}

}  // namespace

// Does not test whether the segments cross and always returns true, so the caller must already
// know that they change sides between y0 and y1.
bool IntersectSegmentsInBand(const CSegment_T<float>& a, const CSegment_T<float>& b, float y0, float y1, float tol,
                             sIntersection& r, bool swap) {
  InBand(a, b, y0, y1, a.XAtY(y0), a.XAtY(y1), b.XAtY(y0), b.XAtY(y1), tol, 0, r, swap);
  return true;
}

}  // namespace BTESS
