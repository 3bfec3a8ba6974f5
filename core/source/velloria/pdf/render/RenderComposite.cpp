// Compositing one element into the current group: the shape is limited by the coverage of the
// current non-rectangular clip, then the group composites shape, opacity, colour and blender
// within the clip region.
#include "velloria/imaging_model/OperationRasterPainter.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

using imaging_model::PixelLayout;

void RenderConsumer::Composite(const DeviceRegion& region, RasterPainter* shape, RasterPainter* opacity,
                               RasterPainter* colour, const Blender* blender) {
  RasterContext& rc = *context_;
  TransparencyGroup& group = *rc.currentGroup;
  if (!colour) return;
  IntRect r = region.rect;
  const IntRect& g = group.bounds().rect;
  const IntRect b = rc.clip ? rc.clip->bounds() : g;
  r = IntRect{std::max({r.x0, b.x0, g.x0}), std::max({r.y0, b.y0, g.y0}), std::min({r.x1, b.x1, g.x1}),
              std::min({r.y1, b.y1, g.y1})};
  if (r.Empty()) return;
  const DeviceRegion reg = DeviceRegion::FromRect(r);
  RasterPainter* coverage = shape;
  if (rc.clipMask) {
    TransientHeap& heap = CurrentTransientHeap();
    PixelLayout row;
    row.color_count = 1;
    row.pixel_size = 1;
    row.shape_kind = 2;
    row.constant_y = 1;
    if (coverage) {
      coverage = imaging_model::MakeMultiplyPainter(heap, nullptr, reg, imaging_model::MakeRasterPlanes(row, reg, heap),
                                                    rc.clipMask, coverage);
    } else {
      coverage = rc.clipMask;
    }
  }
  group.Composite(reg, rc.clip, coverage, opacity, colour, blender);
}

}  // namespace velloria::pdf::render
