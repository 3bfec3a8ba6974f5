// A painter that shows another painter's colour in a different colour space: shape and alpha are
// the source's own planes, colour is converted span by span into a one-row buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/color/ColorSpace.h"
#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

class ConvertedRasterPainter final : public RasterPainter {
 public:
  // Spans are produced only inside `region` (the buffer's extent). Built with heap.New so that the
  // converter is released with the heap.
  ConvertedRasterPainter(TransientHeap& heap, const DeviceRegion& region, RasterPainter* source,
                         const color::ColorSpace& from, const color::ColorSpace& to);

  void SetYImpl(int32_t) override {}
  void IncrementYImpl() override {}
  int32_t SetXImpl(int32_t x0, int32_t x1) override;
  void Attach(BlitContext& context) override;
  void Detach() override;

 private:
  RasterPainter* source_;
  std::unique_ptr<color::ByteConverter> converter_;
  IntRect extent_;
  Raster* buffer_ = nullptr;
  GenericRasterXWalker* colour_ = nullptr;
  int32_t to_components_ = 0;
};

}  // namespace velloria::imaging_model
