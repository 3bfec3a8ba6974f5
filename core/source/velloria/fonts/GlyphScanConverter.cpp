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
constexpr double kMinX = -2147483520.0;   // the float just above -2^31

// Within the checked range the truncation, corrected by one where it rounded the wrong way, is
// floor exactly.
inline int32_t FloorI(double v) {
  if (!(v > -2147483000.0)) return INT32_MIN + 2;
  if (v >= 2147483000.0) return INT32_MAX - 2;
  const int32_t t = static_cast<int32_t>(v);
  return t - (v < static_cast<double>(t) ? 1 : 0);
}

// e's extent on the sub-row band [s, s + 1), widened by the extent of its chain predecessor p.
inline void AdvanceSpan(SamplerEdge& e, double y, const SamplerEdge* p) {
  double lo, hi;
  if (e.slope == 0.0) {
    lo = std::max(e.top_x, kMinX);
    hi = std::max(e.bottom_x, kMinX);
  } else {
    const double xr = e.ref_x + e.slope * (y - e.ref_y);
    if (xr < kMinX || std::isnan(xr)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "edge out of range");
    const double a = e.top_y > y ? e.top_x : xr;
    const double b = e.bottom_y > y + 1.0 ? e.ref_x + e.slope * (y + 1.0 - e.ref_y) : e.bottom_x;
    lo = std::min(a, b);
    hi = std::max(a, b);
  }
  if (p) {
    lo = std::min(lo, p->span_min);
    hi = std::max(hi, p->span_max);
  }
  e.span_min = lo;
  e.span_max = hi;
}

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
  // Pixel indices (from the row's left) the row's runs reached; lo > hi when none.
  int32_t lo = INT32_MAX, hi = INT32_MIN;

 private:
  void Add(int32_t a, int32_t b) {
    const int32_t s = std::max(a, left_);
    const int32_t e = std::min(b, right_);
    if (s >= e) return;
    const uint32_t so = static_cast<uint32_t>(s - left_), eo = static_cast<uint32_t>(e - left_);
    const uint32_t ps = so / kGrid, pe = (eo - 1) / kGrid;
    if (ps == pe) {
      const int32_t v = static_cast<int32_t>(eo - so);
      diff_[ps] += v;
      diff_[ps + 1] -= v;
    } else {
      const int32_t head = static_cast<int32_t>(kGrid - so % kGrid);
      const int32_t tail = static_cast<int32_t>(eo - pe * kGrid);
      diff_[ps] += head;
      diff_[ps + 1] += kGrid - head;
      diff_[pe] += tail - kGrid;
      diff_[pe + 1] -= tail;
    }
    lo = std::min(lo, static_cast<int32_t>(ps));
    hi = std::max(hi, static_cast<int32_t>(pe));
  }

  int32_t* diff_;
  int32_t left_, right_;
  bool pending_ = false;
  int32_t pa_ = 0, pb_ = 0;
};

// The active chains of the outline, ordered by their extent on the current sub-row, and the runs
// they cover there by the overscan rule.
class GlyphSampler {
 public:
  GlyphSampler(TransientHeap& heap, SamplerEdge* chain_heads, int32_t head_count) {
    const size_t room = head_count > 0 ? static_cast<size_t>(head_count) : 1;
    heads_ = imaging_model::NewArray<SamplerEdge*>(heap, room);
    active_ = imaging_model::NewArray<SamplerEdge*>(heap, room);
    int32_t n = 0;
    for (SamplerEdge* h = chain_heads; h && n < head_count; h = h->next)
      if (h->is_head) heads_[n++] = h;
    head_count_ = n;
    std::sort(heads_, heads_ + n, [](const SamplerEdge* a, const SamplerEdge* b) { return a->top_y < b->top_y; });
  }

  // True when no chain is active and none starts before sub-row s + 1.
  bool IdleUntil(int32_t s) const {
    return active_count_ == 0 && (next_head_ >= head_count_ || heads_[next_head_]->top_y >= s + 1.0);
  }
  bool Done() const { return active_count_ == 0 && next_head_ >= head_count_; }

  // Moves the chains to sub-row s and emits its runs (stopping at right_limit) into `acc`; returns
  // the time-budget charge of the sub-row.
  template <bool EvenOdd>
  int64_t SubRow(int32_t s, int32_t right_limit, RowAccumulator& acc) {
    const double y = s;
    const double y1 = y + 1.0;
    while (next_head_ < head_count_ && heads_[next_head_]->top_y < y1) active_[active_count_++] = heads_[next_head_++];
    int64_t cost = Charge();

    size_t w = 0;
    for (size_t i = 0; i < active_count_; ++i) {
      SamplerEdge* cur = active_[i];
      while (cur->bottom_y < y && cur->chain) cur = cur->chain;
      if (cur->bottom_y < y) continue;  // the chain has ended
      if (cur->top_y >= y1) {           // a chain that resumes further down
        active_[w++] = cur;
        continue;
      }
      AdvanceSpan(*cur, y, nullptr);
      while (cur->bottom_y < y1 && cur->chain && cur->chain->top_y < y1) {
        SamplerEdge* prev = cur;
        cur = cur->chain;
        AdvanceSpan(*cur, y, prev);
      }
      active_[w++] = cur;
    }
    active_count_ = w;
    // Kept ordered by span (insertion sort: the order changes little from sub-row to sub-row).
    SamplerEdge** a = active_;
    for (size_t i = 1; i < w; ++i) {
      SamplerEdge* e = a[i];
      size_t j = i;
      while (j > 0 && e->span_min < a[j - 1]->span_min) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = e;
    }
    cost += Charge();

    auto inside = [](int32_t wn) {
      if constexpr (EvenOdd) return (wn & 1) != 0;
      else return wn != 0;
    };
    int32_t winding = 0;
    bool open = false;
    int32_t start = 0;
    double run_right = 0;
    for (size_t i = 0; i < w; ++i) {
      const SamplerEdge& e = *a[i];
      if (e.top_y >= y1) continue;
      const int32_t d = e.direction;
      if (!open) {
        const int32_t x = FloorI(e.span_min);
        if (x >= right_limit) break;
        if (d == 0) {  // a contour that lies within one sub-row: it covers the columns it touches
          acc.Emit(x, FloorI(e.span_max) + 1);
          continue;
        }
        winding += EvenOdd ? 1 : d;
        if (inside(winding)) {
          open = true;
          start = x;
          run_right = e.span_max;
        }
      } else {
        run_right = std::max(run_right, e.span_max);
        if (d != 0) winding += EvenOdd ? 1 : d;
        if (!inside(winding)) {
          open = false;
          acc.Emit(start, FloorI(run_right) + 1);
        }
      }
    }
    if (open) acc.Emit(start, FloorI(run_right) + 1);  // unbalanced chains: close at the last edge
    acc.EndSubRow();
    return cost;
  }

 private:
  // Each active edge costs 100 units.
  int64_t Charge() const {
    return active_count_ ? static_cast<int64_t>(std::min<size_t>(active_count_, 20000)) * 100 : 0;
  }

  SamplerEdge** heads_ = nullptr;
  SamplerEdge** active_ = nullptr;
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
    int64_t cost = 0;
    for (int32_t k = 0; k < kGrid; ++k) cost += sampler.SubRow<false>(base + k, right, acc);
    Pay(cost);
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
