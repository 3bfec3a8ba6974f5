#include "velloria/imaging_model/OverscanBezierSampler.h"

#include <algorithm>
#include <cmath>

#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {
// floor of a sampler coordinate is FloorSamplerX (EdgeAdder.h); its ceiling, likewise exact:
inline int32_t CeilI(double v) {
  if (!(v > -2147483000.0)) return INT32_MIN + 2;
  if (v >= 2147483000.0) return INT32_MAX - 2;
  const int32_t t = static_cast<int32_t>(v);
  return t + (v > static_cast<double>(t) ? 1 : 0);
}

// Appends [a, b) to a crossing list under construction, merging with the last span when they
// touch or overlap.
inline void Emit(ArenaVector<int32_t>& list, int32_t a, int32_t b) {
  if (!list.empty() && a <= list.back()) {
    if (b > list.back()) list.back() = b;
    return;
  }
  list.PushBack(a);
  list.PushBack(b);
}
}  // namespace

template <bool Thin>
OverscanSamplerImpl<Thin>::OverscanSamplerImpl(TransientHeap& heap, SamplerEdge* heads, int32_t head_count,
                                               bool half_open)
    : half_open_(!Thin && half_open), active_(&heap, 16) {
  heads_ = NewArray<SamplerEdge*>(heap, head_count > 0 ? static_cast<size_t>(head_count) : 1);
  int32_t n = 0;
  for (SamplerEdge* h = heads; h && n < head_count; h = h->next)
    if (h->is_head) heads_[n++] = h;
  head_count_ = n;
  std::sort(heads_, heads_ + n, [](const SamplerEdge* a, const SamplerEdge* b) { return a->top_y < b->top_y; });
}

namespace {
// The body of AdvanceEdge, inlined into the row step.
template <bool Thin>
inline void AdvanceSpan(SamplerEdge& e, int32_t s, const SamplerEdge* p) {
  double lo, hi;
  e.span_changed = 0;  // set again below when the neighbour widens the span
  if (e.slope == 0.0) {
    lo = std::max(e.top_x, kSamplerMinX);
    hi = std::max(e.bottom_x, kSamplerMinX);
  } else {
    const double y = s;
    const double xr = e.ref_x + e.slope * (y - e.ref_y);
    if (xr < kSamplerMinX || std::isnan(xr)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "edge out of range");
    const double a = e.top_y > y ? e.top_x : xr;
    const double b = e.bottom_y > y + 1.0 ? e.ref_x + e.slope * (y + 1.0 - e.ref_y) : e.bottom_x;
    lo = std::min(a, b);
    hi = std::max(a, b);
  }
  if (p && !(Thin && p->hidden)) {
    if (p->span_min < lo || p->span_max > hi) e.span_changed = 1;
    lo = std::min(lo, p->span_min);
    hi = std::max(hi, p->span_max);
  }
  e.span_min = lo;
  e.span_max = hi;
}
}  // namespace

template <bool Thin>
void OverscanSamplerImpl<Thin>::AdvanceEdge(SamplerEdge& e, int32_t s, const SamplerEdge* p) {
  AdvanceSpan<Thin>(e, s, p);
}

template <bool Thin>
bool OverscanSamplerImpl<Thin>::Follows(const SamplerEdge& x, const SamplerEdge& e) {
  if constexpr (!Thin) {
    return x.span_min < e.span_min;
  } else {
    if (x.span_min != e.span_min) return x.span_min < e.span_min;
    if (x.span_max != e.span_max) return x.span_max < e.span_max;
    if (e.hidden != x.hidden) return e.hidden;
    return e.order > x.order;
  }
}

template <bool Thin>
template <bool HalfOpen>
size_t OverscanSamplerImpl<Thin>::AdvanceChains(int32_t s) {
  const double y = s;
  const double y1 = y + 1.0;
  size_t w = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    SamplerEdge* cur = active_[i];
    // Half-open: an edge ending exactly on the sub-row's top boundary covers nothing of it (a
    // shape ending on a row boundary does not reach into the row below), nor does a flat edge on
    // that boundary reached along its chain. A flat edge the chain starts with (a contour with no
    // height) still marks the sub-row it lies on.
    const SamplerEdge* const first = cur;
    auto ended = [&](const SamplerEdge* e) {
      if constexpr (HalfOpen) return e->bottom_y < y || (e->bottom_y == y && (e->top_y < y || e != first));
      else return e->bottom_y < y;
    };
    while (ended(cur) && cur->chain) cur = cur->chain;
    if (ended(cur)) continue;  // the chain has ended
    if (cur->top_y >= y1) {           // a chain that resumes further down
      active_[w++] = cur;
      continue;
    }
    AdvanceSpan<Thin>(*cur, s, nullptr);
    while (cur->bottom_y < y1 && cur->chain && cur->chain->top_y < y1) {
      SamplerEdge* prev = cur;
      cur = cur->chain;
      AdvanceSpan<Thin>(*cur, s, prev);
    }
    active_[w++] = cur;
  }
  return w;
}

template <bool Thin>
void OverscanSamplerImpl<Thin>::AdvanceRow(int32_t s) {
  if (s < current_row_) ThrowRuntimeError(kVellorRuntimeOperationErr, "rows out of order");
  current_row_ = s;
  // Chains whose top lies on this sub-row or above (floor(top) <= s) become active.
  while (next_head_ < head_count_ && heads_[next_head_]->top_y < static_cast<double>(s) + 1.0)
    active_.PushBack(heads_[next_head_++]);
  // Each active edge costs 100 units; charged once for the sub-row.
  Charge();
  const size_t w = half_open_ ? AdvanceChains<true>(s) : AdvanceChains<false>(s);
  active_.Resize(w);
  // Keep the list ordered by span (insertion sort: the order changes little from row to row).
  SamplerEdge** a = active_.data();
  for (size_t i = 1; i < w; ++i) {
    SamplerEdge* e = a[i];
    size_t j = i;
    while (j > 0 && !Follows(*a[j - 1], *e) && Follows(*e, *a[j - 1])) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = e;
  }
  last_row_ = s;
}

template <bool Thin>
void OverscanSamplerImpl<Thin>::BuildRow(int32_t s, ArenaVector<int32_t>& list, bool even_odd,
                                         int32_t right_limit) const {
  list.Clear();
  Charge();
  if constexpr (Thin) {
    (void)even_odd;
    BuildThinSpans(s, list, right_limit);
  } else if (even_odd) {
    BuildFillSpans<true>(s, list, right_limit);
  } else {
    BuildFillSpans<false>(s, list, right_limit);
  }
  list.PushBack(INT32_MAX);
}

template <bool Thin>
void OverscanSamplerImpl<Thin>::AdvanceTo(int32_t s) {
  AdvanceRow(s);
}

template <bool Thin>
void OverscanSamplerImpl<Thin>::BuildSpans(int32_t s, ArenaVector<int32_t>& list, bool even_odd,
                                           int32_t right_limit) const {
  BuildRow(s, list, even_odd, right_limit);
}

template <bool Thin>
void OverscanSamplerImpl<Thin>::BuildRowSpans(int32_t first, int32_t count, ArenaVector<int32_t>* lists,
                                              bool even_odd, int32_t right_limit) {
  // The sub-rows' charges are summed and paid once for the pixel row: the budget is one counter
  // shared by every engine thread, and an atomic update per sub-row costs more than the row itself.
  struct Deferral {
    bool& flag;
    explicit Deferral(bool& f) : flag(f) { flag = true; }
    ~Deferral() { flag = false; }
  };
  {
    Deferral deferral(deferred_);
    for (int32_t k = 0; k < count; ++k) {
      AdvanceRow(first + k);
      BuildRow(first + k, lists[k], even_odd, right_limit);
    }
  }
  PayDeferred();
}

template <bool Thin>
void OverscanSamplerImpl<Thin>::Charge() const {
  if (active_.empty()) return;
  const int32_t cost = static_cast<int32_t>(std::min<size_t>(active_.size(), 20000)) * 100;
  if (!deferred_) {
    velloria::ConsumeTimeSlice(cost);
    return;
  }
  pending_cost_ += cost;
}

template <bool Thin>
void OverscanSamplerImpl<Thin>::PayDeferred() {
  while (pending_cost_ > 0) {
    const int64_t part = std::min<int64_t>(pending_cost_, INT32_MAX);
    pending_cost_ -= part;
    velloria::ConsumeTimeSlice(static_cast<int32_t>(part));
  }
}

template <bool Thin>
void OverscanSamplerImpl<Thin>::BuildThinSpans(int32_t s, ArenaVector<int32_t>& list, int32_t right_limit) const {
  // Each visible edge covers the sub-pixel columns it passes through on the sub-row, trimmed by one
  // column at alternate ends (by its position in the list) where it only grazes a column, so that
  // neighbouring edges do not double the line's width. An edge widened by its neighbour, or one
  // that ends its chain on this sub-row, keeps its full extent.
  const double y1 = static_cast<double>(s) + 1.0;
  size_t position = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    const SamplerEdge& e = *active_[i];
    if (e.top_y >= y1) continue;
    ++position;  // the first edge is at an odd position
    if (e.hidden) continue;
    int32_t a = FloorSamplerX(e.span_min);
    if (a >= right_limit) break;
    int32_t b = CeilI(e.span_max);
    if (b <= a + 1) {
      b = a + 1;
    } else if (!e.span_changed) {
      const bool ends_here = !e.chain && std::floor(e.bottom_y) == static_cast<double>(s);
      const bool right_integer = e.span_max == std::floor(e.span_max);
      const bool left_fraction = e.span_min != std::floor(e.span_min);
      if (ends_here) {
        // keeps [a, b)
      } else if (position % 2 == 0 || right_integer) {
        if (left_fraction) ++a;
      } else {
        --b;
      }
    }
    Emit(list, a, b);
  }
}

// The end of a filled run reaching x: one past the column holding x; with half-open columns a run
// ending on a column boundary stops there, one with no width keeps the column it lies on.
template <bool Thin>
int32_t OverscanSamplerImpl<Thin>::RunEnd(int32_t start, double x) const {
  return half_open_ ? std::max(CeilI(x), start + 1) : FloorSamplerX(x) + 1;
}

template <bool Thin>
template <bool EvenOdd>
void OverscanSamplerImpl<Thin>::BuildFillSpans(int32_t s, ArenaVector<int32_t>& list, int32_t right_limit) const {
  const double y1 = static_cast<double>(s) + 1.0;
  auto inside = [](int32_t w) {
    if constexpr (EvenOdd) return (w & 1) != 0;
    else return w != 0;
  };
  int32_t winding = 0;
  bool open = false;
  int32_t start = 0;
  double run_right = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    const SamplerEdge& e = *active_[i];
    if (e.top_y >= y1) continue;
    const int32_t d = e.direction;
    if (!open) {
      const int32_t a = FloorSamplerX(e.span_min);
      if (a >= right_limit) break;
      if (d == 0) {
        // A contour that lies within one sub-row: it covers the columns it touches.
        Emit(list, a, FloorSamplerX(e.span_max) + 1);
        continue;
      }
      winding += EvenOdd ? 1 : d;
      if (inside(winding)) {
        open = true;
        start = a;
        run_right = e.span_max;
      }
    } else {
      run_right = std::max(run_right, e.span_max);
      if (d != 0) winding += EvenOdd ? 1 : d;
      if (!inside(winding)) {
        open = false;
        Emit(list, start, RunEnd(start, run_right));
      }
    }
  }
  if (open) Emit(list, start, RunEnd(start, run_right));  // unbalanced chains: close at the last edge
}

template class OverscanSamplerImpl<false>;
template class OverscanSamplerImpl<true>;

}  // namespace velloria::imaging_model
