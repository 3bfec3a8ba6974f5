// The render consumer's transparency operations, filled by the transparency layer
// (RenderTransparency.cpp): blenders, soft masks and the groups of form XObjects.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::imaging_model {
class Blender;
}
namespace velloria::pdf::content {
struct ExtGStateSettings;
}
namespace velloria::pdf::document {
class PageDisplayList;
}

namespace velloria::pdf::render {

class RenderConsumer;

// `MakeBlender`: the blender of a blend-mode code (1 to 15); null for Normal and unknown codes.
const imaging_model::Blender* MakeBlender(RenderConsumer& consumer, int32_t blendMode);
// The ExtGState's /SMask: sets or clears consumer.state().softMask.
void SetSoftMaskFromExtGState(RenderConsumer& consumer, const content::ExtGStateSettings& settings);
// The opacity painter of the current soft mask times `opacity` (the constant alpha painter);
// `opacity` itself when there is no soft mask.
imaging_model::RasterPainter* ApplySoftMaskToOpacity(RenderConsumer& consumer, imaging_model::RasterPainter* opacity);
// Plays a form's list inside its transparency group (/Group, /S /Transparency) and composites the
// group back; false when the form is played without a group of its own.
bool PlayFormInTransparencyGroup(RenderConsumer& consumer, document::PageDisplayList& list,
                                 const store::Dictionary& group, const imaging_model::DeviceRegion& region,
                                 imaging_model::RasterPainter* mask);

}  // namespace velloria::pdf::render
