#include "velloria/imaging_model/GpuPath.h"

#include "velloria/imaging_model/RasterPainter.h"

#include <cmath>
#include <vector>

#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/TessPath.h"
#include "velloria/gpu/Tessellator.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuElements.h"

namespace velloria::imaging_model {

void AddPathOnGpu(gpu::gpuDrawState* state, gpu::gpuPaint* paint, PathRange path, const Matrix& matrix, bool even_odd,
                  uint32_t fill_flags, bool hairline, const pdf::render::StrokeParams* stroke) {
  if (!state || !paint) RefuseOnGpu("AddPathOnGpu - no draw state");
  if (path.empty()) return;
  std::vector<float> points;
  std::vector<uint32_t> ops;
  points.reserve(2 * path.size());
  ops.reserve(path.size());
  // A close carries the subpath's start (the display list stores it as 0, 0).
  float start_x = 0, start_y = 0;
  for (const PathPoint& p : path) {
    if (p.kind < kPathMove || p.kind > kPathClose) continue;
    if (p.kind == kPathMove) start_x = p.x, start_y = p.y;
    points.push_back(p.kind == kPathClose ? start_x : p.x);
    points.push_back(p.kind == kPathClose ? start_y : p.y);
    ops.push_back(static_cast<uint32_t>(p.kind));
  }
  gpu::TessPath* slot = nullptr;
  gpu::TessStrokeStyle* style = nullptr;
  struct Release {
    gpu::TessPath** path;
    gpu::TessStrokeStyle** style;
    ~Release() {
      gpu::TessPath::DestroySlot(path);
      gpu::TessPath::DestroyStyleSlot(style);
    }
  } release{&slot, &style};
  if (stroke) {
    // Caps and joins share their codes with the tessellator's (0 butt or miter, 1 round, 2 square
    // or bevel); anything else is drawn with the defaults. The width is narrowed on the GPU side
    // as on the CPU (stroke adjustment on).
    const auto cap = static_cast<uint32_t>(stroke->cap >= 0 && stroke->cap <= 2 ? stroke->cap : 0);
    const auto join = static_cast<uint32_t>(stroke->join >= 0 && stroke->join <= 2 ? stroke->join : 0);
    const bool dashed = stroke->dash_count > 0 && stroke->dash_values;
    gpu::TessPath::SetStrokeStyle(&style, std::fabs(stroke->width), dashed ? stroke->dash_phase : 0,
                                  dashed ? stroke->dash_count : 0, dashed ? stroke->dash_values : nullptr, cap, cap,
                                  join, stroke->miter_limit, 1, 0.75f);
  } else if (hairline) {
    gpu::TessPath::SetStrokeStyle(&style, 0, 0, 0, nullptr, gpu::TessStrokeStyle::kButt, gpu::TessStrokeStyle::kButt,
                                  gpu::TessStrokeStyle::kMiter, 10, 0, 0.75f);
  }
  gpu::TessPath::SetPath(&slot, static_cast<uint32_t>(ops.size()), points.data(), ops.data(), even_odd, &style, -1.0f,
                         false);
  if (!slot) return;
  paint->opaquePathHint = gpu::TessPath::IsRectangle(*slot) ? 1 : 0;
  gpu::TessMatrixRecord record;
  record.matrix.a = matrix.a, record.matrix.b = matrix.b, record.matrix.c = matrix.c, record.matrix.d = matrix.d;
  record.matrix.tx = matrix.e, record.matrix.ty = matrix.f;
  gpu::TessMatrix::UpdateType(record.matrix);
  state->AddPath(record, &slot, fill_flags, *paint);
}

}  // namespace velloria::imaging_model
