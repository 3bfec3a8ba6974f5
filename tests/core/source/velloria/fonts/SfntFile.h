// The table directory of a TrueType font file, for tests that write their own fonts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velloria::fonts::testing {

// A font file of version 1.0 holding `tables` (tag to data, in the order of the tags), each table
// padded to four bytes, with checksums of 0.
inline std::vector<uint8_t> SfntFile(const std::map<std::string, std::vector<uint8_t>>& tables) {
  auto put = [](std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  };
  std::vector<uint8_t> out;
  put(out, 0x10000, 4), put(out, uint16_t(tables.size()), 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2);
  const uint32_t offset = uint32_t(12 + 16 * tables.size());
  std::vector<uint8_t> body;
  for (const auto& [tag, data] : tables) {
    for (char ch : tag) out.push_back(uint8_t(ch));
    put(out, 0, 4), put(out, offset + uint32_t(body.size()), 4), put(out, uint32_t(data.size()), 4);
    body.insert(body.end(), data.begin(), data.end());
    while (body.size() % 4) body.push_back(0);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace velloria::fonts::testing
