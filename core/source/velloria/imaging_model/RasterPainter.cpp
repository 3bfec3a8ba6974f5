/*
 * The three default compositing methods throw at once and read neither argument, so a painter has
 * to override each one it is to be drawn with on the GPU; the message names the method that was
 * reached.
 */
#include "velloria/imaging_model/RasterPainter.h"

#include "velloria/gpu/GLES2Exceptions.h"

namespace velloria::imaging_model {

void RefuseOnGpu(const char* text) { throw gpu::GLES2UnimplementedException(text); }

void RasterPainter::CompositeClip(gpu::gpuDrawState*, gpu::gpuPaint*) {
  throw gpu::GLES2UnimplementedException("CompositeClip - painter not drawn on the GPU");
}

void RasterPainter::CompositeMask(gpu::gpuDrawState*, gpu::gpuPaint*) {
  throw gpu::GLES2UnimplementedException("CompositeMask - painter not drawn on the GPU");
}

void RasterPainter::CompositeColor(gpu::gpuDrawState*, gpu::gpuPaint*) {
  throw gpu::GLES2UnimplementedException("CompositeColor - painter not drawn on the GPU");
}

}  // namespace velloria::imaging_model
