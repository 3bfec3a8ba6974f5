// Coons and tensor-product patch meshes: every patch is turned into a tensor-product patch, mapped
// to device space and halved adaptively (rows and columns by de Casteljau) until its pieces are
// small or flat enough; each piece is filled as two Gouraud triangles. Corners of small pieces are
// snapped onto the straight edges of coarser neighbours, and a patch that folds over itself is
// drawn again with a priority plane so that the part with the larger v wins.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/GouraudPolygonSampler.h"

namespace velloria::imaging_model {

// Control point p(i, j) at index 4i + j; colours c0 at p(0,0), c1 at p(0,3), c2 at p(3,3), c3 at
// p(3,0), each n' floats owned by whoever made the record.
struct TensorPatch {
  float x[16] = {}, y[16] = {};
  float* c[4] = {};
};

// The twelve boundary points in stream order: p(0,0), p(0,1), p(0,2), p(0,3), p(1,3), p(2,3),
// p(3,3), p(3,2), p(3,1), p(3,0), p(2,0), p(1,0).
struct CoonsPatch {
  float x[12] = {}, y[12] = {};
  float* c[4] = {};
};

class TensorPatchStreamBase {
 public:
  virtual ~TensorPatchStreamBase() = default;
  // 1 when a patch was read into `patch` (which keeps the previous patch between calls), 0 at the end.
  virtual int32_t ReadPatch(TensorPatch& patch, int32_t components) = 0;
};

class CoonsPatchStreamBase {
 public:
  virtual ~CoonsPatchStreamBase() = default;
  virtual int32_t ReadPatch(CoonsPatch& patch, int32_t components) = 0;
};

// The tensor-product form of a Coons patch (colour pointers copied).
void CoonsToTensor(const CoonsPatch& coons, TensorPatch& tensor);

class TensorPatchSampler : public GouraudPolygonSampler {
 public:
  // Subdivision never goes deeper than this; a piece at the limit is drawn as it is.
  static constexpr int32_t kMaxSubdivisionDepth = 20;

  TensorPatchSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                     int32_t components);

  void DrawPatch(const TensorPatch& patch);

  uint64_t pieces_drawn = 0;  // for tests
  uint32_t priority_passes = 0;

 private:
  struct Params {
    float small[2];     // boundary, inner
    float flat[2];
    float even[2];
    float twist_limit;
    int32_t root_orientation;
    bool abort;
    bool priority_pass;
  };
  struct Piece {
    float x[16], y[16];
    const Piece* parent;
    uint8_t flags;     // 2 culled, 4 inside the region, 8 rows first
    uint8_t curve[8];  // columns 0 to 3, rows 0 to 3: 1 small, 2 flat, 4 evenly spaced, 8 straight
    float twist;
    float umin, umax, vmin, vmax;
  };
  enum Decision { kStop, kDraw, kSplitRows, kSplitColumns };

  void Subdivide(const Piece& piece, int32_t depth);
  Decision ShouldSplit(Piece& piece);
  void MeasureCurves(Piece& piece);
  void MeasureCurve(Piece& piece, int32_t curve, bool boundary);
  void SplitRows(const Piece& piece, Piece& first, Piece& second);
  void SplitColumns(const Piece& piece, Piece& first, Piece& second);
  void DrawPiece(const Piece& piece);
  static int32_t Orientation(const Piece& piece, int32_t corner);
  IntRect DeviceBox(const Piece& piece) const;

  Params params_{};
  const TensorPatch* patch_ = nullptr;
  float* corner_colors_[4] = {};
};

class TensorPatchStreamSampler final : public TensorPatchSampler {
 public:
  TensorPatchStreamSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                           TensorPatchStreamBase& stream, int32_t components);
};

class CoonsPatchStreamSampler final : public TensorPatchSampler {
 public:
  CoonsPatchStreamSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                          CoonsPatchStreamBase& stream, int32_t components);
};

RasterPainter* MakeTensorPatchShadingPainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                             const SmoothShadeParams& params, TensorPatchStreamBase& stream,
                                             int32_t components);
RasterPainter* MakeCoonsPatchShadingPainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                            const SmoothShadeParams& params, CoonsPatchStreamBase& stream,
                                            int32_t components);

}  // namespace velloria::imaging_model
