// The interface of everything that produces pixels: a painter is walked row by row and, on each
// row, run by run; each run names the output plane set that holds its pixels.
#pragma once

#include <climits>
#include <cstdint>

#include "velloria/imaging_model/Raster.h"

namespace gpu {
class gpuRenderContext;
class gpuDrawState;
struct gpuPaint;
}  // namespace gpu

namespace velloria::imaging_model {

class BlitContext;

class PlaneWalker {
 public:
  virtual ~PlaneWalker() = default;
  virtual void SetYImpl(int32_t y) = 0;
  virtual void IncrementYImpl() = 0;
  // Produces a run from x0: returns end (x0 < end <= x1) such that [x0, end) comes from one
  // output plane set.
  virtual int32_t SetXImpl(int32_t x0, int32_t x1) = 0;
};

// Painter flag bits.
enum : uint32_t {
  kPainterSingleSet = 1,   // every run comes from output plane set 0
  kPainterNoAttach = 2,    // the default Attach does not join the context's walker list
};

// Accelerated object types.
enum : int32_t { kAccelText = 0, kAccelImage = 1, kAccelPath = 2, kAccelMask = 4, kAccelNone = 7 };

// Throws gpu::GLES2UnimplementedException with `text`: what a painter cannot draw on the GPU.
[[noreturn]] void RefuseOnGpu(const char* text);

class RasterPainter : public PlaneWalker {
 public:
  BlitContext* attached_context = nullptr;
  int32_t plane_set_count = 0;
  GraphicXWalker* plane_sets = nullptr;
  IntRect bounds{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  uint32_t flags = 0;
  uint8_t full_shape = 0;
  uint8_t full_alpha = 0;
  int32_t current_set = 0;

  // GPU compositing: the painter draws its part of an element (shape, opacity or colour) through
  // the draw state, or fills in the element's paint. A painter without a GPU form refuses with
  // gpu::GLES2UnimplementedException, so that the page is drawn on the CPU instead.
  virtual void CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint);
  virtual void CompositeMask(gpu::gpuDrawState* state, gpu::gpuPaint* paint);
  virtual void CompositeColor(gpu::gpuDrawState* state, gpu::gpuPaint* paint);
  virtual int32_t GetAcceleratedObjectType() const { return kAccelNone; }
  virtual bool NeedsAlphaSave() const { return false; }
  // A shape painter that can tell where it covers nothing: for each row of `r`, one run (x0, x1 in
  // `runs`) outside which it gives no coverage on that row (x1 <= x0: none). False when it cannot.
  virtual bool CoveredRuns(const IntRect& r, int32_t* runs) const {
    (void)r;
    (void)runs;
    return false;
  }
  // Called once when a walker context first takes the painter.
  virtual void Attach(BlitContext& context);
  virtual void Detach() {}
};

}  // namespace velloria::imaging_model
