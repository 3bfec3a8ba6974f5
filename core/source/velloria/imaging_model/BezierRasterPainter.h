// Path scan conversion with edge lists: the exact area that a path covers in each device pixel,
// row by row, reported as runs of empty, fully covered and partly covered pixels on the shape plane.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

struct FillPathSamplerTraits {
  static constexpr double kCurveTolerance = 1.0 / 256;  // flattening tolerance, device pixels
};

template <class Traits>
class BezierRasterPainter final : public RasterPainter {
 public:
  // `gpu` must be null: this build paints on the CPU only (a GPU context raises code 5).
  BezierRasterPainter(TransientHeap& heap, gpu::gpuRenderContext* gpu, const DeviceRegion& region, PathRange path,
                      const Matrix& matrix, bool even_odd);

  void SetYImpl(int32_t y) override;
  void IncrementYImpl() override;
  int32_t SetXImpl(int32_t x, int32_t limit) override;
  int32_t GetAcceleratedObjectType() const override { return kAccelPath; }
  // On the GPU the path goes to the draw state whole (fill flags 1).
  void CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) override;

  // The exact coverage (0 to 1) of pixel x on the current row; for tests.
  double CoverageAt(int32_t x);

  struct Edge {
    double top_x, top_y, bottom_x, bottom_y;
    double inv_slope;  // dx / dy
    int32_t direction;  // +1 when the path runs towards larger y
    double XAt(double y) const { return top_x + (y - top_y) * inv_slope; }
  };
  enum : int32_t { kRunEmpty = 0, kRunFull = 1, kRunPartial = 2 };

 private:
  void AddLine(double x0, double y0, double x1, double y1);
  void AddCubic(const double* p);
  void ComputeRow(int32_t r);
  void AccumulateEdge(const Edge& e, double ya, double yb, double sign);
  void Touch(int32_t c);
  void PushRun(int32_t start, int32_t kind);

  TransientHeap& heap_;
  PathRange path_;
  IntRect clip_;
  bool even_odd_;
  bool empty_ = false;
  Matrix matrix_;

  ArenaVector<Edge> edges_;     // sorted by top y once built
  size_t next_edge_ = 0;
  ArenaVector<int32_t> active_;  // indexes into edges_
  ArenaVector<double> bands_;
  ArenaVector<int32_t> order_;
  ArenaVector<double> xs_;

  // Row accumulation over the clip's columns.
  double* cover_ = nullptr;    // partial areas per column
  double* delta_ = nullptr;    // full-height steps starting at a column (one extra entry)
  int32_t* stamp_ = nullptr;   // row stamp of columns already in touched_
  double* exact_ = nullptr;    // the clamped coverage of partly covered columns
  int32_t stamp_now_ = 0;
  ArenaVector<int32_t> touched_;

  // Runs of the current row: starts ascending, the last one at INT_MAX.
  ArenaVector<int32_t> run_start_;
  ArenaVector<int32_t> run_kind_;
  size_t cursor_ = 0;

  uint8_t* coverage_ = nullptr;
  PlaneGeometry coverage_geo_{};
  IntRect coverage_origin_{};
  GenericRasterXWalker walkers_[3];
  GraphicXWalker sets_[3];

  int32_t row_ = 0;
  bool in_range_ = false;
  int32_t computed_row_ = INT32_MIN;
  bool row_ready_ = false;
};

extern template class BezierRasterPainter<FillPathSamplerTraits>;
using EdgeListFillPainter = BezierRasterPainter<FillPathSamplerTraits>;

}  // namespace velloria::imaging_model
