/*
 * Keeps a bitmap in memory at four bytes a pixel, stored blue, green, red, alpha, and starts it
 * opaque white. Painters either take a raw pointer into it with checkOut, which refuses a
 * rectangle that does not fit, or use fill, which clips instead.
 */
#include "talvoreader/QorMemorySurface.h"

#include <algorithm>

#include "platform/foundation/ConsistencyFailure.h"

namespace talvoreader {

QorMemorySurface::QorMemorySurface(int32_t width, int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  const uint64_t bytes = static_cast<uint64_t>(width_) * 4 * static_cast<uint64_t>(height_);
  // Exactly 2^30 bytes still passes, as with 16384 x 16384 pixels; the product is taken in 64 bits
  // so it cannot wrap before this test.
  if (bytes > (uint64_t{1} << 30)) MIRA_CONSISTENCY_FAILURE();
  pixels_.assign(static_cast<size_t>(bytes), 0xFF);
}

uint8_t* QorMemorySurface::checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) {
  if (xMin < 0 || yMin < 0 || xMax > width_ || yMax > height_ || xMin >= xMax || yMin >= yMax) return nullptr;
  ++checkOuts_;
  if (rowBytes) *rowBytes = this->rowBytes();
  // Points into pixels_, so it is valid only while the surface lives.
  return pixels_.data() + static_cast<size_t>(yMin) * this->rowBytes() + static_cast<size_t>(xMin) * 4;
}

void QorMemorySurface::fill(int xMin, int yMin, int xMax, int yMax, int rgb) {
  const int x0 = std::max(xMin, 0), y0 = std::max(yMin, 0);
  const int x1 = std::min(xMax, width_), y1 = std::min(yMax, height_);
  const auto b = static_cast<uint8_t>(rgb & 0xFF), g = static_cast<uint8_t>((rgb >> 8) & 0xFF),
             r = static_cast<uint8_t>((rgb >> 16) & 0xFF);
  for (int y = y0; y < y1; ++y) {
    uint8_t* p = pixels_.data() + static_cast<size_t>(y) * rowBytes() + static_cast<size_t>(x0) * 4;
    for (int x = x0; x < x1; ++x, p += 4) {
      // For rgb 0x112233 the bytes become 33 22 11 FF.
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 0xFF;
    }
  }
}

void QorMemorySurface::flipColorsInGrayScale(uint8_t* pixels, size_t count) {
  if (!pixels) return;
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    // Inverts the plain mean: 10, 20, 30 average 20 and give 235. The fourth byte is left as it
    // was.
    const auto gray = static_cast<uint8_t>(255 - (pixels[0] + pixels[1] + pixels[2]) / 3);
    pixels[0] = pixels[1] = pixels[2] = gray;
  }
}

}  // namespace talvoreader
