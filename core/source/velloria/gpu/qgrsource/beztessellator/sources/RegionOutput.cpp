#include "velloria/gpu/qgrsource/beztessellator/includes/RegionOutput.h"

#include <algorithm>
#include <cmath>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessException.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/Fringes.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/RootSolvers.h"

namespace BTESS {

namespace {

// Halvings of one band before facing curves are drawn by their chords.
constexpr int kMaxSplitDepth = 6;

double Cross(const double* o, const double* a, const double* b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Whether segments (a, b) and (c, d) cross at a point inside both (touching does not count).
bool ProperlyCross(const double* a, const double* b, const double* c, const double* d) {
  const double d1 = Cross(a, b, c), d2 = Cross(a, b, d);
  const double d3 = Cross(c, d, a), d4 = Cross(c, d, b);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// A quadratic piece whose control point hugs its chord becomes a line.
void Flatten(sChainPiece& piece, double tol) {
  if (!piece.quad()) return;
  const double* s = piece.p[0];
  const double* c = piece.p[1];
  const double* e = piece.p[2];
  const bool inBox = c[0] >= std::min(s[0], e[0]) - tol && c[0] <= std::max(s[0], e[0]) + tol &&
                     c[1] >= std::min(s[1], e[1]) - tol && c[1] <= std::max(s[1], e[1]) + tol;
  if (inBox && std::fabs(Cross(s, c, e)) < tol * std::hypot(e[0] - s[0], e[1] - s[1])) {
    piece.p[1][0] = e[0], piece.p[1][1] = e[1];
    piece.flags = static_cast<uint8_t>(piece.flags & ~(sChainPiece::kQuad | sChainPiece::kConvex | sChainPiece::kConcave));
  }
}

// Convex (control point outside the region) or concave, from the chain's side: the region lies
// to the right of the left chain and to the left of the right chain.
void Classify(sChainPiece& piece, bool leftSide) {
  if (!piece.quad()) return;
  const double c = Cross(piece.p[0], piece.p[2], piece.p[1]);
  const bool convex = leftSide ? c > 0 : c < 0;
  piece.flags = static_cast<uint8_t>((piece.flags & ~(sChainPiece::kConvex | sChainPiece::kConcave)) |
                                     (convex ? sChainPiece::kConvex : sChainPiece::kConcave));
}

// Unit normal of the direction (dx, dy) pointing away from the region.
void OutwardNormal(double dx, double dy, bool leftSide, double (&n)[2]) {
  double x = leftSide ? -dy : dy, y = leftSide ? dx : -dx;
  if (!NormaliseAxis(x, y, n[0], n[1])) n[0] = leftSide ? -1 : 1, n[1] = 0;
}

}  // namespace

void CRegionOutput::Begin(IBTessSink& sink, const sTessParams& params, int64_t splitBudget) {
  sink_ = &sink;
  params_ = params;
  splitBudget_ = splitBudget;
}

void CRegionOutput::Check(int32_t result) {
  if (result != 1) throw BTessBaseException(BTessBaseException::kPlayFailed, "the sink refused the output", __FILE__, __LINE__);
}

void CRegionOutput::SplitChainPiece(const sChainPiece& piece, double y, sChainPiece& top, sChainPiece& bottom) {
  top = piece;
  bottom = piece;
  top.flags |= sChainPiece::kSplit;
  bottom.flags |= sChainPiece::kSplit;
  if (!piece.quad()) {
    const double* s = piece.p[0];
    const double* e = piece.p[1];
    const double t = e[1] == s[1] ? 0.5 : (y - s[1]) / (e[1] - s[1]);
    const double x = s[0] + t * (e[0] - s[0]);
    top.p[1][0] = bottom.p[0][0] = x;
    top.p[1][1] = bottom.p[0][1] = y;
    return;
  }
  const double(&q)[3][2] = piece.p;
  double roots[2];
  const int n = SolveQuadratic(q[0][1] - 2 * q[1][1] + q[2][1], 2 * (q[1][1] - q[0][1]), q[0][1] - y, roots);
  double t = 0.5;
  for (int i = 0; i < n; ++i)
    if (roots[i] >= 0 && roots[i] <= 1) t = roots[i];
  const double ax = q[0][0] + t * (q[1][0] - q[0][0]), ay = q[0][1] + t * (q[1][1] - q[0][1]);
  const double bx = q[1][0] + t * (q[2][0] - q[1][0]), by = q[1][1] + t * (q[2][1] - q[1][1]);
  const double mx = ax + t * (bx - ax);
  top.p[1][0] = ax, top.p[1][1] = ay;
  top.p[2][0] = bottom.p[0][0] = mx;
  top.p[2][1] = bottom.p[0][1] = y;
  bottom.p[1][0] = bx, bottom.p[1][1] = by;
}

// The sides the triangulation uses for a piece: its chord when convex or a line, else the two legs
// of its control polygon.
void CRegionOutput::ResolvePair(const sChainPiece& l, const sChainPiece& r, int depth) {
  auto sides = [](const sChainPiece& p, const double* (&out)[3]) {
    if (p.quad() && (p.flags & sChainPiece::kConcave)) {
      out[0] = p.p[0], out[1] = p.p[1], out[2] = p.p[2];
      return 3;
    }
    out[0] = p.p[0], out[1] = p.end();
    return 2;
  };
  bool crossing = false;
  if (l.quad() || r.quad()) {
    const double* a[3];
    const double* b[3];
    const int na = sides(l, a), nb = sides(r, b);
    for (int i = 0; i + 1 < na && !crossing; ++i)
      for (int j = 0; j + 1 < nb && !crossing; ++j) crossing = ProperlyCross(a[i], a[i + 1], b[j], b[j + 1]);
  }
  if (!crossing) {
    left_.push_back(l);
    right_.push_back(r);
    return;
  }
  if (depth >= kMaxSplitDepth) {
    // Still crossing after the last halving: both pieces are drawn as their chords, which keep
    // the order of their end points.
    sChainPiece lc = l, rc = r;
    for (sChainPiece* p : {&lc, &rc}) {
      if (!p->quad()) continue;
      p->p[1][0] = p->p[2][0], p->p[1][1] = p->p[2][1];
      p->flags = static_cast<uint8_t>(p->flags & ~(sChainPiece::kQuad | sChainPiece::kConvex | sChainPiece::kConcave));
    }
    left_.push_back(lc);
    right_.push_back(rc);
    return;
  }
  splitBudget_ -= 2;
  if (splitBudget_ < 0)
    throw BTessBaseException(BTessBaseException::kLimitPassed, "too many split pieces", __FILE__, __LINE__);
  // Both pieces are split at the middle of the band, so the chains keep pairing band by band.
  const double y = 0.5 * (l.p[0][1] + l.end()[1]);
  sChainPiece lt, lb, rt, rb;
  SplitChainPiece(l, y, lt, lb);
  SplitChainPiece(r, y, rt, rb);
  for (sChainPiece* p : {&lt, &lb}) Flatten(*p, params_.tolerance), Classify(*p, true);
  for (sChainPiece* p : {&rt, &rb}) Flatten(*p, params_.tolerance), Classify(*p, false);
  ResolvePair(lt, rt, depth + 1);
  ResolvePair(lb, rb, depth + 1);
}

void CRegionOutput::ResolveChainOverlaps(sRegion& region) {
  left_.clear();
  right_.clear();
  for (sChainPiece& p : region.left) Classify(p, true);
  for (sChainPiece& p : region.right) Classify(p, false);
  for (size_t i = 0; i < region.left.size(); ++i) ResolvePair(region.left[i], region.right[i], 0);
  region.left.swap(left_);
  region.right.swap(right_);
}

void CRegionOutput::CloseRegion(sRegion& region) {
  if (!region.left.empty() && region.left.size() == region.right.size()) {
    ResolveChainOverlaps(region);
    EmitRegion(region);
  }
  region.left.clear();
  region.right.clear();
  region.leftEdge = region.rightEdge = -1;
}

int32_t CRegionOutput::AddPathVertex(double x, double y) { return sink_->AddVertex(FringePathVertex(x, y)); }

void CRegionOutput::Ear(sChainVertex a, sChainVertex b, sChainVertex c) {
  a.index = AddPathVertex(a.x, a.y);
  b.index = AddPathVertex(b.x, b.y);
  c.index = AddPathVertex(c.x, c.y);
  Triangle(a, b, c);
}

void CRegionOutput::Triangle(const sChainVertex& a, const sChainVertex& b, const sChainVertex& c) {
  const double pa[2] = {a.x, a.y}, pb[2] = {b.x, b.y}, pc[2] = {c.x, c.y};
  if (Cross(pa, pb, pc) == 0) return;  // collinear: nothing to fill
  sTriangleVertex va = FringePathVertex(a.x, a.y), vb = FringePathVertex(b.x, b.y), vc = FringePathVertex(c.x, c.y);
  va.index = a.index, vb.index = b.index, vc.index = c.index;
  Check(sink_->AddTriangle(va, vb, vc));
}

// The monotone-polygon sweep over both chains' vertices (end points of every piece and the control
// points of concave pieces) in order of y, then x.
void CRegionOutput::Triangulate(const sRegion& region) {
  auto collect = [](const std::vector<sChainPiece>& pieces, int32_t side, std::vector<sChainVertex>& out) {
    out.clear();
    for (size_t i = 0; i < pieces.size(); ++i) {
      const sChainPiece& p = pieces[i];
      if (i == 0) out.push_back({p.p[0][0], p.p[0][1], side, -1});
      if (p.quad() && (p.flags & sChainPiece::kConcave)) out.push_back({p.p[1][0], p.p[1][1], side, -1});
      out.push_back({p.end()[0], p.end()[1], side, -1});
    }
  };
  collect(region.left, 0, chainL_);
  collect(region.right, 1, chainR_);
  // A concave piece that leaves the region's top (or reaches its bottom) horizontally has its
  // control point level with that end: the end vertex then lies on the horizontal side, as a
  // spike of no area or a vertex in line, and is dropped so that each chain stays monotone.
  auto level = [](const sChainVertex& a, const sChainVertex& b) { return a.y == b.y; };
  for (std::vector<sChainVertex>* chain : {&chainL_, &chainR_}) {
    std::vector<sChainVertex>& c = *chain;
    if (c.size() > 2 && level(c[0], c[1])) c.erase(c.begin());
    if (c.size() > 2 && level(c[c.size() - 2], c.back())) c.pop_back();
  }
  // Inside a chain, a level step against the sweep's order (leftwards, on either chain) is cut off
  // as an ear: on the right chain the step turns into the region and the ear is the corner at its
  // first vertex, on the left chain it turns out of the region and the ear is the corner at its
  // second vertex.
  for (size_t i = 1; i + 2 < chainR_.size();) {
    if (level(chainR_[i], chainR_[i + 1]) && chainR_[i + 1].x < chainR_[i].x) {
      Ear(chainR_[i - 1], chainR_[i], chainR_[i + 1]);
      chainR_.erase(chainR_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (size_t i = 1; i + 2 < chainL_.size();) {
    if (level(chainL_[i], chainL_[i + 1]) && chainL_[i + 1].x < chainL_[i].x) {
      Ear(chainL_[i], chainL_[i + 1], chainL_[i + 2]);
      chainL_.erase(chainL_.begin() + static_cast<std::ptrdiff_t>(i + 1));
    } else {
      ++i;
    }
  }
  merged_.clear();
  size_t li = 0, ri = 0, lend = chainL_.size(), rend = chainR_.size();
  const bool sharedTop = chainL_.front().x == chainR_.front().x && chainL_.front().y == chainR_.front().y;
  const bool sharedBottom = chainL_.back().x == chainR_.back().x && chainL_.back().y == chainR_.back().y;
  if (sharedTop) {
    merged_.push_back({chainL_[0].x, chainL_[0].y, 2, -1});
    li = ri = 1;
  }
  if (sharedBottom) --lend, --rend;
  while (li < lend || ri < rend) {
    bool takeLeft;
    if (li >= lend) takeLeft = false;
    else if (ri >= rend) takeLeft = true;
    else {
      const sChainVertex& a = chainL_[li];
      const sChainVertex& b = chainR_[ri];
      // On exact equality the right chain's vertex comes first.
      takeLeft = a.y < b.y || (a.y == b.y && a.x < b.x);
    }
    merged_.push_back(takeLeft ? chainL_[li++] : chainR_[ri++]);
  }
  if (sharedBottom) merged_.push_back({chainL_.back().x, chainL_.back().y, 2, -1});
  const size_t n = merged_.size();
  if (n < 3) return;
  for (sChainVertex& v : merged_) v.index = AddPathVertex(v.x, v.y);

  stack_.clear();
  stack_.push_back(merged_[0]);
  stack_.push_back(merged_[1]);
  for (size_t j = 2; j + 1 < n; ++j) {
    const sChainVertex& v = merged_[j];
    if (v.side != stack_.back().side) {
      for (size_t i = 0; i + 1 < stack_.size(); ++i) Triangle(stack_[i], stack_[i + 1], v);
      stack_.clear();
      stack_.push_back(merged_[j - 1]);
      stack_.push_back(v);
      continue;
    }
    sChainVertex last = stack_.back();
    stack_.pop_back();
    while (!stack_.empty()) {
      const sChainVertex& a = stack_.back();
      const double o = (v.y - last.y) * (last.x - a.x) - (v.x - last.x) * (last.y - a.y);
      const bool inside = v.side == 0 ? o < 0 : o > 0;
      if (!inside) break;
      Triangle(a, last, v);
      last = a;
      stack_.pop_back();
    }
    stack_.push_back(last);
    stack_.push_back(v);
  }
  for (size_t i = 0; i + 1 < stack_.size(); ++i) Triangle(stack_[i], stack_[i + 1], merged_[n - 1]);
}

void CRegionOutput::EmitPiece(const sChainPiece& piece, bool leftSide) {
  const double* s = piece.p[0];
  const double* e = piece.end();
  if (!piece.quad()) {
    if (!params_.antiAlias || (s[0] == e[0] && s[1] == e[1])) return;
    double n[2];
    OutwardNormal(e[0] - s[0], e[1] - s[1], leftSide, n);
    sTriangleVertex a = FringePathVertex(s[0], s[1]), b = FringePathVertex(e[0], e[1]);
    a.index = sink_->AddVertex(a);
    b.index = sink_->AddVertex(b);
    Check(EmitEdgeFringe(*sink_, a, b, n[0], n[1], n[0], n[1]));
    return;
  }
  const double* c = piece.p[1];
  const bool convex = (piece.flags & sChainPiece::kConvex) != 0;
  const float flip = convex ? 0.0f : 20000.0f;
  sTriangleVertex v0, v1, v2;
  v0.x = static_cast<float>(s[0]), v0.y = static_cast<float>(s[1]), v0.aaU = 1, v0.aaV = flip;
  v1.x = static_cast<float>(c[0]), v1.y = static_cast<float>(c[1]), v1.aaU = 0, v1.aaV = 1 + flip;
  v2.x = static_cast<float>(e[0]), v2.y = static_cast<float>(e[1]), v2.aaU = 0, v2.aaV = flip;
  v0.index = sink_->AddVertex(v0);
  v1.index = sink_->AddVertex(v1);
  v2.index = sink_->AddVertex(v2);
  Check(sink_->AddTriangle(v0, v1, v2));
  if (!params_.antiAlias) return;
  double n0[2], n2[2];
  if (c[0] != s[0] || c[1] != s[1]) OutwardNormal(c[0] - s[0], c[1] - s[1], leftSide, n0);
  else OutwardNormal(e[0] - s[0], e[1] - s[1], leftSide, n0);
  if (c[0] != e[0] || c[1] != e[1]) OutwardNormal(e[0] - c[0], e[1] - c[1], leftSide, n2);
  else OutwardNormal(e[0] - s[0], e[1] - s[1], leftSide, n2);
  Check(EmitCurveFringe(*sink_, v0, v1, v2, n0, n2, convex));
}

void CRegionOutput::EmitRegion(sRegion& region) {
  Triangulate(region);
  for (const sChainPiece& p : region.left) EmitPiece(p, true);
  for (const sChainPiece& p : region.right) EmitPiece(p, false);
}

void CRegionOutput::EmitHorizontalFringe(double x0, double x1, double y, bool fillAbove) {
  if (!params_.antiAlias || !(x1 > x0)) return;
  sTriangleVertex a = FringePathVertex(x0, y), b = FringePathVertex(x1, y);
  a.index = sink_->AddVertex(a);
  b.index = sink_->AddVertex(b);
  const double ny = fillAbove ? 1 : -1;
  Check(EmitEdgeFringe(*sink_, a, b, 0, ny, 0, ny));
}

}  // namespace BTESS
