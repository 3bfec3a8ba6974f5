/*
 * Builds one pixel of paper colour at construction and serves it as a colour plane whose pixel and
 * row strides are 0, so the same bytes are read at every position. Both painters pair it with zero
 * shape and opacity planes; they differ in the last colour space passed, the caller's or the
 * backdrop's own.
 */
#include "velloria/pdf/render/PageBackdrop.h"

#include <cmath>

#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

using imaging_model::ConstantZeroPlane;

PageBackdrop::PageBackdrop(color::ColorSpaceRef colorSpace) : TransparencyBackdrop(std::move(colorSpace)) {
  const int32_t n = color_space_ ? color_space_->components() : -1;
  // -1 stands for a missing colour space. hasColour_ then stays false and the painters get a null
  // colour plane.
  if (n < 1 || n > 32) return;  // no colour channel
  const uint8_t paper = color_space_->IsSubtractive() ? static_cast<uint8_t>(std::floor(0.0))
                                                      : static_cast<uint8_t>(std::floor(255.0));
  for (int32_t i = 0; i < n; ++i) pixel_[n - 1 - i] = paper;
  geometry_ = imaging_model::PlaneGeometry{n, n - 1, -1, 0, 0, 1};
  // colour_ points at geometry_ and pixel_ inside this object, so it is valid only as long as the
  // backdrop.
  colour_ = imaging_model::PlaneRef{&imaging_model::UnboundedOrigin(), &geometry_, pixel_, 0};
  hasColour_ = true;
}

imaging_model::RasterPainter* PageBackdrop::MakeBackdropPainter(const imaging_model::DeviceRegion& region,
                                                                const color::ColorSpace* colorSpace, bool) {
  return imaging_model::MakePlanesPainter(CurrentTransientHeap(), region, &ConstantZeroPlane(), &ConstantZeroPlane(),
                                          hasColour_ ? &colour_ : nullptr, color_space(), colorSpace);
}

imaging_model::RasterPainter* PageBackdrop::MakeResultPainter(const imaging_model::DeviceRegion& region,
                                                              const color::ColorSpace*) {
  return imaging_model::MakePlanesPainter(CurrentTransientHeap(), region, &ConstantZeroPlane(), &ConstantZeroPlane(),
                                          hasColour_ ? &colour_ : nullptr, color_space(), color_space());
}

}  // namespace velloria::pdf::render
