// The resampling filter table: which kernel, window and taps an image sampler uses at a given
// scale, how many source pixels it needs around a pixel position (the filter margins), and the
// 16-bit weight rows per sub-pixel phase.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"

namespace velloria::imaging_model {

enum class FilterKernel : uint8_t { kBox, kTriangle, kCubicConvolution, kMitchellNetravali, kCubicBSpline, kLanczos3, kLanczos4 };

struct ResamplingFilterRequest {
  int32_t kind = 0;
  int32_t cubic_subkind = 0;
  float scale = 1;
  float second_scale = 0;  // 0: the same as scale
};

struct FilterWeightFormat {
  int32_t tap_alignment = 4;
  int32_t element_size = 2;
  int32_t padded_taps = 0;
};

struct ResamplingFilterDescriptor {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // margins
  float window = 0;
  float radius = 0;
  float support = 0;
  float capped_support = 0;
  float step = 0;
  int32_t first = 0, last = 0;
  int32_t taps = 0;
  uint8_t align = 0;
  uint8_t y_shift = 0, x_shift = 0;
  FilterKernel kernel = FilterKernel::kBox;
  float param0 = 0, param1 = 0;  // cubic parameter, or B and C
  int32_t cap = 66;              // tap cap the choice ended with
  FilterWeightFormat format;
};

// Kernel value at distance x (source pixels).
float FilterKernelValue(FilterKernel kernel, float p0, float p1, float x);

void ChooseResamplingFilter(const ResamplingFilterRequest& request, ResamplingFilterDescriptor& d, bool align = false);
void ComputeFilterMargins(const ResamplingFilterRequest& request, ResamplingFilterDescriptor& d);

// Weight rows: phase index q in -d/2 .. d/2 selects Row(q); weights in units of 1/2048.
struct FilterWeightTable {
  FilterKernel kernel = FilterKernel::kBox;
  float param0 = 0, param1 = 0;
  int32_t element_size = 2;
  int32_t alignment = 4;
  int32_t taps = 0;
  float step = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t phases = 0;  // d
  int32_t padded_taps = 0;
  uint32_t row_bytes = 0;
  uint32_t size = 0;
  int16_t* rows = nullptr;  // d + 1 rows; Row(q) = rows + (q + d/2) x padded taps

  const int16_t* Row(int32_t q) const { return rows + static_cast<ptrdiff_t>(q + phases / 2) * padded_taps; }
};

void BuildFilterWeightTable(FilterWeightTable& table, TransientHeap& heap, const ResamplingFilterDescriptor& d,
                            const FilterWeightFormat& format);

}  // namespace velloria::imaging_model
