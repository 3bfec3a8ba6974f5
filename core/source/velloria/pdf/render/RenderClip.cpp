/*
 * Narrows a clip by a rectangle or a path and returns the result as a new state, leaving the given
 * one as it was. Rectangles change only the region; paths also render their coverage, times the
 * enclosing mask, into a raster that becomes the new mask. The results live in the caller's heap,
 * so that heap decides how long a clip lasts.
 */
#include "velloria/pdf/render/RenderClip.h"

#include <algorithm>
#include <optional>

#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/OperationRasterPainter.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

using imaging_model::FastPixelBufferRasterPainter;
using imaging_model::PixelLayout;
using imaging_model::Raster;

namespace {

// One byte of coverage per pixel. With oneRow a single row serves every y, which is enough for a
// painter's working buffer.
PixelLayout CoverageLayout(bool oneRow) {
  PixelLayout l;
  l.color_count = 1;
  l.pixel_size = 1;
  l.kind = 0;
  l.shape_kind = 2;
  l.constant_y = oneRow ? 1 : 0;
  return l;
}

}  // namespace

void SetDeviceClip(GState& state, const IntRect& b) {
  if (b.Empty()) {
    for (float& f : state.deviceClip) f = 0;
  } else {
    state.deviceClip[0] = static_cast<float>(b.x0);
    state.deviceClip[1] = static_cast<float>(b.y0);
    state.deviceClip[2] = static_cast<float>(b.x1);
    state.deviceClip[3] = static_cast<float>(b.y1);
  }
  state.Recompute();
}

ClipState IntersectClipRect(TransientHeap& heap, const ClipState& clip, const IntRect& rect) {
  ClipRegion* r = heap.New<ClipRegion>(heap, rect);
  ClipState next = clip;
  // Without an enclosing region the rectangle alone is the clip. The mask is carried over
  // unchanged, since the smaller region already limits where it applies.
  next.region = clip.region ? heap.New<ClipRegion>(heap, *r, *clip.region) : r;
  return next;
}

ClipState IntersectClipPath(TransientHeap& heap, const ClipState& clip, imaging_model::PathRange path,
                            const Matrix& matrix, const Matrix* inverse, bool evenOdd) {
  // Only the new region, the mask raster and its painter stay in `heap`; when that is another heap
  // than the thread's arena, the scan conversion's records go to the arena and are released on
  // return.
  TransientHeap& arena = CurrentTransientHeap();
  std::optional<TransientHeapMark> mark;
  if (&arena != &heap) mark.emplace(arena);
  TransientHeap& scratch = &arena != &heap ? arena : heap;
  // clip.region must not be null here, unlike in IntersectClipRect. The path's bounds are grown by
  // a pixel, then cut to the clip.
  IntRect bounds = OverlapOrZero(clip.region->bounds(), DeviceBoundsOfPath(matrix, path, 1));
  const DeviceRegion region = DeviceRegion::FromRect(bounds);
  RasterPainter* shape = scratch.New<imaging_model::FillPathRasterPainter>(scratch, nullptr, region, path, matrix,
                                                                           inverse, evenOdd);
  const IntRect r = OverlapOrZero(bounds, shape->bounds);
  ClipState next = IntersectClipRect(heap, clip, r);
  // No pixel is left, so there is no coverage to render and the old mask is dropped.
  if (r.Empty()) {
    next.mask = nullptr;
    return next;
  }
  // The coverage of the new path times the enclosing mask, kept as a raster over r.
  const DeviceRegion inner = DeviceRegion::FromRect(r);
  RasterPainter* source = shape;
  if (clip.mask) {
    source = imaging_model::MakeMultiplyPainter(
        scratch, nullptr, inner, imaging_model::MakeRasterPlanes(CoverageLayout(true), inner, scratch), clip.mask, shape);
  }
  Raster* raster = Raster::CreateCleared(heap, heap, r, CoverageLayout(false), true);
  // The scratch painters are run here, before the mark releases them; the new mask reads only the
  // raster.
  imaging_model::BlitPainter(inner, raster->stored, nullptr, *source, scratch);
  next.mask = heap.New<FastPixelBufferRasterPainter>(raster->stored.shape, nullptr, nullptr, heap);
  return next;
}

}  // namespace velloria::pdf::render
