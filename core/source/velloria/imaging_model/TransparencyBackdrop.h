// Backdrops: what a transparency group starts on. A backdrop supplies the group's initial planes
// and, for blending and for the non-isolated view, what lies beneath the group. Groups are
// backdrops themselves (TransparencyGroup.h); this file holds the interface and the plain ones:
// transparent (isolated), one opaque constant colour, and the pixels of an existing raster.
#pragma once

#include <cstdint>
#include <span>

#include "velloria/color/ColorSpace.h"
#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

// Backdrops, groups and the painters they return live in the calling thread's transient heap; the
// painters read the planes as they are when driven and must not outlive the caller's heap mark.
class TransparencyBackdrop {
 public:
  explicit TransparencyBackdrop(color::ColorSpaceRef color_space) : color_space_(std::move(color_space)) {}
  virtual ~TransparencyBackdrop() = default;
  TransparencyBackdrop(const TransparencyBackdrop&) = delete;
  TransparencyBackdrop& operator=(const TransparencyBackdrop&) = delete;

  virtual bool IsAccelerated() const { return false; }
  // The backdrop as seen by a group started on it, over `region`, with colour in `color_space`.
  // `isolated_view` asks for the transparent view (it matters only for groups).
  virtual RasterPainter* MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* color_space,
                                             bool isolated_view) = 0;
  // What the backdrop shows over `region`, with colour in `color_space`.
  virtual RasterPainter* MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* color_space) = 0;

  const color::ColorSpace* color_space() const { return color_space_.get(); }
  const color::ColorSpaceRef& color_space_ref() const { return color_space_; }

 protected:
  color::ColorSpaceRef color_space_;
};

// A single-entry painter over existing planes (any may be null); when `to` is another space than
// `from` (pointer inequality, both known) and there is colour, it is converted into `to`.
RasterPainter* MakePlanesPainter(TransientHeap& heap, const DeviceRegion& region, const PlaneRef* shape,
                                 const PlaneRef* alpha, const PlaneRef* colour, const color::ColorSpace* from,
                                 const color::ColorSpace* to);

// Transparent everywhere, colour 0 in any space (never converted).
class IsolatedBackdrop final : public TransparencyBackdrop {
 public:
  using TransparencyBackdrop::TransparencyBackdrop;
  RasterPainter* MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* cs, bool) override;
  RasterPainter* MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) override;
};

// Builds an isolated backdrop in `heap` with its destructor registered.
IsolatedBackdrop* MakeIsolatedBackdrop(TransientHeap& heap, color::ColorSpaceRef color_space);

// Opaque (alpha constant one, no shape plane) in one constant colour, as luminosity soft masks
// start. The values (0..1) become floor(v x 255); more values than the space has components is
// engine error 2.
class ConstantOpaqueBackdrop final : public TransparencyBackdrop {
 public:
  ConstantOpaqueBackdrop(color::ColorSpaceRef color_space, std::span<const float> values);
  RasterPainter* MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* cs, bool) override;
  RasterPainter* MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) override;

  const PlaneRef& colour_plane() const { return colour_ref_; }

 private:
  uint8_t pixel_[32] = {};
  PlaneGeometry colour_geo_;
  PlaneRef colour_ref_;
};

// The existing pixels of a raster (drawing over a host surface's contents). The planes are not
// owned and must outlive the backdrop.
class RasterSourceBackdrop final : public TransparencyBackdrop {
 public:
  RasterSourceBackdrop(color::ColorSpaceRef color_space, const PlaneTriple& planes)
      : TransparencyBackdrop(std::move(color_space)), planes_(planes) {}
  RasterPainter* MakeBackdropPainter(const DeviceRegion& region, const color::ColorSpace* cs, bool) override;
  RasterPainter* MakeResultPainter(const DeviceRegion& region, const color::ColorSpace* cs) override;

 private:
  PlaneTriple planes_;
};

}  // namespace velloria::imaging_model
