// Soft masks (the SMask entry of an ExtGState): the mask's group form is drawn into a transparency
// group over the current group's bounds, turned into a one-channel mask raster on the tracked heap
// (luminosity or alpha), passed through the optional transfer function, and shared by reference
// between graphics states. Elements drawn under it take a painter over that raster as opacity.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "velloria/color/ColorSpace.h"
#include "velloria/color/CreateColorSpace.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Object.h"

namespace velloria::pdf::render {

// A finished mask: one alpha byte per pixel over `bounds`, on the tracked heap.
struct SoftMask {
  SoftMask() = default;
  SoftMask(const SoftMask&) = delete;
  SoftMask& operator=(const SoftMask&) = delete;
  ~SoftMask();

  imaging_model::IntRect bounds;
  imaging_model::PlaneGeometry geometry;
  imaging_model::PlaneRef alpha;  // over `bounds`; data null when the bounds are empty
  uint8_t* storage = nullptr;
  uint8_t at(int32_t x, int32_t y) const { return *alpha.Address(x, y); }
};
using SoftMaskRef = std::shared_ptr<SoftMask>;

// Draws the mask's group form G into `group` with `ctm` (the current CTM premultiplied by G's
// Matrix); the render consumer supplies it.
using SoftMaskPlayer = std::function<void(imaging_model::TransparencyGroup& group, const store::Dictionary& form,
                                          const imaging_model::Matrix& ctm)>;

// The device pixels (centres inside) of the bounding box of a form's /BBox drawn with `ctm`; none
// when the form has no usable /BBox.
std::optional<imaging_model::IntRect> FormBoxOnDevice(const store::Dictionary& form, const imaging_model::Matrix& ctm);

// `MakeSoftMask`: none for /None; engine error 2 for a malformed SMask (not a dictionary, G or S
// missing, a luminosity group without /S /Transparency and /CS, a short or non-numeric BC, a bad
// TR), 5 for another S or a CS that cannot be made, 6 for a mask too large. `blending` is the
// current group's colour space; the luminosity group is drawn in it and the mask is the
// luminosity of its colour (0.30 R + 0.59 G + 0.11 B for RGB). The group's /BBox limits the mask:
// beyond it a luminosity mask is the backdrop BC's luminosity, untouched by TR, and an alpha mask
// is TR(0), as other readers draw them.
SoftMaskRef MakeSoftMask(const store::Object& smask, const imaging_model::IntRect& bounds,
                         const color::ColorSpaceRef& blending, const pdfcolor::ColorSpaceEnvironment& env,
                         const imaging_model::Matrix& ctm, const SoftMaskPlayer& play);

// Replaces every mask value of `rect` (inside the plane) by the transfer function's: none, null
// and /Identity change nothing; another name, another type or a function that is not 1-in 1-out
// of a known kind is engine error 2.
void ApplyTransferFunction(const imaging_model::PlaneRef& alpha, const imaging_model::IntRect& rect,
                           const store::Object& tr);

// `MakeRasterPainter`: a painter over the mask, unbounded in use: its alpha is the mask (and its
// shape too with `as_coverage`); outside the mask's bounds the mask reads 0. Built in the heap.
imaging_model::RasterPainter* MakeRasterPainter(const SoftMask& mask, const imaging_model::DeviceRegion& region,
                                                bool as_coverage, TransientHeap& heap);

}  // namespace velloria::pdf::render
