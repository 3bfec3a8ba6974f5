// Edge preparation of source rasters for filtered sampling: the pixels a filter window reaches
// beyond the valid part of a raster are filled by replicating its edge rows and columns.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/ImageSampler.h"

namespace velloria::imaging_model {

// Fills `wanted` outside `valid` (both in image pixels, kept inside the raster's data rectangle):
// rows above copy the first valid row, rows below the last; within a row, pixels to the left copy
// the first valid pixel and pixels to the right the last one. `data` is the writable storage that
// `layout.data` describes; each plane (an interleaved plane counts as one) is done in turn.
void ExtendRasterEdges(uint8_t* data, const ImageSourceRaster& layout, const IntRect& valid, const IntRect& wanted);

// Prepares a pattern cell for wrap-around at a fractional period (device pixels): the bands of
// `wanted` left and right of `valid` (over the valid rows), then above and below it (over the whole
// wanted width), take the cell's content one period away. A copy that falls between two source
// columns or rows blends them with weight floor(fraction x 255); a source outside the valid cell
// contributes nothing, so band pixels that no copy reaches become 0.
void WrapPatternCellEdges(uint8_t* data, const ImageSourceRaster& layout, const IntRect& valid, const IntRect& wanted,
                          float period_x, float period_y);

}  // namespace velloria::imaging_model
