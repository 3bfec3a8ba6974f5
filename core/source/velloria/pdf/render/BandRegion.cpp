/*
 * Builds a region from spans and bands added in ascending order, using the same scheme on both
 * axes. An empty stretch only sets a pending flag; the next non-empty piece turns it into a stored
 * gap, so leading and trailing gaps are never stored.
 */
#include "velloria/pdf/render/BandRegion.h"

#include <algorithm>

namespace velloria::imaging_model {

void SpanList::Append(int32_t x0, int32_t x1, int32_t value) { spans_.push_back(Span{x0, x1, value}); }

void SpanList::AddSpan(int32_t x0, int32_t x1, int32_t value) {
  if (value == 0) {
    // Gaps before the first span are never stored.
    if (!spans_.empty() && !pendingGap_) pendingGap_ = true;
    return;
  }
  // The gap's extent comes from its neighbours, not from the call that reported it: [0, 5) and [8,
  // 10) store a zero span [5, 8) between them.
  if (!spans_.empty() && pendingGap_) {
    Append(spans_.back().x1, x0, 0);
    Append(x0, x1, value);
    pendingGap_ = false;
  } else if (!spans_.empty() && spans_.back().value == value) {
    spans_.back().x1 = x1;
  } else {
    Append(x0, x1, value);
  }
}

bool SpanList::HasArea() const {
  return std::any_of(spans_.begin(), spans_.end(), [](const Span& s) { return s.x0 != s.x1 && s.value != 0; });
}

BandRegion::BandRegion(const IntRect& r) {
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
  bounds_ = r;
  SpanList list;
  list.AddSpan(r.x0, r.x1, 1);
  AddBand(r.y0, r.y1, list);
}

void BandRegion::AppendBand(int32_t y0, int32_t y1, const SpanList& list) {
  bands_.push_back(Band{y0, y1, list, list.pendingGap()});
}

void BandRegion::AddBand(int32_t y0, int32_t y1, const SpanList& list) {
  if (!list.HasArea()) {
    if (!bands_.empty() && !pendingGap_) pendingGap_ = true;
    return;
  }
  if (bands_.empty()) {
    AppendBand(y0, y1, list);
    return;
  }
  if (pendingGap_) {
    AppendBand(bands_.back().y1, y0, SpanList());
    AppendBand(y0, y1, list);
    pendingGap_ = false;
    return;
  }
  Band& last = bands_.back();
  if (last.pendingGap == list.pendingGap() && last.spans.spans() == list.spans()) {
    last.y1 = y1;
    return;
  }
  AppendBand(y0, y1, list);
}

const Band* BandRegion::BandOfRow(int32_t y) const {
  // Finds the first band ending after `y`, which needs the bands in ascending order. A row inside
  // a stored gap returns that band, with no spans, rather than null.
  auto it = std::upper_bound(bands_.begin(), bands_.end(), y, [](int32_t v, const Band& b) { return v < b.y1; });
  if (it == bands_.end() || y < it->y0) return nullptr;
  return &*it;
}

}  // namespace velloria::imaging_model
