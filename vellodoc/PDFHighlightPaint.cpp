// Painting the renderer's highlights (paint flag 4) into memory surfaces: the highlight range,
// then list 1, then list 3, each range's boxes multiplied into the pixels page by page.
#include "vellodoc/HighlightDrawing.h"
#include "vellodoc/PDFPaint.h"
#include "vellodoc/PDFRangeInfo.h"
#include "vellodoc/PDFRenderer.h"

#include <algorithm>
#include <cmath>

namespace vellodoc {

namespace {

// Whether the linear part of a box matrix can be inverted.
bool invertible(float a, float b, float c, float d) {
  const float det = std::fabs(a * d - b * c);
  if (det >= 1) return true;
  const double big = static_cast<double>(det) * 3.4028235e38;
  return big > std::fabs(a) && big > std::fabs(b) && big > std::fabs(c) && big > std::fabs(d);
}

}  // namespace

bool PDFRenderer::highlightRange(const PaintTarget& target, int32_t first, int32_t end, zqdoc::RangeInfo* range,
                                 uint32_t color, int32_t matrixPage, const FloatMatrix& matrix) {
  if (!range) return false;
  const int32_t from = std::max(first, static_cast<int32_t>(range->getFirstPage()));
  const int32_t to = std::min(end - 1, static_cast<int32_t>(range->getLastPage()));
  const float navigation[6] = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
  bool drawn = false;
  std::vector<HighlightRect> rects;
  for (int32_t p = std::max(from, 0); p <= to; ++p) {
    rects.clear();
    const int count = range->getBoxCount(p);
    for (int i = 0; i < count; ++i) {
      double box[4] = {0, 0, 0, 0};
      double m[6] = {1, 0, 0, 1, 0, 0};
      range->getBox(p, i, &box[0], &box[1], &box[2], &box[3], matrixPage, navigation, m);
      const float a = static_cast<float>(m[0]), b = static_cast<float>(m[1]), c = static_cast<float>(m[2]),
                  d = static_cast<float>(m[3]);
      const float e = static_cast<float>(m[4]) - static_cast<float>(target.xMin);
      const float f = static_cast<float>(m[5]) - static_cast<float>(target.yMin);
      if (!invertible(a, b, c, d)) {
        reportInternalError("PDFRenderer::highlightRange", kWarning);
        continue;
      }
      float lo[2] = {3.4028235e38f, 3.4028235e38f}, hi[2] = {-3.4028235e38f, -3.4028235e38f};
      const double xs[2] = {box[0], box[2]}, ys[2] = {box[1], box[3]};
      for (double x : xs) {
        for (double y : ys) {
          const float px = a * static_cast<float>(x) + c * static_cast<float>(y) + e;
          const float py = b * static_cast<float>(x) + d * static_cast<float>(y) + f;
          lo[0] = std::min(lo[0], px), lo[1] = std::min(lo[1], py), hi[0] = std::max(hi[0], px), hi[1] = std::max(hi[1], py);
        }
      }
      if (hi[0] < 0 || hi[1] < 0 || lo[0] > static_cast<float>(target.width) || lo[1] > static_cast<float>(target.height))
        continue;
      rects.push_back({lo[0], lo[1], hi[0], hi[1]});
      drawn = true;
    }
    compositeHighlightSpans(target.pixels, target.rowBytes, target.layout, target.width, target.height, rects, color);
  }
  return drawn;
}

bool PDFRenderer::paintHighlights(const PaintTarget& target, int32_t first, int32_t end, int32_t matrixPage,
                                  const FloatMatrix& matrix) {
  // The entries are held while they are drawn, whatever a client's notice does to the lists.
  std::vector<HighlightEntry> entries;
  for (const auto* list : {&highlights1_, &highlights3_}) entries.insert(entries.end(), list->begin(), list->end());
  for (const HighlightEntry& e : entries) e.range->addRef();
  struct Drop {
    std::vector<HighlightEntry>& entries;
    ~Drop() {
      for (const HighlightEntry& e : entries) e.range->dropRef();
    }
  } drop{entries};
  bool drawn = false;
  if (highlightRange_) drawn = highlightRange(target, first, end, highlightRange_, highlightColor_, matrixPage, matrix);
  for (const HighlightEntry& e : entries)
    drawn = highlightRange(target, first, end, e.range, e.color, matrixPage, matrix) || drawn;
  return drawn;
}

}  // namespace vellodoc
