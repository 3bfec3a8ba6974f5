// Builders for small JBIG2 streams and bit strings in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jbig2test {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(i >= 8 ? 0 : uint8_t(v >> (8 * i)));
}

// Packs a string of '0' and '1' (other characters ignored), most significant bit first, padding
// the last byte with 0 bits.
inline Bytes Bits(const std::string& s) {
  Bytes out;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

// One segment: header (short referred-to form when possible) followed by its data.
inline Bytes Segment(uint32_t number, uint8_t type, const std::vector<uint32_t>& refs, uint32_t page,
                     const Bytes& data, int64_t length = -1) {
  Bytes b;
  Put(b, number, 4);
  b.push_back(uint8_t(type | (page > 255 ? 0x40 : 0)));
  b.push_back(uint8_t(refs.size() << 5));
  int size = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
  for (uint32_t r : refs) Put(b, r, size);
  Put(b, page, page > 255 ? 4 : 1);
  Put(b, length >= 0 ? uint64_t(length) : data.size(), 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline Bytes PageInfo(uint32_t width, uint32_t height, uint8_t flags = 0, uint16_t striping = 0) {
  Bytes d;
  Put(d, width, 4);
  Put(d, height, 4);
  Put(d, 0, 8);
  d.push_back(flags);
  Put(d, striping, 2);
  return d;
}

inline Bytes RegionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op = 0) {
  Bytes d;
  Put(d, w, 4);
  Put(d, h, 4);
  Put(d, x, 4);
  Put(d, y, 4);
  d.push_back(op);
  return d;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace jbig2test
