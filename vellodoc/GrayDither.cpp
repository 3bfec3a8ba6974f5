/*
 * Applies a transfer table to gray rows and, in modes 1 to 3, dithers them in place. Each mode
 * pairs a threshold matrix with a level table computed at compile time, so that a pixel costs one
 * addition and a few lookups. ditherGrayRows picks the pair and Dither repeats the matrix over the
 * view.
 */
#include "vellodoc/GrayDither.h"

#include <array>
#include <cstddef>

namespace vellodoc {
namespace {

// The largest entries of the three matrices (248, 80 and 32) stay below the first level above
// black of their modes (255, 85 and 36), so that 0 stays 0 at every position.
constexpr uint8_t kMatrix6[36] = {71,  184, 99,  64, 177, 92,  156, 14,  241, 149, 7,   234,
                                  43,  213, 128, 35, 205, 120, 57,  170, 85,  78,  191, 106,
                                  142, 0,   227, 163, 21, 248, 28,  198, 113, 50,  220, 135};
constexpr uint8_t kMatrix4[16] = {53, 32, 48, 27, 11, 74, 5, 69, 43, 21, 58, 37, 0, 64, 16, 80};
constexpr uint8_t kMatrix3[9] = {8, 24, 12, 20, 0, 32, 4, 28, 16};

// The output level of every sum t + m (0 ... 510) of a mode.
using Levels = std::array<uint8_t, 511>;

constexpr Levels MakeLevels(const uint8_t* levels, size_t count, int threshold) {
  Levels out{};
  for (int s = 0; s < 511; ++s) {
    if (threshold >= 0) {
      out[static_cast<size_t>(s)] = s > threshold ? 255 : 0;
      continue;
    }
    uint8_t best = 0;
    // The levels must ascend, as the last one not above s wins: for s = 153 kFour gives 85.
    for (size_t i = 0; i < count; ++i)
      if (levels[i] <= s) best = levels[i];
    out[static_cast<size_t>(s)] = best;
  }
  return out;
}

constexpr uint8_t kFour[] = {0, 85, 170, 255};
constexpr uint8_t kEight[] = {0, 36, 73, 109, 146, 182, 219, 255};
constexpr Levels kLevels1 = MakeLevels(nullptr, 0, 254);
constexpr Levels kLevels2 = MakeLevels(kFour, 4, -1);
constexpr Levels kLevels3 = MakeLevels(kEight, 8, -1);

constexpr std::array<uint8_t, 256> MakeIdentity() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return t;
}
constexpr std::array<uint8_t, 256> kIdentity = MakeIdentity();

template <uint32_t N>
void Dither(uint8_t* pixels, uint32_t x, uint32_t y, int width, int rows, int stride, const uint8_t* table,
            const uint8_t* matrix, const Levels& levels) {
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = pixels + static_cast<ptrdiff_t>(r) * stride;
    // Unsigned coordinates keep both remainders within 0 ... N - 1; a negative one would index
    // before the matrix.
    const uint8_t* m = matrix + ((y + static_cast<uint32_t>(r)) % N) * N;
    uint32_t column = x % N;
    for (int i = 0; i < width; ++i) {
      // In mode 2 a value of 100 becomes 85 where the matrix holds 53 (sum 153) and 170 where it
      // holds 74 (sum 174).
      row[i] = levels[static_cast<size_t>(table[row[i]]) + m[column]];
      if (++column == N) column = 0;
    }
  }
}

}  // namespace

void ditherGrayRows(uint8_t* pixels, int x, int y, int width, int rows, int stride, const uint8_t* table, int mode) {
  if (!pixels || width <= 0 || rows <= 0) return;
  const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  const bool dithering = mode >= 1 && mode <= 3;
  if (!dithering) {
    if (!table) return;
    for (int r = 0; r < rows; ++r) {
      uint8_t* row = pixels + static_cast<ptrdiff_t>(r) * stride;
      for (int i = 0; i < width; ++i) row[i] = table[row[i]];
    }
    return;
  }
  if (!table) table = kIdentity.data();
  switch (mode) {
    case 1: Dither<6>(pixels, ux, uy, width, rows, stride, table, kMatrix6, kLevels1); break;
    case 2: Dither<4>(pixels, ux, uy, width, rows, stride, table, kMatrix4, kLevels2); break;
    default: Dither<3>(pixels, ux, uy, width, rows, stride, table, kMatrix3, kLevels3); break;
  }
}

}  // namespace vellodoc
