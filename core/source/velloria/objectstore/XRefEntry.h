// One answer of a cross-reference lookup.
#pragma once

#include <cstdint>

namespace velloria::pdf::store {

struct XRefEntry {
  enum Kind : int32_t { kAbsent = 0, kFree = 1, kInUse = 2, kInObjectStream = 3 };

  int32_t kind = kAbsent;
  int32_t generation = 0;
  // kInUse: file offset of the object (header offset included).
  // kInObjectStream: object stream number in the high half, index in the low half.
  int64_t location = 0;

  static XRefEntry InUse(int64_t offset, int32_t gen) { return {kInUse, gen, offset}; }
  static XRefEntry Free() { return {kFree, 0, 0}; }
  static XRefEntry InObjectStream(int32_t stream, int32_t index) {
    return {kInObjectStream, 0,
            static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(stream)) << 32) |
                                 static_cast<uint32_t>(index))};
  }
  int32_t ObjectStreamNumber() const { return static_cast<int32_t>(static_cast<uint64_t>(location) >> 32); }
  int32_t ObjectStreamIndex() const { return static_cast<int32_t>(static_cast<uint64_t>(location) & 0xffffffffu); }
};

}  // namespace velloria::pdf::store
