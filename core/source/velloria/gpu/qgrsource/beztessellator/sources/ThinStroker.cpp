/*
 * Turns lines and flattened curves into the triangles of a stroke, adding them to the sink in the
 * config. Drawing runs one segment late: the four-coordinate LineTo first settles the join at the
 * pen, then Body lays the quad of the segment before it, because a miter moves that quad's end
 * corners and the next one's start corners. EndSubpath lays the last quad and the caps, Close
 * draws the join at the start instead, and both then reset the subpath state. A refused triangle
 * sets failed_, which nothing here clears, so LineTo, MoveTo and Close return 0 from then on.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/ThinStroker.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/Segments.h"

namespace BTESS {

namespace {
constexpr float kTiny = 1.4210855e-11f;
constexpr float kSinOneDegree = 0.01745240643728351f;
constexpr float kNoTurn = 0.000030517578f;  // 2^-15
}  // namespace

CBezierThinStroker::CBezierThinStroker(const Config& config) : c_(config) {}

// Rounds to the nearest 1/32: 0.1 becomes 3.2, then 3, then 0.09375. The limit of 2^24 keeps 32 *
// v within 2^29, inside int32_t; larger and non-finite values pass through unchanged. Snapped ends
// can be compared exactly, which is how lines of no length are found.
float CBezierThinStroker::SnapV(float v) {
  if (!std::isfinite(v) || std::fabs(v) > 16777216.0f) return v;
  return static_cast<float>(static_cast<int32_t>(std::rintf(32.0f * v))) * 0.03125f;
}

// Axis-aligned input skips the square root and gives exactly 1 or -1. A zero vector stays zero,
// which callers test to detect a segment without a direction.
CBezierThinStroker::P2 CBezierThinStroker::Unit(float x, float y) {
  if (x != 0 && y != 0) {
    const float len = std::sqrt(x * x + y * y);
    return {x / len, y / len};
  }
  if (x != 0) return {x > 0 ? 1.0f : -1.0f, 0};
  if (y != 0) return {0, y > 0 ? 1.0f : -1.0f};
  return {0, 0};
}

int32_t CBezierThinStroker::Vertex(float x, float y, float u, float v) {
  sTriangleVertex vert;
  vert.x = x, vert.y = y, vert.aaU = u, vert.aaV = v;
  return c_.sink->AddVertex(vert);
}

void CBezierThinStroker::Triangle(int32_t a, int32_t b, int32_t c) {
  sTriangleVertex va, vb, vc;
  va.index = a, vb.index = b, vc.index = c;
  if (c_.sink->AddTriangle(va, vb, vc) != 1) failed_ = 1;
}

void CBezierThinStroker::ResetSubpath() {
  noSegment_ = true;
  drew_ = false;
  miterPending_ = joinPending_ = false;
  startTanValid_ = endTanValid_ = false;
  curveState_ = 0;
}

void CBezierThinStroker::StartSegment(float x0, float y0, float x1, float y1) {
  // Set before the length test, so that a zero-length line is remembered for the dot in
  // EndSubpath, while noSegment_ stays true and the next line starts afresh.
  drew_ = true;
  start_ = {SnapV(x0), SnapV(y0)};
  firstEnd_ = pen_ = {SnapV(x1), SnapV(y1)};
  firstDir_ = lastDir_ = Unit(pen_.x - start_.x, pen_.y - start_.y);
  lastStart_ = start_;
  if (firstDir_.x == 0 && firstDir_.y == 0) return;
  noSegment_ = false;
  // The first piece of a curve that opens the subpath has no join before it, so the next join
  // already lies inside the curve.
  if (curveState_ == 1) curveState_ = 2;
  // The cubic's tangent, not the direction of its first chord, sets the two start corners. They
  // reach Body the same way as corners left by a miter.
  if (startTanValid_) {
    const P2 p = Perp(startTan_);
    pending_[0] = {start_.x + c_.offset * p.x, start_.y + c_.offset * p.y};
    pending_[1] = {start_.x - c_.offset * p.x, start_.y - c_.offset * p.y};
    joinPending_ = true;
    leftIndex_ = 1;
  }
}

// x0 and y0 count only for the first segment; later ones start at pen_. For points A, B, C the
// second call draws the join at B and the body A-B, and leaves B-C waiting.
int32_t CBezierThinStroker::LineTo(float x0, float y0, float x1, float y1) {
  if (noSegment_) {
    StartSegment(x0, y0, x1, y1);
    return 1 - failed_;
  }
  const P2 end{SnapV(x1), SnapV(y1)};
  const P2 n = Unit(end.x - pen_.x, end.y - pen_.y);
  if (n.x == 0 && n.y == 0) return 1 - failed_;  // a line of no length draws nothing
  // Join has to run before Body, since it may set the miter offset that Body uses up.
  Join(pen_, lastDir_, n);
  Body(lastStart_, pen_, lastDir_);
  lastStart_ = pen_;
  pen_ = end;
  lastDir_ = n;
  return 1 - failed_;
}

int32_t CBezierThinStroker::QuadTo(float x0, float y0, float, float, float x2, float y2) {
  if (noSegment_) StartSegment(x0, y0, x2, y2);
  return 1 - failed_;
}

int32_t CBezierThinStroker::CubicTo(float x0, float y0, float, float, float, float, float x3, float y3) {
  if (noSegment_) StartSegment(x0, y0, x3, y3);
  return 1 - failed_;
}

// Finds the outer side of the turn from the cross product of the directions: a = (1, 0) and b =
// (0, 1) give c = 1, n1 = (0, -1) and n2 = (1, 0). Bevel and Round add triangles at once, while a
// miter only stores an offset for Body.
void CBezierThinStroker::Join(P2 p, P2 a, P2 b) {
  int32_t style = c_.join;
  // The join leading into a curve keeps the configured style; those between its flattened pieces
  // become miters.
  if (curveState_ == 1) curveState_ = 2;
  else if (curveState_ == 2) style = 0;
  const float c = b.y * a.x - b.x * a.y;
  const bool side = c >= 0;
  P2 n1 = side ? P2{a.y, -a.x} : P2{-a.y, a.x};
  P2 n2 = side ? P2{b.y, -b.x} : P2{-b.y, b.x};
  auto miter = [&] {
    const float sx = n1.x + n2.x, sy = n1.y + n2.y;
    const float len2 = sx * sx + sy * sy;
    if (len2 < kTiny) return Bevel(p, n1, n2);
    const float len = std::sqrt(len2);
    const P2 bis{sx / len, sy / len};
    // w is the cosine of half the turn. For a right angle and halfWidth 1 it is 0.707, so m is
    // 2.83 and the offset (2, -2) in the example above. With an inverse limit of 0.5, turns of
    // more than 120 degrees fall back to a bevel.
    const float w = bis.x * n1.x + bis.y * n1.y;
    if (w < c_.inverseMiterLimit) return Bevel(p, n1, n2);
    const float m = (c_.halfWidth + 1) / w;
    miterOffset_ = {bis.x * m, bis.y * m};
    miterPending_ = true;
    miterSide_ = !side;
  };
  // Nearly straight: nothing is joined below kNoTurn, and up to one degree a miter is tried
  // whatever the style. The dot product keeps out reversals, whose c is near 0 too.
  if (std::fabs(c) < kSinOneDegree && a.x * b.x + a.y * b.y > 0) {
    if (std::fabs(c) < kNoTurn) return;
    return miter();
  }
  switch (style) {
    case 2: return Bevel(p, n1, n2);
    case 1: return Round(p, n1, n2, a);
    case 0: return miter();
    default: return;
  }
}

void CBezierThinStroker::Bevel(P2 p, P2 n1, P2 n2) {
  const float sx = n1.x + n2.x, sy = n1.y + n2.y;
  // In a full reversal the normals cancel and there is no corner to fill.
  if (sx * sx + sy * sy < kTiny) return;
  const float g = c_.offset, k = c_.edgeCoord;
  const int32_t a = Vertex(p.x, p.y, 0);
  const int32_t b = Vertex(p.x + g * n1.x, p.y + g * n1.y, k);
  const int32_t c = Vertex(p.x + g * n2.x, p.y + g * n2.y, k);
  Triangle(a, b, c);
}

void CBezierThinStroker::Round(P2 p, P2 n1, P2 n2, P2 a) {
  // Normals more than 90 degrees apart are split at their bisector. In a reversal they cancel, so
  // the incoming direction a serves as the middle.
  if (n1.x * n2.x + n1.y * n2.y < 0) {
    P2 m{n1.x + n2.x, n1.y + n2.y};
    const float len2 = m.x * m.x + m.y * m.y;
    if (len2 < kTiny) m = a;
    else m = {m.x / std::sqrt(len2), m.y / std::sqrt(len2)};
    Wedge(p, n1, m);
    Wedge(p, m, n2);
    return;
  }
  Wedge(p, n1, n2);
}

// Covers the sector between A and B with one triangle. (u, v) is the offset from p in half widths,
// turned so that A lies on the u axis; the arc is where its length is 1. For unit vectors tA and
// tB both come to 2 * edgeCoord.
void CBezierThinStroker::Wedge(P2 p, P2 A, P2 B) {
  const P2 s{A.x + B.x, A.y + B.y};
  const float s2 = s.x * s.x + s.y * s.y;
  const float as = A.x * s.x + A.y * s.y, bs = B.x * s.x + B.y * s.y;
  // Opposite vectors sum to zero, and the divisions below would fail.
  if (as == 0 || bs == 0) return;
  const float k = c_.edgeCoord, h = c_.halfWidth;
  const float tA = k * s2 / as, tB = k * s2 / bs;
  const int32_t v0 = Vertex(p.x, p.y, 0, 0);
  const int32_t v1 = Vertex(p.x + h * tA * A.x, p.y + h * tA * A.y, tA, 0);
  const int32_t v2 = Vertex(p.x + h * tB * B.x, p.y + h * tB * B.y, tB * (A.x * B.x + A.y * B.y),
                            tB * (A.x * B.y - A.y * B.x));
  Triangle(v0, v1, v2);
}

void CBezierThinStroker::Body(P2 s, P2 e, P2 d) {
  const float g = c_.offset, k = c_.edgeCoord;
  const P2 p = Perp(d);
  P2 s1{s.x + g * p.x, s.y + g * p.y}, s2{s.x - g * p.x, s.y - g * p.y};
  P2 e1{e.x + g * p.x, e.y + g * p.y}, e2{e.x - g * p.x, e.y - g * p.y};
  // Corners left by the previous miter replace the square ones, so that neighbouring quads share
  // an edge.
  if (joinPending_) {
    s2 = pending_[leftIndex_];
    s1 = pending_[1 - leftIndex_];
  }
  const bool endsInMiter = miterPending_;
  if (endsInMiter) {
    e1 = {e.x + miterOffset_.x, e.y + miterOffset_.y};
    e2 = {e.x - miterOffset_.x, e.y - miterOffset_.y};
    if (miterSide_) std::swap(e1, e2);
  }
  float u1 = -k, u2 = k;
  if (joinPending_ || endsInMiter) {
    auto sideOf = [](P2 a, P2 b, P2 q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
    // On a short segment the start and end edges can cross, which would fold the quad. The corner
    // pair nearer the crossing collapses onto it, and that side's edge coordinate becomes the
    // crossing's distance from the centre line in half widths: 0.5 away with halfWidth 2 gives
    // 0.25.
    if (sideOf(s1, s2, e1) * sideOf(s1, s2, e2) < 0 && sideOf(e1, e2, s1) * sideOf(e1, e2, s2) < 0) {
      double xx = 0, xy = 0;
      if (IntersectRays(sRay::From(s1.x, s1.y, s2.x, s2.y), sRay::From(e1.x, e1.y, e2.x, e2.y), xx, xy) == 3) {
        const P2 X{static_cast<float>(xx), static_cast<float>(xy)};
        const float d1 = std::max(std::fabs(X.x - s1.x), std::fabs(X.y - s1.y));
        const float d2 = std::max(std::fabs(X.x - s2.x), std::fabs(X.y - s2.y));
        const float L = std::fabs((X.y - s.y) * d.x - (X.x - s.x) * d.y) / (c_.halfWidth > 0 ? c_.halfWidth : 1.0f);
        if (d1 < d2) {
          s1 = e1 = X;
          u1 = -L;
        } else {
          s2 = e2 = X;
          u2 = L;
        }
      }
    }
  }
  const int32_t vs1 = Vertex(s1.x, s1.y, u1), vs2 = Vertex(s2.x, s2.y, u2);
  const int32_t ve1 = Vertex(e1.x, e1.y, u1), ve2 = Vertex(e2.x, e2.y, u2);
  Triangle(vs1, ve1, ve2);
  Triangle(vs1, vs2, ve2);
  if (endsInMiter) {
    // The miter corners become the next body's start. leftIndex_ is chosen so that its s1 and s2
    // fall on the same sides as e1 and e2 here.
    pending_[0] = {e.x - miterOffset_.x, e.y - miterOffset_.y};
    pending_[1] = {e.x + miterOffset_.x, e.y + miterOffset_.y};
    joinPending_ = true;
    leftIndex_ = miterSide_ ? 1 : 0;
    miterPending_ = false;
  } else {
    joinPending_ = false;
  }
}

void CBezierThinStroker::EndCap(P2 p, P2 d) {
  const float h = c_.halfWidth;
  const P2 n = Perp(d);
  P2 e = p;
  // A square cap is one more body, halfWidth long. The segment's own Body must have run first, or
  // this one would take over its pending corners.
  if (c_.cap == 2) {
    const P2 q{p.x + h * d.x, p.y + h * d.y};
    Body(p, q, d);
    e = q;
  } else if (c_.cap == 1) {
    // Two quarter turns that meet at d form the half disc.
    Wedge(p, {-n.x, -n.y}, d);
    Wedge(p, d, n);
    if (!c_.antiAlias) return;
    const float r2 = 1.4142135f, r22 = 2.828427f;
    const int32_t F = Vertex(p.x + d.x, p.y + d.y, r2), R = Vertex(p.x - d.x, p.y - d.y, r2);
    const int32_t Lv = Vertex(p.x - h * n.x, p.y - h * n.y, 0), Q = Vertex(p.x + h * n.x, p.y + h * n.y, 0);
    Triangle(F, Lv, Q);
    Triangle(R, Lv, Q);
    const int32_t L1 = Vertex(p.x - h * n.x, p.y - h * n.y, 1), Q1 = Vertex(p.x + h * n.x, p.y + h * n.y, 1);
    const int32_t L2 = Vertex(p.x + d.x - h * n.x, p.y + d.y - h * n.y, r22);
    const int32_t Q2 = Vertex(p.x + d.x + h * n.x, p.y + d.y + h * n.y, r22);
    const int32_t L3 = Vertex(p.x - (h + 1) * n.x, p.y - (h + 1) * n.y, r22);
    const int32_t Q3 = Vertex(p.x + (h + 1) * n.x, p.y + (h + 1) * n.y, r22);
    Triangle(L1, L2, L3);
    Triangle(Q1, Q2, Q3);
    return;
  }
  if (!c_.antiAlias) return;
  // The fringe reaches one unit past the end, where the edge coordinate is one unit further in
  // half widths: 1.5 for halfWidth 2. A zero halfWidth takes a fixed value instead of dividing by
  // it.
  const float far = h == 0 ? 1001.0f : 1 + 1 / h;
  const P2 A{e.x - h * n.x, e.y - h * n.y}, B{e.x + h * n.x, e.y + h * n.y};
  const int32_t a = Vertex(A.x, A.y, 1), b = Vertex(B.x, B.y, 1);
  const int32_t cc = Vertex(A.x + d.x, A.y + d.y, far), dd = Vertex(B.x + d.x, B.y + d.y, far);
  // The quad (A, C, D, B) as two triangles that do not overlap.
  Triangle(a, cc, dd);
  Triangle(a, dd, b);
}

int32_t CBezierThinStroker::EndSubpath() {
  if (noSegment_) {
    // A zero-length subpath with round caps is a dot; a lone MoveTo draws nothing.
    const int32_t cap = c_.cap;
    if (cap == 1 && drew_) {
      // The two caps face opposite ways, so their half discs make up the whole dot.
      EndCap(pen_, {1, 0});
      EndCap(start_, {-1, 0});
    }
    ResetSubpath();
    return failed_ ? 0 : cap;
  }
  // After a closing cubic, its end tangent replaces the last chord's direction for both the final
  // quad and the cap.
  if (endTanValid_) lastDir_ = Unit(endTan_.x, endTan_.y);
  Body(lastStart_, pen_, lastDir_);
  EndCap(pen_, lastDir_);
  const P2 back = startTanValid_ ? startTan_ : firstDir_;
  EndCap(start_, {-back.x, -back.y});
  ResetSubpath();
  return 0;
}

namespace {
bool AllFinite(std::initializer_list<float> vs) {
  for (float v : vs)
    if (!std::isfinite(v)) return false;
  return true;
}
}  // namespace

// Non-finite input returns 0 and leaves the subpath and current_ untouched; the other path calls
// do the same.
int32_t CBezierThinStroker::MoveTo(float x, float y) {
  if (!AllFinite({x, y})) return 0;
  // drew_ covers a subpath of nothing but zero-length lines, which may still need its dot.
  if (!noSegment_ || drew_) EndSubpath();
  current_ = {x, y};
  return 1 - failed_;
}

int32_t CBezierThinStroker::LineTo(float x, float y) {
  if (!AllFinite({x, y})) return 0;
  endTanValid_ = false;  // the path goes on straight after any curve
  const int32_t r = LineTo(current_.x, current_.y, x, y);
  current_ = {x, y};
  return r;
}

int32_t CBezierThinStroker::QuadTo(float x1, float y1, float x2, float y2) {
  if (!AllFinite({x1, y1, x2, y2})) return 0;
  endTanValid_ = false;
  // Tells StartSegment and Join that a curve begins. It goes back to 0 after flattening, so that a
  // line after the curve gets the configured join.
  curveState_ = 1;
  const double p0[2] = {current_.x, current_.y}, p1[2] = {x1, y1}, p2[2] = {x2, y2};
  BezierHelper<float>::OutSinkWrapper out(this);
  const int32_t r = BezierHelper<float>::FlattenQuad(p0, p1, p2, out, c_.tolerance, 0);
  curveState_ = 0;
  current_ = {x2, y2};
  return r;
}

int32_t CBezierThinStroker::CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  if (!AllFinite({x1, y1, x2, y2, x3, y3})) return 0;
  // Only a cubic that opens the subpath sets the start tangent. If its first control point snaps
  // onto the start, the tangent is zero and the first chord's direction is used.
  if (noSegment_) {
    startTan_ = Unit(SnapV(x1) - SnapV(current_.x), SnapV(y1) - SnapV(current_.y));
    startTanValid_ = startTan_.x != 0 || startTan_.y != 0;
  }
  curveState_ = 1;
  const double p0[2] = {current_.x, current_.y}, p1[2] = {x1, y1}, p2[2] = {x2, y2}, p3[2] = {x3, y3};
  BezierHelper<float>::OutSinkWrapper out(this);
  const int32_t r = BezierHelper<float>::FlattenCubic(p0, p1, p2, p3, out, c_.tolerance, 0);
  endTan_ = {SnapV(x3) - SnapV(x2), SnapV(y3) - SnapV(y2)};
  endTanValid_ = endTan_.x != 0 || endTan_.y != 0;
  curveState_ = 0;
  current_ = {x3, y3};
  return r;
}

int32_t CBezierThinStroker::Close() {
  if (!noSegment_) {
    if (pen_.x != start_.x || pen_.y != start_.y) LineTo(pen_.x, pen_.y, start_.x, start_.y);
    // The first segment again: the join at the start and the closing line's body. When that join
    // was a miter, one triangle closes the corner; any other join is drawn once, by this call.
    LineTo(start_.x, start_.y, firstEnd_.x, firstEnd_.y);
    // The first quad was laid before the join at the start was known, so the triangle spans the
    // miter's two corners and that quad's unmitered corner on the outer side. The repeated first
    // segment gets no second body, as ResetSubpath drops it.
    if (joinPending_) {
      const P2 p = Perp(firstDir_);
      const float g = c_.offset, k = c_.edgeCoord;
      const P2 corner = leftIndex_ == 1 ? P2{start_.x - g * p.x, start_.y - g * p.y}
                                        : P2{start_.x + g * p.x, start_.y + g * p.y};
      const int32_t a = Vertex(pending_[0].x, pending_[0].y, -k);
      const int32_t b = Vertex(pending_[1].x, pending_[1].y, k);
      const int32_t c = Vertex(corner.x, corner.y, k);
      Triangle(a, b, c);
    }
  }
  current_ = start_;
  ResetSubpath();
  return 1 - failed_;
}

}  // namespace BTESS
