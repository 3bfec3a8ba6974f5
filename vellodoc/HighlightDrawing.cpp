#include "vellodoc/HighlightDrawing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellodoc {

namespace {

struct Channels {
  int bytes = 0;        // bytes a pixel
  int count = 0;        // colour bytes
  int offset[3] = {};   // of red, green, blue (gray: offset[0])
  bool gray = false;
};

// Where the colour bytes of a layout of the page renderer stand.
Channels channelsOf(int layout) {
  switch (layout) {
    case 0: return {1, 1, {0, 0, 0}, true};      // L
    case 16: return {2, 1, {1, 1, 1}, true};     // AL
    case 32: return {2, 1, {0, 0, 0}, true};     // LA
    case 1: return {3, 3, {0, 1, 2}, false};     // RGB
    case 2: return {3, 3, {2, 1, 0}, false};     // BGR
    case 33:                                     // RGBA
    case 513: return {4, 3, {0, 1, 2}, false};   // RGBX
    case 34:                                     // BGRA
    case 514: return {4, 3, {2, 1, 0}, false};   // BGRX
    case 17:                                     // ARGB
    case 257: return {4, 3, {1, 2, 3}, false};   // XRGB
    case 18:                                     // ABGR
    case 258: return {4, 3, {3, 2, 1}, false};   // XBGR
    default: return {};
  }
}

// The first pixel index whose centre is at or past v, clamped to [0, limit].
int32_t firstCentreAtOrPast(float v, int32_t limit) {
  if (!(v > 0)) return 0;  // NaN too
  const double c = std::ceil(static_cast<double>(v) - 0.5);
  return static_cast<int32_t>(std::min<double>(c, limit));
}

}  // namespace

HighlightSpan coveredPixels(const HighlightRect& r, int32_t width, int32_t height) {
  return {firstCentreAtOrPast(r[0], width), firstCentreAtOrPast(r[2], width), firstCentreAtOrPast(r[1], height),
          firstCentreAtOrPast(r[3], height)};
}

void compositeHighlightSpans(uint8_t* pixels, size_t rowBytes, int layout, int32_t width, int32_t height,
                             const std::vector<HighlightRect>& rects, uint32_t rgb) {
  const Channels ch = channelsOf(layout);
  if (!pixels || ch.count == 0 || width <= 0 || height <= 0 || rects.empty()) return;
  const uint8_t red = static_cast<uint8_t>(rgb >> 16), green = static_cast<uint8_t>(rgb >> 8),
                blue = static_cast<uint8_t>(rgb);
  const uint8_t colour[3] = {red, green, blue};
  const uint8_t grayColour = static_cast<uint8_t>((red * 77u + green * 150u + blue * 29u) >> 8);
  std::vector<HighlightSpan> spans;
  spans.reserve(rects.size());
  for (const HighlightRect& r : rects) {
    const HighlightSpan s = coveredPixels(r, width, height);
    if (!s.empty()) spans.push_back(s);
  }
  if (spans.empty()) return;
  std::vector<std::pair<int32_t, int32_t>> row;
  for (int32_t y = 0; y < height; ++y) {
    row.clear();
    for (const HighlightSpan& s : spans)
      if (s.y0 <= y && y < s.y1) row.emplace_back(s.x0, s.x1);
    if (row.empty()) continue;
    std::sort(row.begin(), row.end());
    uint8_t* line = pixels + rowBytes * static_cast<size_t>(y);
    int32_t done = 0;  // columns before this one are multiplied already
    for (const auto& [a, b] : row) {
      for (int32_t x = std::max(a, done); x < b; ++x) {
        uint8_t* px = line + static_cast<size_t>(x) * static_cast<size_t>(ch.bytes);
        if (ch.gray) {
          px[ch.offset[0]] = multiplyHighlight(px[ch.offset[0]], grayColour);
        } else {
          for (int k = 0; k < 3; ++k) px[ch.offset[k]] = multiplyHighlight(px[ch.offset[k]], colour[k]);
        }
      }
      done = std::max(done, b);
    }
  }
}

}  // namespace vellodoc
