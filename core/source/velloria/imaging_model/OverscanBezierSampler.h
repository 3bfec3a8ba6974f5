// The samplers of the super-sampling painter: they keep the active edge chains ordered by their
// span on the current sub-row and turn the spans into crossing lists (ascending sub-pixel columns,
// ended by INT_MAX; [c0, c1), [c2, c3), ... covered). The overscan sampler covers every sub-pixel
// column an edge touches within the sub-row and fills by the nonzero or even-odd rule; the
// thin-stroke sampler covers only the columns the visible edges pass through.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/EdgeAdder.h"

namespace velloria::imaging_model {

template <bool Thin>
class OverscanSamplerImpl {
 public:
  // half_open (fills only): a sub-pixel row or column that an edge meets only on its top or left
  // boundary is not covered, so a shape ending on a pixel boundary stays off the next pixel;
  // otherwise every sub-pixel an edge touches counts.
  OverscanSamplerImpl(TransientHeap& heap, SamplerEdge* heads, int32_t head_count, bool half_open = false);

  // Moves the active chains to sub-row s (s never decreases).
  void AdvanceTo(int32_t s);
  // The crossing list of sub-row s (after AdvanceTo(s)); building stops at right_limit.
  void BuildSpans(int32_t s, ArenaVector<int32_t>& list, bool even_odd, int32_t right_limit) const;
  // AdvanceTo and BuildSpans for the `count` sub-rows from `first` on, list k taking sub-row
  // first + k (a pixel row at a time, without a call per sub-row).
  void BuildRowSpans(int32_t first, int32_t count, ArenaVector<int32_t>* lists, bool even_odd, int32_t right_limit);

  // e's span on the band [s, s + 1), widened by the span of its chain predecessor p (if any;
  // the thin-stroke sampler ignores a hidden predecessor). Raises code 2 for an x below -2^31.
  static void AdvanceEdge(SamplerEdge& e, int32_t s, const SamplerEdge* p);
  // True when edge e is ordered after edge x in the active list.
  static bool Follows(const SamplerEdge& x, const SamplerEdge& e);

  const ArenaVector<SamplerEdge*>& active() const { return active_; }

 private:
  // The bodies of AdvanceTo and BuildSpans and their steps, inlined into the row loop (these are
  // called only from the sampler's own file).
  [[gnu::always_inline]] inline void AdvanceRow(int32_t s);
  [[gnu::always_inline]] inline void BuildRow(int32_t s, ArenaVector<int32_t>& list, bool even_odd,
                                              int32_t right_limit) const;
  // Moves every active chain to sub-row s, compacting the list; returns its new length.
  template <bool HalfOpen>
  [[gnu::always_inline]] inline size_t AdvanceChains(int32_t s);
  void BuildThinSpans(int32_t s, ArenaVector<int32_t>& list, int32_t right_limit) const;
  int32_t RunEnd(int32_t start, double x) const;
  template <bool EvenOdd>
  [[gnu::always_inline]] inline void BuildFillSpans(int32_t s, ArenaVector<int32_t>& list, int32_t right_limit) const;

  // Charges the time budget for the active edges of a sub-row, or adds the charge to the pending
  // sum while BuildRowSpans runs.
  [[gnu::always_inline]] inline void Charge() const;
  void PayDeferred();

  bool half_open_ = false;
  bool deferred_ = false;
  mutable int64_t pending_cost_ = 0;
  SamplerEdge** heads_;
  int32_t head_count_ = 0;
  int32_t next_head_ = 0;
  int32_t last_row_ = INT32_MIN;
  int32_t current_row_ = INT32_MIN;
  ArenaVector<SamplerEdge*> active_;
};

extern template class OverscanSamplerImpl<false>;
extern template class OverscanSamplerImpl<true>;
using OverscanBezierSampler = OverscanSamplerImpl<false>;
using ThinStrokeBezierSampler = OverscanSamplerImpl<true>;

}  // namespace velloria::imaging_model
