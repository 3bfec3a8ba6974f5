// Image painters: raster painters that have their image sampler resample the image for exactly
// the span the walker asks for, as colour or as mask coverage; the maker of the sampler behind
// them (filtering where it can, nearest neighbour otherwise) and of the anti-aliased edge painter
// of a transformed image.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/ImageSampler.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::pdf::render {

struct ImageSamplerSource {
  velloria::imaging_model::base_image_sampler* sampler = nullptr;
  velloria::imaging_model::ImageSourceRaster raster;
  TransientHeap* heap = nullptr;
  bool filtering = false;  // the sampler filters (else nearest neighbour)
};

// Makes the sampler for a request: nearest neighbour for interleaved sources; otherwise a
// filtering sampler of the given kind, replaced by nearest neighbour when its source does not
// cover the filter's margins.
void CreateImageSampler(ImageSamplerSource& source, TransientHeap& heap,
                        const velloria::imaging_model::ImageSamplingRequest& request, int32_t filter_kind,
                        int32_t cubic_subkind, float second_scale);

// A super-sampling path painter over the image rectangle's outline under the matrix.
velloria::imaging_model::RasterPainter* MakeImageEdgePainter(TransientHeap& heap,
                                                             const velloria::imaging_model::DeviceRegion& clip,
                                                             const velloria::imaging_model::Matrix& matrix, float x0,
                                                             float y0, float x1, float y1);

}  // namespace velloria::pdf::render

namespace velloria::imaging_model {

// Supplies the sampled image as colour (shape and alpha opaque) or, as a mask painter, its one
// plane as coverage.
class ImageSamplerRasterPainter : public RasterPainter {
 public:
  ImageSamplerRasterPainter(velloria::pdf::render::ImageSamplerSource& source, bool as_mask);
  void SetYImpl(int32_t y) override;
  void IncrementYImpl() override { ++y_; }
  int32_t SetXImpl(int32_t x0, int32_t x1) override;
  int32_t GetAcceleratedObjectType() const override { return kAccelImage; }

 private:
  velloria::pdf::render::ImageSamplerSource& source_;
  int32_t y_ = 0;
  PlaneGeometry geometry_;
  IntRect origin_;
  GenericRasterXWalker walker_;
  GenericRasterXWalker one_;
  GraphicXWalker set_;
};

class ImageSamplerMaskRasterPainter final : public ImageSamplerRasterPainter {
 public:
  explicit ImageSamplerMaskRasterPainter(velloria::pdf::render::ImageSamplerSource& source)
      : ImageSamplerRasterPainter(source, true) {}
};

}  // namespace velloria::imaging_model
