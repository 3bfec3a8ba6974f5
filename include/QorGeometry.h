// The reader core's plain geometry values: page numbers, view modes, pixel rectangles, points and
// sizes, repaint rectangles and one page's box with its rotation.
#pragma once

#include <cstdint>

namespace talvoreader {

// Zero-based page index; -1 means the renderer's current page.
using QorPageNum = int32_t;

// 1 continuous, 2 single page, 3 reflow, 5 two-up.
using PDFViewMode = int32_t;
inline constexpr PDFViewMode kViewModeContinuous = 1;
inline constexpr PDFViewMode kViewModeSinglePage = 2;
inline constexpr PDFViewMode kViewModeReflow = 3;
inline constexpr PDFViewMode kViewModeTwoUp = 5;

// 1 fit width, 2 fit page, 4 custom zoom.
inline constexpr int32_t kFitWidth = 1;
inline constexpr int32_t kFitPage = 2;
inline constexpr int32_t kFitCustom = 4;

// A pixel rectangle (left, top, right, bottom), half-open.
struct QorRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct QorPoint {
  int32_t x = 0, y = 0;
};

struct QorSize {
  int32_t width = 0, height = 0;
};

// A rectangle the renderer asks to have repainted, in its device space, with the renderer's flag.
struct QorDocRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t flags = 0;
};

// One page's box in points (x0 <= x1, y0 <= y1) and its rotation (0, 90, 180 or 270).
struct QorPageGeometry {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t rotation = 0;
  bool operator==(const QorPageGeometry&) const = default;
};

}  // namespace talvoreader
