/*
 * Turns one closed ring of points into triangles by Seidel's trapezoidation and hands the vertex
 * indices to a hook. Triangulate thins and checks the ring, optionally spreads it outward, then
 * inserts its edges in shuffled order into a trapezoid map. A query graph over that map finds
 * where a point lies. The trapezoids inside the ring yield diagonals, the diagonals cut the ring
 * into one-sided monotone pieces, and each piece is clipped ear by ear. A geometric refusal
 * returns 0, while a failed allocation is rethrown after the pools are released.
 */
#include "velloria/gpu/Seidel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numeric>
#include <random>

#include "velloria/gpu/TessRouteCounts.h"

namespace gpu::detail {

namespace {

constexpr float kSamePoint = 0.01f;

// Tests a box, not a distance: (0, 0) and (0.009, 0.009) count as near although they lie about
// 0.0127 apart.
bool Near(float ax, float ay, float bx, float by) {
  return std::fabs(ax - bx) < kSamePoint && std::fabs(ay - by) < kSamePoint;
}

// Positive when c lies left of the line from a to b with y pointing up: a (0,0), b (1,0), c (0,1)
// gives 1. Widening to double before subtracting keeps the sign reliable for close float
// coordinates.
template <typename T>
double Cross(const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* c) {
  return (double(b->x) - a->x) * (double(c->y) - a->y) - (double(b->y) - a->y) * (double(c->x) - a->x);
}

template <typename T>
bool Same(const Vertex<T>* a, const Vertex<T>* b) {
  return a->x == b->x && a->y == b->y;
}

// Closed segment intersection of p1p2 and q1q2.
template <typename T>
bool Touch(const Vertex<T>* p1, const Vertex<T>* p2, const Vertex<T>* q1, const Vertex<T>* q2) {
  const double d1 = Cross(q1, q2, p1), d2 = Cross(q1, q2, p2);
  const double d3 = Cross(p1, p2, q1), d4 = Cross(p1, p2, q2);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  // The bounding box alone does not prove contact. It decides only together with a zero cross
  // product, which already puts p on the line through a and b.
  auto within = [](const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* p) {
    return std::fmin(a->x, b->x) <= p->x && p->x <= std::fmax(a->x, b->x) && std::fmin(a->y, b->y) <= p->y &&
           p->y <= std::fmax(a->y, b->y);
  };
  return (d1 == 0 && within(q1, q2, p1)) || (d2 == 0 && within(q1, q2, p2)) || (d3 == 0 && within(p1, p2, q1)) ||
         (d4 == 0 && within(p1, p2, q2));
}

// A ring whose non-neighbouring edges meet anywhere is not simple: this route refuses it.
template <typename T>
bool IsSimple(Vertex<T>* first, uint32_t m) {
  // Compares edge pairs directly, so the cost grows with the square of m. Starting j at i + 2
  // skips the next edge, which legitimately shares a vertex with edge i.
  std::vector<Vertex<T>*> ring;
  ring.reserve(m);
  Vertex<T>* v = first;
  for (uint32_t i = 0; i < m; ++i, v = v->next) ring.push_back(v);
  for (uint32_t i = 0; i < m; ++i) {
    const Vertex<T>* a = ring[i];
    const Vertex<T>* b = a->next;
    for (uint32_t j = i + 2; j < m; ++j) {
      if (i == 0 && j == m - 1) continue;  // neighbours through the closing edge
      if (Touch(a, b, ring[j], ring[j]->next)) return false;
    }
  }
  return true;
}

}  // namespace

template <typename T>
void SeidelPrivate<T>::Reserve(uint32_t count) {
  if (count > vertices_.capacity()) vertices_.reserve(count);
}

// The prev and next pointers stay unset until Triangulate links the ring, so the vector may still
// move its storage while points are being added.
template <typename T>
void SeidelPrivate<T>::AddVertex(double x, double y, uint32_t index) {
  Vertex<T> v;
  v.x = static_cast<T>(x);
  v.y = static_cast<T>(y);
  v.index = index;
  vertices_.push_back(v);
}

// The indices go to the hook at once. A later failure clears the triangle count but does not take
// them back here.
template <typename T>
void SeidelPrivate<T>::Emit(const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* c, uint32_t& triangles) {
  hook_->AddIndex(a->index);
  hook_->AddIndex(b->index);
  hook_->AddIndex(c->index);
  ++triangles;
}

namespace {

constexpr float kUnbounded = 3.4028235e38f;
constexpr float kEpsilon = 1.1920929e-7f;

// Integer floor of log2 through a table of byte logarithms; 0 for 0.
uint32_t Log2(uint32_t x) {
  // Each entry is one more than the entry for half its index, with 0 and 1 at zero. For 300, the
  // shift by 8 leaves 1, so the result is 8 + 0 = 8.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 2; i < 256; ++i) t[i] = static_cast<uint8_t>(t[i / 2] + 1);
    return t;
  }();
  if (x >> 24) return 24u + table[x >> 24];
  if (x >> 16) return 16u + table[x >> 16];
  if (x >> 8) return 8u + table[x >> 8];
  return table[x];
}

// Greater y, or equal y and greater x.
template <typename T>
bool Above(const Vertex<T>* a, const Vertex<T>* b) {
  // Breaking ties by x gives a horizontal edge a definite upper end: (5, 2) is above (3, 2). Two
  // equal points are above each other in neither direction, which is why InsertPoint refuses them.
  return a->y > b->y || (a->y == b->y && a->x > b->x);
}

}  // namespace

// The pairs at v are the wedges between successive edges and diagonals, running from prev to next.
// The code picks the wedge j that holds w and splits it, so (P, N) becomes (P, w) and (w, N). The
// turn tests assume a counterclockwise ring. A reflex local extremum can take two diagonals on one
// side and one on the other, which makes four pairs the maximum.
template <typename T>
bool Vertex<T>::AddDiagonal(Vertex* v, Vertex* w) {
  const uint32_t c = v->pairs;
  if (c == 0) return false;
  if (c >= 4) return false;  // a fifth pair would overrun the fan
  const double px = double(v->x) - v->prev->x, py = double(v->y) - v->prev->y;
  auto cross = [&](const Vertex* q) { return px * (double(q->y) - v->y) - py * (double(q->x) - v->x); };
  const bool prevAbove = Above(v->prev, v), nextAbove = Above(v->next, v);
  uint32_t j = 0;
  if (c == 1) {
    j = 0;
  } else if (prevAbove && !nextAbove) {
    j = Above(v->arrival[1], w) ? 1 : 0;
  } else if (!prevAbove && nextAbove) {
    j = !Above(v->arrival[1], w) ? 1 : 0;
  } else if (prevAbove) {  // local minimum
    // A local minimum that already has a diagonal must be reflex, because a convex one has just a
    // single trapezoid above it. A left turn or straight line here means the links are
    // inconsistent.
    if (!(cross(v->next) < 0)) return false;
    if (Above(w, v)) j = cross(w) >= 0 ? 0 : c - 1;
    else if (c == 3) j = 1;
    else j = cross(v->departure[0]) > 0 ? 1 : 0;
  } else {  // local maximum
    if (cross(v->next) > 0) return false;
    if (!Above(w, v)) {
      // This is the cross product of the outgoing edge with w - v. A value of zero or more puts w
      // beside next, in the last pair; otherwise it belongs beside prev, in pair 0.
      const double t =
          (double(v->next->y) - v->y) * (double(v->x) - w->x) - (double(v->next->x) - v->x) * (double(v->y) - w->y);
      j = t >= 0 ? c - 1 : 0;
    } else if (c == 3) {
      j = 1;
    } else {
      j = cross(v->departure[0]) > 0 ? 1 : 0;
    }
  }
  // Later wedges move up one slot first, so that the split does not overwrite them and the order
  // from prev to next survives.
  for (uint32_t k = c; k > j + 1; --k) {
    v->arrival[k] = v->arrival[k - 1];
    v->departure[k] = v->departure[k - 1];
  }
  v->arrival[j + 1] = w;
  v->departure[j + 1] = v->departure[j];
  v->departure[j] = w;
  v->pairs = c + 1;
  return true;
}

// Returns 1 on success, including a ring that collapses below three points and yields no
// triangles. Returns 0 when the ring is refused.
template <typename T>
int SeidelPrivate<T>::Triangulate(uint32_t& triangles, uint32_t orientation) try {
  CountSeidelTriangulation();
  triangles = 0;
  // Trailing points that repeat the first are dropped because the ring closes itself. The count
  // falls to 0 when every point is near the first, as the first is near itself.
  size_t n = vertices_.size();
  while (n > 0 && Near(vertices_[n - 1].x, vertices_[n - 1].y, vertices_[0].x, vertices_[0].y)) --n;
  if (n < 3) return 1;
  if (n > kMaxRing) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(vertices_[i].x) || !std::isfinite(vertices_[i].y)) return 0;
  }

  // The ring, without points lying within 0.01 of the point before them.
  uint32_t m = 1;
  float minX = vertices_[0].x, minY = vertices_[0].y;
  Vertex<T>* last = &vertices_[0];
  for (size_t i = 1; i < n; ++i) {
    Vertex<T>* v = &vertices_[i];
    // The comparison is with the last point kept, so tiny steps add up: of x = 0, 0.006 and 0.012
    // at equal y, the second is dropped and the third stays.
    if (Near(v->x, v->y, last->x, last->y)) continue;
    last->next = v;
    v->prev = last;
    last = v;
    ++m;
    minX = std::fmin(minX, v->x);
    minY = std::fmin(minY, v->y);
  }
  Vertex<T>* first = &vertices_[0];
  last->next = first;
  first->prev = last;

  bool ccw = orientation == kCounterClockwise;
  if (orientation == kDetermine) {
    // The difference s2 - s1 is twice the signed area, positive for a counterclockwise ring: the
    // unit square gives 2 - 0. Measuring from the minimum corner keeps a small ring far from the
    // origin from losing its area to cancellation.
    double s1 = 0, s2 = 0;
    Vertex<T>* v = first;
    for (uint32_t i = 0; i < m; ++i, v = v->next) {
      s1 += (double(v->prev->y) - minY) * (double(v->x) - minX);
      s2 += (double(v->prev->x) - minX) * (double(v->y) - minY);
    }
    if (std::fabs(static_cast<float>(s2 - s1)) < 1e-5f) return 0;
    ccw = s2 >= s1;
  }
  // A ring whose edges cross or touch is not simple; the trapezoidation would not notice.
  if (m > 3 && !IsSimple(first, m)) return 0;

  // Spread replaces the contents of vertices_, so first and m must be read again. It also links
  // the new ring counterclockwise whatever the input was, and moved corners may now cross, hence
  // the second simplicity test.
  if (hook_->WantsSpread()) {
    if (!Spread(first, ccw)) return 0;
    m = static_cast<uint32_t>(vertices_.size());
    first = m ? &vertices_[0] : nullptr;
    ccw = true;
    if (m > 3 && !IsSimple(first, m)) return 0;
  }
  if (m < 3) return 1;
  if (m == 3) {
    Emit(first, first->next, first->next->next, triangles);
    return 1;
  }
  const bool ok = Trapezoidate(first, m, ccw, triangles);
  traps_.Release();
  nodes_.Release();
  if (!ok) triangles = 0;
  return ok ? 1 : 0;
} catch (const std::bad_alloc&) {
  // Memory that cannot be had is not a geometric refusal: the caller rolls the output back and
  // raises the engine's memory error.
  traps_.Release();
  nodes_.Release();
  triangles = 0;
  throw;
}

template <typename T>
bool SeidelPrivate<T>::Below(int32_t a, int32_t b) const {
  return Above(ring_[b], ring_[a]);
}

// Endpoints return their stored x exactly, so segments sharing a vertex meet at the same value
// there. Elsewhere the line equation is solved: from (2, 4) to (0, 0), a = -4, b = 2, c = 0, so y
// = 2 gives x = 1. A horizontal segment has a = 0 and may be asked only at its own height.
template <typename T>
float SeidelPrivate<T>::XAt(int32_t s, float y) const {
  const SeidelSegment& g = segments_[s];
  const Vertex<T>* up = ring_[g.upper];
  const Vertex<T>* lo = ring_[g.lower];
  if (y == up->y) return up->x;
  if (y == lo->y) return lo->x;
  return (g.c - g.b * y) / g.a;
}

template <typename T>
int32_t SeidelPrivate<T>::Resolve(int32_t t) {
  // A trapezoid may have been absorbed by one that was itself absorbed later, so the whole chain
  // is followed. The guard ends the walk even if the links form a loop.
  for (size_t guard = traps_.size(); t >= 0 && traps_[t].mergedInto >= 0 && guard; --guard) t = traps_[t].mergedInto;
  return t;
}

// Descends to the sink whose trapezoid holds ring vertex v.
template <typename T>
int32_t SeidelPrivate<T>::Locate(int32_t node, int32_t v) {
  const Vertex<T>* p = ring_[v];
  for (size_t guard = 4 * nodes_.size() + 4; guard; --guard) {
    if (node < 0) return -1;
    const SeidelQueryNode& q = nodes_[node];
    if (q.kind == SeidelQueryNode::kSink) {
      return traps_[q.trapezoid].mergedInto < 0 ? node : -1;
    } else if (q.kind == SeidelQueryNode::kMerged) {
      node = q.first;
    } else if (q.kind == SeidelQueryNode::kSegment) {
      const SeidelSegment& s = segments_[q.segment];
      // A positive value means left of the segment. For the edge from (2, 4) to (0, 0), the point
      // (0, 4) gives 8 and goes to the left child.
      node = s.a * p->x + s.b * p->y - s.c > 0 ? q.first : q.second;
    } else {
      // A point equal to the splitting vertex goes to second, the upper part. AddSegment depends
      // on this: locating an inserted vertex must yield the trapezoid whose bottom is that vertex.
      node = Above(ring_[q.point], p) ? q.first : q.second;
    }
  }
  return -1;
}

// Starts with one trapezoid unbounded on all sides. Later splits leave the upper half under the
// old index, so first_ goes on naming the region above every inserted vertex.
template <typename T>
void SeidelPrivate<T>::InitQueryStructure() {
  const int32_t t = traps_.Take();
  const int32_t root = nodes_.Take();
  SeidelTrapezoid& tr = traps_[t];
  tr.lt = tr.lb = -kUnbounded;
  tr.rt = tr.rb = kUnbounded;
  tr.sink = root;
  nodes_[root].trapezoid = t;
  first_ = t;
  seed_ = -1;
}

// Most vertices arrive here twice, once for each edge that ends at them, so a repeated insertion
// succeeds without any change.
template <typename T>
bool SeidelPrivate<T>::InsertPoint(int32_t v) {
  Vertex<T>* p = ring_[v];
  if (p->inserted) return true;
  const int32_t sink = Locate(p->root, v);
  if (sink < 0) return false;
  p->root = sink;
  const int32_t t = Resolve(nodes_[sink].trapezoid);
  for (int32_t w : {traps_[t].bottom, traps_[t].top}) {
    if (w >= 0 && w != v && ring_[w]->x == p->x && ring_[w]->y == p->y) return false;  // coincident points
  }
  if (!SplitTrapezoid(t, v)) return false;
  p->inserted = 1;
  return true;
}

// Cuts t horizontally at v. The upper half keeps index t and the lower half becomes n, so links
// from above remain valid and just the lower neighbours need redirecting.
template <typename T>
bool SeidelPrivate<T>::SplitTrapezoid(int32_t t, int32_t v) {
  const float y = ring_[v]->y;
  const float xl = traps_[t].lseg >= 0 ? XAt(traps_[t].lseg, y) : -kUnbounded;
  const float xr = traps_[t].rseg >= 0 ? XAt(traps_[t].rseg, y) : kUnbounded;
  const int32_t n = traps_.Take();
  const int32_t lowerSink = nodes_.Take(), upperSink = nodes_.Take();
  if (n < 0 || lowerSink < 0 || upperSink < 0) return false;
  SeidelTrapezoid& lower = traps_[n];
  SeidelTrapezoid& upper = traps_[t];
  lower = upper;
  lower.top = v;
  lower.lt = xl;
  lower.rt = xr;
  lower.u0 = lower.u1 = t;
  lower.pendingLeft = lower.pendingRight = -1;
  upper.bottom = v;
  upper.lb = xl;
  upper.rb = xr;
  const int32_t below2[2] = {lower.d0, lower.d1 != lower.d0 ? lower.d1 : -1};
  for (int32_t d : below2) {
    if (d < 0) continue;
    SeidelTrapezoid& below = traps_[d];
    if (below.u0 != t && below.u1 != t) return false;  // broken neighbour links
    if (below.u0 == t) below.u0 = n;
    if (below.u1 == t) below.u1 = n;
  }
  upper.d0 = upper.d1 = n;
  // The old sink is turned into the point node in place, so any search root already stored in a
  // vertex still leads to the right half.
  SeidelQueryNode& node = nodes_[upper.sink];
  node.kind = SeidelQueryNode::kPoint;
  node.point = v;
  node.first = lowerSink;
  node.second = upperSink;
  nodes_[lowerSink].trapezoid = n;
  nodes_[upperSink].trapezoid = t;
  lower.sink = lowerSink;
  upper.sink = upperSink;
  return true;
}

// Both endpoints are inserted first, so the segment starts exactly at the top of a trapezoid and
// ends exactly at the bottom of one. If another segment already hangs from the upper endpoint, two
// trapezoids lie below it and a side must be chosen.
template <typename T>
bool SeidelPrivate<T>::AddSegment(int32_t s) {
  const int32_t up = segments_[s].upper, lo = segments_[s].lower;
  if (!InsertPoint(up) || !InsertPoint(lo)) return false;
  const int32_t sink = Locate(ring_[up]->root, up);
  if (sink < 0) return false;
  ring_[up]->root = sink;
  const int32_t above = Resolve(nodes_[sink].trapezoid);
  const SeidelTrapezoid& a = traps_[above];
  if (a.bottom != up || a.d0 < 0) return false;
  int32_t t = a.d0;
  if (a.d1 >= 0 && a.d1 != a.d0) {
    const int32_t rs = traps_[a.d0].rseg;
    if (rs < 0 || segments_[rs].upper != up) return false;
    const Vertex<T>* u = ring_[up];
    const Vertex<T>* l = ring_[lo];
    const Vertex<T>* r = ring_[segments_[rs].lower];
    // Tells on which side of the hanging segment the new one runs. With u (0, 4), r (0, 0) and l
    // (-2, 0) it is 8, so the walk starts in the left trapezoid d0.
    const double side = (double(l->y) - u->y) * (double(u->x) - r->x) - (double(l->x) - u->x) * (double(u->y) - r->y);
    t = side > 0 ? a.d0 : a.d1;
  }
  return ThreadSegment(s, t);
}

// Extends a trapezoid downward over the part beneath it when both lie between the same two
// segments. The part's sink becomes a forwarding node, so searches that reach it end at the
// survivor.
template <typename T>
void SeidelPrivate<T>::Merge(int32_t part, int32_t into) {
  SeidelTrapezoid& p = traps_[part];
  SeidelTrapezoid& m = traps_[into];
  m.d0 = p.d0;
  m.d1 = p.d1;
  m.bottom = p.bottom;
  m.lb = p.lb;
  m.rb = p.rb;
  for (int32_t d : {p.d0, p.d1}) {
    if (d < 0) continue;
    SeidelTrapezoid& below = traps_[d];
    if (below.u0 == part) below.u0 = into;
    if (below.u1 == part) below.u1 = into;
    // The next trapezoid of the walk may be holding the absorbed part as its pending neighbour.
    // Without this redirection the next step would link to a dead record.
    if (below.pendingLeft == part) below.pendingLeft = into;
    if (below.pendingRight == part) below.pendingRight = into;
  }
  SeidelQueryNode& gone = nodes_[p.sink];
  gone.kind = SeidelQueryNode::kMerged;
  gone.first = m.sink;
  p.mergedInto = into;
  p.u0 = p.u1 = p.d0 = p.d1 = -1;
}

// Walks the segment downward from t, cutting each trapezoid it crosses. The left part keeps index
// t and the right part gets r. Parts that continue a trapezoid above between the same segments are
// merged into it, and the walk ends when next stays -1.
template <typename T>
bool SeidelPrivate<T>::ThreadSegment(int32_t s, int32_t t) {
  const SeidelSegment seg = segments_[s];
  const Vertex<T>* upV = ring_[seg.upper];
  const Vertex<T>* loV = ring_[seg.lower];
  const bool horizontal = upV->y == loV->y;
  for (size_t guard = 2 * traps_.size() + 8; t >= 0; --guard) {
    if (guard == 0) return false;
    if (traps_[t].mergedInto >= 0) return false;
    const float topY = traps_[t].top >= 0 ? ring_[traps_[t].top]->y : kUnbounded;
    const float botY = traps_[t].bottom >= 0 ? ring_[traps_[t].bottom]->y : -kUnbounded;
    if (botY < loV->y) return false;  // the walk passed the lower endpoint
    // XAt would return the upper x at both heights of a horizontal segment, so the two ends are
    // assigned directly: the right end at the top, the left end at the bottom.
    const float xt = horizontal ? upV->x : XAt(s, topY);
    const float xb = horizontal ? loV->x : XAt(s, botY);
    if (xb + kEpsilon < traps_[t].lb || xb - kEpsilon > traps_[t].rb) return false;
    const int32_t r = traps_.Take();
    const int32_t leftSink = nodes_.Take(), rightSink = nodes_.Take();
    if (r < 0 || leftSink < 0 || rightSink < 0) return false;
    traps_[r] = traps_[t];
    SeidelTrapezoid& L = traps_[t];
    SeidelTrapezoid& R = traps_[r];
    const int32_t u0 = L.u0, u1 = L.u1, d0 = L.d0, d1 = L.d1;
    R.lt = xt;
    R.lb = xb;
    R.lseg = s;
    L.rt = xt;
    L.rb = xb;
    L.rseg = s;
    int32_t mergeLeft = -1, mergeRight = -1;  // upper neighbours the parts join

    // Upper links.
    if (L.pendingLeft >= 0) {
      // The previous cut left three trapezoids above this one, but there are just two upper links,
      // so the third waits in a pending field. Here it is the leftmost: the left part joins it,
      // and the two linked neighbours both sit above the right part.
      const int32_t m = L.pendingLeft;
      L.u0 = L.u1 = m;
      for (int32_t u : {u0, u1}) {
        if (u >= 0) traps_[u].d0 = traps_[u].d1 = r;
      }
      L.pendingLeft = R.pendingLeft = -1;
      mergeLeft = m;
    } else if (L.pendingRight >= 0) {
      const int32_t o = L.pendingRight;
      R.u0 = R.u1 = o;
      traps_[o].d0 = traps_[o].d1 = r;
      L.pendingRight = R.pendingRight = -1;
      mergeRight = o;
    } else if (u0 >= 0 && u0 == u1) {
      // Two segments leaving the same upper vertex enclose a wedge that touches it in a single
      // point, so the wedge has no upper neighbour. If the region above is first_, the wedge lies
      // under the highest vertex inserted so far. The ring's own highest vertex makes the last
      // such assignment, so seed_ ends inside the ring.
      if (L.lseg >= 0 && L.lseg != s && segments_[L.lseg].upper == seg.upper) {
        L.u0 = L.u1 = -1;  // the wedge between the two segments
        traps_[u0].d1 = r;
        if (u0 == first_) seed_ = t;
      } else if (R.rseg >= 0 && segments_[R.rseg].upper == seg.upper) {
        R.u0 = R.u1 = -1;
        if (u0 == first_) seed_ = r;
      } else {
        traps_[u0].d1 = r;
      }
    } else if (u0 >= 0 && u1 >= 0) {
      L.u0 = L.u1 = u0;
      R.u0 = R.u1 = u1;
      if (traps_[u1].d1 == t) traps_[u1].d1 = r;
      traps_[u1].d0 = r;
      // When s bounds u0 on the right, the walk has just come through u0 and u1, and each part may
      // join its own side. Otherwise a segment ending at this vertex separates them and nothing is
      // merged.
      if (traps_[u0].rseg == s) {
        if (traps_[u0].lseg == L.lseg) mergeLeft = u0;
        if (traps_[u1].rseg == R.rseg) mergeRight = u1;
      }
    }

    // Lower links.
    if (d0 < 0 || d1 < 0) return false;
    const bool endsHere = L.bottom == seg.lower;
    int32_t next = -1;
    if (d0 == d1) {
      // The mirror case at the lower end: two segments meeting at the same lower vertex close the
      // part between them to a point, so it has no lower neighbour.
      if (endsHere && L.lseg >= 0 && L.lseg != s && segments_[L.lseg].lower == seg.lower) {
        L.d0 = L.d1 = -1;
        traps_[d0].u1 = r;
      } else if (endsHere && R.rseg >= 0 && segments_[R.rseg].lower == seg.lower) {
        R.d0 = R.d1 = -1;
      } else {
        SeidelTrapezoid& D = traps_[d0];
        if (D.u0 == D.u1) {
          D.u1 = r;
          if (L.bottom >= 0 && Below(seg.lower, L.bottom)) next = d0;
        } else if (D.u1 == t) {
          D.pendingRight = r;
          next = d0;
        } else {
          D.u0 = r;
          D.pendingLeft = t;
          next = d0;
        }
      }
    } else if (endsHere) {
      L.d0 = L.d1 = d0;
      R.d0 = R.d1 = d1;
      traps_[d1].u0 = traps_[d1].u1 = r;
    } else if (xb < traps_[d0].rt) {
      L.d0 = L.d1 = d0;
      traps_[d0].u1 = r;
      traps_[d1].u0 = traps_[d1].u1 = r;
      next = d0;
    } else {
      R.d0 = R.d1 = d1;
      traps_[d1].u1 = r;
      next = d1;
    }

    SeidelQueryNode& node = nodes_[L.sink];
    node.kind = SeidelQueryNode::kSegment;
    node.segment = s;
    node.first = leftSink;
    node.second = rightSink;
    nodes_[leftSink].trapezoid = t;
    nodes_[rightSink].trapezoid = r;
    L.sink = leftSink;
    R.sink = rightSink;
    // Merging comes last because it needs the new sinks and the finished lower links, and it
    // clears the links of the absorbed part.
    if (mergeLeft >= 0) Merge(t, mergeLeft);
    if (mergeRight >= 0) Merge(r, mergeRight);
    t = next;
  }
  return true;
}

// Floods from the seed through upper and lower neighbours. Segments are not crossed that way, so
// the fill stays inside the ring, and an unbounded trapezoid shows that the map is broken. Where a
// trapezoid's top and bottom vertices are not ring neighbours, a diagonal joins them.
template <typename T>
bool SeidelPrivate<T>::MarkInside(int32_t seed) {
  stack_.clear();
  stack_.push_back(seed);
  while (!stack_.empty()) {
    const int32_t t = stack_.back();
    stack_.pop_back();
    SeidelTrapezoid& tr = traps_[t];
    if (tr.visited) continue;
    if (tr.mergedInto >= 0 || tr.lseg < 0 || tr.rseg < 0 || tr.top < 0 || tr.bottom < 0) return false;
    Vertex<T>* top = ring_[tr.top];
    Vertex<T>* bottom = ring_[tr.bottom];
    if (top->next != bottom && top->prev != bottom) {
      if (!Vertex<T>::AddDiagonal(top, bottom) || !Vertex<T>::AddDiagonal(bottom, top)) return false;
    }
    tr.visited = 1;
    for (int32_t u : {tr.u0, tr.u1, tr.d0, tr.d1}) {
      if (u >= 0 && !traps_[u].visited) stack_.push_back(u);
    }
  }
  return true;
}

// Follows one piece from v, using up a pair at each vertex passed, so repeated calls work through
// the pieces sharing a vertex.
template <typename T>
bool SeidelPrivate<T>::TriangulatePiece(Vertex<T>* v, uint32_t& triangles) {
  if (v->pairs == 0) return true;
  // Walk the piece, taking one pair at every vertex.
  Vertex<T>* from = v->arrival[0];
  Vertex<T>* at = v;
  uint32_t count = 0;
  Vertex<T>* top = v;
  Vertex<T>* bottom = v;
  const uint32_t limit = 4 * static_cast<uint32_t>(ring_.size()) + 4;
  do {
    uint32_t k = 0;
    while (k < at->pairs && at->arrival[k] != from) ++k;
    if (k == at->pairs) return false;
    Vertex<T>* to = at->departure[k];
    --at->pairs;
    // The last pair fills the gap. Order among pairs no longer matters, since all diagonals were
    // added before the first walk.
    at->arrival[k] = at->arrival[at->pairs];
    at->departure[k] = at->departure[at->pairs];
    at->walkNext = to;
    to->walkPrev = at;
    if (Above(at, top)) top = at;
    if (Above(bottom, at)) bottom = at;
    from = at;
    at = to;
    if (++count > limit) return false;
  } while (at != v);
  if (count < 3) return count == 0;
  // One-sided monotone: the top and the bottom are joined by a single edge.
  Vertex<T>* s;
  if (bottom->walkNext == top) s = top;
  else if (top->walkNext == bottom) s = bottom;
  else return false;
  // The chain runs from s to the other extreme, and the single long edge closes it. On such a
  // chain a left-turning vertex can be cut off as an ear.
  Vertex<T>* a = s->walkNext;
  while (count > 3) {
    Vertex<T>* start = a;
    for (;;) {
      const Vertex<T>* c = a->walkPrev;
      const Vertex<T>* b = a->walkNext;
      const double turn = (double(a->x) - c->x) * (double(b->y) - a->y) - (double(a->y) - c->y) * (double(b->x) - a->x);
      if (turn >= 0) break;
      a = a->walkNext;
      if (a == start) return false;
    }
    Vertex<T>* c = a->walkPrev;
    Vertex<T>* b = a->walkNext;
    Emit(c, a, b, triangles);
    c->walkNext = b;
    b->walkPrev = c;
    --count;
    // Cutting a may have made c convex, so the scan steps back to it. It does not step back onto
    // s, an end of the long edge, but resumes just after it.
    a = c == s ? s->walkNext : c;
  }
  Emit(a->walkPrev, a, a->walkNext, triangles);
  return true;
}

template <typename T>
bool SeidelPrivate<T>::Trapezoidate(Vertex<T>* first, uint32_t m, bool ccw, uint32_t& triangles) {
  // The insertion order: a uniform shuffle drawn from a generator of this polygon's own.
  std::vector<uint32_t> order(m);
  std::iota(order.begin(), order.end(), 0u);
  std::mt19937 random;  // default seed state
  for (uint32_t i = 0; i + 1 < m; ++i) {
    const uint32_t range = m - 1 - i;
    // The mask is the smallest run of ones covering range, and larger draws are rejected to keep
    // the choice uniform: a range of 5 gives mask 7, so 6 and 7 are drawn again. The default seed
    // makes the order repeatable for a given m.
    const uint32_t mask = 0xffffffffu >> (31 - Log2(range));
    uint32_t r;
    do r = static_cast<uint32_t>(random()) & mask;
    while (r > range);
    if (r) std::swap(order[i], order[i + r]);
  }

  ring_.resize(m);
  Vertex<T>* v = first;
  for (uint32_t k = 0; k < m; ++k, v = v->next) ring_[k] = v;
  segments_.assign(m, SeidelSegment{});
  for (uint32_t k = 0; k < m; ++k) {
    const int32_t a = static_cast<int32_t>(k == 0 ? m - 1 : k - 1), b = static_cast<int32_t>(k);
    // Storing ring edge k in a shuffled slot means that taking the slots in sequence gives the
    // random insertion order.
    SeidelSegment& s = segments_[order[k]];
    const bool aUp = Above(ring_[a], ring_[b]);
    s.upper = aUp ? a : b;
    s.lower = aUp ? b : a;
    const Vertex<T>* up = ring_[s.upper];
    const Vertex<T>* lo = ring_[s.lower];
    s.a = lo->y - up->y;
    s.b = up->x - lo->x;
    s.c = lo->y * (up->x - lo->x) - lo->x * (up->y - lo->y);
  }
  // Swapping the links of a clockwise ring lets the turn tests in AddDiagonal and TriangulatePiece
  // assume counterclockwise order.
  if (!ccw) {
    for (Vertex<T>* w : ring_) std::swap(w->prev, w->next);
  }
  for (Vertex<T>* w : ring_) {
    w->inserted = 0;
    // Searches start at node 0, so the first node taken after the reset must be the root.
    w->root = 0;
    w->pairs = 1;
    w->arrival[0] = w->prev;
    w->departure[0] = w->next;
    w->walkPrev = w->prev;
    w->walkNext = w->next;
  }

  traps_.Reset(5 * static_cast<size_t>(m));
  nodes_.Reset(10 * static_cast<size_t>(m) - 1);
  InitQueryStructure();
  if (!AddSegment(0)) return false;

  // Insertion in phases; between phases the endpoints still to come are located afresh.
  uint32_t phases = m < 8 ? 2 : m < 16 ? 3 : m < 65536 ? 4 : 5;
  // Divides m by its k-times repeated logarithm. For m = 100 the logarithms are 6, 2 and 1, so the
  // phases end after 16, 50 and 100 segments.
  auto count = [m](uint32_t k) {
    uint32_t l = m;
    for (uint32_t i = 0; i < k; ++i) l = Log2(l);
    return m / std::max(l, 1u);
  };
  uint32_t next = 1;
  for (uint32_t h = 1; h < phases; ++h) {
    const uint32_t end = std::min(count(h), m);
    for (; next < end; ++next) {
      if (!AddSegment(static_cast<int32_t>(next))) return false;
    }
    // Moving each stored root down to the current sink shortens later searches, which then descend
    // only through nodes added since.
    for (uint32_t s = end; s < m; ++s) {
      for (int32_t e : {segments_[s].upper, segments_[s].lower}) {
        const int32_t sink = Locate(ring_[e]->root, e);
        if (sink < 0) return false;
        ring_[e]->root = sink;
      }
    }
  }
  for (; next < m; ++next) {
    if (!AddSegment(static_cast<int32_t>(next))) return false;
  }

  if (seed_ < 0 || !MarkInside(seed_)) return false;
  for (uint32_t k = 0; k < m; ++k) {
    Vertex<T>* w = ring_[k];
    while (w->pairs > 0) {
      if (!TriangulatePiece(w, triangles)) return false;
    }
  }
  return true;
}

template <typename T>
bool SeidelPrivate<T>::Spread(Vertex<T>* first, bool ccw) {
  hook_->RestoreOutput();
  const bool half = hook_->WantsHalfSpread() != 0;
  const double d1 = half ? 0.1591005 : 0.3182011;
  const double d2 = half ? 0.225 : 0.45;
  spread_.clear();
  std::vector<Vertex<T>*> ring;
  for (Vertex<T>* v = first;;) {
    ring.push_back(v);
    v = v->next;
    if (v == first) break;
  }
  spread_.reserve(3 * ring.size() / 2 + 1);
  auto unit = [](const Vertex<T>* a, const Vertex<T>* b, double& ux, double& uy) {
    ux = double(b->x) - a->x;
    uy = double(b->y) - a->y;
    const double len = std::sqrt(ux * ux + uy * uy);
    if (len > 0) {
      ux /= len;
      uy /= len;
    } else {
      ux = uy = 0;
    }
  };
  // Gives the outward side of an edge: to the right of its direction in a counterclockwise ring,
  // to the left in a clockwise one.
  auto normal = [ccw](double ux, double uy, double& nx, double& ny) {
    nx = ccw ? uy : -uy;
    ny = ccw ? -ux : ux;
  };
  auto add = [&](double x, double y) {
    Vertex<T> w;
    w.x = static_cast<T>(x);
    w.y = static_cast<T>(y);
    w.index = hook_->AddVertex(w.x, w.y);
    spread_.push_back(w);
  };
  double ix, iy;
  unit(first->prev, first, ix, iy);
  for (Vertex<T>* v : ring) {
    double ox, oy;
    unit(v, v->next, ox, oy);
    if (ox == 0 && oy == 0) continue;
    double nix, niy, nox, noy;
    normal(ix, iy, nix, niy);
    normal(ox, oy, nox, noy);
    // This is the cosine of the angle between the two edges at the corner. Above 0.57736, an angle
    // under about 55 degrees, a single moved point would make a long spike, so two points blunt
    // the corner. A right angle gives one point: with d2 = 0.45 it moves 0.45 * 1.4142 * 1.4142,
    // about 0.9.
    const double e = -(ix * ox + iy * oy);
    if (e >= 0.57736) {
      add(v->x + d1 * (nix + ix), v->y + d1 * (niy + iy));
      add(v->x + d1 * (nox - ox), v->y + d1 * (noy - oy));
    } else {
      const double k = e >= 0 ? 1.4142 : 1.0;
      add(v->x + d2 * k * (nix + nox), v->y + d2 * k * (niy + noy));
    }
    ix = ox;
    iy = oy;
  }
  vertices_.swap(spread_);
  const size_t k = vertices_.size();
  // Links are set after the swap, when the records have reached their final place; adding points
  // could have moved them earlier.
  for (size_t i = 0; i < k; ++i) {
    Vertex<T>& v = vertices_[i];
    Vertex<T>* next = &vertices_[(i + 1) % k];
    Vertex<T>* prev = &vertices_[(i + k - 1) % k];
    v.next = ccw ? next : prev;
    v.prev = ccw ? prev : next;
  }
  // The ring must start at record 0 in its own order: a clockwise input's spread runs backwards.
  return true;
}

// The template bodies live in this source file, so another coordinate type needs its own
// instantiation here.
template class SeidelPrivate<float>;

}  // namespace gpu::detail
