/*
 * Turns base-85 text into bytes, pulling input through FetchInput and collecting digits until a
 * group of five is whole. The pending digits and their count outlast a call, so a group may
 * straddle input blocks or two Decode calls. Once the data has ended, a shorter last group is
 * padded and gives one byte fewer than its digits.
 */
#include "velloria/io/AS85DataBlockStream.h"

#include "velloria/runtime/Error.h"

namespace velloria::data_io {

namespace {

// The value of `n` digits padded to a group as (value + 1) * 85^(5 - n); raises for values beyond
// 32 bits.
uint32_t GroupValue(const uint8_t* d, int n) {
  // 64 bits are needed because 85^5 is 4437053125, above the 32-bit range. The added 1 offsets the
  // truncation of a short group: digits 20, 75 give 1776 * 85^3 = 1090686000, whose top byte is
  // 65; with 1775 it would be 64.
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 85 + d[i];
  if (n < 5) {
    v += 1;
    for (int i = n; i < 5; ++i) v *= 85;
  }
  if (v > UINT32_MAX) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return static_cast<uint32_t>(v);
}

}  // namespace

size_t AS85DataBlockStream::Decode(uint8_t* dst, size_t capacity) {
  size_t out = 0;
  // A group or a 'z' writes four bytes at once, so decoding stops while up to three bytes of room
  // remain.
  while (capacity - out >= 4) {
    if (in_ == in_end_ && !FetchInput()) break;
    uint8_t c = *in_++;
    if (c >= '!' && c <= 'u') {
      digits_[count_++] = static_cast<uint8_t>(c - '!');
      if (count_ == 5) {
        uint32_t v = GroupValue(digits_, 5);
        dst[out++] = static_cast<uint8_t>(v >> 24);
        dst[out++] = static_cast<uint8_t>(v >> 16);
        dst[out++] = static_cast<uint8_t>(v >> 8);
        dst[out++] = static_cast<uint8_t>(v);
        count_ = 0;
      }
    } else if (c == 'z') {
      if (count_ != 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      for (int i = 0; i < 4; ++i) dst[out++] = 0;
    } else if (c == ' ' || (c >= 8 && c <= 13)) {
      continue;
    } else {
      // '~' or a byte outside the alphabet: the data ends here.
      in_ = in_end_;
      exhausted_ = true;
      break;
    }
  }
  if (exhausted_ && count_ > 0) {
    if (count_ >= 2) {
      uint32_t v = GroupValue(digits_, count_);
      for (int i = 0; i < count_ - 1; ++i) dst[out++] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    count_ = 0;
  }
  return out;
}

}  // namespace velloria::data_io
