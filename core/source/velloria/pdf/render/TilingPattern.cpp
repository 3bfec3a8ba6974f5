#include "velloria/pdf/render/TilingPattern.h"

#include "velloria/pdf/render/RenderConsumer.h"

namespace velloria::pdf::render {

imaging_model::RasterPainter* CreateTilingPatternRasterPainter(RenderConsumer&, bool, const store::Dictionary&,
                                                               const imaging_model::DeviceRegion&,
                                                               imaging_model::RasterPainter*,
                                                               const pdfcolor::ColorSpaceInfo&, std::span<const float>) {
  return nullptr;
}

}  // namespace velloria::pdf::render
