// Gouraud-shaded triangles: the filler that draws triangles with linearly interpolated colours
// into a raster covering the painting region (with an optional 16-bit priority plane for the patch
// samplers), and the sampler that draws every triangle of a free-form or lattice vertex stream.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/SmoothShadeSampler.h"

namespace velloria::imaging_model {

// A mesh vertex as a stream reads it: position and n' colour components (t with a function).
struct MeshVertex {
  float x = 0, y = 0;
  float* color = nullptr;  // n' floats, owned by whoever made the vertex
};

class GouraudVertexStream {
 public:
  virtual ~GouraudVertexStream() = default;
  // True when the coordinates are in shading space (mapped by the shading matrix).
  virtual bool InShadingSpace() const { return true; }
  // Fills `v` (its colour with n' components) and returns its flag 0 to 254, or 255 at the end.
  virtual int32_t ReadVertex(MeshVertex& v, int32_t components) = 0;
  // True when the data ended inside a vertex (the mesh then ends with what was complete).
  virtual bool Truncated() const { return false; }
};

// A vertex handed to the filler.
struct GouraudVertex {
  float x = 0, y = 0;
  float priority = 0;
  const float* color = nullptr;
};

class GouraudPolygonSampler : public SmoothShadeSampler {
 public:
  GouraudPolygonSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                        int32_t components);

  // Fills one triangle into the raster; with `transform` the vertices are mapped by the matrix.
  void DrawTriangle(const GouraudVertex& a, const GouraudVertex& b, const GouraudVertex& c, bool transform);

  // Priority plane over `rect` (within the region), cleared to 0; pixels then paint only where
  // their priority is not below the stored one.
  void EnablePriority(const IntRect& rect);
  void DisablePriority() { priority_on_ = false; }

  // The painter over the raster (shape, alpha and colour).
  FastPixelBufferRasterPainter* MakePixelPainter();

  int32_t components;  // n'
  PixelLayout layout;
  Raster* raster = nullptr;
  uint32_t triangle_count = 0;

 private:
  struct Edge {
    float x0, y0, x1, y1, p0, p1;
    const float* c0;
    const float* c1;
  };
  void FillTrapezoid(int32_t row0, int32_t row1, const GouraudVertex& l0, const GouraudVertex& l1,
                     const GouraudVertex& r0, const GouraudVertex& r1);
  static void SetUpEdge(Edge& e, const GouraudVertex& a, const GouraudVertex& b);
  // The edge's extreme point within row y (smaller x when `left`): x, priority and colour.
  void EdgePoint(const Edge& e, int32_t y, bool left, float& x, float& pr, float* color) const;
  void FillSpan(int32_t y, float lx, float lp, const float* lc, float rx, float rp, const float* rc);

  IntRect paint_rect_;  // the region's rectangle within the raster's columns
  float* left_color_ = nullptr;
  float* right_color_ = nullptr;
  float* span_color_ = nullptr;
  float* span_step_ = nullptr;
  bool priority_on_ = false;
  IntRect priority_rect_{};
  std::vector<uint16_t> priority_;
};

// Reads every vertex of the stream and draws its triangles while it is constructed.
class GouraudVertexStreamSampler final : public GouraudPolygonSampler {
 public:
  GouraudVertexStreamSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                             GouraudVertexStream& stream, int32_t components);
};

// The mesh painter: the sampler's raster through a pixel-buffer painter, clipped by the BBox; null
// when nothing is painted.
RasterPainter* MakeGouraudShadingPainter(TransientHeap& heap, const SmoothShadeSetup& setup,
                                         const SmoothShadeParams& params, GouraudVertexStream& stream,
                                         int32_t components);

// A float device coordinate as an integer clamped to [lo, hi]; NaN gives lo.
int32_t ClampToInt(double v, int32_t lo, int32_t hi);

}  // namespace velloria::imaging_model
