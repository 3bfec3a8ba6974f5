// The render consumer's shading and pattern operations, filled by the shading layer
// (RenderShading.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::pdf::pdfcolor {
struct ColorSpaceInfo;
}

namespace velloria::pdf::render {

class RenderConsumer;

// sh (the element filter has passed): paints the named shading over the current clip through
// consumer.Composite. False when the shading cannot be drawn (the caller reports the event).
bool DrawShading(RenderConsumer& consumer, const char* name);

// The colour painter of a pattern colour (`pattern` the name in the resources' /Pattern,
// `components` the colour for an uncoloured pattern in the pattern space's underlying space).
// Null when the pattern is not drawn (the element then paints nothing).
imaging_model::RasterPainter* MakePatternColorPainter(RenderConsumer& consumer, bool stroke,
                                                      const imaging_model::DeviceRegion& region,
                                                      imaging_model::RasterPainter* shape,
                                                      const pdfcolor::ColorSpaceInfo& space, const char* pattern,
                                                      std::span<const float> components);

}  // namespace velloria::pdf::render
