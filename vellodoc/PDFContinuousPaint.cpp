// Continuous painting: the column of pages the rectangle shows, each with its border and drop
// shadow, painted in ascending order into the one surface: its memory pixels, or its GPU render
// context, where each page's decorations and then the page are finished into the target in turn.
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFPaint.h"
#include "vellodoc/PaintOverlay.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/imaging_model/AcceleratedTransparencyGroup.h"
#include "velloria/imaging_model/TransparencyBackdrop.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace vellodoc {

namespace render = velloria::pdf::render;
namespace im = velloria::imaging_model;

size_t bytesPerPixel(int layout) {
  const auto code = static_cast<uint32_t>(layout);
  const size_t colour = (code & 3) ? 3 : (code & 12) ? 2 : 1;
  return colour + ((code & 0x330) ? 1 : 0);
}

void PDFRenderer::fillDeviceRect(im::TransparencyGroup& group, const FloatMatrix& matrix, float x0, float y0, float x1,
                                 float y1, uint32_t rgb) {
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  velloria::TransientHeapMark mark(heap);
  const im::DeviceRegion region = group.bounds();
  const std::vector<im::PathPoint> path = render::MakeRectanglePath(x0, y0, x1 - x0, y1 - y0);
  im::RasterPainter* coverage = render::MakeFillCoverage(region, path, engineMatrix(matrix), group.IsAccelerated());
  if (!coverage) return;
  render::FillRectWithColor(region, group, coverage, static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
                            nullptr);
}

void PDFRenderer::paintGpuDecorations(const PaintTarget& target, const FloatMatrix& transform,
                                      const std::vector<DecorationRect>& rects) {
  if (rects.empty()) return;
  // The rectangles' device bounds, within the target (view pixels).
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (const DecorationRect& r : rects)
    for (const float x : {r.x0, r.x1})
      for (const float y : {r.y0, r.y1}) {
        const double dx = static_cast<double>(transform.a) * x + static_cast<double>(transform.c) * y + transform.e;
        const double dy = static_cast<double>(transform.b) * x + static_cast<double>(transform.d) * y + transform.f;
        lo[0] = std::min(lo[0], dx), lo[1] = std::min(lo[1], dy), hi[0] = std::max(hi[0], dx), hi[1] = std::max(hi[1], dy);
      }
  auto clamp = [](double v, int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(a), static_cast<double>(b)));
  };
  const int32_t x1 = target.xMin + target.width, y1 = target.yMin + target.height;
  const int32_t bx0 = clamp(std::floor(lo[0]) - 1, target.xMin, x1), by0 = clamp(std::floor(lo[1]) - 1, target.yMin, y1);
  const int32_t bx1 = clamp(std::ceil(hi[0]) + 1, target.xMin, x1), by1 = clamp(std::ceil(hi[1]) + 1, target.yMin, y1);
  if (bx1 <= bx0 || by1 <= by0) return;
  render::DocumentRecord* record = document_->record();
  if (!record) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  velloria::TransientHeapMark mark(heap);
  gpu::gpuRenderContext* context = target.context;
  // The group starts from what the target holds (the gap's background, the pages above): the
  // rectangles are composited onto those pixels, which the frame's end then replaces.
  struct StartFromTarget {
    gpu::gpuRenderContext* context;
    bool was;
    ~StartFromTarget() { context->setInitializedTarget(was); }
  } start{context, context->isInitializedTarget()};
  context->setInitializedTarget(true);
  velloria::color::ColorSpaceRef space = velloria::color::GetUnmanagedColorSpace(record->caches().deviceSpaces(), 1);
  gpu::gpuRenderContext** slot = heap.New<gpu::gpuRenderContext*>(context);
  im::TransparencyGroup& group = render::MakeAcceleratedPageGroup(
      slot, im::DeviceRegion::FromRect({0, 0, bx1 - bx0, by1 - by0}), space, im::MakeIsolatedBackdrop(heap, space));
  context->updateTarget({bx0, by0, bx1, by1});
  FloatMatrix m = transform;
  m.e -= static_cast<float>(bx0);
  m.f -= static_cast<float>(by0);
  for (const DecorationRect& r : rects) fillDeviceRect(group, m, r.x0, r.y0, r.x1, r.y1, r.rgb);
  context->getDrawState()->Flush();
  context->finishPage(false);
}

void PDFRenderer::getVisiblePageRange(int xMin, int yMin, int xMax, int yMax, int32_t* first, int32_t* end,
                                      int32_t page, const FloatMatrix& matrix) {
  if (pagingMode_ != zqdoc::kContinuousMode) {
    // A page from the host: the range stays empty past the last index an int holds.
    *first = page;
    *end = page < INT32_MAX ? page + 1 : page;
    return;
  }
  *first = 0;
  *end = 0;
  try {
    const FloatMatrix m = matrix.then(environment_);
    const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
    if (det == 0 || !std::isfinite(det)) return;
    // The vertical coordinate (relative to `page`) of a device point.
    auto backY = [&](double x, double y) { return (m.a * (y - m.f) - m.b * (x - m.e)) / det; };
    double yTop = INFINITY, yBottom = -INFINITY;
    for (const double x : {static_cast<double>(xMin), static_cast<double>(xMax)})
      for (const double y : {static_cast<double>(yMin), static_cast<double>(yMax)}) {
        const double v = backY(x, y);
        yTop = std::min(yTop, std::floor(v));
        yBottom = std::max(yBottom, std::ceil(v));
      }
    yBottom = std::max(yBottom, -2147483647.0);
    if (document_->getIntPageCount() < 1) return;
    const double r = pageTop(page);
    *first = pageAtContinuousY(yTop + r);
    *end = pageAtContinuousY(yBottom + r) + 1;
  } catch (...) {
    *first = 0;
    *end = 0;
    document_->reportCurrentException(this, "PDFRenderer::getVisiblePageRange", kError, nullptr);
  }
}

void PDFRenderer::paintContinuous(const PaintTarget& target, PDFPaintClient& client, int32_t first, int32_t end,
                                  int32_t matrixPage, const FloatMatrix& matrix, int flags, bool& drawn) {
  render::DocumentRecord* record = document_->record();
  if (!record) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  // On memory pixels the decorations go into one group over the whole rectangle, composited onto
  // its pixels; a GPU target draws each page's into a group of their own, which starts from the
  // target's pixels.
  im::SimpleTransparencyGroup* whole = nullptr;
  if ((flags & zqdoc::kPaintPage) && !target.context) {
    const im::DeviceRegion region = target.region();
    auto* destination = heap.New<render::RasterDestinationCPU>(static_cast<uint32_t>(target.layout), target.pixels,
                                                               target.rowBytes, region, false);
    velloria::color::ColorSpaceRef space =
        velloria::color::GetUnmanagedColorSpace(record->caches().deviceSpaces(), destination->color_model);
    whole = heap.New<im::SimpleTransparencyGroup>(space, region, destination->GetPlanes(), destination->GetPixelLayout(),
                                                  makeDestinationRasterSource(*destination, space), true, false);
  }
  const double referenceTop = pageTop(matrixPage), referenceLeft = pageLeft(matrixPage);
  const zqdoc::PageDecoration& deco = decoration_;
  std::vector<DecorationRect> decorations;
  for (int32_t p = first; p < end; ++p) {
    client.setGpuStage(p, false);
    // A page that cannot be read is told and left out; the pages around it are still drawn.
    try {
      // Page display space to the rectangle's pixels, its translation on whole pixels.
      const double shift = pageTop(p) - referenceTop, across = pageLeft(p) - referenceLeft;
      FloatMatrix shifted = matrix;
      shifted.e = static_cast<float>(matrix.e + matrix.a * across + matrix.c * shift);
      shifted.f = static_cast<float>(matrix.f + matrix.b * across + matrix.d * shift);
      FloatMatrix t = shifted.then(environment_);
      t.e = std::floor(t.e + 0.5f);
      t.f = std::floor(t.f + 0.5f);
      const PageGeometry g = readPageGeometry(p);
      // The page's box in view pixels, within the rectangle.
      const int32_t x0 = target.xMin, y0 = target.yMin, x1 = target.xMin + target.width,
                    y1 = target.yMin + target.height;
      int32_t box[4] = {x0, y0, std::min(x0 + 1, x1), std::min(y0 + 1, y1)};
      if (t.b == 0 && t.c == 0 && t.a != 0) {
        const double xa = t.e, xb = t.a * g.width + t.e, ya = t.f, yb = t.d * g.height + t.f;
        auto clip = [](double v, int32_t lo, int32_t hi) {
          return static_cast<int32_t>(std::clamp(std::ceil(v), static_cast<double>(lo), static_cast<double>(hi)));
        };
        box[0] = clip(std::min(xa, xb), x0, x1);
        box[1] = clip(std::min(ya, yb), y0, y1);
        box[2] = clip(std::max(xa, xb), x0, x1);
        box[3] = clip(std::max(ya, yb), y0, y1);
      }
      const bool overlay = (flags & zqdoc::kPaintOverlay) &&
                           hasOverlayContentInternal(matrix, matrixPage, box[0], box[1], box[2], box[3], p,
                                                     zqdoc::kPaintOverlay);
      // An overlay-only paint draws the overlay too: the reader paints its comment tiles that way.
      if (!(flags & (zqdoc::kPaintPage | zqdoc::kPaintHighlights | zqdoc::kPaintOverlay))) continue;
      if (flags & zqdoc::kPaintPage) {
        double w = g.width, h = g.height;
        if (t.a != 0) w = std::ceil(w * t.a) / t.a;
        if (t.d != 0) h = std::ceil(h * t.d) / t.d;
        const auto W = static_cast<float>(w), H = static_cast<float>(h);
        const auto w1 = static_cast<float>(deco.borderWidth), w2 = static_cast<float>(deco.shadowWidth),
                   w3 = static_cast<float>(deco.shadowOffset);
        decorations.clear();
        if (w2 > 0) {
          decorations.push_back({w3 - w1, H, W + w1 + w2, H + w1 + w2, deco.shadowColor});
          decorations.push_back({W, w3 - w1, W + w1 + w2, H + w1 + w2, deco.shadowColor});
        }
        if (w1 > 0) {
          decorations.push_back({0, -w1, W + w1, w1 / 2, deco.borderColorTopLeft});
          decorations.push_back({0, H - w1 / 2, W + w1, H + w1, deco.borderColorBottomRight});
          decorations.push_back({W - w1 / 2, 0, W + w1, H + w1, deco.borderColorBottomRight});
          decorations.push_back({-w1, -w1, w1 / 2, H + w1, deco.borderColorTopLeft});
        }
        if (whole) {
          for (const DecorationRect& r : decorations) fillDeviceRect(*whole, t, r.x0, r.y0, r.x1, r.y1, r.rgb);
        } else if (target.context) {
          paintGpuDecorations(target, t, decorations);
        }
      }
      if (box[2] <= box[0] || box[3] <= box[1]) continue;
      // The page's own destination over its box.
      velloria::TransientHeapMark pageMark(heap);
      PaintTarget pageTarget = target;
      if (target.pixels)
        pageTarget.pixels = target.pixels + static_cast<size_t>(box[1] - y0) * target.rowBytes +
                            static_cast<size_t>(box[0] - x0) * bytesPerPixel(target.layout);
      pageTarget.xMin = box[0];
      pageTarget.yMin = box[1];
      pageTarget.width = box[2] - box[0];
      pageTarget.height = box[3] - box[1];
      const FloatMatrix pageMatrix = getPageDisplayMatrix(p).then(t);
      // On memory pixels the highlights (flag 4) are drawn over the whole rectangle afterwards; a
      // GPU page draws its own into its group before its frame ends.
      im::TransparencyGroup* group = paintPageInto(pageTarget, client, p, pageMatrix, flags, overlay, drawn);
      if (target.context && group) finishGpuPage(pageTarget, client, *group, p, matrixPage, matrix, flags, drawn);
    } catch (const velloria::error& e) {
      if (e.code != velloria::kVellorRuntimeCorruptDataErr && e.code != velloria::kVellorRuntimeStackLimitErr) throw;
      document_->reportCurrentException(this, "PDFRenderer::paint", kError, nullptr);
    }
  }
}

}  // namespace vellodoc
