// Anti-aliased path painting by super-sampling: each device pixel is sampled on an N x N grid and
// its coverage is the number of covered sub-pixels. Coverage is computed per row into crossing
// lists (one per sub-row); pixel writing only happens for partly covered pixels, into a one-row
// buffer; empty and full runs are answered through the constant planes.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"
#include "velloria/imaging_model/StrokeParams.h"

namespace velloria::imaging_model {

struct OverscanBezierSamplerDef {
  static constexpr bool kThin = false;
};
struct ThinStrokeBezierSamplerDef {
  static constexpr bool kThin = true;
};

template <bool Thin>
class OverscanSamplerImpl;

template <class SamplerDef, int N>
class SuperSamplingBezierRasterPainter final : public RasterPainter {
 public:
  static_assert(N == 4 || N == 16);
  using Sampler = OverscanSamplerImpl<SamplerDef::kThin>;

  // `gpu` must be null: this build paints on the CPU only (a GPU context raises code 5).
  SuperSamplingBezierRasterPainter(TransientHeap& heap, gpu::gpuRenderContext* gpu, const DeviceRegion& region,
                                   PathRange path, const Matrix& matrix, const Matrix* inverse, bool even_odd);
  // The stroke painter of a page drawn on the GPU: `path` under `matrix`, stroked with `stroke`
  // (copied, dashes included), goes to the GPU tessellator whole, whose strokers widen it; nothing
  // is widened or sampled on the CPU, and walked on the CPU the painter covers nothing. `region`
  // is the part of the device that the stroke can reach.
  SuperSamplingBezierRasterPainter(TransientHeap& heap, const DeviceRegion& region, PathRange path,
                                   const Matrix& matrix, const pdf::render::StrokeParams& stroke);

  void SetYImpl(int32_t y) override;
  void IncrementYImpl() override;
  int32_t SetXImpl(int32_t x, int32_t limit) override;
  int32_t GetAcceleratedObjectType() const override { return kAccelPath; }
  // On the GPU the path goes to the draw state whole (fill flags 3); the thin-stroke painter's
  // centre lines are stroked as hairlines.
  void CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;
  bool NeedsAlphaSave() const override { return true; }

  // Covered sub-pixel count of pixel x on the current row (0 to N x N); for tests.
  int32_t CountAt(int32_t x);

 private:
  // Builds the row's N crossing lists; where the row's crossings are dense (glyphs), sums them
  // into per-pixel counts at once, otherwise leaves them to be read pixel by pixel with cursors.
  void PrepareRow();
  void SumRow(int32_t left, int32_t right, int32_t first, int32_t last);
  int32_t Count(int32_t x) const { return x >= count_x0_ && x < count_x1_ ? counts_[x - rect_.x0] : 0; }
  int32_t SetXSparse(int32_t x, int32_t limit);
  // Count of pixel x from the cursors; also stores the first crossing at or beyond its right side.
  int32_t ComputeCount(int32_t x, int32_t& next_crossing);
  void ResetReaders();

  TransientHeap& heap_;
  PathRange path_;
  DeviceRegion region_;
  IntRect rect_;  // cleared to empty when no edge meets the region
  Matrix matrix_;
  bool even_odd_;
  const pdf::render::StrokeParams* stroke_ = nullptr;  // the GPU stroke painter's parameters
  int32_t origin_x_ = 0, origin_y_ = 0;  // sampler coordinates are (device - origin) x N

  uint8_t* coverage_ = nullptr;
  PlaneGeometry coverage_geo_{};
  IntRect coverage_origin_{};
  GenericRasterXWalker walkers_[3];
  GraphicXWalker sets_[3];

  int32_t row_ = 0;
  bool in_range_ = false;
  bool prepared_ = false;
  int32_t run_end_ = INT32_MIN;

  // Covered sub-pixel counts of the prepared row, indexed by x - rect x0; valid (and kept zero
  // outside) on the columns [count_x0_, count_x1_) that the row's crossings reach.
  int32_t* counts_ = nullptr;
  int32_t count_x0_ = 0, count_x1_ = 0;
  bool dense_ = false;

  // Cursor reading (sparse rows): per-list position and inside state, and the count of the pixel
  // that ended the last partly covered run with the first crossing beyond it.
  int32_t last_x_ = INT32_MIN;
  bool cache_valid_ = false;
  int32_t cache_count_ = 0;
  int32_t cache_next_ = 0;
  uint32_t read_pos_[N] = {};
  uint8_t read_state_[N] = {};

  Sampler* sampler_ = nullptr;
  ArenaVector<int32_t> lists_[N];
};

using FillPathRasterPainter = SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 4>;
using ThinStrokeRasterPainter = SuperSamplingBezierRasterPainter<ThinStrokeBezierSamplerDef, 4>;
using TextPathRasterPainter = SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 16>;

extern template class SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 4>;
extern template class SuperSamplingBezierRasterPainter<ThinStrokeBezierSamplerDef, 4>;
extern template class SuperSamplingBezierRasterPainter<OverscanBezierSamplerDef, 16>;

}  // namespace velloria::imaging_model
