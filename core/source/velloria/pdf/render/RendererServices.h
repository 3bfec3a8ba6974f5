// Small services of the page renderer for the document layer and the built-in annotation
// painters: the bounds of what a page draws, one colour composited through a coverage painter,
// rectangle outlines and paths, and overlay-mark lists.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/StrokeParams.h"
#include "velloria/pdf/render/RasterContext.h"

namespace velloria::imaging_model {
class Blender;
}

namespace velloria::pdf::render {

class DocumentRecord;

// Unset content bounds: what a measurement that painted nothing leaves.
inline constexpr float kUnsetContentBounds[4] = {-3.4028235e38f, -3.4028235e38f, 3.4028235e38f, 3.4028235e38f};

// `GetPageContentBounds`: the page-space bounds (x0, y0, x1, y1) of everything page `pageIndex`
// paints within its media box. The page is walked once (nothing is rasterised) and the result is
// kept in the document's caches; drawing errors are swallowed, page errors are thrown.
void GetPageContentBounds(float (&bounds)[4], DocumentRecord& record, int32_t pageIndex);

// `FillRectWithColor`: composites the colour (red, green, blue in 0..1; converted to gray for a
// one-component group) into `group` wherever `coverage` covers, within `region` and the
// painter's bounds, at `opacity` (0..1).
void FillRectWithColor(const DeviceRegion& region, TransparencyGroup& group, RasterPainter* coverage, float red,
                       float green, float blue, const imaging_model::Blender* blender, float opacity = 1.0f);

// The coverage of `path` filled with non-zero winding through `matrix` within `region`; null when
// it covers nothing. `onGpu` (the group drawn into is on the GPU) hands the path to the GPU
// tessellator as the edge-list painter does (its small polygons go to the convex and polygon
// triangulators rather than to the Bezier tessellator of page content).
RasterPainter* MakeFillCoverage(const DeviceRegion& region, imaging_model::PathRange path, const Matrix& matrix,
                                bool onGpu = false);
// `MakeStrokePainter` outside a display list: the coverage of `path` stroked with `params`
// through `matrix` within `region`; null when it covers nothing. `onGpu` (the group drawn into is
// on the GPU) hands the stroke to the GPU tessellator's strokers instead of widening it here.
RasterPainter* MakeStrokeCoverage(const DeviceRegion& region, imaging_model::PathRange path, const StrokeParams& params,
                                  const Matrix& matrix, bool onGpu = false);

// `StrokeRectangle`: strokes the outline of the page-space rectangle (x0, y0, x1, y1) through
// `matrix` into `group` in one colour.
void StrokeRectangle(const float (&rect)[4], const StrokeParams& params, float red, float green, float blue,
                     TransparencyGroup& group, const Matrix& matrix);

// `MakeRectanglePath`: move (x, y), line (x, y + h), line (x + w, y + h), line (x + w, y), close.
std::vector<imaging_model::PathPoint> MakeRectanglePath(float x, float y, float width, float height);

// An overlay mark of the document layer: a rectangle, a field, a flag and stroke parameters
// (width 1, miter limit 10, butt caps, miter joins, no dash).
struct OverlayMark {
  float rect[4] = {0, 0, 0, 0};
  int32_t field = 0;
  bool flag = true;
  StrokeParams stroke;
  std::vector<float> dash;
};

// `MakeOverlayMarkList`: `count` default marks (the document layer asks for none and appends).
std::vector<OverlayMark> MakeOverlayMarkList(size_t count);

}  // namespace velloria::pdf::render
