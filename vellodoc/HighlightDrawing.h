// Highlight drawing on memory surfaces: the pixels of a set of device rectangles multiplied by a
// colour, the way a marker pen darkens paper, each pixel once however many rectangles cover it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellodoc {

// minX, minY, maxX, maxY in the coordinates of the pixel block (origin at its top-left pixel).
using HighlightRect = std::array<float, 4>;

// The colour byte c of a channel applied to a pixel byte d: (d × c × 129) >> 15.
inline uint8_t multiplyHighlight(uint8_t d, uint8_t c) {
  return static_cast<uint8_t>((static_cast<uint32_t>(d) * c * 129u) >> 15);
}

// The pixels a rectangle covers in a `width` × `height` block: the columns [x0, x1) and rows
// [y0, y1) whose centres lie inside it. Memory surfaces multiply these; the GPU fills them as
// whole-pixel rectangles, so that both paths mark the same pixels.
struct HighlightSpan {
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
HighlightSpan coveredPixels(const HighlightRect& rect, int32_t width, int32_t height);

// Multiplies every pixel whose centre lies inside one of `rects` by `rgb` (0xRRGGBB), in the
// `width` × `height` block at `pixels` (rows `rowBytes` apart) of the page renderer's pixel layout
// `layout`. Filler and alpha bytes stay as they are; a layout without colour bytes is left alone.
void compositeHighlightSpans(uint8_t* pixels, size_t rowBytes, int layout, int32_t width, int32_t height,
                             const std::vector<HighlightRect>& rects, uint32_t rgb);

}  // namespace vellodoc
