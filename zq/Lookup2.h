// Bob Jenkins' 1996 lookup2 hash (golden-ratio start, 12-byte blocks read little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vqt {

uint32_t lookup2(const void* data, size_t length, uint32_t initval);

namespace lookup2detail {
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}
}  // namespace lookup2detail

// lookup2 of the eight bytes of a 64-bit number read little-endian, with initial value 0: the
// same hash as lookup2(&n, 8, 0) on a little-endian machine, without the byte loop.
inline uint32_t lookup2Of64(uint64_t n) {
  uint32_t a = 0x9E3779B9u + static_cast<uint32_t>(n);
  uint32_t b = 0x9E3779B9u + static_cast<uint32_t>(n >> 32);
  uint32_t c = 8;
  lookup2detail::mix(a, b, c);
  return c;
}

}  // namespace vqt
