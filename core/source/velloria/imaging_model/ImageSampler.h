// Image samplers: device spans sampled from a source raster of 8-bit samples under an affine
// image-to-device matrix, by nearest neighbour or by a separable filter whose kernel follows the
// matrix's scale (the resampling filter table). Samplers live in a transient heap.
#pragma once

#include <cmath>
#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/ResamplingFilter.h"

namespace velloria::imaging_model {

// Planes of 8-bit samples: plane_count -1 is one interleaved plane of sample_step bytes per pixel.
struct ImageSourceRaster {
  const uint8_t* data = nullptr;
  int32_t plane_count = -1;
  int32_t first_offset = 0;
  int32_t plane_stride = 0;
  int32_t sample_step = 1;
  int32_t row_stride = 0;
  IntRect data_rect;  // image pixels the data holds
  // Every plane holds the same samples (a gray image on a colour page): the samplers sample the
  // first plane and copy its output to the others.
  bool planes_identical = false;
};

struct ImageSamplingRequest {
  ImageSourceRaster source;
  IntRect source_rect;  // image pixel space
  Matrix matrix;        // image pixels to device
  bool has_device_bounds = false;
  IntRect device_bounds;
  IntRect clip;  // device
  bool stay_inside = false;
  // Pattern cells: wrap-around at these periods (image pixels of the source rectangle).
  bool has_periods = false;
  float period_x = 0, period_y = 0;
};

// The scale factor of a matrix: the smaller singular value when both are below 1, else their mean.
float ImageScaleFactor(const Matrix& m);

// Scales of a filtering sampler along the source's x and y axes: the lengths of the image's unit
// vectors on the device when the image is reduced along both, else `ImageScaleFactor` for both.
void ImageAxisScales(const Matrix& m, float& sx, float& sy);

// `ExpandRectForFilter`: `rect` widened by what a filtering sampler of `kind` (cubic sub-kind 2) reads
// around it at `scale`: the filter's margins when `offset` is set (a sampler that stays inside its
// source), else its tap count plus one on every side. Coordinates saturate at the int32 range.
void ExpandRectForFilter(IntRect& out, const IntRect& rect, bool offset, int32_t kind, float scale);

class BaseSamplingData {
 public:
  BaseSamplingData(TransientHeap& heap, const ImageSamplingRequest& request);

  float scale = 1;
  Matrix inverse;  // linear part only
  float tx = 0, ty = 0;
  IntRect span_bounds;
  int32_t widest_span = 0;
  int32_t bytes_per_pixel = 1;  // output bytes per pixel and plane
  int32_t planes = 1;
  uint32_t line_bytes = 0;
  bool usable = true;
  bool edge_extended = false;
  bool wrap = false;  // periods present and positive

 protected:
  // Source position (relative to the source rectangle) of the centre of device pixel (x, y).
  void Position(int32_t x, int32_t y, double& u, double& v) const;
  const uint8_t* Sample(int32_t px, int32_t py, int32_t plane) const;  // clamped to the data
  // The planes to sample: the first alone when all hold the same samples.
  int32_t SampledPlanes() const { return request_.source.planes_identical ? 1 : planes; }
  // A position relative to the source rectangle folded into [0, period).
  static double Fold(double p, float period) { return p - period * std::floor(p / period); }

  ImageSamplingRequest request_;
  int32_t width_ = 0, height_ = 0;  // source rectangle size
  uint8_t* line_ = nullptr;
};

class base_image_sampler : public BaseSamplingData {
 public:
  using BaseSamplingData::BaseSamplingData;
  virtual void SampleSpan(int32_t, int32_t, int32_t) {}
  // The output bytes of device column x (plane p of a planar source at p x widest span x bpp).
  uint8_t* Output(int32_t x, int32_t plane = 0) const {
    return line_ + static_cast<size_t>(plane) * widest_span * bytes_per_pixel +
           static_cast<size_t>(x - span_bounds.x0) * bytes_per_pixel;
  }

 protected:
  // Output columns x0..x1 of the first plane copied to the other planes (identical sources).
  void CopyFirstPlane(int32_t x0, int32_t x1) const;
};

class nn_image_sampler final : public base_image_sampler {
 public:
  nn_image_sampler(TransientHeap& heap, const ImageSamplingRequest& request);
  // Samples the whole row y of the span bounds (x0 and x1 are not used).
  void SampleSpan(int32_t y, int32_t x0, int32_t x1) override;

 private:
  // Byte offsets of the source columns of one row's pixels, shared by the planes (one-byte
  // samples only; null otherwise).
  ptrdiff_t* columns_ = nullptr;
  // The span start and width the columns were found for.
  double columns_u_ = 0;
  int32_t columns_count_ = 0;
  bool columns_valid_ = false;
};

class filtering_image_sampler final : public base_image_sampler {
 public:
  filtering_image_sampler(TransientHeap& heap, const ImageSamplingRequest& request, int32_t kind,
                          int32_t cubic_subkind, float second_scale);
  void SampleSpan(int32_t y, int32_t x0, int32_t x1) override;

  // The filters across the source's columns (x) and rows (y); they differ for images reduced
  // more along one axis than the other.
  const ResamplingFilterDescriptor& descriptor() const { return descriptor_; }
  const ResamplingFilterDescriptor& descriptor_y() const { return descriptor_y_; }
  bool box_average() const { return box_average_; }

 private:
  int32_t Base(double pos, int32_t size, int32_t lo_margin, int32_t hi_margin, float period, double& clamped) const;
  // u, v: the source position of (x0, y), as the general loop starts from.
  bool SampleAxisAlignedSpan(int32_t y, int32_t x0, int32_t x1, double u, double v);

  ResamplingFilterDescriptor descriptor_, descriptor_y_;
  FilterWeightTable table_, table_y_;
  bool box_average_ = false;
  int64_t* columns_ = nullptr;  // vertical sums per source column (axis-aligned images)
  int32_t* offsets_ = nullptr;  // byte offset of each such column within a row
  int32_t* column_sums_ = nullptr;  // the vertical sums in 32 bits, for columns of adjacent bytes
  // The source columns of one span: their byte offsets, and each pixel's first column and phase.
  struct SpanColumns {
    int32_t x0 = 0, x1 = 0;
    double u = 0;
    int32_t lo = 0, count = 0;
    int32_t* offsets = nullptr;
    int32_t* starts = nullptr;
    bool valid = false;
  };
  SpanColumns cached_;  // the widest span's, reused by the rows that repeat it
  int32_t* span_starts_ = nullptr;  // first column and phase per pixel of the current span
  int32_t columns_capacity_ = 0;
};

}  // namespace velloria::imaging_model
