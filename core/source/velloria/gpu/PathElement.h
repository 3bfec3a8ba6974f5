// Path elements of the draw state: how a `TessPath` under its matrices becomes a tessellation
// request (fill or stroke, thin-stroke and rectangle shortcuts, anti-aliasing choice) and is
// tessellated into the draw state's vertex batch; and the small triangle with which a GL context
// warms its path programs.
#pragma once

#include <cstdint>

#include "velloria/gpu/TessPath.h"
#include "velloria/gpu/Tessellator.h"

namespace gpu {

class gpuRenderContext;
struct gpuPaint;

// Analysis flags of a tessellation request.
enum : uint32_t {
  kAnalysisThinStroke = 0x01,
  kAnalysisRectangle = 0x04,
  kAnalysisThinAntiAlias = 0x10,
  kAnalysisFillFlag1 = 0x20,
  kAnalysisAxisAlignedPolyline = 0x40,
};

struct GPUQueueTessellateItem {
  virtual ~GPUQueueTessellateItem() = default;

  uint32_t flags = 0;
  TessPath* const* pathSlot = nullptr;
  const TessMatrix* secondMatrix = nullptr;
  TessMatrix matrix;
  const TessStrokeStyle* strokeStyle = nullptr;
  float lineWidth = -1.0f;
};

void PrepareTessellation(const TessMatrixRecord& record, TessPath* const* pathSlot, const TessMatrix& identity,
                         uint32_t fillFlags, GPUQueueTessellateItem& item);
// The analysis flags of the path (a fill that is one line becomes a hairline stroke).
uint32_t AnalyzePathForTessellation(const TessPath& path, const TessMatrix& matrix, const TessStrokeStyle** style,
                                    float* lineWidth);
// 1 when every segment is horizontal or vertical and the matrix keeps them so, else 0.
int32_t IsAxisAlignedPolyline(uint32_t count, const float* points, const uint32_t* ops, const TessMatrix& matrix);
// Tessellates the item into the thread's tessellator (which the caller has attached to a batch).
void TessellateItem(const TessMatrixRecord& record, const GPUQueueTessellateItem& item);
// Adds the warm-up triangle (0, 0), (width / 2, 0), (0, height / 2) through the context's draw state.
void DrawPrewarmTriangle(gpuRenderContext* renderContext, float width, float height, gpuPaint& paint);

}  // namespace gpu
