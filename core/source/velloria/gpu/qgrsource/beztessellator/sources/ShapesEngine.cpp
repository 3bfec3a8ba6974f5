/*
 * Sweeps a path from small to large y in bands and passes its filled regions to the output as left
 * and right chains of pieces. Tessellate plays the source into shape_, Init turns the contours
 * into edges and collects the heights where segments end or cross, and Run advances through
 * neighbouring heights. In a band the active edges keep one order, so a single left-to-right pass
 * with the fill rule finds the spans. A region lives in open_ for as long as the same two edges
 * bound it. Work is charged to budgets that grow with the segment count, and overspending ends the
 * path with an exception.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/ShapesEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessException.h"

namespace BTESS {

namespace {

// Free segment blocks kept by the engine between paths.
constexpr size_t kKeptBlocks = 5;

bool Horizontal(const CSegment_T<float>& s) { return s.YMin() == s.YMax(); }

uint64_t PairKey(int32_t left, int32_t right) {
  // The order of the pair matters, and the inner casts stop a negative index from spreading into
  // the upper half. Left 2 and right 5 give 0x0000000200000005.
  return (static_cast<uint64_t>(static_cast<uint32_t>(left)) << 32) | static_cast<uint32_t>(right);
}

}  // namespace

// ---- the active segment table ----

void CActiveSegmentTable::Spend(int64_t& budget, int64_t amount, const char* what) {
  budget -= amount;
  // A budget may reach exactly zero: 3 allows three charges of 1 and the fourth throws. State is
  // left as it stands, and the next Init clears it.
  if (budget < 0) throw BTessBaseException(BTessBaseException::kLimitPassed, what, __FILE__, __LINE__);
}

sRegion* CActiveSegmentTable::NewRegion() {
  if (freeRegions_.empty()) {
    // regions_ owns the objects for the table's lifetime. Since it holds pointers, those handed
    // out stay valid when the vector grows.
    regions_.push_back(std::make_unique<sRegion>());
    return regions_.back().get();
  }
  sRegion* r = freeRegions_.back();
  freeRegions_.pop_back();
  return r;
}

bool CActiveSegmentTable::Init(const CShape_T<float, 2>& shape, int32_t fillRule, const sTessParams& params,
                               IBTessSink& sink) {
  // Regions left open by a path that was given up go back to the pool.
  for (auto& r : regions_) r->left.clear(), r->right.clear();
  // The free list is rebuilt from regions_, so a region that was already free does not enter it
  // twice.
  freeRegions_.clear();
  for (auto& r : regions_) freeRegions_.push_back(r.get());
  open_.clear();
  stillOpen_.clear();
  segs_.clear();
  edges_.clear();
  ys_.clear();
  active_.clear();
  spansAbove_.clear();
  spansBelow_.clear();
  nextEdge_ = 0;
  fillRule_ = fillRule;
  params_ = params;
  sink_ = &sink;

  const int64_t n = shape.segmentCount();
  // False tells the caller there is nothing to sweep; the same happens below when the path has
  // just horizontal segments.
  if (n == 0) return false;
  crossingBudget_ = kCrossingsPerSegment * n + kCrossingFloor;
  pairBudget_ = kPairTestsPerSegment * n + kPairTestFloor;
  stepBudget_ = kStepsPerSegment * n + kStepFloor;
  visitBudget_ = kVisitsPerSegment * n + kVisitFloor;
  output_.Begin(sink, params, kSplitsPerSegment * n + kSplitFloor);

  // Edges: maximal runs of non-horizontal segments going the same way in y, kept top to bottom.
  auto finish = [&](int32_t e) {
    if (e < 0) return;
    sEdge& edge = edges_[static_cast<size_t>(e)];
    // An upward run was gathered from its bottom, so it is turned round and the cursor can simply
    // move forward. Segments covering y 20-30 and 10-20 become 10-20 and 20-30, giving top 10 and
    // bottom 30.
    if (edge.winding < 0) std::reverse(segs_.begin() + edge.first, segs_.begin() + edge.first + edge.count);
    edge.top = segs_[static_cast<size_t>(edge.first)]->YMin();
    edge.bottom = segs_[static_cast<size_t>(edge.first + edge.count - 1)]->YMax();
  };
  for (const auto* contour : shape.contours()) {
    CSegment_T<float>* s = contour->first;
    if (!s) continue;
    // A closed contour starts at its lowest vertex, where the direction turns, so no run is split
    // by the start of the ring.
    int32_t current = -1;
    int64_t steps = 0;
    do {
      // A ring cannot hold more segments than the shape, so this stops a walk that would never
      // return to first.
      if (++steps > n)
        throw BTessBaseException(BTessBaseException::kInconsistentList, "contour ring does not close", __FILE__, __LINE__);
      ys_.push_back(s->YMin());
      ys_.push_back(s->YMax());
      // A horizontal segment ends the run and gets no edge, but its height has already been
      // recorded as an event. Outlines along it are found later by comparing the spans above and
      // below.
      if (Horizontal(*s)) {
        finish(current);
        current = -1;
      } else {
        const int32_t dir = s->P(0)[1] < s->P(s->degree)[1] ? 1 : -1;
        if (current < 0 || edges_[static_cast<size_t>(current)].winding != dir) {
          finish(current);
          sEdge e;
          e.first = static_cast<int32_t>(segs_.size());
          e.winding = dir;
          e.id = static_cast<int32_t>(edges_.size());
          edges_.push_back(e);
          current = e.id;
        }
        segs_.push_back(s);
        ++edges_[static_cast<size_t>(current)].count;
      }
      s = s->next;
    } while (s && s != contour->first);
    if (!s)
      throw BTessBaseException(BTessBaseException::kInconsistentList, "contour ring is open", __FILE__, __LINE__);
    finish(current);
  }
  if (edges_.empty()) return false;
  std::stable_sort(edges_.begin(), edges_.end(), [](const sEdge& a, const sEdge& b) { return a.top < b.top; });
  // Sorting changed the positions, and from here on an id is the index in edges_ that active_ and
  // the region keys use.
  for (size_t i = 0; i < edges_.size(); ++i) edges_[i].id = static_cast<int32_t>(i);
  // This appends heights to ys_, so it must precede the sort. Removing duplicates afterwards gives
  // bands of non-zero height.
  FindCrossings();
  std::sort(ys_.begin(), ys_.end());
  ys_.erase(std::unique(ys_.begin(), ys_.end()), ys_.end());
  return true;
}

// Every crossing of two segments adds its height to the events, so that no band holds one. The
// segments are taken by their tops; the live ones (still reaching below) are kept by their left x,
// so that a segment is tested only against those whose x range may meet its own.
void CActiveSegmentTable::FindCrossings() {
  // Indices are sorted instead of segs_ itself, because edges refer to their segments by position.
  std::vector<int32_t> order(segs_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return segs_[static_cast<size_t>(a)]->YMin() < segs_[static_cast<size_t>(b)]->YMin(); });
  using Live = std::multimap<float, int32_t>;
  Live live;
  struct Expiry {
    float y;
    int32_t seq;
    // Multimap iterators survive other insertions and erasures, so an expired segment can be
    // removed without a search.
    Live::iterator at;
    bool operator>(const Expiry& o) const { return y != o.y ? y > o.y : seq > o.seq; }
  };
  std::priority_queue<Expiry, std::vector<Expiry>, std::greater<Expiry>> expiries;
  float widest = 0;
  int32_t seq = 0;
  for (int32_t i : order) {
    CSegment_T<float>& s = *segs_[static_cast<size_t>(i)];
    // A segment ending at or above this top can at most touch the new one, and that height is
    // already an event.
    while (!expiries.empty() && expiries.top().y <= s.YMin()) {
      live.erase(expiries.top().at);
      expiries.pop();
    }
    const auto end = live.upper_bound(s.XMax());
    // The map is keyed by left x, so the search starts lower by the greatest width seen. With
    // widest 40 and a segment over 100 to 120, keys 60 to 120 are visited; one starting at 50 ends
    // by 90 at the latest.
    for (auto it = live.lower_bound(s.XMin() - widest); it != end; ++it) {
      // Every visit counts, so that many segments side by side under a wide one end too.
      Spend(visitBudget_, 1, "too many segments side by side");
      CSegment_T<float>& o = *segs_[static_cast<size_t>(it->second)];
      if (o.XMax() < s.XMin()) continue;
      Spend(pairBudget_, 1, "too many segment pairs to test");
      sIntersection r;
      if (!s.Intersect(o, r)) continue;
      const float lo = std::max(s.YMin(), o.YMin()), hi = std::min(s.YMax(), o.YMax());
      for (int32_t k = 0; k < std::min(r.count, 2); ++k) {
        const float y = r.pts[k][1];
        // Crossings at the limits are skipped because Init has recorded the ends of both segments.
        // The negated form also drops a NaN.
        if (!(y > lo && y < hi)) continue;
        Spend(crossingBudget_, 1, "too many crossings");
        ys_.push_back(y);
      }
    }
    // The width is never reduced when segments expire, which may cost extra visits but misses no
    // pair.
    widest = std::max(widest, s.XMax() - s.XMin());
    expiries.push({s.YMax(), seq++, live.emplace(s.XMin(), i)});
  }
}

// Relies on edges_ being sorted by top, so nextEdge_ only moves forward.
void CActiveSegmentTable::InsertNewEdges(float y0) {
  while (nextEdge_ < edges_.size() && edges_[nextEdge_].top <= y0) active_.push_back(static_cast<int32_t>(nextEdge_++));
}

void CActiveSegmentTable::AdvanceEdges(float y0) {
  size_t keep = 0;
  for (int32_t i : active_) {
    sEdge& e = edges_[static_cast<size_t>(i)];
    if (e.bottom <= y0) continue;
    while (e.cursor + 1 < e.count && segs_[static_cast<size_t>(e.first + e.cursor)]->YMax() <= y0) ++e.cursor;
    active_[keep++] = i;
  }
  active_.resize(keep);
}

// The part of the edge between two heights of one band, from top to bottom.
sChainPiece CActiveSegmentTable::Piece(const sEdge& e, float y0, float y1) const {
  const CSegment_T<float>& s = *segs_[static_cast<size_t>(e.first + e.cursor)];
  // At or past a segment's end the stored vertex is used instead of a solved x, so pieces that
  // meet at a vertex share the same point.
  auto at = [&](float y, double* out) {
    if (y <= s.YMin()) out[0] = s.P(s.yminIdx)[0], out[1] = s.P(s.yminIdx)[1];
    else if (y >= s.YMax()) out[0] = s.P(s.ymaxIdx)[0], out[1] = s.P(s.ymaxIdx)[1];
    else out[0] = s.XAtY(y), out[1] = y;
  };
  sChainPiece p;
  if (s.degree != 2) {
    at(y0, p.p[0]);
    at(y1, p.p[1]);
    return p;
  }
  at(y0, p.p[0]);
  at(y1, p.p[2]);
  const double t0 = s.ParamAtY(y0), t1 = s.ParamAtY(y1);
  // The control point of the sub-curve between t0 and t1 (its blossom).
  const double w0 = (1 - t0) * (1 - t1), w1 = (1 - t0) * t1 + t0 * (1 - t1), w2 = t0 * t1;
  // For x values 0, 10, 20 and parameters 0.5 to 1, the weights are 0, 0.5 and 0.5, which gives
  // 15, the middle of the last two points.
  for (int k = 0; k < 2; ++k) p.p[1][k] = w0 * s.P(0)[k] + w1 * s.P(1)[k] + w2 * s.P(2)[k];
  // The control point of a y-monotone piece lies within its y range.
  p.p[1][1] = std::clamp(p.p[1][1], static_cast<double>(y0), static_cast<double>(y1));
  p.flags = sChainPiece::kQuad;
  const double* a = p.p[0];
  const double* c = p.p[1];
  const double* b = p.p[2];
  const double tol = params_.tolerance;
  const bool inBox = c[0] >= std::min(a[0], b[0]) - tol && c[0] <= std::max(a[0], b[0]) + tol &&
                     c[1] >= std::min(a[1], b[1]) - tol && c[1] <= std::max(a[1], b[1]) + tol;
  const double cross = (c[0] - a[0]) * (b[1] - a[1]) - (c[1] - a[1]) * (b[0] - a[0]);
  // A slice can be flat enough for a line even when the whole curve was not. A line piece carries
  // its end in p[1], so the end point is copied there.
  if (inBox && std::fabs(cross) < tol * std::hypot(b[0] - a[0], b[1] - a[1])) {
    p.p[1][0] = b[0], p.p[1][1] = b[1];
    p.flags = 0;
  }
  return p;
}

void CActiveSegmentTable::CloseRegions(float) {
  for (auto& [key, region] : open_) {
    (void)key;
    output_.CloseRegion(*region);
    // The region goes back to the pool as soon as the output has taken it; regions_ still owns it.
    freeRegions_.push_back(region);
  }
  open_.clear();
}

// The filled spans of the band above and of the band below meet at y; where only one side is
// filled the outline runs horizontally there and gets a fringe.
void CActiveSegmentTable::EmitHorizontalBoundaries(float y) {
  if (!params_.antiAlias || (spansAbove_.empty() && spansBelow_.empty())) return;
  std::vector<double> xs;
  xs.reserve(2 * (spansAbove_.size() + spansBelow_.size()));
  for (const auto& s : spansAbove_) xs.push_back(s.first), xs.push_back(s.second);
  for (const auto& s : spansBelow_) xs.push_back(s.first), xs.push_back(s.second);
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  size_t ia = 0, ib = 0;
  int32_t state = 0;  // 1 filled above only, -1 filled below only
  double start = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    // No span starts or ends between two neighbouring xs, so the midpoint decides for the whole
    // interval. Both indices just move forward, which needs the spans in left-to-right order.
    const double mid = 0.5 * (xs[i] + xs[i + 1]);
    while (ia < spansAbove_.size() && spansAbove_[ia].second <= mid) ++ia;
    while (ib < spansBelow_.size() && spansBelow_[ib].second <= mid) ++ib;
    const bool above = ia < spansAbove_.size() && spansAbove_[ia].first <= mid;
    const bool below = ib < spansBelow_.size() && spansBelow_[ib].first <= mid;
    const int32_t s = above == below ? 0 : (above ? 1 : -1);
    // Neighbouring intervals with the same state merge into one fringe. With 0 to 10 filled above
    // and 4 to 6 below, the result is two fringes, 0 to 4 and 6 to 10.
    if (s != state) {
      if (state != 0) output_.EmitHorizontalFringe(start, xs[i], y, state > 0);
      state = s;
      start = xs[i];
    }
  }
  if (state != 0) output_.EmitHorizontalFringe(start, xs.back(), y, state > 0);
}

// Orders the active edges inside the band, finds the filled spans between them by the fill rule,
// continues the regions whose two sides carry on and closes the others.
void CActiveSegmentTable::UpdateBoundsAtY(float y0, float y1) {
  // Edges may meet at the top or bottom of the band, where their order is undecided, so they are
  // compared halfway down.
  float ym = y0 + (y1 - y0) * 0.5f;
  // Between adjacent floats the midpoint rounds onto one of the limits, and the top is used
  // instead.
  if (!(ym > y0 && ym < y1)) ym = y0;
  for (int32_t i : active_) {
    sEdge& e = edges_[static_cast<size_t>(i)];
    const CSegment_T<float>& s = *segs_[static_cast<size_t>(e.first + e.cursor)];
    e.xMid = s.XAtY(ym);
    e.xBottom = s.XAtY(y1);
  }
  std::sort(active_.begin(), active_.end(), [&](int32_t a, int32_t b) {
    const sEdge& ea = edges_[static_cast<size_t>(a)];
    const sEdge& eb = edges_[static_cast<size_t>(b)];
    if (ea.xMid != eb.xMid) return ea.xMid < eb.xMid;
    // Edges that coincide halfway are separated by their bottom x, then by index, which keeps the
    // order definite for the sort.
    if (ea.xBottom != eb.xBottom) return ea.xBottom < eb.xBottom;
    return a < b;
  });
  auto inside = [&](int32_t w) { return fillRule_ == 1 ? (w & 1) != 0 : w != 0; };
  spansBelow_.clear();
  stillOpen_.clear();
  std::vector<std::pair<double, double>> ends;
  int32_t w = 0, left = -1;
  for (int32_t i : active_) {
    const bool before = inside(w);
    // Windings +1, +1, -1, -1 sum to 1, 2, 1, 0. With fillRule_ 1 that makes two spans, since 2
    // counts as outside; otherwise it is one span from the first edge to the last.
    w += edges_[static_cast<size_t>(i)].winding;
    const bool after = inside(w);
    if (!before && after) {
      left = i;
    } else if (before && !after) {
      const uint64_t key = PairKey(left, i);
      sRegion* region;
      auto found = open_.find(key);
      if (found != open_.end()) {
        region = found->second;
        // Taking the continued region out leaves in open_ just those that end at y0, ready for
        // CloseRegions.
        open_.erase(found);
      } else {
        region = NewRegion();
        region->leftEdge = left;
        region->rightEdge = i;
      }
      region->left.push_back(Piece(edges_[static_cast<size_t>(left)], y0, y1));
      region->right.push_back(Piece(edges_[static_cast<size_t>(i)], y0, y1));
      const sChainPiece& l = region->left.back();
      const sChainPiece& r = region->right.back();
      spansBelow_.push_back({l.p[0][0], r.p[0][0]});
      // Bottom ends are collected apart because the next height compares them with the tops of the
      // band that follows.
      ends.push_back({l.end()[0], r.end()[0]});
      stillOpen_.emplace(key, region);
    }
  }
  // Closed contours bring the winding back to zero after the last edge; a span still open here has
  // no right side.
  if (inside(w))
    throw BTessBaseException(BTessBaseException::kInconsistentList,
                             "updateASTBoundsAtY:: *** xi past end of ast list ** ", __FILE__, __LINE__);
  // Regions whose sides did not both carry on end at y0.
  CloseRegions(y0);
  // open_ was emptied by CloseRegions, so the swap also leaves stillOpen_ empty.
  open_.swap(stillOpen_);
  EmitHorizontalBoundaries(y0);
  // This must follow the fringe call, which still needs the spans of the previous band.
  spansAbove_.swap(ends);
}

void CActiveSegmentTable::Advance(float y0, float y1) {
  InsertNewEdges(y0);
  AdvanceEdges(y0);
  // The extra 1 makes a band without active edges cost something too.
  Spend(stepBudget_, static_cast<int64_t>(active_.size()) + 1, "too many sweep steps");
  UpdateBoundsAtY(y0, y1);
}

void CActiveSegmentTable::Run() {
  for (size_t k = 0; k + 1 < ys_.size(); ++k) Advance(ys_[k], ys_[k + 1]);
  if (!ys_.empty()) {
    CloseRegions(ys_.back());
    // Nothing lies below the last height, so the old spans are cleared and what remains above gets
    // its lower fringe.
    spansBelow_.clear();
    EmitHorizontalBoundaries(ys_.back());
  }
}

// ---- the engine ----

CBezierShapesEngine::CBezierShapesEngine() = default;
CBezierShapesEngine::~CBezierShapesEngine() = default;

void CBezierShapesEngine::Tessellate(IBTessSource_T& source, IBTessSink& sink, int32_t fillRule,
                                     const sTessParams& params) {
  // The destructor also runs when an exception leaves the function, so the shape is emptied on
  // failure too, with a few blocks kept for the next path.
  struct Release {
    CShape_T<float, 2>& shape;
    ~Release() {
      shape.Reset();
      shape.TrimFreeBlocks(kKeptBlocks);
    }
  } release{shape_};
  shape_.Reset();
  // The negated comparison also refuses a NaN tolerance.
  if (!(params.tolerance > 0) || !std::isfinite(params.tolerance))
    throw BTessBaseException(BTessBaseException::kPlayFailed, "error playing path into sink", __FILE__, __LINE__);
  CShapeSink shapeSink(shape_, params.tolerance);
  if (source.Play(shapeSink) != 1)
    throw BTessBaseException(BTessBaseException::kPlayFailed, "error playing path into sink", __FILE__, __LINE__);
  // Closes a last contour that the source left open, as the sweep needs complete rings; an already
  // closed one is unaffected.
  shapeSink.Close();
  if (table_.Init(shape_, fillRule, params, sink)) table_.Run();
}

}  // namespace BTESS
