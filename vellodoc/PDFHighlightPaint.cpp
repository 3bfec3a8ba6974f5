// Painting the renderer's highlights (paint flag 4): the highlight range, then list 1, then list
// 3, each range's boxes multiplied into what the page and its overlay left. On a memory surface
// the pixels are multiplied in place; on a GPU surface the boxes are filled into the page's group
// with the Multiply blend mode. Both mark the pixels whose centres lie inside a box.
#include "vellodoc/HighlightDrawing.h"
#include "vellodoc/PDFPaint.h"
#include "vellodoc/PDFRangeInfo.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/imaging_model/Blender.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

#include <algorithm>
#include <cmath>

namespace vellodoc {

namespace im = velloria::imaging_model;
namespace render = velloria::pdf::render;

namespace {

// Whether the linear part of a box matrix can be inverted.
bool invertible(float a, float b, float c, float d) {
  const float det = std::fabs(a * d - b * c);
  if (det >= 1) return true;
  const double big = static_cast<double>(det) * 3.4028235e38;
  return big > std::fabs(a) && big > std::fabs(b) && big > std::fabs(c) && big > std::fabs(d);
}

// The highlights in the order they are drawn: the highlight range (the renderer's own), then the
// entries of lists 1 and 3, each held while they are drawn, whatever a client's notice does to the
// lists meanwhile.
class HeldHighlights {
 public:
  HeldHighlights(PDFRangeInfo* range, uint32_t color, const std::vector<PDFRenderer::HighlightEntry>& list1,
                 const std::vector<PDFRenderer::HighlightEntry>& list3)
      : range_{range, color} {
    for (const auto* list : {&list1, &list3}) held_.insert(held_.end(), list->begin(), list->end());
    for (const PDFRenderer::HighlightEntry& e : held_) e.range->addRef();
  }
  ~HeldHighlights() {
    for (const PDFRenderer::HighlightEntry& e : held_) e.range->dropRef();
  }
  HeldHighlights(const HeldHighlights&) = delete;
  HeldHighlights& operator=(const HeldHighlights&) = delete;
  // Each highlight in order to `draw`(range, colour); true when one of them drew.
  template <class Draw>
  bool drawEach(Draw&& draw) const {
    bool drawn = range_.range && draw(range_.range, range_.color);
    for (const PDFRenderer::HighlightEntry& e : held_) drawn = draw(e.range, e.color) || drawn;
    return drawn;
  }

 private:
  PDFRenderer::HighlightEntry range_;
  std::vector<PDFRenderer::HighlightEntry> held_;
};

}  // namespace

bool PDFRenderer::highlightRects(const PaintTarget& target, int32_t page, zqdoc::RangeInfo* range, int32_t matrixPage,
                                 const FloatMatrix& matrix, std::vector<HighlightRect>& rects) {
  const float navigation[6] = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
  bool drawn = false;
  const int count = range->getBoxCount(page);
  for (int i = 0; i < count; ++i) {
    double box[4] = {0, 0, 0, 0};
    double m[6] = {1, 0, 0, 1, 0, 0};
    range->getBox(page, i, &box[0], &box[1], &box[2], &box[3], matrixPage, navigation, m);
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
  return drawn;
}

bool PDFRenderer::highlightRange(const PaintTarget& target, int32_t first, int32_t end, zqdoc::RangeInfo* range,
                                 uint32_t color, int32_t matrixPage, const FloatMatrix& matrix) {
  if (!range) return false;
  const int32_t from = std::max(first, static_cast<int32_t>(range->getFirstPage()));
  const int32_t to = std::min(end - 1, static_cast<int32_t>(range->getLastPage()));
  bool drawn = false;
  std::vector<HighlightRect> rects;
  for (int32_t p = std::max(from, 0); p <= to; ++p) {
    rects.clear();
    if (highlightRects(target, p, range, matrixPage, matrix, rects)) drawn = true;
    compositeHighlightSpans(target.pixels, target.rowBytes, target.layout, target.width, target.height, rects, color);
  }
  return drawn;
}

bool PDFRenderer::highlightRange(im::TransparencyGroup& group, const PaintTarget& target, int32_t page,
                                 zqdoc::RangeInfo* range, uint32_t color, int32_t matrixPage,
                                 const FloatMatrix& matrix) {
  if (!range || page < range->getFirstPage() || page > range->getLastPage()) return false;
  std::vector<HighlightRect> rects;
  const bool drawn = highlightRects(target, page, range, matrixPage, matrix, rects);
  // One path of the covered pixels' rectangles (their union is filled once).
  std::vector<im::PathPoint> path;
  for (const HighlightRect& r : rects) {
    const HighlightSpan s = coveredPixels(r, target.width, target.height);
    if (s.empty()) continue;
    const std::vector<im::PathPoint> box =
        render::MakeRectanglePath(static_cast<float>(s.x0), static_cast<float>(s.y0), static_cast<float>(s.x1 - s.x0),
                                  static_cast<float>(s.y1 - s.y0));
    path.insert(path.end(), box.begin(), box.end());
  }
  if (path.empty()) return drawn;
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  velloria::TransientHeapMark mark(heap);
  const im::DeviceRegion region = group.bounds();
  im::RasterPainter* coverage = render::MakeFillCoverage(region, path, im::Matrix{1, 0, 0, 1, 0, 0}, true);
  if (!coverage) return drawn;
  render::FillRectWithColor(region, group, coverage, static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((color >> 8) & 0xFF) / 255.0f, static_cast<float>(color & 0xFF) / 255.0f,
                            im::MakeBlender(im::kBlendMultiply, heap));
  return drawn;
}

bool PDFRenderer::paintHighlights(const PaintTarget& target, int32_t first, int32_t end, int32_t matrixPage,
                                  const FloatMatrix& matrix) {
  const HeldHighlights held(highlightRange_, highlightColor_, highlights1_, highlights3_);
  return held.drawEach([&](zqdoc::RangeInfo* range, uint32_t color) {
    return highlightRange(target, first, end, range, color, matrixPage, matrix);
  });
}

bool PDFRenderer::paintHighlights(im::TransparencyGroup& group, const PaintTarget& target, int32_t page,
                                  int32_t matrixPage, const FloatMatrix& matrix) {
  const HeldHighlights held(highlightRange_, highlightColor_, highlights1_, highlights3_);
  return held.drawEach([&](zqdoc::RangeInfo* range, uint32_t color) {
    return highlightRange(group, target, page, range, color, matrixPage, matrix);
  });
}

}  // namespace vellodoc
