// Transparency on the page: blenders by blend-mode code. Until the transparency layer fills them: no
// soft masks, forms' groups played straight into the enclosing group.
#include "velloria/pdf/render/RenderTransparency.h"

#include "velloria/imaging_model/Blender.h"
#include "velloria/pdf/render/RenderConsumer.h"

namespace velloria::pdf::render {

const imaging_model::Blender* MakeBlender(RenderConsumer&, int32_t blendMode) {
  return imaging_model::MakeBlender(blendMode);
}

void SetSoftMaskFromExtGState(RenderConsumer& consumer, const content::ExtGStateSettings&) {
  consumer.state().softMask.reset();
}

imaging_model::RasterPainter* ApplySoftMaskToOpacity(RenderConsumer&, imaging_model::RasterPainter* opacity) {
  return opacity;
}

bool PlayFormInTransparencyGroup(RenderConsumer&, document::PageDisplayList&, const store::Dictionary&,
                                 const imaging_model::DeviceRegion&, imaging_model::RasterPainter*) {
  return false;
}

}  // namespace velloria::pdf::render
