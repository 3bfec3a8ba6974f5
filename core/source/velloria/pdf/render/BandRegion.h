// A set of device pixels stored as horizontal bands: each band is a run of rows [y0, y1) sharing
// one list of spans [x0, x1) with a value. Identical neighbouring bands are merged and vertical
// gaps are stored as empty bands, so a reader finds the band of a row and walks its spans.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/imaging_model/Raster.h"

namespace velloria::imaging_model {

struct Span {
  int32_t x0 = 0, x1 = 0;  // columns x0 <= x < x1
  int32_t value = 0;       // 0 outside, non-zero inside
  bool operator==(const Span&) const = default;
};

class SpanList {
 public:
  SpanList() = default;
  // A copy holds the same spans; the pending gap is not copied.
  SpanList(const SpanList& other) : spans_(other.spans_) {}
  SpanList& operator=(const SpanList& other) {
    spans_ = other.spans_;
    pendingGap_ = false;
    return *this;
  }

  // `AddSpan`: spans are added left to right and contiguously. A value of 0 is a gap: it is kept
  // only between two spans; equal neighbouring values merge.
  void AddSpan(int32_t x0, int32_t x1, int32_t value);
  // `Append`: one span record as given.
  void Append(int32_t x0, int32_t x1, int32_t value);

  const std::vector<Span>& spans() const { return spans_; }
  bool pendingGap() const { return pendingGap_; }
  // True when some span has width and a non-zero value.
  bool HasArea() const;

 private:
  std::vector<Span> spans_;
  bool pendingGap_ = false;
};

struct Band {
  int32_t y0 = 0, y1 = 0;  // rows y0 <= y < y1
  SpanList spans;
  bool pendingGap = false;  // the list's pending-gap byte when the band was stored
};

class BandRegion {
 public:
  // The region of one rectangle; an empty rectangle gives an empty region with zero bounds.
  explicit BandRegion(const IntRect& rect);

  // `AddBand`: bands are added top to bottom. A band without area is a gap, stored only between
  // two bands; a band equal to the last one extends it.
  void AddBand(int32_t y0, int32_t y1, const SpanList& list);
  // `AppendBand`: one band record as given.
  void AppendBand(int32_t y0, int32_t y1, const SpanList& list);

  const IntRect& bounds() const { return bounds_; }
  const std::vector<Band>& bands() const { return bands_; }
  // The band holding row y, or null.
  const Band* BandOfRow(int32_t y) const;

 private:
  IntRect bounds_{0, 0, 0, 0};
  std::vector<Band> bands_;
  bool pendingGap_ = false;
};

}  // namespace velloria::imaging_model
