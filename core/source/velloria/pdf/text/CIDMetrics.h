// Widths and vertical metrics of a CIDFont from /DW, /W, /DW2 and /W2. Ranges are stored as
// ranges (a later entry replaces the part of earlier ones it covers; neighbours of one value are
// joined), in arrays sorted by their first CID, so memory grows with the number of entries in the
// arrays, never with the number of CIDs they span.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "velloria/objectstore/Object.h"

namespace velloria::pdf::text {

struct VerticalMetrics {
  float w1y = 0;  // vertical advance
  float vx = 0;   // origin
  float vy = 0;
};

class CIDMetrics {
 public:
  CIDMetrics() = default;
  // Reads the CIDFont dictionary's metrics; engine error 2 for malformed entries.
  explicit CIDMetrics(const store::Dictionary& cidFont);

  float defaultWidth() const { return dw_; }
  // The width of `cid` in text space (one em = 1.0): its /W entry, else DW.
  float Width(uint32_t cid) const;
  // The vertical metrics of `cid`: its /W2 entry, else w1y and vy of DW2 and vx half the width.
  VerticalMetrics Vertical(uint32_t cid) const;
  size_t widthRangeCount() const { return widths_.size(); }
  size_t verticalRangeCount() const { return vertical_.size(); }

  void SetWidth(uint32_t first, uint32_t last, float width);
  void SetVertical(uint32_t first, uint32_t last, const VerticalMetrics& v);

 private:
  template <class T>
  struct Span {
    uint32_t first;
    uint32_t last;
    T value;
  };
  // Ranges that may overlap, keyed by first CID while they are being resolved.
  template <class T>
  using RangeMap = std::map<uint32_t, Span<T>>;
  template <class T>
  static void Assign(RangeMap<T>& m, uint32_t first, uint32_t last, const T& value);
  template <class T>
  static void Flatten(const RangeMap<T>& m, std::vector<Span<T>>& out);
  template <class T>
  static void Append(std::vector<Span<T>>& out, const Span<T>& span);
  template <class T>
  static void Replace(std::vector<Span<T>>& spans, uint32_t first, uint32_t last, const T& value);
  // The spans of `entries` as read from the font, where overlapping entries resolve to the first
  // (firstWins) or the last one listed.
  template <class T>
  static void Resolve(const std::vector<Span<T>>& entries, bool firstWins, std::vector<Span<T>>& out);
  template <class T>
  static const T* Find(const std::vector<Span<T>>& spans, uint32_t cid);

  float dw_ = 1.0f;
  float dw2Vy_ = 0.88f;
  float dw2W1y_ = -1.0f;
  std::vector<Span<float>> widths_;  // sorted by first CID; spans never overlap
  std::vector<Span<VerticalMetrics>> vertical_;
};

}  // namespace velloria::pdf::text
