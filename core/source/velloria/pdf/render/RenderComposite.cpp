// Compositing one element into the current group: its coverage (shape, times the clip mask and
// the constant opacity) blends its colour into the group's planes in place, within the clip region.
#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/CompositingRasterPainter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/OperationRasterPainter.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

using imaging_model::FastPixelBufferRasterPainter;
using imaging_model::GraphicXWalker;
using imaging_model::PixelLayout;
using imaging_model::PlaneGeometry;
using imaging_model::PlaneRef;

namespace {

// The constant alpha byte of an opacity painter: 255 for none or constant one; the value of a
// one-byte plane otherwise. Opacity that varies by pixel is the transparency layer's to apply.
uint8_t ConstantAlpha(RasterPainter* opacity) {
  if (!opacity || opacity->plane_set_count < 1 || !opacity->plane_sets) return 255;
  const imaging_model::GenericRasterXWalker* a = opacity->plane_sets[0].alpha;
  if (!a || !a->data) return 255;
  if (a->geometry->x_step != 0 || a->geometry->row_stride != 0) return 255;
  return a->data[a->geometry->first_offset];
}

GraphicXWalker CoverageRow(TransientHeap& heap, const DeviceRegion& region) {
  PixelLayout l;
  l.color_count = 1;
  l.pixel_size = 1;
  l.shape_kind = 2;
  l.constant_y = 1;
  return imaging_model::MakeRasterPlanes(l, region, heap);
}

}  // namespace

void RenderConsumer::Composite(const DeviceRegion& region, RasterPainter* shape, RasterPainter* opacity,
                               RasterPainter* colour, Blender*) {
  RasterContext& rc = *context_;
  RenderTarget& target = *rc.currentGroup;
  TransientHeap& heap = CurrentTransientHeap();
  IntRect r = region.rect;
  const IntRect& b = rc.clip ? rc.clip->bounds() : target.bounds;
  r = IntRect{std::max(r.x0, b.x0), std::max(r.y0, b.y0), std::min(r.x1, b.x1), std::min(r.y1, b.y1)};
  r = IntRect{std::max(r.x0, target.bounds.x0), std::max(r.y0, target.bounds.y0), std::min(r.x1, target.bounds.x1),
              std::min(r.y1, target.bounds.y1)};
  if (r.Empty() || !colour) return;
  const DeviceRegion reg = DeviceRegion::FromRect(r);

  RasterPainter* coverage = shape;
  if (rc.clipMask) {
    coverage = imaging_model::MakeMultiplyPainter(heap, nullptr, reg, CoverageRow(heap, reg), rc.clipMask, coverage);
  }
  const uint8_t alpha = ConstantAlpha(opacity);
  if (alpha == 0) return;
  if (alpha != 255) {
    auto* byte = static_cast<uint8_t*>(heap.Allocate(1, 32));
    *byte = alpha;
    auto* plane = imaging_model::NewRecord<PlaneRef>(
        heap, PlaneRef{&imaging_model::UnboundedOrigin(), &imaging_model::ConstantPlaneGeometry(), byte, 0});
    RasterPainter* constant = heap.New<FastPixelBufferRasterPainter>(plane, nullptr, nullptr, heap);
    coverage = imaging_model::MakeMultiplyPainter(heap, nullptr, reg, CoverageRow(heap, reg), constant, coverage);
  }
  RasterPainter* backdrop = heap.New<FastPixelBufferRasterPainter>(nullptr, target.planes.alpha, target.planes.color, heap);
  RasterPainter* operands[3] = {coverage, backdrop, colour};
  auto* painter = heap.New<imaging_model::CompositingRasterPainter>(heap, imaging_model::CompositingOp::kClip,
                                                                    target.planes, operands);
  imaging_model::BlitPainter(reg, target.planes, rc.clip, *painter, heap);
}

}  // namespace velloria::pdf::render
