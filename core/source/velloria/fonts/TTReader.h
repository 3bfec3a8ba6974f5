// Bounds-checked big-endian reads over font bytes; a short read throws velloria::error code 2.
#pragma once

#include <cstdint>
#include <span>

#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {

// Moves a cursor over bytes it does not own, which must outlive it; every read passes Need before
// the cursor moves, so a throwing read leaves the position unchanged.
class TTReader {
 public:
  explicit TTReader(std::span<const uint8_t> b, size_t pos = 0) : b_(b), pos_(pos) {}
  void Seek(size_t pos) { pos_ = pos; }
  size_t pos() const { return pos_; }
  size_t size() const { return b_.size(); }
  // Testing pos_ first keeps the unsigned subtraction from wrapping after Seek, which accepts
  // positions past the end.
  bool Has(size_t n) const { return pos_ <= b_.size() && b_.size() - pos_ >= n; }
  void Need(size_t n) const {
    if (!Has(n)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "truncated font table");
  }
  void Skip(size_t n) { Need(n); pos_ += n; }
  uint8_t U8() { Need(1); return b_[pos_++]; }
  int8_t S8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    Need(2);
    uint16_t v = static_cast<uint16_t>((b_[pos_] << 8) | b_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  // Bytes FF FE read as 65534 and become -2.
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    Need(4);
    // Widening before the shift keeps a first byte of 0x80 or more out of a signed int's sign bit.
    uint32_t v = (uint32_t(b_[pos_]) << 24) | (uint32_t(b_[pos_ + 1]) << 16) | (uint32_t(b_[pos_ + 2]) << 8) |
                 uint32_t(b_[pos_ + 3]);
    pos_ += 4;
    return v;
  }
  // Returns a view, not a copy; a zero length still throws if the cursor is past the end.
  std::span<const uint8_t> Bytes(size_t n) {
    Need(n);
    auto s = b_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const uint8_t> b_;
  size_t pos_;
};

}  // namespace velloria::fonts::parsers
