// Shadings and patterns on the page. Until the shading layer lands, they are not drawn.
#include "velloria/pdf/render/RenderShading.h"

#include "velloria/pdf/render/RenderConsumer.h"

namespace velloria::pdf::render {

bool DrawShading(RenderConsumer&, const char*) { return false; }

imaging_model::RasterPainter* MakePatternColorPainter(RenderConsumer&, bool, const imaging_model::DeviceRegion&,
                                                      imaging_model::RasterPainter*, const pdfcolor::ColorSpaceInfo&,
                                                      const char*, std::span<const float>) {
  return nullptr;
}

}  // namespace velloria::pdf::render
