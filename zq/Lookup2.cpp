/*
 * Hashes bytes twelve at a time: each block is added to three running words, which mix then stirs,
 * and the last 0 to 11 bytes join the total length in a final round. The bytes are taken as
 * little-endian on either kind of machine, so the result does not depend on the host.
 */
#include "zq/Lookup2.h"

#include <bit>
#include <cstring>

namespace vqt {
namespace {

using lookup2detail::mix;

// Four bytes read little-endian.
inline uint32_t le32(const uint8_t* k) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    // Copied rather than read through a cast pointer, since k may have any alignment.
    std::memcpy(&v, k, sizeof v);
    return v;
  } else {
    return uint32_t{k[0]} | uint32_t{k[1]} << 8 | uint32_t{k[2]} << 16 | uint32_t{k[3]} << 24;
  }
}

}  // namespace

uint32_t lookup2(const void* data, size_t length, uint32_t initval) {
  const uint8_t* k = static_cast<const uint8_t*>(data);
  uint32_t a = 0x9E3779B9u, b = 0x9E3779B9u, c = initval;
  size_t len = length;
  while (len >= 12) {
    a += le32(k);
    b += le32(k + 4);
    c += le32(k + 8);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }
  // The full length, not the rest: thirteen bytes leave len at 1 but add 13 here.
  c += static_cast<uint32_t>(length);
  switch (len) {  // every case falls through
    case 11: c += uint32_t{k[10]} << 24; [[fallthrough]];
    case 10: c += uint32_t{k[9]} << 16; [[fallthrough]];
    case 9: c += uint32_t{k[8]} << 8; [[fallthrough]];
    // the first byte of c is reserved for the length
    case 8: b += uint32_t{k[7]} << 24; [[fallthrough]];
    case 7: b += uint32_t{k[6]} << 16; [[fallthrough]];
    case 6: b += uint32_t{k[5]} << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t{k[3]} << 24; [[fallthrough]];
    case 3: a += uint32_t{k[2]} << 16; [[fallthrough]];
    case 2: a += uint32_t{k[1]} << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  mix(a, b, c);
  return c;
}

}  // namespace vqt
