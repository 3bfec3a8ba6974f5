// Hexadecimal text for test vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mira::testkit {

// "00ff10" -> {0x00, 0xff, 0x10}; a trailing odd digit is ignored.
inline std::vector<uint8_t> Hex(std::string_view h) {
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
  };
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(nibble(h[i]) << 4 | nibble(h[i + 1])));
  return out;
}

// Lower-case hexadecimal text of the bytes.
inline std::string ToHex(std::span<const uint8_t> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t v : b) s += {kDigits[v >> 4], kDigits[v & 15]};
  return s;
}
inline std::string ToHex(const uint8_t* p, size_t n) { return ToHex(std::span<const uint8_t>(p, n)); }

}  // namespace mira::testkit
