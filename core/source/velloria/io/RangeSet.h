// An ordered set of byte ranges [start, end), passed to progressive stores as a fetch hint.
#pragma once

#include <cstdint>
#include <map>

namespace velloria::data_io {

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
};

class RangeSet {
 public:
  RangeSet(uint64_t start, uint64_t end) { Insert({start, end}); }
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
