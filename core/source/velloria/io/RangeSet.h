// An ordered set of byte ranges [start, end), passed to progressive stores as a fetch hint.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

namespace velloria::data_io {

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
};

class RangeSet {
 public:
  RangeSet() = default;
  RangeSet(uint64_t start, uint64_t end) { Insert({start, end}); }
  // Adds [start, end), merging it with every stored range it overlaps or touches, so that the set
  // holds disjoint ranges that do not touch. An empty range adds nothing.
  void Add(uint64_t start, uint64_t end) {
    if (start >= end) return;
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin()) {
      auto before = std::prev(it);
      if (before->second.end >= start) {
        if (before->second.end >= end) return;
        start = before->first;
        ranges_.erase(before);
      }
    }
    for (it = ranges_.lower_bound(start); it != ranges_.end() && it->first <= end;) {
      if (it->second.end > end) end = it->second.end;
      it = ranges_.erase(it);
    }
    ranges_[start] = {start, end};
  }
  // A range whose start equals an existing one replaces it.
  void Insert(ByteRange r) { ranges_[r.start] = r; }
  void Clear() { ranges_.clear(); }
  size_t size() const { return ranges_.size(); }
  // Ranges in ascending order of start.
  const std::map<uint64_t, ByteRange>& ranges() const { return ranges_; }

 private:
  std::map<uint64_t, ByteRange> ranges_;
};

}  // namespace velloria::data_io
