/*
 * Grows a small convex shape outwards and hands back its outline. A loader fills the shared
 * corners and links the edges; a Spread method then measures the edges, judges corners by their
 * turn and pushes one or two points for each one it keeps. Shapes that are too flat fall back from
 * quadrilateral to triangle to a thin box around a line. Results point into out_, so the next
 * Spread call overwrites them.
 */
#include "velloria/gpu/ConvexOutset.h"

#include <cmath>

namespace gpu {

namespace {
// Compared with a raw cross product, not an angle, so short edges count as straight sooner: two
// edges of 0.001 at a right angle give 0.000001, which is below it.
constexpr double kFlatTurn = 1.1920928955078125e-6;
}

void ConvexOutset::LoadQuad(const float* points, const TessMatrix& matrix) {
  outCount_ = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    float x = points[2 * i], y = points[2 * i + 1];
    if (matrix.type != TessMatrix::kIdentityType) TessMatrix::TransformPoint(matrix, x, y, 1);
    corners[i] = {x, y};
    edges[i].start = i;
    edges[i].end = (i + 1) % 4;
    edges[i].next = (i + 1) % 4;
  }
}

void ConvexOutset::LoadTriangle(const float* points) {
  outCount_ = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    corners[i] = {points[2 * i], points[2 * i + 1]};
    edges[i].start = i;
    edges[i].end = (i + 1) % 3;
    edges[i].next = (i + 1) % 3;
  }
}

void ConvexOutset::PrepareEdges(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    Edge& e = edges[i];
    const float dx = corners[e.end].x - corners[e.start].x, dy = corners[e.end].y - corners[e.start].y;
    e.length = std::sqrt(dx * dx + dy * dy);
    e.dx = e.length > 0 ? dx / e.length : 0;
    e.dy = e.length > 0 ? dy / e.length : 0;
  }
}

// The turn at the corner where `edge` ends.
int ConvexOutset::CornerTurn(uint32_t edge) const {
  const Point& a = corners[edges[edge].start];
  const Point& b = corners[edges[edge].end];
  const Point& c = corners[edges[edges[edge].next].end];
  const double t = (double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x);
  if (t > kFlatTurn) return kLeft;
  if (t < -kFlatTurn) return kRight;
  return kStraight;
}

void ConvexOutset::Put(double x, double y) {
  // Two points for each of four corners fill the 16 floats exactly; anything further is dropped as
  // a whole point.
  if (outCount_ + 2 > 16) return;
  out_[outCount_++] = static_cast<float>(x);
  out_[outCount_++] = static_cast<float>(y);
}

void ConvexOutset::EmitCorner(uint32_t edge, int turn) {
  const Point& v = corners[edges[edge].end];
  const Edge& in = edges[edge];
  const Edge& out = edges[in.next];
  // On a left-turning outline the interior lies to the left of every edge, so the right-hand
  // normal points outwards.
  auto normal = [turn](double ux, double uy, double& nx, double& ny) {
    nx = turn == kLeft ? uy : -uy;
    ny = turn == kLeft ? -ux : ux;
  };
  double nix, niy, nox, noy;
  normal(in.dx, in.dy, nix, niy);
  normal(out.dx, out.dy, nox, noy);
  // Cosine of the interior angle. Below about 55 degrees the two normals nearly cancel and a
  // single point along their sum would hardly move, so a sharp tip gets two points, each pushed
  // past the corner along its own edge.
  const double e = -(double(in.dx) * out.dx + double(in.dy) * out.dy);
  if (e >= 0.57736) {
    Put(v.x + cornerDistance * (nix + in.dx), v.y + cornerDistance * (niy + in.dy));
    Put(v.x + cornerDistance * (nox - out.dx), v.y + cornerDistance * (noy - out.dy));
  } else {
    // With edgeDistance 0.45, a square's corner at (10, 0) between an edge going right and one
    // going up has normals (0, -1) and (1, 0) and moves to about (10.64, -0.64).
    const double k = e >= 0 ? 1.4142 : 1.0;
    Put(v.x + edgeDistance * k * (nix + nox), v.y + edgeDistance * k * (niy + noy));
  }
}

const float* ConvexOutset::Result(uint32_t& count) {
  count = outCount_ / 2;
  if (count < 3) {
    count = 0;
    return nullptr;
  }
  return out_;
}

const float* ConvexOutset::ThinBox(const Point& s, const Point& p, uint32_t& count) {
  double ux = double(p.x) - s.x, uy = double(p.y) - s.y;
  const double len = std::sqrt(ux * ux + uy * uy);
  if (len > 0) ux /= len, uy /= len;
  else ux = uy = 0;
  const double d = edgeDistance, nx = -uy, ny = ux, mx = uy, my = -ux;
  outCount_ = 0;
  Put(s.x - d * ux + d * nx, s.y - d * uy + d * ny);
  Put(s.x - d * ux + d * mx, s.y - d * uy + d * my);
  Put(p.x + d * ux + d * mx, p.y + d * uy + d * my);
  Put(p.x + d * ux + d * nx, p.y + d * uy + d * ny);
  return Result(count);
}

const float* ConvexOutset::SpreadTriangle(uint32_t& count) {
  outCount_ = 0;
  // Relinks the edges, so only the three corners need to be set beforehand.
  for (uint32_t i = 0; i < 3; ++i) edges[i] = {0, 0, 0, i, (i + 1) % 3, (i + 1) % 3};
  PrepareEdges(3);
  // One corner decides for all three: the cross product is twice the signed area of the triangle,
  // whichever corner it is taken at.
  const int turn = CornerTurn(0);
  if (turn != kStraight) {
    for (uint32_t i = 0; i < 3; ++i) EmitCorner(i, turn);
    return Result(count);
  }
  uint32_t longest = 0;
  if (edges[2].length > edges[0].length && edges[2].length > edges[1].length) longest = 2;
  else if (edges[1].length > edges[0].length) longest = 1;
  return ThinBox(corners[edges[longest].start], corners[edges[longest].end], count);
}

const float* ConvexOutset::SpreadQuad(uint32_t& count) {
  outCount_ = 0;
  count = 0;
  PrepareEdges(4);
  int turns[4];
  uint32_t straight = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    turns[i] = CornerTurn(i);
    if (turns[i] == kStraight) ++straight;
  }
  if (straight <= 1) {
    int turn = kStraight;
    for (int t : turns) {
      if (t == kStraight) continue;
      // Mixed left and right turns mean a dent or a crossing outline; the caller gets null with
      // count still 0.
      if (turn != kStraight && t != turn) return nullptr;
      turn = t;
    }
    for (uint32_t i = 0; i < 4; ++i) {
      // Where both edges run the same way, EmitCorner would put a point at twice edgeDistance and
      // make a bulge.
      if (turns[i] != kStraight) EmitCorner(i, turn);
    }
    return Result(count);
  }
  if (straight == 2) {
    uint32_t shortest = 0;
    for (uint32_t i = 1; i < 4; ++i) {
      if (edges[i].length < edges[shortest].length) shortest = i;
    }
    // Typically a doubled corner: (0,0), (4,0), (4,0), (0,3) has its zero-length edge starting at
    // corner 1, and dropping that leaves the triangle. LoadTriangle overwrites corners and edges,
    // so LoadQuad must run again before another SpreadQuad.
    const uint32_t drop = edges[shortest].start;
    float kept[6];
    uint32_t k = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      if (i == drop) continue;
      kept[k++] = corners[i].x;
      kept[k++] = corners[i].y;
    }
    LoadTriangle(kept);
    return SpreadTriangle(count);
  }
  // All four corners on one line: the thin box around the longest span.
  uint32_t longest = 0;
  for (uint32_t i = 1; i < 4; ++i) {
    if (edges[i].length > edges[longest].length) longest = i;
  }
  Point s = corners[edges[longest].start], p = corners[edges[longest].end];
  auto span = [this](uint32_t a, uint32_t b) {
    return std::hypot(double(corners[b].x) - corners[a].x, double(corners[b].y) - corners[a].y);
  };
  // Corners may be visited out of order along the line: at 0, 1, 3, 2 the longest edge is 2, but
  // the diagonal from corner 0 to corner 2 covers the full 3.
  const double d02 = span(0, 2), d13 = span(1, 3);
  const double diagonal = d02 > d13 ? d02 : d13;
  if (diagonal > edges[longest].length) {
    if (d02 > d13) s = corners[0], p = corners[2];
    else s = corners[1], p = corners[3];
  }
  return ThinBox(s, p, count);
}

const float* ConvexOutset::SpreadRectangle(const float* points, const TessMatrix& matrix, uint32_t& count) {
  Point q[4];
  for (uint32_t i = 0; i < 4; ++i) {
    float x = points[2 * i], y = points[2 * i + 1];
    if (matrix.type != TessMatrix::kIdentityType) TessMatrix::TransformPoint(matrix, x, y, 1);
    q[i] = {x, y};
  }
  uint32_t l = 0;
  for (uint32_t i = 1; i < 4; ++i) {
    // Leftmost, then lowest, finds the minimum corner whatever the starting point or winding; its
    // higher neighbour is then the upper one.
    if (q[i].x < q[l].x || (q[i].x == q[l].x && q[i].y < q[l].y)) l = i;
  }
  const Point& a = q[(l + 1) % 4];
  const Point& b = q[(l + 3) % 4];
  const bool aIsUp = a.y > b.y || (a.y == b.y && a.x < b.x);
  const Point& up = aIsUp ? a : b;
  const Point& right = aIsUp ? b : a;
  const Point& o = q[(l + 2) % 4];
  const Point& low = q[l];
  const double d = edgeDistance;
  outCount_ = 0;
  Put(low.x - d, low.y - d);
  Put(right.x + d, right.y - d);
  Put(o.x + d, o.y + d);
  Put(low.x - d, up.y + d);
  count = 4;
  return out_;
}

}  // namespace gpu
