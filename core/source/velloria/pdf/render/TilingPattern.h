// Tiling patterns (PatternType 1): the pattern cell is drawn through a render consumer of its own,
// once into an oversampled tile that a wrapping sampler repeats, or, when the tile would be too
// large, copy by copy straight over the region; a tiny step against a large area falls back to
// the cell's average colour.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velloria/color/CreateColorSpace.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::render {

class RenderConsumer;

// At most this many cell copies are drawn for one pattern element.
inline constexpr int64_t kMaxPatternCells = 4096;
// The tile's storage limit in bytes (oversampled twice, at least 8 pixels a side).
inline constexpr uint64_t kMaxPatternTileBytes = 12000000;
// Patterns drawn inside pattern cells nest at most this deep, and all the cells drawn for one
// outermost pattern (nested ones included) stay within this many copies; a pattern used inside
// its own cell paints nothing there.
inline constexpr int32_t kMaxPatternNesting = 8;
inline constexpr int64_t kMaxNestedPatternCells = 4 * kMaxPatternCells;

// What a tiling pattern dictionary says, with the origin moved by whole steps.
struct TilingPatternCell {
  int32_t paint_type = 1;
  int32_t tiling_type = 1;
  float bbox[4] = {0, 0, 0, 0};  // normalised
  float xstep = 0, ystep = 0;
  imaging_model::Matrix matrix;  // the pattern's Matrix, origin moved
};

// Reads PaintType, TilingType, XStep, YStep, BBox and Matrix: error 2 when one is missing or wrong.
TilingPatternCell ReadTilingPatternCell(const store::Dictionary& pattern);

// The translations (in pattern space, whole multiples of the steps) of the copies of `cell` that
// direct drawing puts over the device rectangle `region` with `device` (pattern space to device
// pixels), in drawing order. An axis-aligned matrix takes every copy of the bounding range; a
// rotated or skewed one takes, row by row, only the copies whose BBox meets the region's outline
// (widened by a pixel). False, with `copies` cleared, when more than `cap` copies would be needed
// or the matrix is singular.
bool DirectPatternCopies(const TilingPatternCell& cell, const imaging_model::Matrix& device,
                         const imaging_model::IntRect& region, int64_t cap,
                         std::vector<std::pair<double, double>>& copies);

// The colour painter of a tiling pattern over `region`; null when the pattern paints nothing.
// `components` is the colour of an uncoloured pattern in the pattern space's underlying space.
imaging_model::RasterPainter* CreateTilingPatternRasterPainter(RenderConsumer& consumer, bool stroke,
                                                               const store::Dictionary& pattern,
                                                               const imaging_model::DeviceRegion& region,
                                                               imaging_model::RasterPainter* mask,
                                                               const pdfcolor::ColorSpaceInfo& space,
                                                               std::span<const float> components);

}  // namespace velloria::pdf::render
