// Continuous painting: the column of pages the rectangle shows, each with its border and drop
// shadow, painted in ascending order into the one surface.
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFPaint.h"
#include "vellodoc/PaintOverlay.h"
#include "velloria/imaging_model/TransparencyGroup.h"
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
  im::RasterPainter* coverage = render::MakeFillCoverage(region, path, engineMatrix(matrix));
  if (!coverage) return;
  render::FillRectWithColor(region, group, coverage, static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
                            nullptr);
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
  // The decorations go into one group over the whole rectangle, composited onto its pixels.
  im::SimpleTransparencyGroup* whole = nullptr;
  if (flags & zqdoc::kPaintPage) {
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
  for (int32_t p = first; p < end; ++p) {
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
      if (whole) {
        double w = g.width, h = g.height;
        if (t.a != 0) w = std::ceil(w * t.a) / t.a;
        if (t.d != 0) h = std::ceil(h * t.d) / t.d;
        const auto W = static_cast<float>(w), H = static_cast<float>(h);
        const auto w1 = static_cast<float>(deco.borderWidth), w2 = static_cast<float>(deco.shadowWidth),
                   w3 = static_cast<float>(deco.shadowOffset);
        if (w2 > 0) {
          fillDeviceRect(*whole, t, w3 - w1, H, W + w1 + w2, H + w1 + w2, deco.shadowColor);
          fillDeviceRect(*whole, t, W, w3 - w1, W + w1 + w2, H + w1 + w2, deco.shadowColor);
        }
        if (w1 > 0) {
          fillDeviceRect(*whole, t, 0, -w1, W + w1, w1 / 2, deco.borderColorTopLeft);
          fillDeviceRect(*whole, t, 0, H - w1 / 2, W + w1, H + w1, deco.borderColorBottomRight);
          fillDeviceRect(*whole, t, W - w1 / 2, 0, W + w1, H + w1, deco.borderColorBottomRight);
          fillDeviceRect(*whole, t, -w1, -w1, w1 / 2, H + w1, deco.borderColorTopLeft);
        }
      }
      if (box[2] <= box[0] || box[3] <= box[1]) continue;
      // The page's own destination over its box.
      velloria::TransientHeapMark pageMark(heap);
      PaintTarget pageTarget = target;
      pageTarget.pixels = target.pixels + static_cast<size_t>(box[1] - y0) * target.rowBytes +
                          static_cast<size_t>(box[0] - x0) * bytesPerPixel(target.layout);
      pageTarget.xMin = box[0];
      pageTarget.yMin = box[1];
      pageTarget.width = box[2] - box[0];
      pageTarget.height = box[3] - box[1];
      const FloatMatrix pageMatrix = getPageDisplayMatrix(p).then(t);
      // Highlights (flag 4) are drawn with the selection layer; the page and its overlay here.
      paintPageInto(pageTarget, client, p, pageMatrix, flags, overlay, drawn);
    } catch (const velloria::error& e) {
      if (e.code != velloria::kVellorRuntimeCorruptDataErr && e.code != velloria::kVellorRuntimeStackLimitErr) throw;
      document_->reportCurrentException(this, "PDFRenderer::paint", kError, nullptr);
    }
  }
}

}  // namespace vellodoc
