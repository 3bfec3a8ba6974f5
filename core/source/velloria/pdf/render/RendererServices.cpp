/*
 * Turns paths and plain colours into coverage and colour painters, composites them into a
 * transparency group, and measures what a page draws by walking it into a group its content does
 * not reach. Painters are allocated on the current transient heap, so they must be composited
 * before a mark that covers them is released, as StrokeRectangle does. A coverage maker answers
 * null when nothing is covered, and FillRectWithColor takes that null as nothing to paint, so the
 * two chain without a test between them.
 */
#include "velloria/pdf/render/RendererServices.h"

#include <algorithm>
#include <cmath>

#include "velloria/imaging_model/BezierRasterPainter.h"
#include "velloria/imaging_model/ClipRegion.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/Stroker.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {

namespace {

// Swallows the outcome of a measuring walk.
class QuietClient final : public PaintClient {};

}  // namespace

// The document caches are both the shortcut and the way the result comes back: DrawPage returns no
// bounds here, so the same lookup is made before the walk and again after it.
void GetPageContentBounds(float (&bounds)[4], DocumentRecord& record, int32_t pageIndex) {
  if (record.caches().GetPageContentBounds(pageIndex, bounds)) return;
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // A one-pixel page group far from everything the page paints: the walk measures in page space
  // while every element falls outside the group and rasterises nothing.
  uint8_t pixel[4] = {255, 255, 255, 255};
  const DeviceRegion region{{0, 0, 1, 1}, 0, 1};
  RasterDestinationCPU destination(kPixelFormatBGRX, pixel, 4, region, false);
  color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), 1);
  PageBackdrop* backdrop = heap.New<PageBackdrop>(space);
  auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(
      space, region, destination.GetPlanes(), destination.GetPixelLayout(), backdrop, true, false);
  QuietClient client;
  // The shift moves page content far off the single pixel: a point at (300, 400) lands at
  // (-9999700, -9999600), while the group covers only 0 to 1 on both axes.
  const Matrix away{1, 0, 0, 1, -1e7f, -1e7f};
  DrawPage(&client, record, 0, pageIndex, away, *group);
  // When the walk leaves no bounds in the caches, the caller gets the unset value. That runs from
  // the lowest to the highest float on both axes, so it reads as an unlimited rectangle and not as
  // an empty one.
  if (!record.caches().GetPageContentBounds(pageIndex, bounds)) {
    for (int i = 0; i < 4; ++i) bounds[i] = kUnsetContentBounds[i];
  }
}

void FillRectWithColor(const DeviceRegion& region, TransparencyGroup& group, RasterPainter* coverage, float red,
                       float green, float blue, const imaging_model::Blender* blender, float opacity) {
  // Written as a negated comparison so that a NaN opacity is turned away together with zero and
  // negative ones.
  if (!coverage || !(opacity > 0)) return;
  const IntRect r = OverlapClamped(region.rect, coverage->bounds);
  if (r.Empty()) return;
  TransientHeap& heap = CurrentTransientHeap();
  const DeviceRegion reg = DeviceRegion::FromRect(r);
  const color::ColorSpace* space = group.color_space();
  // The component count below decides how the colour is built, so a group without a colour space
  // is an error and not a silent skip.
  if (!space) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  RasterPainter* colour = nullptr;
  // A group with no colour plane gets a colour of zero components; coverage and opacity are still
  // composited.
  if (!group.planes().color) {
    colour = CreateConstantColor(nullptr, 0);
  } else if (space->components() == 1) {
    // The weights add up to 1, so white stays 1 and black stays 0; (1, 0.5, 0) becomes 0.3 + 0.295
    // = 0.595.
    const float gray = 0.3f * red + 0.59f * green + 0.11f * blue;
    colour = CreateConstantColorFromFloats(&gray, 1);
  } else if (space->components() == 3) {
    const float rgb[3] = {red, green, blue};
    colour = CreateConstantColorFromFloats(rgb, 3);
  } else {
    return;  // the page group is gray or RGB; nothing else is painted
  }
  // Only the upper end needs clamping, since the test at the top has already turned away
  // everything not above zero.
  RasterPainter* alpha =
      imaging_model::FastPixelBufferRasterPainter::CreateConstantOpacity(reg, std::min(opacity, 1.0f), heap);
  auto* clip = heap.New<ClipRegion>(heap, r);
  group.Composite(reg, clip, coverage, alpha, colour, blender);
}

// A matrix without an inverse squashes the path to a line or a point, which has no area to fill,
// so the answer is null on both the GPU and the CPU route even though only the CPU painter takes
// the inverse.
RasterPainter* MakeFillCoverage(const DeviceRegion& region, PathRange path, const Matrix& matrix, bool onGpu) {
  Matrix inverse;
  const bool invertible = imaging_model::InvertMatrix(inverse, matrix);
  const IntRect r = OverlapClamped(region.rect, DeviceBoundsOfPath(matrix, path, 1));
  if (r.Empty() || !invertible) return nullptr;
  TransientHeap& heap = CurrentTransientHeap();
  if (onGpu) {
    return heap.New<imaging_model::EdgeListFillPainter>(heap, nullptr, DeviceRegion::FromRect(r), path, matrix, false);
  }
  return heap.New<imaging_model::FillPathRasterPainter>(heap, nullptr, DeviceRegion::FromRect(r), path, matrix,
                                                        &inverse, false);
}

// On the CPU the path is widened in its own space and the outline then goes through the matrix, so
// a matrix that scales unevenly also gives uneven line widths. StrokePath reports which kind of
// result it made, and that kind picks both the path to draw and the painter.
RasterPainter* MakeStrokeCoverage(const DeviceRegion& region, PathRange path, const StrokeParams& params,
                                  const Matrix& matrix, bool onGpu) {
  if (path.empty() || region.rect.Empty()) return nullptr;
  if (onGpu) {
    RasterPainter* painter = MakeGpuStrokePainter(region, path, params, matrix);
    return painter->bounds.Empty() ? nullptr : painter;
  }
  Matrix inverse;
  const bool invertible = imaging_model::InvertMatrix(inverse, matrix);
  // Unlike a fill, a stroke survives a matrix without an inverse: the thin-stroke painters are
  // given null, and only the filled outline has to give up.
  const Matrix* inv = invertible ? &inverse : nullptr;
  TransientHeap& heap = CurrentTransientHeap();
  auto* copy = imaging_model::NewRecord<StrokeParams>(heap, params);
  auto* stroke = heap.New<imaging_model::stroker::StrokeState>(heap, *copy, region.rect, matrix, path);
  const int32_t kind = imaging_model::stroker::StrokePath(*stroke);
  // This is a view of the stroke state's output and not a copy. The state sits on the transient
  // heap, so the points are still there when the returned painter runs.
  const PathRange outline(stroke->output.data(), stroke->output.size());
  // A hairline is drawn along the original path, so its bounds come from that path; the other
  // kinds are bounded by the outline they draw.
  const IntRect r = OverlapClamped(
      region.rect, DeviceBoundsOfPath(matrix, kind == imaging_model::stroker::kStrokeHairline ? path : outline, 2));
  if (r.Empty()) return nullptr;
  const DeviceRegion reg = DeviceRegion::FromRect(r);
  switch (kind) {
    case imaging_model::stroker::kStrokeHairline:
      return heap.New<imaging_model::ThinStrokeRasterPainter>(heap, nullptr, reg, path, matrix, inv, false);
    case imaging_model::stroker::kStrokeCentreLines:
      return heap.New<imaging_model::ThinStrokeRasterPainter>(heap, nullptr, reg, outline, matrix, inv, false);
    default:
      if (!inv) return nullptr;
      return heap.New<imaging_model::FillPathRasterPainter>(heap, nullptr, reg, outline, matrix, inv, false);
  }
}

// Corners become an origin and a size: (10, 20, 110, 70) gives width 100 and height 50. The path
// and the heap mark both last until the compositing call has returned, because the painter works
// from the path's points.
void StrokeRectangle(const float (&rect)[4], const StrokeParams& params, float red, float green, float blue,
                     TransparencyGroup& group, const Matrix& matrix) {
  const std::vector<imaging_model::PathPoint> path =
      MakeRectanglePath(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
  TransientHeapMark mark(CurrentTransientHeap());
  const DeviceRegion region = group.bounds();
  FillRectWithColor(region, group, MakeStrokeCoverage(region, path, params, matrix, group.IsAccelerated()), red, green,
                    blue, nullptr);
}

std::vector<imaging_model::PathPoint> MakeRectanglePath(float x, float y, float width, float height) {
  // The close entry repeats the starting point, so four corners take five entries.
  return {{x, y, imaging_model::kPathMove},
          {x, y + height, imaging_model::kPathLine},
          {x + width, y + height, imaging_model::kPathLine},
          {x + width, y, imaging_model::kPathLine},
          {x, y, imaging_model::kPathClose}};
}

std::vector<OverlayMark> MakeOverlayMarkList(size_t count) { return std::vector<OverlayMark>(count); }

}  // namespace velloria::pdf::render
