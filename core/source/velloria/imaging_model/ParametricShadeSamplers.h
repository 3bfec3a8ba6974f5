// The per-scan-line samplers of function-based (type 1), axial (type 2) and radial (type 3)
// shadings. Each computes one run of one row at a time into its one-row colour store.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/SmoothShadeSampler.h"

namespace velloria::imaging_model {

struct FunctionShadeRecord {
  float domain[4] = {0, 1, 0, 1};  // x0, x1, y0, y1
  Matrix matrix;
};

struct AxialShadeRecord {
  float coords[4] = {0, 0, 0, 0};
  float t0 = 0, t1 = 1;
  bool extend0 = false, extend1 = false;
};

struct RadialShadeRecord {
  float coords[6] = {0, 0, 0, 0, 0, 0};  // x0, y0, r0, x1, y1, r1
  float t0 = 0, t1 = 1;
  bool extend0 = false, extend1 = false;
};

// Makes `matrix` followed by `then` (row vectors: points go through `matrix` first).
Matrix ConcatMatrix(const Matrix& matrix, const Matrix& then);

class FunctionShadeSampler final : public SmoothShadeSamplerWithOneLineGraphicStore {
 public:
  FunctionShadeSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                       const FunctionShadeRecord& record);
  void SampleLine() override;

  float domain[4];
};

// The colour table of an axial or radial shading has four entries per device pixel over which its
// value runs from t0 to t1, at least 256 and at most this many.
inline constexpr int32_t kMaxAxialTableSteps = 16384;

class AxialShadeSampler final : public SmoothShadeSamplerWithOneLineGraphicStore {
 public:
  AxialShadeSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                    const AxialShadeRecord& record);
  void SampleLine() override;

  float length = 0, t0 = 0, t1 = 1, dt = 1;
  int32_t extend0 = 0, extend1 = 0;
  ShadeLookupTable table;
};

class RadialShadeSampler final : public SmoothShadeSamplerWithOneLineGraphicStore {
 public:
  RadialShadeSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                     const RadialShadeRecord& record);
  void SampleLine() override;

  struct Boundary {
    int32_t kind = 0;  // 0 none, 1 half-plane {px, py, nx, ny}, 2 circle {cx, cy, r}
    float v[4] = {0, 0, 0, 0};
    float Distance(float x, float y) const;
  };
  // The region (0 to 5, after the Extend adjustment) of a shading-space point and the distance
  // within which it stays there.
  int32_t Classify(float x, float y, float& bound) const;

  float x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0, t0 = 0, t1 = 1;
  int32_t extend0 = 0, extend1 = 0;
  float mean_radius = 0, k = 0, p = 0, q = 0, s = 0, quad_a = 0;
  float step_x = 0, step_y = 0;
  uint8_t not_nested = 0;
  Boundary boundaries[6];  // A, B, C, D, E, F
  ShadeLookupTable table;
};

// The painter makers: the sampler in `heap`, wrapped in the BBox clip; null when nothing is painted.
RasterPainter* MakeFunctionShadePainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                        const SmoothShadeParams& params, const FunctionShadeRecord& record);
RasterPainter* MakeAxialShadePainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                     const SmoothShadeParams& params, const AxialShadeRecord& record);
RasterPainter* MakeRadialShadePainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                      const SmoothShadeParams& params, const RadialShadeRecord& record);

}  // namespace velloria::imaging_model
