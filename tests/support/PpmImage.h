// A picture in the binary PPM form (P6, eight bits a sample) as `pdftoppm` and `mutool draw` write
// it: its size and its bytes, and the red, green and blue of a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchDir.h"

namespace mira::testkit {

struct Ppm {
  int w = 0, h = 0;
  std::string bytes;
  size_t offset = 0;  // where the pixels begin
  // The red, green and blue bytes of the pixel at (x, y).
  const uint8_t* px(int x, int y) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + offset + (size_t(y) * w + x) * 3;
  }
  // Every pixel's red, green and blue bytes, row by row.
  std::vector<uint8_t> Pixels() const {
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
    return std::vector<uint8_t>(begin, begin + size_t(w) * size_t(h) * 3);
  }
};

// The picture in the file; one of width 0 when the file is not a whole P6 picture of eight bits a
// sample.
inline Ppm ReadPpm(const std::filesystem::path& path) {
  Ppm p;
  p.bytes = ReadFileBytes(path);
  int maxval = 0, consumed = 0;
  if (std::sscanf(p.bytes.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxval, &consumed) != 3 || maxval != 255 || p.w <= 0 ||
      p.h <= 0)
    return {};
  p.offset = static_cast<size_t>(consumed) + 1;
  if (p.bytes.size() < p.offset + static_cast<size_t>(p.w) * p.h * 3) return {};
  return p;
}

}  // namespace mira::testkit
