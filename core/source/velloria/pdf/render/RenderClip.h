// Clips of the render consumer: a clip region of whole pixels, plus the coverage of the
// non-rectangular clip paths within it.
#pragma once

#include "velloria/imaging_model/Path.h"
#include "velloria/pdf/render/RasterContext.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {

struct ClipState {
  ClipRegion* region = nullptr;
  RasterPainter* mask = nullptr;  // coverage over the region's bounds, or null
};

inline ClipState CurrentClip(const RasterContext& rc) { return ClipState{rc.clip, rc.clipMask}; }

// The clip within a device rectangle.
ClipState IntersectClipRect(TransientHeap& heap, const ClipState& clip, const IntRect& rect);
// The clip within a path filled by `matrix` (nonzero or even-odd): its coverage is rendered over
// the clip's bounds and multiplied by the current mask.
ClipState IntersectClipPath(TransientHeap& heap, const ClipState& clip, imaging_model::PathRange path,
                            const Matrix& matrix, const Matrix* inverse, bool evenOdd);

}  // namespace velloria::pdf::render
