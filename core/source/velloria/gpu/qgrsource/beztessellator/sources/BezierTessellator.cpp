/*
 * Turns paths and small polygons into triangles, with fringes when antialiasing is on.
 * FillSimplePath plays its source twice: first into CSimplePathArea, whose signed area gives the
 * contour's orientation, then into CSimplePathTessellator, which uses that orientation to tell
 * convex curves from concave ones and to choose the side of the normals. The second pass runs one
 * piece behind its input, because a piece's end normal is settled only when the next piece
 * arrives, so Close must run to release the last one. Polygons of three or four corners are built
 * directly, while general fills and strokes go to a shapes engine and a stroker.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierTessellator.h"

#include <algorithm>
#include <cmath>

#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/Fringes.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/Segments.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/ShapesEngine.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/ThinStroker.h"

namespace BTESS {

namespace {

constexpr double kDoubleEps = 2.220446049250313e-16;
constexpr float kFloatEps = 1.1920929e-07f;
constexpr float kInterior = -20000.0f;
constexpr float kFringe = 1.2f;

using Vertex = sTriangleVertex;

bool Finite(float v) { return std::isfinite(v); }

Vertex PathVertex(double x, double y) {
  Vertex v;
  v.x = static_cast<float>(x);
  v.y = static_cast<float>(y);
  v.aaU = 0;
  v.aaV = kInterior;
  return v;
}

// A line from P[0] to P[1], or a quadratic with its control point in P[1] and its end in P[2].
// Both normals start as the piece's own, and Join then replaces them with directions shared with
// the neighbours.
struct sPathPiece {
  Vertex P[3];
  int32_t count = 0;
  double startNormal[2] = {0, 0};
  double endNormal[2] = {0, 0};
  bool valid = false;
};

}  // namespace

// One contour of known orientation: the outline to the polygon sink, curve triangles and fringes
// to the vertex sink.
template <class T>
class CSimplePathTessellator;

// Overloads without a start point take it from current_, while the cubic converter calls those
// that carry one. Both routes end in Line or Quad, which advance current_.
template <>
class CSimplePathTessellator<float> final : public ICubicSink_T<float>, public ISegmentSink_T<float> {
 public:
  CSimplePathTessellator(IBTessSink& sink, bool orientation, const sTessParams& params)
      : sink_(sink), orientation_(orientation), params_(params) {}

  int32_t MoveTo(float x, float y) override {
    if (Poly().MoveTo(x, y) != 1) return 0;
    start_[0] = current_[0] = x;
    start_[1] = current_[1] = y;
    // With no piece held, the next piece becomes first_ and is not joined to anything before the
    // move.
    havePiece_ = false;
    lastKind_ = 0;
    return 1;
  }
  int32_t LineTo(float x, float y) override {
    if (Poly().LineTo(x, y) != 1) return 0;
    return Line(current_[0], current_[1], x, y);
  }
  int32_t QuadTo(float x1, float y1, float x2, float y2) override {
    // The polygon sink gets its points inside Quad, not here, because the control point belongs to
    // the outline for only one kind of curve.
    turnClass_ = TurnClass(current_[0], current_[1], x1, y1, x2, y2);
    return Quad(current_[0], current_[1], x1, y1, x2, y2);
  }
  int32_t CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) override {
    const double x0 = current_[0], y0 = current_[1];
    // t is the turn at the first control point and a the turn at the second. The cubic is classed
    // once, before it is cut, so that its pieces share one class instead of each being judged by
    // its own tiny turn.
    const double t = (x1 - x0) * (static_cast<double>(y2) - y1) - (y1 - y0) * (static_cast<double>(x2) - x1);
    const double a = (static_cast<double>(x2) - x1) * (static_cast<double>(y3) - y2) -
                     (static_cast<double>(y2) - y1) * (static_cast<double>(x3) - x2);
    const double c = (x2 - x0) * (static_cast<double>(y3) - y2) - (y2 - y0) * (static_cast<double>(x3) - x2);
    // For (0,0), (0,1), (1,1), (1,0) both t and a are -1, which gives class 1. Turns of different
    // sign give class 3, and Quad then classes each piece by itself.
    if (std::fabs(t) < 2.220446049250313e-15 && std::fabs(c) < 2.220446049250313e-15) turnClass_ = 2;
    else if (t < 0 && a < 0) turnClass_ = 1;
    else if (t > 0 && a > 0) turnClass_ = 0;
    else turnClass_ = 3;
    const double p0[2] = {x0, y0}, p1[2] = {x1, y1}, p2[2] = {x2, y2}, p3[2] = {x3, y3};
    BezierHelper<float>::OutSinkWrapper out(this);
    return BezierHelperBase::CubicToQuads(p0, p1, p2, p3, out, params_.tolerance);
  }
  int32_t Close() override;

  // Segment side: pieces of converted cubics.
  int32_t LineTo(float x0, float y0, float x1, float y1) override {
    if (Poly().LineTo(x1, y1) != 1) return 0;
    return Line(x0, y0, x1, y1);
  }
  int32_t QuadTo(float x0, float y0, float x1, float y1, float x2, float y2) override {
    return Quad(x0, y0, x1, y1, x2, y2);
  }
  int32_t CubicTo(float, float, float, float, float, float, float, float) override {
    // Cubics arrive here only as quadratic pieces.
    return 0;
  }

  bool closed() const { return closed_; }

 private:
  IBTessPolygonSink_T<float, 2u>& Poly() { return sink_; }
  // The sign of the cross product of the two legs: 0 for positive, 1 for negative, 2 for straight.
  // (0,0), (1,0), (1,1) has cross 1 and so class 0.
  static int32_t TurnClass(double x0, double y0, double x1, double y1, double x2, double y2) {
    const double cross = (x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1);
    if (cross > kDoubleEps) return 0;
    if (cross < -kDoubleEps) return 1;
    return 2;
  }
  double OrientSign() const { return orientation_ ? -1.0 : 1.0; }
  // Turns the direction by a quarter, scales it to length one and flips it by orientation, so that
  // it points out of the contour. With orientation_ true, (3,4) becomes (-0.8,0.6) and then
  // (0.8,-0.6). A direction of no length gives (0,0), which Join and Close rely on.
  void Normal(double dx, double dy, double (&n)[2]) const {
    double x, y;
    if (dy == 0) x = 0, y = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    else if (dx == 0) x = dy > 0 ? -1 : 1, y = 0;
    else {
      const double len = std::hypot(dx, dy);
      x = -dy / len, y = dx / len;
    }
    n[0] = x * OrientSign();
    n[1] = y * OrientSign();
  }
  int32_t Line(double x0, double y0, double x1, double y1);
  int32_t Quad(double x0, double y0, double x1, double y1, double x2, double y2);
  int32_t Accept();
  void Join();
  int32_t EmitPiece();
  int32_t EmitCurvePiece(const double* p0, const double* p1, const double* p2, int32_t kind);
  int32_t EmitCurveFringe(Vertex& v0, Vertex& v1, Vertex& v2, const double* n0, const double* n2, bool convex);

  IBTessSink& sink_;
  bool orientation_;
  // 0 and 1 are the two turning directions, 2 is straight, and 3 leaves the decision to each
  // quadratic piece.
  int32_t turnClass_ = 2;
  bool havePiece_ = false;
  bool closed_ = false;
  int32_t lastKind_ = 0;
  int32_t pieceKind_ = 0;  // kind of the piece held as the last piece
  sTessParams params_;
  double start_[2] = {0, 0};
  double current_[2] = {0, 0};
  // work_ is the piece being added, last_ the one waiting to be emitted, and first_ a copy of the
  // contour's first piece, whose start normal Close needs for the join at the start point.
  sPathPiece work_, first_, last_;
};

int32_t CSimplePathTessellator<float>::Line(double x0, double y0, double x1, double y1) {
  work_ = sPathPiece{};
  work_.P[0] = PathVertex(x0, y0);
  work_.P[1] = PathVertex(x1, y1);
  work_.count = 2;
  Normal(x1 - x0, y1 - y0, work_.startNormal);
  work_.endNormal[0] = work_.startNormal[0], work_.endNormal[1] = work_.startNormal[1];
  work_.valid = true;
  const int32_t s = Accept();
  current_[0] = x1, current_[1] = y1;
  lastKind_ = 1;
  // Set only after Accept, because Accept emits the held piece, which still needs its own kind.
  // Quad keeps the same order.
  pieceKind_ = 1;
  return s;
}

// A curve that turns the same way as the contour is convex (kind 2); one that turns against it, or
// is straight, is kind 3. With orientation_ true, class 0 gives side 1 and kind 2, while class 1
// gives side -1 and kind 3.
int32_t CSimplePathTessellator<float>::Quad(double x0, double y0, double x1, double y1, double x2, double y2) {
  double side;
  int32_t cls = turnClass_;
  if (cls == 3) cls = TurnClass(x0, y0, x1, y1, x2, y2);
  if (cls == 0) side = orientation_ ? 1 : -1;
  else if (cls == 1) side = orientation_ ? -1 : 1;
  else side = -1;
  work_ = sPathPiece{};
  work_.P[0] = PathVertex(x0, y0);
  work_.P[1] = PathVertex(x1, y1);
  work_.P[2] = PathVertex(x2, y2);
  work_.count = 3;
  Normal(x1 - x0, y1 - y0, work_.startNormal);
  Normal(x2 - x1, y2 - y1, work_.endNormal);
  work_.valid = true;
  const int32_t kind = side == -1 ? 3 : 2;
  const int32_t s = Accept();
  pieceKind_ = kind;
  current_[0] = x2, current_[1] = y2;
  lastKind_ = kind;
  if (s != 1) return s;
  // A convex curve leaves its chord in the polygon, and its triangle adds the bulge outside. For
  // kind 3 the polygon follows both legs through the control point, and the triangle fills the
  // part between the legs and the curve.
  if (kind == 3 && Poly().LineTo(static_cast<float>(x1), static_cast<float>(y1)) != 1)
    return 0;
  return Poly().LineTo(static_cast<float>(x2), static_cast<float>(y2));
}

// The work piece follows the last piece: join them, emit the last piece, keep the work piece.
int32_t CSimplePathTessellator<float>::Accept() {
  // The join must come before the emit, since it changes the end normal of the piece about to go
  // out. A contour's first piece is only stored, so nothing is emitted for it yet.
  if (havePiece_) {
    Join();
    const int32_t s = EmitPiece();
    last_ = work_;
    return s;
  }
  first_ = work_;
  last_ = work_;
  havePiece_ = true;
  return 1;
}

void CSimplePathTessellator<float>::Join() {
  const double sx = last_.endNormal[0] + work_.startNormal[0], sy = last_.endNormal[1] + work_.startNormal[1];
  double nx, ny;
  // The sum of two unit normals points along their bisector: (0,-1) and (1,0) give about
  // (0.71,-0.71). Opposite normals cancel out, and the held piece's own normal is used. Both
  // pieces get the same result, so their fringes meet at the shared point.
  if (!NormaliseAxis(sx, sy, nx, ny)) nx = last_.endNormal[0], ny = last_.endNormal[1];
  work_.startNormal[0] = last_.endNormal[0] = nx;
  work_.startNormal[1] = last_.endNormal[1] = ny;
}

int32_t CSimplePathTessellator<float>::EmitPiece() {
  const Vertex& E = last_.count == 2 ? last_.P[1] : last_.P[2];
  // A held line yields only a fringe, because its interior is already covered by the polygon
  // outline. Without antialiasing it yields nothing.
  if (last_.count == 2) {
    if (!params_.antiAlias) return 1;
    if (std::fabs(last_.P[0].x - E.x) <= kFloatEps && std::fabs(last_.P[0].y - E.y) <= kFloatEps) return 1;
    Vertex a = PathVertex(last_.P[0].x, last_.P[0].y), b = PathVertex(E.x, E.y);
    a.index = sink_.AddVertex(a);
    b.index = sink_.AddVertex(b);
    return EmitEdgeFringe(sink_, a, b, last_.startNormal[0], last_.startNormal[1], last_.endNormal[0],
                          last_.endNormal[1]);
  }
  const double p0[2] = {last_.P[0].x, last_.P[0].y}, p1[2] = {last_.P[1].x, last_.P[1].y}, p2[2] = {E.x, E.y};
  return EmitCurvePiece(p0, p1, p2, pieceKind_);
}

int32_t CSimplePathTessellator<float>::EmitCurvePiece(const double* p0, const double* p1, const double* p2,
                                                      int32_t kind) {
  const bool convex = kind == 2;
  Vertex v0, v1, v2;
  // aaU and aaV hold the corner's weights on the start and control points: (1,0), (0,1) and (0,0).
  // Concave curves have 20000 added to aaV, which keeps the two kinds apart in the vertex data.
  v0.x = static_cast<float>(p0[0]), v0.y = static_cast<float>(p0[1]), v0.aaU = 1, v0.aaV = convex ? 0.0f : 20000.0f;
  v1.x = static_cast<float>(p1[0]), v1.y = static_cast<float>(p1[1]), v1.aaU = 0, v1.aaV = convex ? 1.0f : 20001.0f;
  v2.x = static_cast<float>(p2[0]), v2.y = static_cast<float>(p2[1]), v2.aaU = 0, v2.aaV = convex ? 0.0f : 20000.0f;
  const double tol = params_.tolerance;
  const double cx = p2[0] - p0[0], cy = p2[1] - p0[1];
  const double cross = std::fabs((p1[0] - p0[0]) * cy - (p1[1] - p0[1]) * cx);
  const bool inBox = p1[0] >= std::min(p0[0], p2[0]) - tol && p1[0] <= std::max(p0[0], p2[0]) + tol &&
                     p1[1] >= std::min(p0[1], p2[1]) - tol && p1[1] <= std::max(p0[1], p2[1]) + tol;
  // cross divided by the chord length is the control point's distance from the chord. For the
  // chord (0,0) to (10,0) with tolerance 0.25, the control point (5,0.1) gives 1 < 2.5 and counts
  // as flat. The box test is still needed: (20,0) has cross 0, but its curve runs past the chord's
  // end.
  if (inBox && cross < tol * std::hypot(cx, cy)) {
    if (!params_.antiAlias) return 1;
    // Only a chord of no length has no fringe (an axis-aligned chord has one).
    if (!(std::fabs(p0[0] - p2[0]) > kFloatEps || std::fabs(p0[1] - p2[1]) > kFloatEps)) return 1;
    Vertex a = PathVertex(p0[0], p0[1]), b = PathVertex(p2[0], p2[1]);
    a.index = sink_.AddVertex(a);
    b.index = sink_.AddVertex(b);
    return EmitEdgeFringe(sink_, a, b, last_.startNormal[0], last_.startNormal[1], last_.endNormal[0],
                          last_.endNormal[1]);
  }
  v0.index = sink_.AddVertex(v0);
  v1.index = sink_.AddVertex(v1);
  v2.index = sink_.AddVertex(v2);
  if (sink_.AddTriangle(v0, v1, v2) != 1) return 0;
  if (!params_.antiAlias) return 1;
  return EmitCurveFringe(v0, v1, v2, last_.startNormal, last_.endNormal, convex);
}

int32_t CSimplePathTessellator<float>::EmitCurveFringe(Vertex& v0, Vertex& v1, Vertex& v2, const double* n0,
                                                       const double* n2, bool convex) {
  // The qualified name is required, as the member of the same name hides the free function.
  return BTESS::EmitCurveFringe(sink_, v0, v1, v2, n0, n2, convex);
}

// Treats the step back to the start as one more line. If the contour already ended there, that
// line's normal is (0,0), so Join leaves the held piece's end normal as it was, and the length
// test below skips the fringe.
int32_t CSimplePathTessellator<float>::Close() {
  const double x0 = current_[0], y0 = current_[1], x1 = start_[0], y1 = start_[1];
  work_ = sPathPiece{};
  work_.P[0] = PathVertex(x0, y0);
  work_.P[1] = PathVertex(x1, y1);
  work_.count = 2;
  Normal(x1 - x0, y1 - y0, work_.startNormal);
  work_.endNormal[0] = work_.startNormal[0], work_.endNormal[1] = work_.startNormal[1];
  if (havePiece_) {
    Join();
    if (EmitPiece() != 1) return 0;
  }
  // The closing edge's fringe uses the join at the current point and a join at the start point
  // with the first piece; an axis-aligned closing edge has a fringe too.
  if (params_.antiAlias && (std::fabs(x1 - x0) > kFloatEps || std::fabs(y1 - y0) > kFloatEps)) {
    double endNormal[2] = {work_.endNormal[0], work_.endNormal[1]};
    if (havePiece_) {
      double nx, ny;
      // If the two normals cancel out, the closing edge keeps its own end normal.
      if (NormaliseAxis(work_.endNormal[0] + first_.startNormal[0], work_.endNormal[1] + first_.startNormal[1], nx,
                        ny))
        endNormal[0] = nx, endNormal[1] = ny;
    }
    Vertex a = PathVertex(x0, y0), b = PathVertex(x1, y1);
    a.index = sink_.AddVertex(a);
    b.index = sink_.AddVertex(b);
    if (EmitEdgeFringe(sink_, a, b, work_.startNormal[0], work_.startNormal[1], endNormal[0], endNormal[1]) != 1)
      return 0;
  }
  lastKind_ = 0;
  closed_ = true;
  return 1;
}

// ---- CSimplePathArea ----

void CSimplePathArea<float>::Term(float x, float y) {
  // One term of the shoelace sum, with control points counted as corners. (0,0), (1,0), (1,1) sums
  // to 1, twice the triangle's area, and the positive sign becomes orientation true.
  twiceArea += static_cast<double>(currentX * y) - static_cast<double>(x * currentY);
  currentX = x;
  currentY = y;
}

int32_t CSimplePathArea<float>::MoveTo(float x, float y) {
  // Once two points have followed the move, another move is refused, so a source with a second
  // contour fails here.
  if (pointCount > 1 || !Finite(x) || !Finite(y)) return 0;
  startX = currentX = x;
  startY = currentY = y;
  return 1;
}

int32_t CSimplePathArea<float>::LineTo(float x, float y) {
  if (closed || !Finite(x) || !Finite(y)) return 0;
  Term(x, y);
  pointCount += 1;
  return 1;
}

int32_t CSimplePathArea<float>::QuadTo(float x1, float y1, float x2, float y2) {
  if (closed || !Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2)) return 0;
  Term(x1, y1);
  Term(x2, y2);
  pointCount += 2;
  return 1;
}

int32_t CSimplePathArea<float>::CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  if (closed) return 0;
  // Every value is tested before the first term is added, so a refused cubic leaves the sum
  // unchanged.
  for (float v : {x1, y1, x2, y2, x3, y3})
    if (!Finite(v)) return 0;
  Term(x1, y1);
  Term(x2, y2);
  Term(x3, y3);
  pointCount += 3;
  return 1;
}

int32_t CSimplePathArea<float>::Close() {
  // Adds the closing term once. With fewer than two points it still reports success but leaves
  // closed false, and FillSimplePath adds the term instead.
  if (pointCount > 1 && !closed) {
    twiceArea += static_cast<double>(currentX * startY) - static_cast<double>(currentY * startX);
    closed = true;
  }
  return 1;
}

// ---- small polygons ----

class SmallPolygonTessellator {
 public:
  struct Edge {
    float dx = 0, dy = 0, length = 0;
    int from = 0, to = 0;
  };
  float corners[4][2] = {};
  Edge edges[4];
  uint32_t count = 0;
  sTessParams params;

  // n must be 3 or 4, which FillPolygon ensures: the arrays hold four entries, and the last edge
  // wraps round to corner 0.
  void SetCorners(const float* p, uint32_t n) {
    count = n;
    for (uint32_t i = 0; i < n; ++i) corners[i][0] = p[2 * i], corners[i][1] = p[2 * i + 1];
    for (uint32_t i = 0; i < n; ++i) {
      Edge& e = edges[i];
      e.from = static_cast<int>(i);
      e.to = static_cast<int>((i + 1) % n);
      const float dx = corners[e.to][0] - corners[e.from][0], dy = corners[e.to][1] - corners[e.from][1];
      e.length = std::sqrt(dx * dx + dy * dy);
      // An edge of no length keeps its raw difference, which avoids a division by zero.
      if (e.length > 0) e.dx = dx / e.length, e.dy = dy / e.length;
      else e.dx = dx, e.dy = dy;
    }
  }

  bool OppositeEdgesCross() const {
    if (count != 4) return false;  // a triangle's edges all share corners
    auto ray = [&](int i) {
      const Edge& e = edges[i];
      return sRay::From(corners[e.from][0], corners[e.from][1], corners[e.to][0], corners[e.to][1]);
    };
    double x, y;
    // Only edges 0 and 2, and 1 and 3, share no corner. In (0,0), (1,1), (1,0), (0,1) the first
    // pair crosses at (0.5,0.5).
    return IntersectRays(ray(0), ray(2), x, y) == 3 || IntersectRays(ray(1), ray(3), x, y) == 3;
  }

  // A fan from corner 0: (0,1,2), then (0,2,3) for four corners. A triangle is added only after
  // its vertices have their indexes, and the fringe reuses the same vertices as its inner ring.
  int32_t Emit(IBTessSink& sink) {
    Vertex v[4];
    for (uint32_t i = 0; i < count; ++i) {
      v[i] = PathVertex(corners[i][0], corners[i][1]);
      v[i].index = sink.AddVertex(v[i]);
      if (i == 2 && sink.AddTriangle(v[0], v[1], v[2]) != 1) return 0;
    }
    if (count == 4 && sink.AddTriangle(v[0], v[2], v[3]) != 1) return 0;
    if (!params.antiAlias) return 1;
    return EmitFringe(sink, v);
  }

  int32_t EmitFringe(IBTessSink& sink, Vertex (&v)[4]) {
    auto C = [&](uint32_t i) { return corners[i % count]; };
    auto sub = [&](uint32_t i, uint32_t j, float (&o)[2]) {
      o[0] = C(i)[0] - C(j)[0];
      o[1] = C(i)[1] - C(j)[1];
    };
    float k = kFringe;
    if (count == 4) {
      float a[2], b[2], c[2], d[2];
      sub(0, 1, a), sub(1, 2, b), sub(2, 3, c), sub(3, 0, d);
      const float dot0 = a[0] * b[0] + a[1] * b[1], dot1 = b[0] * c[0] + b[1] * c[1], dot2 = c[0] * d[0] + c[1] * d[1];
      // Three zero dot products mean right angles. Such a quad gets zero offsets if both side
      // lengths squared reach 1.2: a 10 by 5 rectangle does, a 1 by 1 square keeps the full width.
      // The comparison with zero is exact, so rounding in a rotated rectangle can also keep the
      // full width.
      if (dot0 == 0 && dot1 == 0 && dot2 == 0 && a[0] * a[0] + a[1] * a[1] >= 1.2f &&
          b[0] * b[0] + b[1] * b[1] >= 1.2f)
        k = 0;
    }
    float e10[2], e21[2];
    sub(1, 0, e10), sub(2, 1, e21);
    double area = static_cast<double>(e10[0] * e21[1] - e10[1] * e21[0]);
    if (count == 4) {
      float e20[2], e32[2];
      sub(2, 0, e20), sub(3, 2, e32);
      // Adds the second triangle of the fan, so the sum is twice the signed area of the quad.
      area += static_cast<double>(e20[0] * e32[1] - e20[1] * e32[0]);
    }
    // A triangle's orientation is the sign of its own area.
    const double sign = area > 0 ? -1.0 : 1.0;
    Vertex o[4];
    for (uint32_t i = 0; i < count; ++i) {
      const Edge& e = edges[i];
      const Edge& p = edges[(i + count - 1) % count];
      double bx, by;
      // Averages the directions of the edges arriving at and leaving the corner. For (1,0) then
      // (0,1) with positive area and k 1.2, the offset is about (0.85,-0.85). Opposite directions
      // cancel out, and the leaving edge's direction is used.
      if (!NormaliseAxis(static_cast<double>(e.dx) + p.dx, static_cast<double>(e.dy) + p.dy, bx, by)) bx = e.dx, by = e.dy;
      // Perpendicular of the bisector.
      const double nx = -by * k * sign, ny = bx * k * sign;
      // The outer vertex keeps the corner's position; the displacement travels separately in
      // offsetX and offsetY.
      o[i].x = corners[i][0], o[i].y = corners[i][1];
      o[i].aaU = o[i].aaU2 = kFringe;
      o[i].aaV = o[i].aaV2 = kInterior;
      o[i].offsetX = static_cast<float>(nx), o[i].offsetY = static_cast<float>(ny);
      o[i].index = sink.AddVertex(o[i]);
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t j = (i + 1) % count;
      if (sink.AddTriangle(v[i], v[j], o[j]) != 1 || sink.AddTriangle(v[i], o[j], o[i]) != 1) return 0;
    }
    return 1;
  }
};

// ---- CBezierTessellator ----

CBezierTessellator::CBezierTessellator() = default;
// Defined here because SmallPolygonTessellator is a complete type only in this file, and
// destroying an owned one needs the complete type.
CBezierTessellator::~CBezierTessellator() = default;

int32_t CBezierTessellator::ReservedQuery(uint32_t, uint32_t, uint32_t* a, uint32_t* b) {
  *a = 0;
  *b = 0;
  return 0;
}

sTessParams CBezierTessellator::Params(float tolerance) const {
  sTessParams p;
  p.tolerance = tolerance;
  p.antiAlias = (options_ & kBTessAntiAlias) != 0;
  p.coverageWidth = p.antiAlias ? 1.0f : 0.0f;
  p.degree = 2;
  return p;
}

int32_t CBezierTessellator::FillSimplePath(IBTessSource_T& source, IBTessSink& sink, float tolerance,
                                           bool* orientation) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(tolerance > 0) || !std::isfinite(tolerance)) return 0;
  CSimplePathArea<float> area;
  if (source.Play(area) != 1) return 0;
  // A contour left open still needs its closing term, or the sign of the sum could be wrong.
  if (!area.closed) {
    area.twiceArea += static_cast<double>(area.currentX * area.startY - area.currentY * area.startX);
  }
  bool orient;
  // An area within kDoubleEps of zero has no usable orientation and fails. NaN fails both
  // comparisons and ends there too, while infinity is caught by the test below.
  if (area.twiceArea > kDoubleEps) orient = true;
  else if (area.twiceArea < -kDoubleEps) orient = false;
  else return 0;
  if (!std::isfinite(area.twiceArea)) return 0;
  CSimplePathTessellator<float> tess(sink, orient, Params(tolerance));
  if (source.Play(tess) != 1) return 0;
  // Closing an open contour also emits the piece still held back.
  if (!tess.closed() && tess.Close() != 1) return 0;
  if (orientation) *orientation = orient;
  return 1;
}

int32_t CBezierTessellator::FillPath(IBTessSource_T& source, IBTessSink& sink, int32_t fillRule, float tolerance) {
  // The engine is built on first use and kept for later calls. Nothing is caught here, so an
  // exception from Tessellate reaches the caller.
  if (!shapes_) shapes_ = std::make_unique<CBezierShapesEngine>();
  shapes_->Tessellate(source, sink, fillRule, Params(tolerance));
  return 1;
}

int32_t CBezierTessellator::FillPolygon(const float* points, uint32_t count, IBTessSink& sink) {
  // Fewer than three points enclose nothing, which counts as success with no output. The other
  // refusals before Emit also come before any vertex reaches the sink.
  if (count <= 2) return 1;
  if (count > 4) return 0;
  for (uint32_t i = 0; i < 2 * count; ++i)
    if (!std::isfinite(points[i])) return 0;
  if (!smallPolygon_) smallPolygon_ = std::make_unique<SmallPolygonTessellator>();
  SmallPolygonTessellator& t = *smallPolygon_;
  // Only antiAlias is read from these parameters; the tolerance plays no part for straight edges.
  t.params = Params(0.01f);
  t.SetCorners(points, count);
  if (t.OppositeEdgesCross()) return 0;
  return t.Emit(sink) == 1 ? 1 : 0;
}

int32_t CBezierTessellator::StrokeThinPath(IBTessSource_T& source, IBTessSink& sink, float width, uint32_t cap,
                                           uint32_t join, float miterLimit, float minimumWidth) {
  if (!std::isfinite(width) || !std::isfinite(miterLimit) || !std::isfinite(minimumWidth)) return 0;
  CBezierThinStroker::Config c;
  const sTessParams p = Params(0.01f);
  c.minimumWidth = minimumWidth;
  c.coverage = p.coverageWidth;
  c.degree = 2;
  c.antiAlias = p.antiAlias;
  float h = width * 0.5f;
  // A zero width is replaced so that edgeCoord below stays finite: minimumWidth 0.5 gives h 0.25,
  // offset 1.25 and edgeCoord 5.
  if (h == 0) h = minimumWidth != 0 ? minimumWidth * 0.5f : 0.001f;
  c.halfWidth = h;
  // A limit of 4 gives 0.25, and limits of 1 or less all give 1.
  c.inverseMiterLimit = miterLimit > 1 ? 1 / miterLimit : 1.0f;
  c.tolerance = std::max(minimumWidth, 0.1f);
  c.offset = h + 1;
  c.edgeCoord = h == 0 ? 1000.0f : (h + 1) / h;
  c.sink = &sink;
  c.cap = static_cast<int32_t>(cap);
  c.join = static_cast<int32_t>(join);
  CBezierThinStroker stroker(c);
  const int32_t played = source.Play(stroker);
  // A failed play returns the source's own code and skips EndSubpath, which otherwise finishes the
  // last subpath.
  if (played != 1) return played;
  return stroker.EndSubpath();
}

}  // namespace BTESS
