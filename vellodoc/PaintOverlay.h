// What a paint draws over or under a page: the backdrop of its page group, the raster source over
// a destination's current pixels, and the form overlay items of a page.
#pragma once

#include "vellodoc/PDFFieldManager.h"

#include <cstdint>
#include <vector>

namespace velloria::imaging_model {
class TransparencyBackdrop;
class TransparencyGroup;
struct Matrix;
}  // namespace velloria::imaging_model
namespace velloria::pdf::render {
class RasterDestination;
}
#include "velloria/color/ColorSpace.h"

namespace vellodoc {

// The backdrop of a paint's page group, in the thread's transient heap: with paint flag 1 the
// paper (transparent when `renderingOptions` has bit 16), without it the destination's current
// pixels, so that overlays composite onto what the surface holds.
velloria::imaging_model::TransparencyBackdrop* makePaintBackdrop(int flags, int32_t renderingOptions,
                                                                 const velloria::pdf::render::RasterDestination& destination,
                                                                 velloria::color::ColorSpaceRef space);

// A backdrop that reads the destination's current pixels, in the thread's transient heap.
velloria::imaging_model::TransparencyBackdrop* makeDestinationRasterSource(
    const velloria::pdf::render::RasterDestination& destination, velloria::color::ColorSpaceRef space);

// Draws the form overlay items into the group through `matrix` (page space to device pixels):
// filled rectangles, or the rectangle's outline for an item that is not filled.
void drawFormOverlayItems(const std::vector<FieldOverlayItem>& items, velloria::imaging_model::TransparencyGroup& group,
                          const velloria::imaging_model::Matrix& matrix);

}  // namespace vellodoc
