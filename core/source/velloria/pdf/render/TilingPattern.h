// Tiling patterns (PatternType 1): the pattern cell is drawn through a render consumer of its own
// and repeated over the region being painted.
#pragma once

#include <span>

#include "velloria/color/CreateColorSpace.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::render {

class RenderConsumer;

// The colour painter of a tiling pattern over `region`; null when the pattern paints nothing.
// `components` is the colour of an uncoloured pattern in the pattern space's underlying space.
imaging_model::RasterPainter* CreateTilingPatternRasterPainter(RenderConsumer& consumer, bool stroke,
                                                               const store::Dictionary& pattern,
                                                               const imaging_model::DeviceRegion& region,
                                                               imaging_model::RasterPainter* mask,
                                                               const pdfcolor::ColorSpaceInfo& space,
                                                               std::span<const float> components);

}  // namespace velloria::pdf::render
