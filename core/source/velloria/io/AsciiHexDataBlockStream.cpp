/*
 * Turns hexadecimal text into bytes by looking up each input byte in a table built at compile
 * time, which yields a digit value, a skip or an end mark. The first digit of a pair waits in a
 * member, so pairs may be split by white space, input blocks or calls.
 */
#include "velloria/io/AsciiHexDataBlockStream.h"

#include <array>

namespace velloria::data_io {

namespace {

// Both marks lie above 15, so they can't be mistaken for a digit's value.
constexpr uint8_t kSkip = 16;
constexpr uint8_t kEnd = 17;

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kEnd;
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 6; ++c) t['A' + c] = t['a' + c] = static_cast<uint8_t>(10 + c);
  for (int c : {0, 9, 10, 12, 13, 32}) t[c] = kSkip;
  return t;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

}  // namespace

size_t AsciiHexDataBlockStream::Decode(uint8_t* dst, size_t capacity) {
  size_t out = 0;
  while (out < capacity) {
    if (in_ == in_end_ && !FetchInput()) break;
    uint8_t v = kClasses[*in_++];
    if (v == kSkip) continue;
    if (v == kEnd) {
      in_ = in_end_;
      exhausted_ = true;
      break;
    }
    if (high_ == kNone) {
      high_ = v;
    } else {
      dst[out++] = static_cast<uint8_t>(high_ << 4 | v);
      high_ = kNone;
    }
  }
  // A lone final 7 becomes 0x70.
  if (exhausted_ && high_ != kNone && out < capacity) {
    dst[out++] = static_cast<uint8_t>(high_ << 4);
    high_ = kNone;
  }
  return out;
}

}  // namespace velloria::data_io
