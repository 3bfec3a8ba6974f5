/*
 * Builds the thin triangles that soften the borders of filled shapes, for straight edges and for
 * quadratic curves. An outer vertex repeats the position of the border point it belongs to and
 * carries its displacement as a separate offset along a normal supplied by the caller. Vertices
 * passed in must already have their sink index, because triangles refer to them directly. The
 * curve case chooses between three layouts, depending on the side of the region the curve bulges
 * to and on where the displaced ends fall.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/Fringes.h"

#include <algorithm>
#include <cmath>

namespace BTESS {

namespace {

constexpr float kInterior = kInteriorCoordinate;
constexpr float kFringe = kFringeWidth;
constexpr double kMinCurveWeight = 0.00476837158203125;

using Vertex = sTriangleVertex;

Vertex PathVertex(double x, double y) { return FringePathVertex(x, y); }

// Barycentric weights of (x, y) on P0 and P1 in the triangle (P0, P1, P2).
void CurveCoordinates(const double* p0, const double* p1, const double* p2, double x, double y, float& u, float& v) {
  // Twice the signed area, so the weights come out right for either winding. Points outside the
  // triangle get weights below 0 or above 1, which is expected, as fringe points often lie
  // outside. A triangle of no area gives zero weights before the minimum below.
  const double area = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
  double l0 = 0, l1 = 0;
  if (area != 0) {
    l0 = ((p1[0] - x) * (p2[1] - y) - (p1[1] - y) * (p2[0] - x)) / area;
    l1 = ((x - p0[0]) * (p2[1] - p0[1]) - (y - p0[1]) * (p2[0] - p0[0])) / area;
  }
  // Keeps the weight on P1 away from zero without changing its sign; exact zero becomes positive.
  if (std::fabs(l1) < kMinCurveWeight) l1 = l1 < 0 ? -kMinCurveWeight : kMinCurveWeight;
  u = static_cast<float>(l0);
  v = static_cast<float>(l1);
}

}  // namespace

// The index is not set here; callers fill it from AddVertex.
Vertex FringePathVertex(double x, double y) {
  Vertex v;
  v.x = static_cast<float>(x);
  v.y = static_cast<float>(y);
  v.aaU = 0;
  v.aaV = kInterior;
  return v;
}

// Gives exact results on the axes: (0,-5) becomes (0,-1), while (3,4) becomes (0.6,0.8). For (0,0)
// it returns false and leaves the outputs untouched, so the caller must supply a fallback.
bool NormaliseAxis(double x, double y, double& ox, double& oy) {
  if (x != 0 && y != 0) {
    const double len = std::hypot(x, y);
    ox = x / len, oy = y / len;
    return true;
  }
  if (x != 0) {
    ox = x > 0 ? 1 : -1, oy = 0;
    return true;
  }
  if (y != 0) {
    ox = 0, oy = y > 0 ? 1 : -1;
    return true;
  }
  return false;
}

int32_t EmitEdgeFringe(IBTessSink& sink, Vertex& a, Vertex& b, double nax, double nay, double nbx, double nby) {
  // An exact float comparison: the narrower value applies only if both ends carry the same
  // literal.
  const float u = (a.aaU == 0.17f && b.aaU == 0.17f) ? 0.7f : kFringe;
  Vertex oa, ob;
  oa.x = a.x, oa.y = a.y, oa.aaU = u, oa.aaV = kInterior;
  oa.offsetX = static_cast<float>(kFringe * nax), oa.offsetY = static_cast<float>(kFringe * nay);
  ob.x = b.x, ob.y = b.y, ob.aaU = u, ob.aaV = kInterior;
  ob.offsetX = static_cast<float>(kFringe * nbx), ob.offsetY = static_cast<float>(kFringe * nby);
  oa.index = sink.AddVertex(oa);
  ob.index = sink.AddVertex(ob);
  // The quad (a, b, b', a') as two triangles that do not overlap: overlapping fringe triangles
  // would blend their coverage twice along the edge.
  if (sink.AddTriangle(a, b, ob) != 1) return 0;
  return sink.AddTriangle(a, ob, oa);
}

int32_t EmitCurveFringe(IBTessSink& sink, Vertex& v0, Vertex& v1, Vertex& v2, const double* n0, const double* n2,
                        bool convex) {
  const double p0[2] = {v0.x, v0.y}, p1[2] = {v1.x, v1.y}, p2[2] = {v2.x, v2.y};
  Vertex o0, o2;
  o0.x = v0.x, o0.y = v0.y, o0.offsetX = static_cast<float>(n0[0]), o0.offsetY = static_cast<float>(n0[1]);
  o2.x = v2.x, o2.y = v2.y, o2.offsetX = static_cast<float>(n2[0]), o2.offsetY = static_cast<float>(n2[1]);
  const double d0[2] = {p0[0] + kFringe * n0[0], p0[1] + kFringe * n0[1]};
  const double d2[2] = {p2[0] + kFringe * n2[0], p2[1] + kFringe * n2[1]};
  CurveCoordinates(p0, p1, p2, d0[0], d0[1], o0.aaU, o0.aaV);
  CurveCoordinates(p0, p1, p2, d2[0], d2[1], o2.aaU, o2.aaV);
  if (convex) {
    o0.aaU2 = o0.aaU, o0.aaV2 = o0.aaV, o2.aaU2 = o2.aaU, o2.aaV2 = o2.aaV;
    o0.index = sink.AddVertex(o0);
    o2.index = sink.AddVertex(o2);
    // Each end gets a triangle that reaches to the control point, so the strip follows the two
    // legs and not the chord.
    if (sink.AddTriangle(v0, o0, v1) != 1 || sink.AddTriangle(v2, o2, v1) != 1) return 0;
    const double cx = p2[0] - p0[0], cy = p2[1] - p0[1];
    // True when the control point is within 2 of the chord and of its box. For the chord (0,0) to
    // (10,0) and control point (5,1), cross is 10 < 20. An extra vertex beyond the control point
    // then widens the strip there.
    const bool near = p1[0] >= std::min(p0[0], p2[0]) - 2 && p1[0] <= std::max(p0[0], p2[0]) + 2 &&
                      p1[1] >= std::min(p0[1], p2[1]) - 2 && p1[1] <= std::max(p0[1], p2[1]) + 2 &&
                      std::fabs((p1[0] - p0[0]) * cy - (p1[1] - p0[1]) * cx) < 2 * std::hypot(cx, cy);
    if (near) {
      double nx, ny;
      if (!NormaliseAxis(n0[0] + n2[0], n0[1] + n2[1], nx, ny)) nx = n0[0], ny = n0[1];
      Vertex X;
      X.x = v1.x, X.y = v1.y;
      X.offsetX = static_cast<float>(kFringe * nx), X.offsetY = static_cast<float>(kFringe * ny);
      CurveCoordinates(p0, p1, p2, p1[0] + kFringe * nx, p1[1] + kFringe * ny, X.aaU, X.aaV);
      X.aaU2 = X.aaU, X.aaV2 = X.aaV;
      X.index = sink.AddVertex(X);
      if (sink.AddTriangle(v1, X, o0) != 1 || sink.AddTriangle(v1, X, o2) != 1) return 0;
    }
    return 1;
  }
  // The curve satisfies l1 * l1 = 4 * l0 * l2, for example at (0.25, 0.5, 0.25). The chord's
  // midpoint (0.5, 0) passes the test, and the control point (0, 1) does not.
  auto inside = [](float l0, float l1) { return l1 * l1 <= 4 * l0 * (1 - l0 - l1); };
  if (inside(o0.aaU, o0.aaV) && inside(o2.aaU, o2.aaV)) {
    // Added only after the test, which needs the plain weights.
    o0.aaV += 20000, o2.aaV += 20000;
    o0.aaU2 = o0.aaU, o0.aaV2 = o0.aaV, o2.aaU2 = o2.aaU, o2.aaV2 = o2.aaV;
    o0.index = sink.AddVertex(o0);
    o2.index = sink.AddVertex(o2);
    if (sink.AddTriangle(v0, o0, v2) != 1) return 0;
    return sink.AddTriangle(v2, o2, o0);
  }
  // Along the two legs of the control polygon, as straight edges.
  auto distance = [](const double* a, const double* b, double x, double y) {
    const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
    if (len == 0) return 0.0;
    return std::fabs((b[1] - a[1]) * (x - a[0]) - (b[0] - a[0]) * (y - a[1])) / len;
  };
  const double m[2] = {(p0[0] + p2[0]) / 2, (p0[1] + p2[1]) / 2};
  o0.aaU = static_cast<float>(distance(p0, p1, d0[0], d0[1]));
  o2.aaU = static_cast<float>(distance(p1, p2, d2[0], d2[1]));
  o0.aaV = o2.aaV = kInterior;
  o0.aaU2 = o0.aaV2 = o2.aaU2 = o2.aaV2 = 0;
  Vertex c0 = PathVertex(p0[0], p0[1]), c2 = PathVertex(p2[0], p2[1]);
  // The chord's midpoint is added twice because each copy stores its distance to a different leg.
  // The end points are copied as well, since v0 and v2 carry curve coordinates instead of
  // distances.
  Vertex m0 = PathVertex(m[0], m[1]), m2 = PathVertex(m[0], m[1]);
  m0.aaU = static_cast<float>(distance(p0, p1, m[0], m[1]));
  m2.aaU = static_cast<float>(distance(p1, p2, m[0], m[1]));
  o0.index = sink.AddVertex(o0);
  o2.index = sink.AddVertex(o2);
  c0.index = sink.AddVertex(c0);
  c2.index = sink.AddVertex(c2);
  m0.index = sink.AddVertex(m0);
  m2.index = sink.AddVertex(m2);
  if (sink.AddTriangle(c0, o0, m0) != 1) return 0;
  return sink.AddTriangle(c2, o2, m2);
}


}  // namespace BTESS
