// How the imaging model's path painters draw on the GPU: the path, as the display list holds it,
// becomes a `gpu::TessPath` under the element's matrix and is handed to the draw state.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/StrokeParams.h"

namespace gpu {
class gpuDrawState;
struct gpuPaint;
}  // namespace gpu

namespace velloria::imaging_model {

// Fill flags of the painters: 3 from the super-sampling painters, 1 from the plain Bezier one.
enum : uint32_t { kGpuFillFlagsSuperSampling = 3, kGpuFillFlagsBezier = 1 };

// Adds the path as one path element. `hairline` strokes the path as a thin line of one device
// pixel (the thin-stroke painter's centre lines) instead of filling it; `stroke`, when given,
// strokes it with those parameters (width, caps, join, miter limit and dashes), widened by the GPU
// tessellator's own strokers.
void AddPathOnGpu(gpu::gpuDrawState* state, gpu::gpuPaint* paint, PathRange path, const Matrix& matrix, bool even_odd,
                  uint32_t fill_flags, bool hairline, const pdf::render::StrokeParams* stroke = nullptr);

}  // namespace velloria::imaging_model
