// The sheet a page group starts on: transparent paper colour (white in additive spaces, no ink in
// subtractive ones).
#pragma once

#include <cstdint>

#include "velloria/imaging_model/TransparencyBackdrop.h"

namespace velloria::pdf::render {

class PageBackdrop final : public imaging_model::TransparencyBackdrop {
 public:
  explicit PageBackdrop(color::ColorSpaceRef colorSpace);
  imaging_model::RasterPainter* MakeBackdropPainter(const imaging_model::DeviceRegion& region,
                                                    const color::ColorSpace* colorSpace, bool isolatedView) override;
  imaging_model::RasterPainter* MakeResultPainter(const imaging_model::DeviceRegion& region,
                                                  const color::ColorSpace* colorSpace) override;

  // The paper pixel: components in reversed order (a 3-component pixel takes 4 bytes).
  const uint8_t* pixel() const { return pixel_; }

 private:
  uint8_t pixel_[32] = {};
  imaging_model::PlaneGeometry geometry_{};
  imaging_model::PlaneRef colour_{};
  bool hasColour_ = false;
};

}  // namespace velloria::pdf::render

namespace velloria::imaging_model {
// The page backdrop under the name the document layer uses for it.
using PageBackdrop = velloria::pdf::render::PageBackdrop;
}  // namespace velloria::imaging_model
