/*
 * Turns the plain backdrops into painters over planes that exist already. The backdrop painters
 * all come from MakePlanesPainter, which adds a colour conversion where the spaces differ, and the
 * result painters reuse them because none of these backdrops looks at the isolated view flag. The
 * painters read the backdrop's planes when driven, so those must still be there.
 */
#include "velloria/imaging_model/TransparencyBackdrop.h"

#include <cmath>

#include "velloria/imaging_model/ConvertedRasterPainter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

RasterPainter* MakePlanesPainter(TransientHeap& heap, const DeviceRegion& region, const PlaneRef* shape,
                                 const PlaneRef* alpha, const PlaneRef* colour, const color::ColorSpace* from,
                                 const color::ColorSpace* to) {
  // The mark spans both allocations, and Keep is reached only when neither has thrown.
  RollbackMark mark(heap);
  auto* painter = heap.New<FastPixelBufferRasterPainter>(shape, alpha, colour, heap);
  RasterPainter* result = painter;
  // A null space on either side means no conversion. Constant zero colour is left alone, as it has
  // to stay 0 in whatever space is asked for.
  if (colour && from && to && from != to && !IsConstantZero(colour->data))
    result = heap.New<ConvertedRasterPainter>(heap, region, painter, *from, *to);
  mark.Keep();
  return result;
}

RasterPainter* IsolatedBackdrop::MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace*, bool) {
  TransientHeap& heap = CurrentTransientHeap();
  const PlaneRef* zero = &ConstantZeroPlane();
  return MakePlanesPainter(heap, region, zero, zero, zero, nullptr, nullptr);
}

RasterPainter* IsolatedBackdrop::MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) {
  return MakeBackdropPainter(region, cs, true);
}

IsolatedBackdrop* MakeIsolatedBackdrop(TransientHeap& heap, color::ColorSpaceRef color_space) {
  return heap.New<IsolatedBackdrop>(std::move(color_space));
}

ConstantOpaqueBackdrop::ConstantOpaqueBackdrop(color::ColorSpaceRef color_space, std::span<const float> values)
    : TransparencyBackdrop(std::move(color_space)) {
  // Without a colour space the values give the count, so an empty list fails the next test. The
  // upper bound there is the 32 bytes of pixel_.
  const int32_t n = color_space_ ? color_space_->components() : static_cast<int32_t>(values.size());
  if (n <= 0 || n > static_cast<int32_t>(sizeof(pixel_)))
    ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "opaque backdrop: unsupported component count");
  // Bytes are filled downwards from `first`, so an extra value would land before pixel_[0].
  if (values.size() > static_cast<size_t>(n))
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "opaque backdrop: more values than components");
  // Reversed channel order: channel 0 in the last colour byte (B, G, R, filler for three).
  const int32_t first = n == 3 ? 2 : n - 1;
  colour_geo_ = PlaneGeometry{n, first, n == 1 ? 0 : -1, 0, 0, 1};
  // Components without a value keep the 0 that pixel_ starts with. NaN becomes 0 and other values
  // are clamped: 0.5, 1, 0 in a three-component space stores 0, 255, 127 in bytes 0 to 2.
  for (size_t i = 0; i < values.size(); ++i) {
    const float v = std::isnan(values[i]) ? 0.0f : std::fmin(std::fmax(values[i], 0.0f), 1.0f);
    pixel_[first - static_cast<int32_t>(i)] = static_cast<uint8_t>(std::floor(v * 255.0f));
  }
  // The reference points at this object's own members, so it holds only while the backdrop exists.
  colour_ref_ = PlaneRef{&UnboundedOrigin(), &colour_geo_, pixel_, 0};
}

RasterPainter* ConstantOpaqueBackdrop::MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* cs,
                                                           bool) {
  return MakePlanesPainter(CurrentTransientHeap(), region, nullptr, &ConstantOnePlane(), &colour_ref_,
                           color_space(), cs);
}

RasterPainter* ConstantOpaqueBackdrop::MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) {
  return MakeBackdropPainter(region, cs, false);
}

RasterPainter* RasterSourceBackdrop::MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* cs,
                                                         bool) {
  return MakePlanesPainter(CurrentTransientHeap(), region, planes_.shape, planes_.alpha, planes_.color,
                           color_space(), cs);
}

RasterPainter* RasterSourceBackdrop::MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) {
  return MakeBackdropPainter(region, cs, false);
}

}  // namespace velloria::imaging_model
