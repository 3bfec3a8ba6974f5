#include "velloria/fonts/GlyphScanConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/EdgeAdder.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts {

namespace {

using imaging_model::SamplerEdge;

constexpr int32_t kGrid = 16;             // sub-samples per pixel along each axis
constexpr int32_t kFull = kGrid * kGrid;  // a fully covered pixel

// x of e's line at sampler row y (the same expression for every use, so that a value computed as
// one sub-row's bottom serves as the next sub-row's top).
inline double LineX(const SamplerEdge& e, double y) { return e.ref_x + e.slope * (y - e.ref_y); }

// The pixel row being built: sub-row runs in sampler columns go into a difference array over the
// row's pixels, after merging with the run before them (the runs of one sub-row come ordered by
// their start, and overlapping runs count once).
class RowAccumulator {
 public:
  RowAccumulator(int32_t* diff, int32_t left, int32_t right) : diff_(diff), left_(left), right_(right) {}

  // Ends the current sub-row.
  void EndSubRow() {
    if (pending_) Add(pa_, pb_);
    pending_ = false;
  }
  void Emit(int32_t a, int32_t b) {
    if (pending_ && a <= pb_) {
      if (b > pb_) pb_ = b;
      return;
    }
    if (pending_) Add(pa_, pb_);
    pending_ = true;
    pa_ = a;
    pb_ = b;
  }
  // One chain's run starts (floor(lo), kEnd false) or run ends (floor(hi) + 1, kEnd true) on each
  // sub-row of the row, from its extents `stride` apart, for runs known to need no merging. Values
  // are clamped to the row before the floor, within a column of its ends, which changes nothing
  // once the column is clamped to the row. lo and hi may come out wider than the runs reach:
  // the pixels between have no coverage.
  template <bool kEnd, class E>
  void AddBoundaries(const E* x, size_t stride) {
    const double dl = left_ - 1.0, dr = right_ + 1.0;
    int32_t reach_lo = lo, reach_hi = hi;
    for (int32_t k = 0; k < kGrid; ++k, x += stride) {
      const int32_t f = FloorWithin(kEnd ? x->hi : x->lo, dl, dr);
      AddBoundary<kEnd>(kEnd ? f + 1 : f, reach_lo, reach_hi);
    }
    lo = reach_lo;
    hi = reach_hi;
  }
  // floor(v) for v clamped to [dl, dr] (a range well within int32_t).
  static int32_t FloorWithin(double v, double dl, double dr) {
    v = std::min(std::max(v, dl), dr);
    const int32_t f = static_cast<int32_t>(v);
    return f - (v < static_cast<double>(f) ? 1 : 0);
  }
  // A run start (kEnd false) or end at column f, its reach kept in reach_lo and reach_hi.
  template <bool kEnd>
  void AddBoundary(int32_t f, int32_t& reach_lo, int32_t& reach_hi) {
    const uint32_t o = static_cast<uint32_t>(std::clamp(f, left_, right_) - left_);
    const uint32_t pixel = o / kGrid;
    const int32_t r = static_cast<int32_t>(o % kGrid);
    if constexpr (kEnd) {
      diff_[pixel] -= kGrid - r;
      diff_[pixel + 1] -= r;
      if (o > 0) reach_hi = std::max(reach_hi, static_cast<int32_t>((o - 1) / kGrid));
    } else {
      diff_[pixel] += kGrid - r;
      diff_[pixel + 1] += r;
      if (o < static_cast<uint32_t>(right_ - left_)) reach_lo = std::min(reach_lo, static_cast<int32_t>(pixel));
    }
  }
  // One chain's boundaries on a row where it follows a single edge through all sub-rows: x[j] is
  // the edge's x at the row's sub-row j top (x[16] at the row's bottom), or for an edge with no
  // slope x[0] the start and x[1] the end of every sub-row's extent.
  template <bool kEnd>
  void AddEdgeBoundaries(const double* x, bool upright) {
    const double dl = left_ - 1.0, dr = right_ + 1.0;
    int32_t reach_lo = lo, reach_hi = hi;
    if (upright) {
      const int32_t f = FloorWithin(kEnd ? x[1] : x[0], dl, dr) + (kEnd ? 1 : 0);
      for (int32_t k = 0; k < kGrid; ++k) AddBoundary<kEnd>(f, reach_lo, reach_hi);
    } else {
      int32_t fa = FloorWithin(x[0], dl, dr);
      for (int32_t k = 0; k < kGrid; ++k) {
        const int32_t fb = FloorWithin(x[k + 1], dl, dr);
        if constexpr (kEnd) AddBoundary<true>(std::max(fa, fb) + 1, reach_lo, reach_hi);
        else AddBoundary<false>(std::min(fa, fb), reach_lo, reach_hi);
        fa = fb;
      }
    }
    lo = reach_lo;
    hi = reach_hi;
  }
  // Pixel indices (from the row's left) the row's runs reached; lo > hi when none.
  int32_t lo = INT32_MAX, hi = INT32_MIN;

 private:
  // A run adds its start boundary and takes away its end boundary: a boundary at column x (from
  // the row's left) counts the 16 - x % 16 columns from x in its pixel and all 16 in every pixel
  // after it.
  void Add(int32_t a, int32_t b) {
    const int32_t s = std::max(a, left_);
    const int32_t e = std::min(b, right_);
    if (s >= e) return;
    const uint32_t so = static_cast<uint32_t>(s - left_), eo = static_cast<uint32_t>(e - left_);
    const uint32_t ps = so / kGrid, pe = eo / kGrid;
    const int32_t rs = static_cast<int32_t>(so % kGrid), re = static_cast<int32_t>(eo % kGrid);
    diff_[ps] += kGrid - rs;
    diff_[ps + 1] += rs;
    diff_[pe] -= kGrid - re;
    diff_[pe + 1] -= re;  // past the row's last pixel only with re == 0
    lo = std::min(lo, static_cast<int32_t>(ps));
    hi = std::max(hi, static_cast<int32_t>((eo - 1) / kGrid));
  }

  int32_t* diff_;
  int32_t left_, right_;
  bool pending_ = false;
  int32_t pa_ = 0, pb_ = 0;
};

// The chains of the outline, sampled a pixel row (16 sub-rows) at a time: each active chain is
// walked down its edges through the row's sub-rows, giving per sub-row its extent (the hull of
// the pieces of its edges within the sub-row band) and the direction of its last edge there;
// then each sub-row's extents, ordered by their left end, become runs by the winding rule, every
// column an extent touches being covered. Most rows of a large glyph are simpler: their chains
// lie apart in pairs that open and close one run each, so each chain alone gives one end of every
// sub-row's run (ApartRow, Separated), and a chain on one edge gives them from the edge's line.
class GlyphSampler {
 public:
  GlyphSampler(TransientHeap& heap, SamplerEdge* chain_heads, int32_t head_count) {
    const size_t room = head_count > 0 ? static_cast<size_t>(head_count) : 1;
    // Every entry is written before it is read: large arrays need no clearing.
    heads_ = imaging_model::NewUnclearedArray<SamplerEdge*>(heap, room);
    active_ = imaging_model::NewUnclearedArray<Chain>(heap, room);
    extents_ = imaging_model::NewUnclearedArray<Extent>(heap, room * kGrid);
    reached_ = imaging_model::NewUnclearedArray<SamplerEdge*>(heap, room);
    walked_ = imaging_model::NewUnclearedArray<Chain>(heap, room);
    int32_t n = 0;
    for (SamplerEdge* h = chain_heads; h && n < head_count; h = h->next)
      if (h->is_head) heads_[n++] = h;
    head_count_ = n;
    std::sort(heads_, heads_ + n, [](const SamplerEdge* a, const SamplerEdge* b) { return a->top_y < b->top_y; });
  }

  // True when no chain is active and none starts before sampler row s + 1.
  bool IdleUntil(int32_t s) const {
    return active_count_ == 0 && (next_head_ >= head_count_ || heads_[next_head_]->top_y >= s + 1.0);
  }
  bool Done() const { return active_count_ == 0 && next_head_ >= head_count_; }

  // Samples the pixel row whose first sub-row is `base` into `acc`, runs stopping at right_limit;
  // returns the time-budget charge.
  int64_t PixelRow(int32_t base, int32_t right_limit, RowAccumulator& acc) {
    const double row_end = static_cast<double>(base) + kGrid;
    const size_t before = active_count_;
    // A chain starting in the row goes among the others by its top's x, so that its extents come
    // nearly in order. The order of extents with equal left ends does not change the runs: those
    // runs all start at the ends' column and together cover the same columns in any order.
    while (next_head_ < head_count_ && heads_[next_head_]->top_y < row_end) {
      SamplerEdge* h = heads_[next_head_++];
      size_t j = active_count_++;
      for (; j > 0 && h->top_x < active_[j - 1].left; --j) active_[j] = active_[j - 1];
      active_[j] = Chain{h, nullptr, 0, 0, h->top_x};
    }
    int64_t apart_steps = 0;
    if (active_count_ == before && ApartRow(base, acc, apart_steps)) {
      SortByLeft(active_count_);
      return apart_steps * 200;
    }
    int64_t steps = 0;
    const size_t walked = active_count_;
    size_t kept = 0;
    const size_t cap = capacity();
    Extent* fill[kGrid];  // each sub-row's next extent
    for (int32_t k = 0; k < kGrid; ++k) fill[k] = extents_ + static_cast<size_t>(k) * cap;
    for (size_t c = 0; c < active_count_; ++c) {
      Chain ch = active_[c];
      const bool ended = WalkChain(ch, base, steps, [&](int32_t k, double lo, double hi, int32_t direction) {
        Extent& x = *fill[k]++;
        x.lo = lo;
        x.hi = hi;
        x.direction = direction;
      });
      if (!ended) active_[kept++] = ch;
    }
    for (int32_t k = 0; k < kGrid; ++k)
      counts_[k] = static_cast<size_t>(fill[k] - (extents_ + static_cast<size_t>(k) * cap));
    active_count_ = kept;
    SortByLeft(kept);
    if (kept == walked && Separated(walked)) {
      // Each chain alone gives one boundary of every sub-row's run: openers their starts, closers
      // their ends.
      for (size_t c = 0; c < walked; ++c) {
        if (c % 2 == 0) acc.AddBoundaries<false>(extents_ + c, capacity());
        else acc.AddBoundaries<true>(extents_ + c, capacity());
      }
      return steps * 200;
    }
    for (int32_t k = 0; k < kGrid; ++k) {
      Extent* x = extents_ + static_cast<size_t>(k) * capacity();
      const size_t n = counts_[k];
      if (InOrderPairs(x, n)) {
        Pairs(x, n, right_limit, acc);
        continue;
      }
      for (size_t i = 1; i < n; ++i) {
        const Extent e = x[i];
        size_t j = i;
        for (; j > 0 && e.lo < x[j - 1].lo; --j) x[j] = x[j - 1];
        x[j] = e;
      }
      Runs(x, n, right_limit, acc);
    }
    return steps * 200;
  }

 private:
  struct Chain {
    SamplerEdge* edge;      // the edge reached
    const SamplerEdge* at;  // the edge whose line x at sampler row `at_row` is `at_x`
    int32_t at_row;
    double at_x;
    double left = 0;        // left end of the chain's extent on its last sub-row
  };
  struct Extent {
    double lo, hi;
    int32_t direction;
  };

  size_t capacity() const { return static_cast<size_t>(head_count_ > 0 ? head_count_ : 1); }

  // Sub-rows base + k, base + k + 1, ... while e (ch's edge, with e.top_y <= base + k) reaches below
  // the sub-row, at most to the pixel row's last: their extents and the chain's state as the
  // general walk (Span) leaves them. Returns the last sub-row's k.
  template <class Put>
  int32_t InteriorRun(Chain& ch, const SamplerEdge& e, int32_t base, int32_t k, int64_t& steps, Put& put) {
    const int32_t direction = e.direction;
    // The run goes on to sub-row j + 1 while e.bottom_y > base + j + 2, that is while
    // base + j + 2 < ceil(e.bottom_y).
    // e.bottom_y > base + k + 1 here, so below base + kGrid + 1 the truncation, plus one where it
    // rounded down, is the ceiling.
    const int32_t first = k;
    int32_t last = kGrid - 1;
    if (e.bottom_y < static_cast<double>(base) + (kGrid + 1)) {
      const int32_t t = static_cast<int32_t>(e.bottom_y);
      last = std::clamp(t + (e.bottom_y > static_cast<double>(t) ? 1 : 0) - base - 2, k, kGrid - 1);
    }
    steps += last - first;
    double lo = 0;
    if (e.slope == 0.0) {
      const double a = std::max(e.top_x, imaging_model::kSamplerMinX);
      const double b = std::max(e.bottom_x, imaging_model::kSamplerMinX);
      for (; k <= last; ++k) put(k, a, b, direction);
      ch.left = a;
      return last;
    }
    const int32_t s = base + first;
    const double first_x = ch.at == &e && ch.at_row == s ? ch.at_x : LineX(e, s);
    // x along the line is monotonic in y, so the sub-row tops' x values lie between the first and
    // the last one: checking those two checks them all.
    double xa = first_x, last_top = first_x;
    for (;;) {
      const double xb = LineX(e, static_cast<double>(base + k) + 1.0);
      lo = std::min(xa, xb);
      put(k, lo, std::max(xa, xb), direction);
      last_top = xa;
      xa = xb;
      if (k == last) break;
      ++k;
    }
    if (std::min(first_x, last_top) < imaging_model::kSamplerMinX || std::isnan(first_x) || std::isnan(last_top))
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "edge out of range");
    ch.at = &e;
    ch.at_row = base + k + 1;
    ch.at_x = xa;
    ch.left = lo;
    return k;
  }

  // e's extent on the sub-row band [s, s + 1).
  static void Span(Chain& ch, const SamplerEdge& e, int32_t s, double& lo, double& hi) {
    if (e.slope == 0.0) {
      lo = std::max(e.top_x, imaging_model::kSamplerMinX);
      hi = std::max(e.bottom_x, imaging_model::kSamplerMinX);
      return;
    }
    const double y = s;
    const double xr = ch.at == &e && ch.at_row == s ? ch.at_x : LineX(e, y);
    if (xr < imaging_model::kSamplerMinX || std::isnan(xr)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "edge out of range");
    const double a = e.top_y > y ? e.top_x : xr;
    double b;
    if (e.bottom_y > y + 1.0) {
      b = LineX(e, y + 1.0);
      ch.at = &e;
      ch.at_row = s + 1;
      ch.at_x = b;
    } else {
      b = e.bottom_x;
    }
    lo = std::min(a, b);
    hi = std::max(a, b);
  }

  // Walks ch down its edges through the sub-rows of the row from `base`, giving `put` (sub-row,
  // lo, hi, direction) its extent on each sub-row it reaches; true when the chain ends in the row.
  template <class Put>
  bool WalkChain(Chain& ch, int32_t base, int64_t& steps, Put&& put) {
    for (int32_t k = 0; k < kGrid; ++k) {
      const int32_t s = base + k;
      const double y = s, y1 = y + 1.0;
      SamplerEdge* cur = ch.edge;
      while (cur->bottom_y < y && cur->chain) cur = cur->chain;
      ch.edge = cur;
      ++steps;
      if (cur->bottom_y < y) return true;  // the chain has ended
      if (cur->top_y >= y1) {
        // It resumes further down: the sub-rows above the edge's top pass in one step (the edge's
        // top lies below each of them, so none moves the chain, and each counts a step).
        const int32_t next = cur->top_y >= static_cast<double>(base) + kGrid
                                 ? kGrid
                                 : imaging_model::FloorSamplerX(cur->top_y) - base;
        steps += next - k - 1;
        k = next - 1;
        continue;
      }
      if (cur->top_y <= y && cur->bottom_y > y1) {
        // The sub-rows from here that lie wholly within the edge's rows: one extent each, from
        // the edge alone, as Span gives it.
        k = InteriorRun(ch, *cur, base, k, steps, put);
        continue;
      }
      double lo, hi;
      Span(ch, *cur, s, lo, hi);
      while (cur->bottom_y < y1 && cur->chain && cur->chain->top_y < y1) {
        cur = cur->chain;
        double l2, h2;
        Span(ch, *cur, s, l2, h2);
        lo = std::min(l2, lo);
        hi = std::max(h2, hi);
      }
      ch.edge = cur;
      put(k, lo, hi, cur->direction);
      ch.left = lo;
    }
    return false;
  }

  // Chains stay ordered by their left end on the row's last sub-row, so that each sub-row's
  // extents come almost in order.
  void SortByLeft(size_t n) {
    for (size_t i = 1; i < n; ++i) {
      const Chain e = active_[i];
      size_t j = i;
      for (; j > 0 && e.left < active_[j - 1].left; --j) active_[j] = active_[j - 1];
      active_[j] = e;
    }
  }

  // The row from sub-row `base` when its chains, in pairs of opposite directions, lie apart as
  // Separated asks, each with an extent on every sub-row and one direction: a chain that follows
  // one edge through all the sub-rows (the edge reached at the row's top begins there or above
  // and ends below the row's bottom, its x values in range) gives its boundaries straight from
  // the edge's line, any other is walked into its own 16 extents first. The chains are left as
  // the general walk leaves them. Returns false, having changed nothing, for any other row.
  bool ApartRow(int32_t base, RowAccumulator& acc, int64_t& steps) {
    const size_t m = active_count_;
    if (m == 0 || m % 2 != 0) return false;
    const double top = base, bottom = static_cast<double>(base) + kGrid;
    double prev_max = -HUGE_VAL;
    int32_t open_direction = 0;
    int64_t walk_steps = 0;
    for (size_t c = 0; c < m; ++c) {
      SamplerEdge* cur = active_[c].edge;
      while (cur->bottom_y < top && cur->chain) cur = cur->chain;
      double mn, mx;
      int32_t d;
      if (cur->top_y <= top && cur->bottom_y > bottom) {
        d = cur->direction;
        if (cur->slope == 0.0) {
          const double a = std::max(cur->top_x, imaging_model::kSamplerMinX);
          const double b = std::max(cur->bottom_x, imaging_model::kSamplerMinX);
          mn = std::min(a, b);
          mx = std::max(a, b);
        } else {
          const double a = LineX(*cur, top), b = LineX(*cur, bottom);
          // The general walk checks the sub-rows' top x values, which lie between these two.
          if (!(std::min(a, b) >= imaging_model::kSamplerMinX)) return false;
          mn = std::min(a, b);
          mx = std::max(a, b);
        }
        reached_[c] = cur;
      } else {
        // The edge at the row's top tells the chain's direction: a row that cannot pair its
        // chains is left before its walk.
        if (c % 2 == 0 ? cur->direction == 0 : cur->direction != -open_direction) return false;
        Chain& ch = walked_[c];
        ch = active_[c];
        Extent* own = extents_ + c * kGrid;
        uint32_t seen = 0;
        bool same = true;
        d = 0;
        const bool ended = WalkChain(ch, base, walk_steps, [&](int32_t k, double lo, double hi, int32_t direction) {
          own[k] = Extent{lo, hi, direction};
          if (seen == 0) d = direction;
          same &= direction == d;
          seen |= 1u << k;
        });
        if (ended || seen != (1u << kGrid) - 1 || !same) return false;
        mn = HUGE_VAL, mx = -HUGE_VAL;
        for (int32_t k = 0; k < kGrid; ++k) {
          mn = std::min(mn, std::min(own[k].lo, own[k].hi));
          mx = std::max(mx, std::max(own[k].lo, own[k].hi));
        }
        reached_[c] = nullptr;
      }
      if (c % 2 == 0) {
        if (d == 0) return false;
        open_direction = d;
        if (c > 0 && !(imaging_model::FloorSamplerX(mn) > imaging_model::FloorSamplerX(prev_max))) return false;
      } else if (d != -open_direction) {
        return false;
      }
      if (!(prev_max <= mn)) return false;
      prev_max = mx;
    }
    for (size_t c = 0; c < m; ++c) {
      Chain& ch = active_[c];
      if (!reached_[c]) {
        ch = walked_[c];
        if (c % 2 == 0) acc.AddBoundaries<false>(extents_ + c * kGrid, 1);
        else acc.AddBoundaries<true>(extents_ + c * kGrid, 1);
        continue;
      }
      SamplerEdge& e = *reached_[c];
      ch.edge = &e;
      double x[kGrid + 1];
      const bool upright = e.slope == 0.0;
      if (upright) {
        x[0] = std::max(e.top_x, imaging_model::kSamplerMinX);
        x[1] = std::max(e.bottom_x, imaging_model::kSamplerMinX);
        ch.left = x[0];
      } else {
        for (int32_t j = 0; j <= kGrid; ++j) x[j] = LineX(e, static_cast<double>(base + j));
        ch.at = &e;
        ch.at_row = base + kGrid;
        ch.at_x = x[kGrid];
        ch.left = std::min(x[kGrid - 1], x[kGrid]);
      }
      if (c % 2 == 0) acc.AddEdgeBoundaries<false>(x, upright);
      else acc.AddEdgeBoundaries<true>(x, upright);
    }
    steps = walk_steps + static_cast<int64_t>(m - std::count(reached_, reached_ + m, nullptr)) * kGrid;
    return true;
  }

  // True when the m chains walked all have an extent on every sub-row of the row, each keeping one
  // direction, in pairs of opposite directions, and each chain's extents lie wholly left of the
  // next chain's (touching allowed) and a pair's right of the column of the pair before it. Then
  // every sub-row's extents stand in walking order and its runs are one per pair, from the
  // opener's start to the closer's end, with none overlapping: the runs' sum is their union.
  bool Separated(size_t m) const {
    if (m == 0 || m % 2 != 0) return false;
    for (int32_t k = 0; k < kGrid; ++k)
      if (counts_[k] != m) return false;
    const size_t cap = capacity();
    double prev_max = -HUGE_VAL;
    int32_t open_direction = 0;
    for (size_t c = 0; c < m; ++c) {
      const Extent* x = extents_ + c;
      const int32_t d = x->direction;
      double mn = HUGE_VAL, mx = -HUGE_VAL;
      bool same = true;
      for (int32_t k = 0; k < kGrid; ++k, x += cap) {
        mn = std::min(mn, std::min(x->lo, x->hi));
        mx = std::max(mx, std::max(x->lo, x->hi));
        same &= x->direction == d;
      }
      if (!same) return false;
      if (c % 2 == 0) {
        if (d == 0) return false;
        if (c > 0 && !(imaging_model::FloorSamplerX(mn) > imaging_model::FloorSamplerX(prev_max))) return false;
        open_direction = d;
      } else if (d != -open_direction) {
        return false;
      }
      if (!(prev_max <= mn)) return false;
      prev_max = mx;
    }
    return true;
  }

  // True when the extents already stand in order of their left ends and come in pairs of opposite
  // directions, each pair opening and closing one run: what a sub-row crossing contours that do
  // not overlap in it gives.
  static bool InOrderPairs(const Extent* x, size_t n) {
    if (n % 2 != 0) return false;
    bool ok = true;
    for (size_t i = 0; i < n; i += 2) {
      ok &= x[i].direction != 0 && x[i].direction + x[i + 1].direction == 0;
      ok &= !(x[i + 1].lo < x[i].lo);
      if (i + 2 < n) ok &= !(x[i + 2].lo < x[i + 1].lo);
    }
    return ok;
  }

  // Runs for extents InOrderPairs accepts: each pair's run, as Runs finds it.
  static void Pairs(const Extent* x, size_t n, int32_t right_limit, RowAccumulator& acc) {
    for (size_t i = 0; i < n; i += 2) {
      const int32_t a = imaging_model::FloorSamplerX(x[i].lo);
      if (a >= right_limit) break;
      acc.Emit(a, imaging_model::FloorSamplerX(std::max(x[i].hi, x[i + 1].hi)) + 1);
    }
    acc.EndSubRow();
  }

  // The runs of one sub-row's extents (ordered by their left ends) by the nonzero rule.
  static void Runs(const Extent* x, size_t n, int32_t right_limit, RowAccumulator& acc) {
    int32_t winding = 0;
    bool open = false;
    int32_t start = 0;
    double run_right = 0;
    for (size_t i = 0; i < n; ++i) {
      const Extent& e = x[i];
      const int32_t d = e.direction;
      if (!open) {
        const int32_t a = imaging_model::FloorSamplerX(e.lo);
        if (a >= right_limit) break;
        if (d == 0) {  // a contour that lies within one sub-row: it covers the columns it touches
          acc.Emit(a, imaging_model::FloorSamplerX(e.hi) + 1);
          continue;
        }
        winding += d;
        if (winding != 0) {
          open = true;
          start = a;
          run_right = e.hi;
        }
      } else {
        run_right = std::max(run_right, e.hi);
        winding += d;
        if (winding == 0) {
          open = false;
          acc.Emit(start, imaging_model::FloorSamplerX(run_right) + 1);
        }
      }
    }
    if (open) acc.Emit(start, imaging_model::FloorSamplerX(run_right) + 1);  // unbalanced chains: close at the last edge
    acc.EndSubRow();
  }

  SamplerEdge** heads_ = nullptr;
  Chain* active_ = nullptr;
  Extent* extents_ = nullptr;
  SamplerEdge** reached_ = nullptr;  // ApartRow: the single edge each chain follows, or null
  Chain* walked_ = nullptr;          // ApartRow: the chains it walked, as the walk leaves them
  size_t counts_[kGrid] = {};
  int32_t head_count_ = 0;
  int32_t next_head_ = 0;
  size_t active_count_ = 0;
};

void Pay(int64_t cost) {
  while (cost > 0) {
    const int64_t part = std::min<int64_t>(cost, INT32_MAX);
    cost -= part;
    velloria::ConsumeTimeSlice(static_cast<int32_t>(part));
  }
}

}  // namespace

void ScanConvertGlyph(TransientHeap& heap, const IntRect& rect, const Matrix& matrix, const GlyphPath& path,
                      uint8_t* out) {
  if (rect.Empty()) return;
  const int32_t width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
  const size_t row_bytes = static_cast<size_t>(width);
  std::memset(out, 0, row_bytes * static_cast<size_t>(height));
  const imaging_model::PathRange range = path.range();
  if (range.empty() || range[0].kind == imaging_model::kPathLine || range[0].kind == imaging_model::kPathCubic)
    return;

  TransientHeapMark mark(heap);
  const imaging_model::EdgeAdderParams params{matrix, nullptr, 1.0f, false};
  imaging_model::FilteringBezierSamplerEdgeAdder adder(heap, params, kGrid, rect);
  adder.AddPath(range);
  if (!adder.Finish()) return;
  const int32_t origin_x = adder.origin_x(), origin_y = adder.origin_y();
  GlyphSampler sampler(heap, adder.chain_heads(), adder.head_count());

  const int32_t left = (rect.x0 - origin_x) * kGrid;
  const int32_t right = (rect.x1 - origin_x) * kGrid;
  int32_t* diff = imaging_model::NewArray<int32_t>(heap, row_bytes + 2);
  std::memset(diff, 0, (row_bytes + 2) * sizeof(int32_t));

  for (int32_t y = rect.y0; y < rect.y1 && !sampler.Done(); ++y) {
    const int32_t base = (y - origin_y) * kGrid;
    if (sampler.IdleUntil(base + kGrid - 1)) continue;  // rows above the first chain stay empty
    RowAccumulator acc(diff, left, right);
    Pay(sampler.PixelRow(base, right, acc));
    if (acc.lo > acc.hi) continue;
    uint8_t* row = out + static_cast<size_t>(y - rect.y0) * row_bytes;
    int32_t sum = 0;
    for (int32_t i = acc.lo; i <= acc.hi; ++i) {
      sum += diff[i];
      diff[i] = 0;
      row[i] = static_cast<uint8_t>(sum >= kFull ? 255 : sum);
    }
    diff[acc.hi + 1] = 0;
  }
}

}  // namespace velloria::fonts
